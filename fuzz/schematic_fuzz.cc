// Property: for any schematic image, and any extra library loaded in front of
// the fixed ones, RefTally's passes (the record walk, collect_symbols,
// sort_symbols, number_parts, number_power_symbols) read and write only
// inside the image and the libraries, file exactly the type-8 records of the
// walk in position order, change nothing but the reference, device and
// lib_part_name fields of those records, give the very image and report
// lines that the plain algorithm gives (linear tables, a scan for names),
// and leave records whose sizes add up to the bytes read, so that the
// written file has the length of the one read.
//
// Input: the schematic bytes; when they hold the library ID ("LIB FOR
// ZT000\x1A" and a 0 byte), the bytes from there on are the extra library.
//
// The same input is then run as a design by reftally_run itself, with
// --sheets, --sheet-step and --keep among its options: see "the whole run
// over sheets" below.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "reftally/collect.h"
#include "reftally/driver.h"
#include "reftally/numbering.h"
#include "reftally/numbering_state.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

namespace {

struct State {
  SchematicImage image;
  uint8_t original[schematic_capacity];
  SymbolLists lists;  // room for one sheet, entries from the image's buffer
  void* lists_block;  // where the lists lie, carved once
  LibrarySet libraries;
  NameIndex lookup;  // reads libraries
};

State* state() {
  State* s = fuzz_state<State>();
  if (!s->lists_block) {
    s->lists_block = carve_block([s](BlockCarver* carver) { symbol_lists_carve(carver, &s->lists, 1, s->image.buffer); });
    FUZZ_CHECK(s->lists_block);
  }
  return s;
}

const uint8_t library_id[] = "LIB FOR ZT000\x1A";  // and its 0 byte: 15 bytes

// The record sizes, from the table of the file format.
uint32_t model_record_size(const uint8_t* data, size_t count, size_t at) {
  static const uint16_t fixed[10] = {6, 6, 10, 10, 10, 18, 18, 38, 60, 60};
  uint8_t type = data[at];
  if (type <= 9) return fixed[type];
  if (type < 16) return 0;
  uint32_t low = at + 10 < count ? data[at + 10] : 0;
  uint32_t high = at + 11 < count ? data[at + 11] : 0;
  return low | high << 8;
}

struct ModelWalk {
  std::vector<size_t> starts;
  bool data_error = false;
};

// Every record start, and whether a record of size 0 or one longer than the
// bytes left ends the walk.
ModelWalk model_walk(const uint8_t* data, size_t count) {
  ModelWalk walk;
  size_t at = 0;
  while (at < count) {
    uint32_t size = model_record_size(data, count, at);
    if (size == 0 || size > count - at) {
      walk.data_error = true;
      break;
    }
    walk.starts.push_back(at);
    at += size;
  }
  return walk;
}

bool is_part_start(const ModelWalk& walk, const uint8_t* data, size_t at) {
  auto found = std::lower_bound(walk.starts.begin(), walk.starts.end(), at);
  return found != walk.starts.end() && *found == at && data[at] == part_record_type;
}

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// Between two images of count bytes, walked as walk: only the reference,
// device and lib_part_name fields of type-8 records differ.
void check_part_fields_only(const uint8_t* before, const uint8_t* after, size_t count, const ModelWalk& walk) {
  for (size_t at : walk.starts) {
    size_t size = model_record_size(before, count, at);
    if (before[at] != part_record_type) {
      FUZZ_CHECK(std::memcmp(before + at, after + at, size) == 0);
      continue;
    }
    const uint8_t* old_record = before + at;
    const uint8_t* new_record = after + at;
    if (std::memcmp(old_record, new_record, part_record_size) == 0) continue;
    size_t name_end = part_lib_name_field;  // the lib_part_name's 0 byte, or the field's end
    while (name_end < part_record_size && old_record[name_end]) name_end++;
    for (size_t i = 0; i < part_record_size; i++) {
      if (old_record[i] == new_record[i]) continue;
      bool device = i == part_device;
      bool reference = i >= part_reference_field && i < part_lib_name_field;
      bool lib_name = i >= part_lib_name_field && i < name_end;
      FUZZ_CHECK(device || reference || lib_name);
      // Library part names only ever change by upper-casing, up to their 0 byte.
      if (lib_name) FUZZ_CHECK(new_record[i] == upper(old_record[i]));
    }
    if (std::memcmp(old_record + part_reference_field, new_record + part_reference_field,
                    part_reference_room + 1) != 0) {
      // A new reference is at most 8 characters, and the room behind it keeps its bytes.
      uint8_t length = new_record[part_reference_field];
      FUZZ_CHECK(length <= 8);
      FUZZ_CHECK(std::memcmp(old_record + part_reference_field + 1 + length,
                             new_record + part_reference_field + 1 + length,
                             part_reference_room - length) == 0);
    }
  }
}

void check_changes(const State* s, const ModelWalk& walk) {
  size_t count = s->image.byte_count;
  FUZZ_CHECK(std::memcmp(s->original + count, s->image.buffer + count, schematic_capacity - count) == 0);
  check_part_fields_only(s->original, s->image.buffer, count, walk);
}

// What write_schematic would write: the walk of the changed image, record by
// record, must reproduce its bytes whole.
void check_written_image(const State* s) {
  std::string written;
  RecordWalk walk;
  walk_start(&walk, &s->image);
  size_t offset;
  uint16_t size;
  int step;
  while ((step = walk_next(&walk, &s->image, &offset, &size, nullptr)) == 1)
    written.append(reinterpret_cast<const char*>(s->image.buffer + offset), size);
  FUZZ_CHECK(step == 0);
  FUZZ_CHECK(written.size() == s->image.byte_count);
  FUZZ_CHECK(std::memcmp(written.data(), s->image.buffer, written.size()) == 0);
}

void check_lists(const State* s, const ModelWalk& walk) {
  const SymbolLists* lists = &s->lists;
  FUZZ_CHECK(lists->part_count >= 0 && lists->part_count <= sheet_record_capacity);
  FUZZ_CHECK(lists->power_count >= 0 && lists->power_count <= sheet_power_capacity);
  int parts = 0, power = 0;
  for (size_t at : walk.starts) {
    if (s->original[at] != part_record_type) continue;
    char name[part_lib_name_room + 1];
    lib_name_to_text(s->original + at, name);
    int kind = classify_power_name(name);
    if (kind == kind_ordinary) {
      FUZZ_CHECK(parts < lists->part_count && list_record(lists->parts, parts) == s->image.buffer + at);
      parts++;
    } else if (kind == kind_power_symbol && power < sheet_power_capacity) {
      FUZZ_CHECK(list_record(lists->power, power) == s->image.buffer + at);
      power++;
    }
  }
  FUZZ_CHECK(parts == lists->part_count && power == lists->power_count);
}

void check_sorted(RecordList records, int count, const ModelWalk& walk, const uint8_t* buffer) {
  for (int i = 0; i < count; i++) {
    FUZZ_CHECK(is_part_start(walk, buffer, size_t(list_record(records, i) - buffer)));
    if (i == 0) continue;
    int order = compare_position(list_record(records, i - 1), list_record(records, i));
    FUZZ_CHECK(order <= 0);
    if (order == 0) FUZZ_CHECK(list_record(records, i - 1) < list_record(records, i));  // file order kept
  }
}

// find_part against a plain scan, for the first parts of the list.
void check_lookups(State* s) {
  const int checked = 32;
  for (int i = 0; i < s->lists.part_count && i < checked; i++) {
    uint8_t query[part_lib_name_room];
    std::memcpy(query, list_record(s->lists.parts, i) + part_lib_name_field, sizeof query);
    size_t length = 0;
    while (length < sizeof query && query[length]) length++;
    uint8_t upper_query[part_lib_name_room];
    for (size_t k = 0; k < sizeof query; k++) upper_query[k] = k < length ? upper(query[k]) : query[k];
    uint16_t library = 0, part = 0;
    bool expected = scan_for_part(&s->libraries, upper_query, length, &library, &part);
    PartRef found = {0xFFFF, 0xFFFF};
    int result = find_part(&s->lookup, query, sizeof query, &found);
    FUZZ_CHECK(std::memcmp(query, list_record(s->lists.parts, i) + part_lib_name_field, sizeof query) == 0);  // only read
    FUZZ_CHECK(result == (expected ? 1 : 0));
    if (expected) FUZZ_CHECK(found.library == library && found.part == part);
    else FUZZ_CHECK(found.library == 0xFFFF && found.part == 0xFFFF);
  }
}


// ------------------------------------------------------------------ the plain numbering

// The numbering passes done the plain way, on a copy of the image: every
// table a list searched in order, every name found by a scan.
struct Model {
  uint8_t image[schematic_capacity];
  std::string out, err;
  std::vector<std::pair<std::string, uint16_t>> counters;  // prefix, last number
  struct Package {
    std::string part_text;
    uint16_t number, devices, last_device;
  };
  std::vector<Package> packages;
};

std::string field_text(const uint8_t* field, size_t room) {
  size_t length = field[0] > room ? room : field[0];
  return std::string(reinterpret_cast<const char*>(field + 1), length);
}

// The text ends at a 0 byte where the product's C strings would.
std::string as_c_text(const std::string& text) { return std::string(text.c_str()); }

int16_t model_split(std::string* text) {
  if (text->empty()) return -1;
  size_t start = text->size();
  while (start > 1 && (*text)[start - 1] >= '0' && (*text)[start - 1] <= '9') start--;
  uint16_t value = 0;
  for (size_t i = start; i < text->size(); i++) value = uint16_t(value * 10 + ((*text)[i] - '0'));
  text->resize(start);
  return int16_t(value);
}

uint16_t model_next(Model* m, const std::string& prefix) {
  for (auto& counter : m->counters)
    if (counter.first == prefix) return ++counter.second;
  m->counters.push_back({prefix, 1});
  return 1;
}

std::string left(const std::string& text, size_t width) {
  return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

std::string model_store(Model* m, uint8_t* record, const std::string& prefix, long number, size_t cut) {
  std::string reference = prefix + std::to_string(number);
  bool was_cut = reference.size() > cut;
  if (was_cut) reference.resize(cut);
  reference = as_c_text(reference);
  record[part_reference_field] = uint8_t(reference.size());
  std::memcpy(record + part_reference_field + 1, reference.data(), reference.size());
  if (was_cut) m->err += "Reference cut to \"" + reference + "\".\n";
  return reference;
}

// False where number_parts stops on a definition outside its library.
bool model_number_parts(Model* m, const std::vector<size_t>& parts, const LibrarySet* set) {
  // Every part with a reference has its library part name upper-cased as
  // the names are handed to the lookup, before the first is numbered: a
  // pass that stops early leaves the later names upper-cased too.
  for (size_t at : parts) {
    uint8_t* record = m->image + at;
    if (as_c_text(field_text(record + part_reference_field, part_reference_room)).empty()) continue;
    uint8_t* name = record + part_lib_name_field;
    for (size_t i = 0; i < part_lib_name_room && name[i]; i++) name[i] = upper(name[i]);
  }
  for (size_t at : parts) {
    uint8_t* record = m->image + at;
    std::string part_text = as_c_text(field_text(record + part_name_field, part_name_room));
    std::string prefix = as_c_text(field_text(record + part_reference_field, part_reference_room));
    if (prefix.empty()) continue;
    model_split(&prefix);
    uint8_t* name = record + part_lib_name_field;
    size_t length = 0;
    while (length < part_lib_name_room && name[length]) length++;
    uint16_t library = 0, part = 0;
    int devices = 0;
    if (scan_for_part(set, name, length, &library, &part)) {
      const LibraryImage* image = &set->images[library];
      uint32_t byte = library_definition_at(image, part) + 2;
      if (byte >= image->length) {
        m->err += std::string("Library data error. ") + image->file_name + "\n";
        return false;
      }
      devices = image->block[byte];
    }
    std::string lib_name(reinterpret_cast<const char*>(name), length);
    if (devices == 0) {
      m->out += "Not find " + as_c_text(lib_name) + "\n";
      continue;
    }
    uint16_t number = 0, device = 0;
    if (devices == 1) {
      number = model_next(m, prefix);
    } else {
      bool joined = false;
      for (Model::Package& package : m->packages) {
        int next = package.last_device + 1;
        if (package.part_text == part_text && next < package.devices && next < devices) {
          package.last_device = uint16_t(next);
          number = package.number;
          device = package.last_device;
          joined = true;
          break;
        }
      }
      if (!joined) {
        number = model_next(m, prefix);
        m->packages.push_back({part_text, number, uint16_t(devices), 0});
      }
    }
    std::string reference = model_store(m, record, prefix, number, 8);
    record[part_device] = uint8_t(device);
    m->out += "PART:" + left(part_text, 15) + " NUM:" + left(reference, 7) + " DEVICE:" + std::to_string(device) +
              "\n";
  }
  return true;
}

void model_number_power(Model* m, const std::vector<size_t>& parts, const std::vector<size_t>& power) {
  for (size_t i = 0; i < power.size(); i++) {
    uint8_t* record = m->image + power[i];
    std::string part_name = field_text(record + part_name_field, part_name_room);
    std::string prefix = as_c_text(field_text(record + part_reference_field, part_reference_room));
    model_split(&prefix);
    int16_t earlier = 0;
    for (size_t j = i; j-- > 0;) {
      const uint8_t* before = m->image + power[j];
      if (field_text(before + part_name_field, part_name_room) != part_name) continue;
      std::string other = as_c_text(field_text(before + part_reference_field, part_reference_room));
      int16_t value = model_split(&other);
      if (other == prefix) {
        earlier = value;
        break;
      }
    }
    long number = 0;
    for (size_t at : parts) {
      const uint8_t* part = m->image + at;
      if (field_text(part + part_name_field, part_name_room) != part_name) continue;
      std::string other = as_c_text(field_text(part + part_reference_field, part_reference_room));
      int16_t value = model_split(&other);
      if (other == prefix && value > earlier) {
        number = value;
        break;
      }
    }
    if (number == 0) number = model_next(m, prefix);
    std::string reference = model_store(m, record, prefix, number, 7);
    m->out += "POWER_SYMBOL:" + left(as_c_text(part_name), 15) + " NUM:" + left(reference, 7) + "\n";
  }
}

// Both lists in position order, records at one position in file order.
void model_lists(const uint8_t* image, const ModelWalk& walk, std::vector<size_t>* parts,
                 std::vector<size_t>* power) {
  for (size_t at : walk.starts) {
    if (image[at] != part_record_type) continue;
    char name[part_lib_name_room + 1];
    lib_name_to_text(image + at, name);
    int kind = classify_power_name(name);
    if (kind == kind_ordinary) parts->push_back(at);
    if (kind == kind_power_symbol && power->size() < size_t(sheet_power_capacity)) power->push_back(at);
  }
  auto before = [image](size_t a, size_t b) { return compare_position(image + a, image + b) < 0; };
  std::stable_sort(parts->begin(), parts->end(), before);
  std::stable_sort(power->begin(), power->end(), before);
}

void check_against_model(const State* s, const ModelWalk& walk, const std::string& out, const std::string& err,
                         size_t collect_out) {
  static Model* m = new Model;
  m->out.clear();
  m->err.clear();
  m->counters.clear();
  m->packages.clear();
  std::memcpy(m->image, s->original, schematic_capacity);
  std::vector<size_t> parts, power;
  model_lists(m->image, walk, &parts, &power);
  if (!parts.empty() && model_number_parts(m, parts, &s->libraries)) model_number_power(m, parts, power);
  FUZZ_CHECK(out.compare(collect_out, std::string::npos, m->out) == 0);
  FUZZ_CHECK(err == m->err);
  FUZZ_CHECK(std::memcmp(m->image, s->image.buffer, schematic_capacity) == 0);
}


// ------------------------------------------------------------------ the whole run over sheets

// The run itself, as the program makes it, on files in a folder of its own:
// the schematic bytes are cut into sheets where a file ID starts again (2
// bytes into each sheet), and the first sheet's byte 1, which the file
// format leaves unused, chooses the options:
//   bit 0 --keep; bit 1 --sheet-step, of 1, 3, 10 or 100 by bits 2-3;
//   bit 4 --changes; bit 5 --strict; bit 6 --check, or bit 7 -n, first,
//   then the same run writing.
// Checked: the status is one the options allow; a run that fails, or writes
// nothing, leaves every sheet as it was; a run of sound sheets fails only
// where its numbers may run out or the extra library is damaged; a written
// sheet keeps its length and differs only where a numbering may change it;
// -n and --check report what the run that writes reports, and --check's
// verdict matches what it wrote; and a design of one sheet gives the plain
// run's file and report.
const uint8_t file_id_start[] = "ZT DATA FILE $000";  // without its 0 byte: 17 bytes
const size_t file_id_at = 2;
const size_t design_sheet_capacity = 6;

struct Piece {
  const uint8_t* data;
  size_t size;
};

std::vector<Piece> cut_sheets(const uint8_t* data, size_t size) {
  std::vector<size_t> starts = {0};
  size_t from = file_id_at + 1;
  while (starts.size() < design_sheet_capacity && from < size) {
    const void* found = memmem(data + from, size - from, file_id_start, sizeof file_id_start - 1);
    if (!found) break;
    size_t at = size_t(static_cast<const uint8_t*>(found) - data);
    starts.push_back(at - file_id_at);
    from = at + 1;
  }
  std::vector<Piece> pieces;
  for (size_t k = 0; k < starts.size(); k++) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
    pieces.push_back({data + starts[k], end - starts[k]});
  }
  return pieces;
}

// Whether RefTally reads the piece as a schematic and walks it whole.
bool sheet_is_sound(const Piece& piece) {
  static const char* const ids[] = {"ZT DATA FILE $0000\x1A", "ZT DATA FILE $0001\x1A"};
  if (piece.size > schematic_capacity || piece.size < file_id_at + 20) return false;
  bool id = false;
  for (const char* text : ids) id = id || std::memcmp(piece.data + file_id_at, text, 20) == 0;
  return id && !model_walk(piece.data, piece.size).data_error;
}

std::string read_whole(const char* name) {
  std::string bytes;
  FILE* file = std::fopen(name, "rb");
  if (!file) return bytes;
  char block[4096];
  size_t count;
  while ((count = std::fread(block, 1, sizeof block, file)) > 0) bytes.append(block, count);
  std::fclose(file);
  return bytes;
}

bool write_whole(const char* name, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(name, "wb");
  if (!file) return false;
  bool written = (size == 0 || std::fwrite(data, 1, size, file) == size);
  return std::fclose(file) == 0 && written;
}

const char* const sheet_names[design_sheet_capacity] = {"S0.ZT2", "S1.ZT2", "S2.ZT2",
                                                        "S3.ZT2", "S4.ZT2", "S5.ZT2"};
const char plain_destination[] = "P.ZT2";
const char changes_file[] = "L.CSV";
const char extra_library[] = "EXTRA.LIB";

// Removes the files an input's runs write, each name after prefix.
void remove_input_files(const std::string& prefix) {
  for (const char* name : sheet_names) std::remove((prefix + name).c_str());
  for (const char* name : {plain_destination, changes_file, extra_library, "ZT.CFG"})
    std::remove((prefix + name).c_str());
}

std::string& folder_path() {
  static std::string path;
  return path;
}

void remove_folder() {
  std::string prefix = folder_path() + "/";
  remove_input_files(prefix);
  for (const FuzzLibrary& lib : fuzz_libraries()) std::remove((prefix + lib.file_name).c_str());
  rmdir(folder_path().c_str());
}

// The runs' folder, made once under TMPDIR (or /tmp) with the fixed
// libraries in it; removed when the process ends.
const std::string& run_folder() {
  if (folder_path().empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/schematic_fuzz.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
    folder_path() = name.data();
    std::atexit(remove_folder);
    for (const FuzzLibrary& lib : fuzz_libraries())
      FUZZ_CHECK(write_whole((folder_path() + "/" + lib.file_name).c_str(), lib.bytes.data(), lib.bytes.size()));
  }
  return folder_path();
}

// The runs' folder is the current one while an input is run, as the
// program would be started there; the fuzzer's own folder is current again
// before the input's run returns.
class InRunFolder {
 public:
  InRunFolder() : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
    FUZZ_CHECK(previous_ >= 0 && chdir(run_folder().c_str()) == 0);
  }
  ~InRunFolder() {
    FUZZ_CHECK(fchdir(previous_) == 0);
    close(previous_);
  }
  InRunFolder(const InRunFolder&) = delete;
  InRunFolder& operator=(const InRunFolder&) = delete;

 private:
  int previous_;
};

struct RunResult {
  int status;
  std::string out, err;
};

RunResult run_reftally(const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {"RefTally"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  RunResult run;
  Sink out = string_sink(&run.out), err = string_sink(&run.err);
  run.status = reftally_run(int(words.size()), argv.data(), &out, &err);
  return run;
}

// A property of a run; where it does not hold, the run's messages go to
// standard error first, to tell what the run met.
#define RUN_CHECK(run, condition) \
  ((condition) ? (void)0 : (std::fprintf(stderr, "status %d\n%s", (run).status, (run).err.c_str()), \
                            fuzz_property_failed(#condition, __FILE__, __LINE__)))

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Standard output without the SHEET: lines a design puts before each
// sheet's lines of a pass.
std::string without_sheet_lines(const std::string& out) {
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(at, 6, "SHEET:") != 0) kept.append(out, at, end - at);
    at = end;
  }
  return kept;
}

struct DesignMode {
  bool keep, step, changes, strict, check_first, dry_run;
  int step_value;
};

DesignMode design_mode(const std::vector<Piece>& sheets) {
  uint8_t bits = sheets[0].size > 1 ? sheets[0].data[1] : 0;
  static const int steps[4] = {1, 3, 10, 100};
  return DesignMode{(bits & 1) != 0,  (bits & 2) != 0,  (bits & 16) != 0, (bits & 32) != 0,
                    (bits & 64) != 0, (bits & 128) != 0, steps[(bits >> 2) & 3]};
}

std::vector<std::string> design_arguments(const DesignMode& mode, size_t sheet_count) {
  std::vector<std::string> words = {"-q", "--sheets"};
  if (mode.keep) words.push_back("--keep");
  if (mode.step) words.push_back("--sheet-step=" + std::to_string(mode.step_value));
  if (mode.changes) words.push_back(std::string("--changes=") + changes_file);
  if (mode.strict) words.push_back("--strict");
  for (size_t k = 0; k < sheet_count; k++) words.push_back(sheet_names[k]);
  return words;
}

const char too_many_numbers[] = "Too many numbers for \"";
const char sheet_range[] = "\" needs more than ";  // Sheet "..." needs more than N numbers for "..."

bool numbers_ran_out(const RunResult& run) { return has(run.err, too_many_numbers) || has(run.err, sheet_range); }

// Whether a sheet holds more records than its range holds numbers: the one
// way a design of sheets this small can run out of numbers.
bool sheet_may_run_out(const std::vector<Piece>& sheets, const DesignMode& mode) {
  if (!mode.step) return false;
  for (const Piece& sheet : sheets) {
    long records = 0;
    for (size_t at : model_walk(sheet.data, sheet.size).starts) records += sheet.data[at] == part_record_type;
    if (records > mode.step_value) return true;
  }
  return false;
}

// A failure of sound sheets: a sheet's range too small where it may be, or
// a definition of the extra library outside its file, met when a part is
// looked up.
bool failed_beyond_the_sheets(const RunResult& run, bool with_extra, bool may_run_out) {
  return (may_run_out && has(run.err, sheet_range)) ||
         (with_extra && has(run.err, "Library data error. EXTRA.LIB\n"));
}

void check_design_run(const uint8_t* data, size_t size, bool with_extra) {
  InRunFolder here;
  remove_input_files("");
  std::string config = with_extra ? "LIB EXTRA\nLIB TTL\nLIB DISCRETE\n" : "LIB TTL\nLIB DISCRETE\n";
  FUZZ_CHECK(write_whole("ZT.CFG", reinterpret_cast<const uint8_t*>(config.data()), config.size()));
  if (with_extra) {
    const uint8_t* split = static_cast<const uint8_t*>(memmem(data, size, library_id, sizeof library_id));
    FUZZ_CHECK(write_whole(extra_library, split, size_t(data + size - split)));
    size = size_t(split - data);
  }

  std::vector<Piece> sheets = cut_sheets(data, size);
  bool sound = true;
  for (size_t k = 0; k < sheets.size(); k++) {
    FUZZ_CHECK(write_whole(sheet_names[k], sheets[k].data, sheets[k].size));
    sound = sound && sheet_is_sound(sheets[k]);
  }
  DesignMode mode = design_mode(sheets);
  std::vector<std::string> arguments = design_arguments(mode, sheets.size());
  bool may_run_out = sheet_may_run_out(sheets, mode);

  // A design of one sheet, and a plain run of that sheet beside it.
  bool one_sheet = sheets.size() == 1 && !mode.step;
  RunResult plain = {};
  if (one_sheet) {
    std::vector<std::string> words = {"-q"};
    if (mode.keep) words.push_back("--keep");
    words.push_back(sheet_names[0]);
    words.push_back(plain_destination);
    plain = run_reftally(words);
    RUN_CHECK(plain, plain.status == 0 || plain.status == 255);
    RUN_CHECK(plain, plain.status == 255 || read_whole(plain_destination).size() == sheets[0].size);
  }

  RunResult checked = {};
  if (mode.check_first || mode.dry_run) {
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), mode.dry_run ? "-n" : "--check");
    checked = run_reftally(words);
    RUN_CHECK(checked, checked.status == 0 || checked.status == 255 || (mode.check_first && checked.status == 1) ||
                           (mode.strict && checked.status == 2));
    RUN_CHECK(checked, sound || checked.status == 255);
    RUN_CHECK(checked, checked.status != 255 || !sound || failed_beyond_the_sheets(checked, with_extra, may_run_out));
    for (size_t k = 0; k < sheets.size(); k++) {
      std::string now = read_whole(sheet_names[k]);
      FUZZ_CHECK(now.size() == sheets[k].size && std::memcmp(now.data(), sheets[k].data, now.size()) == 0);
    }
    bool listed = access(changes_file, F_OK) == 0;
    RUN_CHECK(checked, listed == (mode.changes && (checked.status == 0 || checked.status == 1)));
    std::remove(changes_file);
  }

  RunResult run = run_reftally(arguments);
  RUN_CHECK(run, run.status == 0 || run.status == 255 || (mode.strict && run.status == 2));
  RUN_CHECK(run, sound || run.status == 255);
  RUN_CHECK(run, run.status != 255 || !sound || failed_beyond_the_sheets(run, with_extra, may_run_out));
  bool changed = false;
  for (size_t k = 0; k < sheets.size(); k++) {
    std::string now = read_whole(sheet_names[k]);
    FUZZ_CHECK(now.size() == sheets[k].size);
    const uint8_t* after = reinterpret_cast<const uint8_t*>(now.data());
    bool same = std::memcmp(after, sheets[k].data, now.size()) == 0;
    RUN_CHECK(run, run.status == 0 || same);
    if (!same) check_part_fields_only(sheets[k].data, after, now.size(), model_walk(sheets[k].data, now.size()));
    changed = changed || !same;
  }
  bool listed = access(changes_file, F_OK) == 0;
  RUN_CHECK(run, listed == (mode.changes && run.status == 0));
  if (mode.check_first || mode.dry_run) {
    // The same numbering in memory: the same report and statuses, and a
    // verdict that matches what was written.
    RUN_CHECK(checked, checked.out == run.out);
    RUN_CHECK(checked, (checked.status == 255) == (run.status == 255));
    RUN_CHECK(checked, (checked.status == 2) == (run.status == 2));
    if (run.status == 0 && !mode.dry_run) RUN_CHECK(checked, (checked.status == 1) == changed);
  }
  if (one_sheet && !numbers_ran_out(run) && !(mode.strict && run.status == 2)) {
    RUN_CHECK(plain, plain.status == run.status);
    RUN_CHECK(plain, without_sheet_lines(run.out) == plain.out);
    if (run.status == 0) FUZZ_CHECK(read_whole(plain_destination) == read_whole(sheet_names[0]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  State* s = state();
  const uint8_t* split = static_cast<const uint8_t*>(memmem(data, size, library_id, sizeof library_id));
  size_t schematic_size = split ? size_t(split - data) : size;
  if (schematic_size > schematic_capacity) return -1;  // refused by its length before it is read

  Sink quiet = null_sink();
  LoaderStreams loader = {&quiet, &quiet, true};
  library_set_reset(&s->libraries);
  bool extra = split && load_library_bytes(&s->libraries, "EXTRA.LIB", split, size - schematic_size, &loader) == 1;
  for (const FuzzLibrary& lib : fuzz_libraries())
    FUZZ_CHECK(load_library_bytes(&s->libraries, lib.file_name.c_str(), lib.bytes.data(), lib.bytes.size(),
                                  &loader) == 1);
  check_design_run(data, split && !extra ? schematic_size : size, extra);

  schematic_from_bytes(&s->image, data, schematic_size);
  name_index_release(&s->lookup);  // the room the run before may have grown into
  name_index_start(&s->lookup, &s->libraries);
  std::memcpy(s->original, s->image.buffer, schematic_capacity);
  ModelWalk walk = model_walk(s->original, schematic_size);

  s->lists.part_count = 0;
  s->lists.power_count = 0;
  std::string out, err;
  Sink out_sink = string_sink(&out);
  Sink err_sink = string_sink(&err);

  int16_t parts = collect_symbols(&s->lists, &s->image, &out_sink, &err_sink);
  FUZZ_CHECK(std::memcmp(s->original, s->image.buffer, schematic_capacity) == 0);
  if (walk.data_error) {
    FUZZ_CHECK(parts == -1 && s->lists.part_count == 0);
    FUZZ_CHECK(err.size() >= 13 && err.compare(err.size() - 13, 13, "\aData error.\n") == 0);
    return 0;
  }
  FUZZ_CHECK(parts == s->lists.part_count && err.empty());
  check_lists(s, walk);
  size_t collect_out = out.size();  // "Too many POWER_SYMBOL." lines
  if (parts > 0) {
    sort_symbols(&s->lists);
    check_sorted(s->lists.parts, s->lists.part_count, walk, s->image.buffer);
    check_sorted(s->lists.power, s->lists.power_count, walk, s->image.buffer);
    // A numbering of its own for each run, carved as the driver carves it.
    NumberingState* numbering = nullptr;
    NumberingOutcomes outcomes{};
    void* block = carve_block([&](BlockCarver* carver) {
      numbering = numbering_carve(carver, &s->lists, false, &outcomes);
    });
    FUZZ_CHECK(block);
    DesignSheets plain = plain_design(false);
    if (number_parts(numbering, &s->lists, &plain, &s->lookup, &outcomes, &out_sink, &err_sink)) {
      number_power_symbols(numbering, &s->lists, &plain, &outcomes, &out_sink, &err_sink);
    } else {
      FUZZ_CHECK(err.find("Library data error. EXTRA.LIB\n") != std::string::npos);
    }
    free_zeroed(block);
  }
  check_changes(s, walk);
  check_against_model(s, walk, out, err, collect_out);
  check_written_image(s);
  check_lookups(s);
  return 0;
}
