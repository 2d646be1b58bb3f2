// Properties of RefTally on generated valid schematics (seeded, so every run
// sees the same ones), and what the fuzzers and sanitizers found, kept as
// tests (Property.Findings..., at the end).
//
// 1. The written file has the source's length and differs from it only in
//    the reference, device and lib_part_name fields of type-8 records: a
//    lib_part_name only by upper-casing, a reference only up to its new
//    length (the rest of its room keeps its bytes), and every renumbered
//    part keeps its prefix.
// 2. Renumbering RefTally's own output changes nothing further. This holds
//    unless the first run
//    - met an empty reference: a power symbol's empty prefix gets a bare
//      number, whose first digit is the prefix of the next run;
//    - cut a reference to 8 (7) characters: the next run reads the cut text
//      as a prefix of its own, whose counter may already be in use;
//    - upper-cased a lib_part_name into a supply name (gnd1 becomes GND1):
//      the part was ordinary and becomes a power symbol.
//    The generator for this property makes no empty references and no such
//    names; runs that cut a reference ("Reference cut to" on standard error)
//    are left out, and ExclusionsOfTheFixpoint shows each case above.
// 3 to 5, the properties of designs (--sheets, --keep, --sheet-step), are
// told beside their tests.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/zt_files.h"
#include "reftally/driver.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"
#include "tests/e2e_support.h"

namespace {

using fixture::Bytes;
using fixture::PartSpec;
using fixture::placed_part;

// splitmix64: the same sequence from a seed on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return size_t(next() % n); }
  bool chance(int percent) { return below(100) < size_t(percent); }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  uint64_t state_;
};

// The libraries the generated schematics are numbered against.
Bytes parts_library() {
  fixture::LibrarySpec lib;
  auto add = [&lib](const char* name, uint8_t devices) {
    fixture::LibPartSpec part;
    part.name = name;
    part.def.devices = devices;
    lib.parts.push_back(part);
  };
  add("7400", 4);
  add("7474", 2);
  add("74LS04", 6);
  add("RES", 1);
  add("CAP", 1);
  add("LOGO", 0);
  add("VCC5", 1);
  add("GNDD", 1);
  add("7400", 1);  // a second entry of one name: never the one found
  return fixture::library(lib);
}

const char config_text[] = "LIB_PRINT_INH\nLIB PARTS\n";

struct Generator {
  bool fixpoint_candidates;  // no empty reference, no name that becomes a supply name
  bool long_prefixes;        // prefixes of 7 and 8 characters, which numbers will cut
};

std::string digits(Random& random) {
  std::string text;
  size_t count = random.below(4);
  for (size_t i = 0; i < count; i++) text += char('0' + random.below(10));
  return text;
}

PartSpec random_part(Random& random, const Generator& how) {
  static const std::vector<std::string> part_names = {"7400", "7474", "10K", "100N", "HEX", "",
                                                      "VCC",  "GND",  "A NAME OF NINETEEN"};
  std::vector<std::string> prefixes = {"U", "R", "C", "IC", "U?", "#PWR", "5", "C1A", "X-", "TP", "\xB5"};
  if (how.long_prefixes) {
    prefixes.push_back("ABCDEFG");
    prefixes.push_back("LONGPREF");
  }
  std::vector<std::string> lib_names = {"7400", "7474", "74ls04", "RES", "res", "CAP", "LOGO", "NOPE",
                                        "VCC5", "GNDD", "VSSX", "VDD", "GND", "VEE-", "0123456789ABCDEF", ""};
  if (!how.fixpoint_candidates) {
    lib_names.push_back("gnd1");
    lib_names.push_back("Vcc");
  }
  PartSpec p;
  if (random.chance(30)) {
    p.pos1 = int16_t(random.below(5));
    p.pos2 = int16_t(random.below(3));
  } else {
    p.pos1 = int16_t(uint16_t(random.next()));
    p.pos2 = int16_t(uint16_t(random.next()));
  }
  p.device = uint8_t(random.next());
  p.part_name = random.pick(part_names);
  bool empty = !how.fixpoint_candidates && random.chance(5);
  p.reference = empty ? "" : random.pick(prefixes) + digits(random);
  if (p.reference.size() > 11) p.reference.resize(11);
  p.lib_part_name = random.pick(lib_names);
  p.unused_fill = uint8_t(random.next());
  return p;
}

Bytes random_record(Random& random) {
  size_t kind = random.below(4);
  if (kind == 0) return fixture::plain_record(uint8_t(random.below(8)));
  if (kind == 1) return fixture::plain_record(uint8_t(16 + random.below(240)), uint16_t(12 + random.below(200)));
  PartSpec not_a_part = random_part(random, Generator{true, true});
  not_a_part.type = 9;
  return fixture::part_record(not_a_part);
}

Bytes random_schematic(uint64_t seed, const Generator& how) {
  Random random(seed);
  fixture::SchematicSpec plan;
  plan.id_variant = int(random.below(2));
  size_t count = random.below(120);
  for (size_t i = 0; i < count; i++) {
    if (random.chance(70)) plan.records.push_back(fixture::part_record(random_part(random, how)));
    else plan.records.push_back(random_record(random));
  }
  return fixture::schematic(plan);
}

// The record starts of a valid schematic.
std::vector<size_t> record_starts(const Bytes& bytes) {
  static const size_t fixed[10] = {6, 6, 10, 10, 10, 18, 18, 38, 60, 60};
  std::vector<size_t> starts;
  for (size_t at = 0; at < bytes.size();) {
    starts.push_back(at);
    uint8_t type = bytes[at];
    at += type < 10 ? fixed[type] : fixture::get_u16(bytes, at + fixture::record_size_word);
  }
  return starts;
}

std::string counted(const Bytes& bytes, size_t at) {
  return std::string(bytes.begin() + long(at) + 1, bytes.begin() + long(at) + 1 + bytes[at]);
}

// The reference without its number, as RefTally reads it: the first
// character always stays.
std::string prefix_of(std::string reference) {
  size_t start = reference.size();
  while (start > 1 && reference[start - 1] >= '0' && reference[start - 1] <= '9') start--;
  return reference.substr(0, start);
}

const uint8_t part_record_type = 8;

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// Property 1, for one source and the file RefTally wrote from it.
void expect_only_part_fields_changed(const Bytes& source, const Bytes& written) {
  ASSERT_EQ(written.size(), source.size());
  std::vector<size_t> starts = record_starts(source);
  for (size_t k = 0; k < starts.size(); k++) {
    size_t at = starts[k];
    size_t end = k + 1 < starts.size() ? starts[k + 1] : source.size();
    SCOPED_TRACE("record at " + std::to_string(at));
    if (source[at] != part_record_type) {
      EXPECT_TRUE(std::equal(source.begin() + long(at), source.begin() + long(end), written.begin() + long(at)));
      continue;
    }
    size_t name_end = fixture::part_lib_name_field;  // the lib_part_name's 0 byte, or the field's end
    while (name_end < fixture::part_record_size && source[at + name_end]) name_end++;
    for (size_t i = 0; i < fixture::part_record_size; i++) {
      uint8_t before = source[at + i], after = written[at + i];
      if (before == after) continue;
      bool device = i == fixture::part_device;
      bool reference = i >= fixture::part_reference_field && i < fixture::part_lib_name_field;
      bool lib_name = i >= fixture::part_lib_name_field && i < name_end;
      EXPECT_TRUE(device || reference || lib_name) << "byte " << i << " changed";
      if (lib_name) {
        EXPECT_EQ(after, upper(before)) << "lib_part_name byte " << i;
      }
    }
    size_t field = at + fixture::part_reference_field;
    if (std::equal(source.begin() + long(field), source.begin() + long(field) + 12, written.begin() + long(field)))
      continue;
    uint8_t length = written[field];
    ASSERT_LE(length, 8);
    EXPECT_TRUE(std::equal(source.begin() + long(field) + 1 + length, source.begin() + long(field) + 12,
                           written.begin() + long(field) + 1 + length))
        << "the room behind a new reference keeps its bytes";
    std::string old_reference = counted(source, field), new_reference = counted(written, field);
    std::string old_prefix = prefix_of(old_reference);
    if (old_prefix.empty()) {
      EXPECT_EQ(new_reference.find_first_not_of("0123456789"), std::string::npos) << "a bare number";
    } else if (new_reference.size() > old_prefix.size()) {
      EXPECT_EQ(prefix_of(new_reference), old_prefix) << old_reference << " became " << new_reference;
    } else {
      EXPECT_EQ(new_reference, old_prefix.substr(0, new_reference.size())) << "a cut keeps the prefix's start";
    }
  }
}

// Runs reftally_run in a folder, as the program would there.
class InFolder {
 public:
  explicit InFolder(const e2e::TempDir& dir) : previous_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous_ < 0 || chdir(dir.path().c_str()) != 0) std::abort();
  }
  ~InFolder() {
    if (fchdir(previous_) != 0) std::abort();
    close(previous_);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  int previous_;
};

struct Run {
  int status;
  std::string out, err;
};

Run renumber(const e2e::TempDir& dir, const std::string& source, const std::string& destination,
             bool real_program) {
  if (real_program) {
    e2e::RunResult result = e2e::run_reftally(dir, {source, destination});
    return {result.status, result.out, result.err};
  }
  InFolder here(dir);
  Run run;
  Sink out = string_sink(&run.out), err = string_sink(&run.err);
  std::string program = "RefTally";
  std::vector<char*> argv = {&program[0], const_cast<char*>(source.c_str()), const_cast<char*>(destination.c_str()),
                             nullptr};
  run.status = reftally_run(3, argv.data(), &out, &err);
  return run;
}

void write_library(const e2e::TempDir& dir) {
  dir.write("ZT.CFG", std::string(config_text));
  dir.write("PARTS.LIB", parts_library());
}

bool cut_a_reference(const Run& run) { return run.err.find("Reference cut to \"") != std::string::npos; }

void check_seed(uint64_t seed, bool real_program, int* fixpoints_checked) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  e2e::TempDir dir;
  write_library(dir);

  Bytes any = random_schematic(seed, Generator{false, true});
  dir.write("a.ZT2", any);
  Run first = renumber(dir, "a", "b", real_program);
  ASSERT_EQ(first.status, 0) << first.err;
  expect_only_part_fields_changed(any, dir.read("b.ZT2"));

  Bytes candidate = random_schematic(seed, Generator{true, seed % 4 == 0});
  dir.write("c.ZT2", candidate);
  Run once = renumber(dir, "c", "d", real_program);
  ASSERT_EQ(once.status, 0) << once.err;
  Bytes renumbered = dir.read("d.ZT2");
  expect_only_part_fields_changed(candidate, renumbered);
  if (cut_a_reference(once)) return;
  Run twice = renumber(dir, "d", "e", real_program);
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(dir.read("e.ZT2"), renumbered) << "renumbering its own output changed it";
  EXPECT_EQ(twice.out, once.out);
  ++*fixpoints_checked;
}

TEST(Property, RenumberingPropertiesGeneratedSchematicsInProcess) {
  const int seeds = 400;
  int fixpoints = 0;
  for (uint64_t seed = 1; seed <= seeds; seed++) check_seed(seed, false, &fixpoints);
  RecordProperty("fixpoints_checked", fixpoints);
  // The exclusions must not empty the property.
  EXPECT_GE(fixpoints, seeds / 2);
}

TEST(Property, RenumberingPropertiesGeneratedSchematicsThroughTheProgram) {
  int fixpoints = 0;
  for (uint64_t seed = 1001; seed <= 1008; seed++) check_seed(seed, true, &fixpoints);
  EXPECT_GE(fixpoints, 4);
}

// ------------------------------------------------------------------ designs

// Runs RefTally in the folder with these arguments, in this process.
Run tally(const e2e::TempDir& dir, std::vector<std::string> arguments) {
  InFolder here(dir);
  Run run;
  Sink out = string_sink(&run.out), err = string_sink(&run.err);
  arguments.insert(arguments.begin(), "RefTally");
  std::vector<char*> argv;
  for (std::string& word : arguments) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  run.status = reftally_run(int(arguments.size()), argv.data(), &out, &err);
  return run;
}

// The PART: and POWER_SYMBOL: lines of a report, in order.
std::string assignment_lines(const std::string& out) {
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(at, 5, "PART:") == 0 || out.compare(at, 13, "POWER_SYMBOL:") == 0) kept.append(out, at, end - at);
    at = end;
  }
  return kept;
}

// 3. A design of one sheet is the plain run of that sheet: the same file and
//    the same PART: and POWER_SYMBOL: lines, with and without --keep.
TEST(Property, DesignOfOneSheetIsThePlainRun) {
  int compared = 0;
  for (uint64_t seed = 2001; seed <= 2150; seed++) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (keep ? " with --keep" : ""));
      e2e::TempDir dir;
      write_library(dir);
      Bytes sheet = random_schematic(seed, Generator{false, true});
      dir.write("a.ZT2", sheet);
      std::vector<std::string> plain = {"a", "b"}, design = {"--sheets", "a"};
      if (keep) {
        plain.insert(plain.begin(), "--keep");
        design.insert(design.begin(), "--keep");
      }
      auto alone = tally(dir, plain);
      auto whole = tally(dir, design);
      ASSERT_EQ(alone.status, 0) << alone.err;
      ASSERT_EQ(whole.status, 0) << whole.err;
      EXPECT_EQ(dir.read("a.ZT2"), dir.read("b.ZT2"));
      EXPECT_EQ(assignment_lines(whole.out), assignment_lines(alone.out));
      compared++;
    }
  }
  EXPECT_EQ(compared, 300);
}

// 4. --keep over its own output keeps everything: --check --keep gives 0.
//    The cases of property 2 are left out here too: the generator makes no
//    empty reference and no name that becomes a supply name, and runs that
//    cut a reference are not checked again.
TEST(Property, KeepingItsOwnOutputChangesNothing) {
  int checked = 0;
  for (uint64_t seed = 3001; seed <= 3200; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    e2e::TempDir dir;
    write_library(dir);
    dir.write("a.ZT2", random_schematic(seed, Generator{true, seed % 4 == 0}));
    auto once = tally(dir, {"--keep", "a", "b"});
    ASSERT_EQ(once.status, 0) << once.err;
    if (cut_a_reference(once)) continue;
    auto again = tally(dir, {"--check", "--keep", "b"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, once.out);
    checked++;
  }
  EXPECT_GE(checked, 100);
}

// 5. A design numbered with --sheets is numbered: --check over the same
//    sheets, with the same options, gives 0. The sheets carry numbers from
//    outside their ranges too, which power symbols and new devices take
//    without their counting against the range.
TEST(Property, NumberedDesignPassesTheCheck) {
  const std::vector<std::string> option_sets[] = {
      {}, {"--keep"}, {"--sheet-step=200"}, {"--keep", "--sheet-step=300"}};
  int checked = 0;
  for (uint64_t seed = 4001; seed <= 4080; seed++) {
    const std::vector<std::string>& options = option_sets[seed % 4];
    SCOPED_TRACE("seed " + std::to_string(seed) + " options " + std::to_string(seed % 4));
    e2e::TempDir dir;
    write_library(dir);
    Random random(seed);
    size_t count = 2 + random.below(4);
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.begin(), "--sheets");
    for (size_t k = 0; k < count; k++) {
      std::string name = "S" + std::to_string(k);
      dir.write(name + ".ZT2", random_schematic(seed * 16 + k, Generator{true, random.chance(25)}));
      arguments.push_back(name);
    }
    auto once = tally(dir, arguments);
    ASSERT_EQ(once.status, 0) << once.err;
    if (cut_a_reference(once)) continue;
    arguments.insert(arguments.begin(), "--check");
    auto again = tally(dir, arguments);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, once.out);
    checked++;
  }
  EXPECT_GE(checked, 20);
}

struct Exclusion {
  const char* what;
  std::vector<PartSpec> parts;
};

// Each case that property 2 leaves out does change in a second run.
TEST(Property, RenumberingPropertiesExclusionsOfTheFixpoint) {
  const Exclusion cases[] = {
      {"an empty reference of a power symbol", {placed_part(0, 0, "7400", "U", "7400"),
                                                placed_part(1, 0, "VCC", "", "VCC5")}},
      {"a cut reference opening a package",
       {placed_part(0, 0, "X", "ABCDEFGH", "RES"), placed_part(1, 0, "GATE", "ABCDEFGHI", "7474"),
        placed_part(2, 0, "GATE", "U", "7474")}},
      {"a name upper-cased into a supply name", {placed_part(0, 0, "7400", "U", "7400"),
                                                 placed_part(1, 0, "GND", "#PWR", "gnd1")}},
  };
  for (const Exclusion& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    write_library(dir);
    dir.write("a.ZT2", fixture::schematic_of_parts(c.parts));
    ASSERT_EQ(renumber(dir, "a", "b", false).status, 0);
    ASSERT_EQ(renumber(dir, "b", "c", false).status, 0);
    EXPECT_NE(dir.read("c.ZT2"), dir.read("b.ZT2"));
  }
}

// ------------------------------------------------------------------ findings

// fuzz/regressions/library/part_count_beyond_index: a header part count of
// 16448, more parts than 4-byte name index entries can describe inside a
// file, once sized a name table past its room before the entries were
// checked. Loaded as the last library the set has room for, it must be
// refused and leave every earlier library's names to be found, and nothing
// behind the set touched.
TEST(Property, FindingsPartCountBeyondTheTablesIsRefusedInsideTheSet) {
  struct Guarded {
    LibrarySet set;
    uint8_t guard[1 << 17];
  };
  auto guarded = std::make_unique<Guarded>();
  std::memset(guarded->guard, 0x5A, sizeof guarded->guard);
  LibrarySet* set = &guarded->set;
  library_set_start(set);
  set->list_library_parts = false;
  std::string out;
  Sink sink = string_sink(&out);
  LoaderStreams streams = {&sink, &sink, true};
  const int names_each = 64;
  auto name_of = [](int library, int part) { return "L" + std::to_string(library) + "P" + std::to_string(part); };
  for (int i = 0; i + 1 < library_capacity; i++) {
    fixture::LibrarySpec plan;
    for (int k = 0; k < names_each; k++) plan.parts.push_back({name_of(i, k), {}, -1});
    Bytes good = fixture::library(plan);
    ASSERT_EQ(load_library_bytes(set, "GOOD.LIB", good.data(), good.size(), &streams), 1);
  }

  fixture::LibrarySpec plan;
  plan.parts = {{"RES", {}, -1}, {"CAP", {}, -1}};
  plan.part_count = 16448;
  Bytes bad = fixture::library(plan);
  out.clear();
  EXPECT_EQ(load_library_bytes(set, "BAD.LIB", bad.data(), bad.size(), &streams), 0);
  EXPECT_EQ(out, "Reading  BAD.LIB  ...\nLibrary format error. BAD.LIB\n");
  EXPECT_EQ(set->count, library_capacity - 1);
  for (size_t i = 0; i < sizeof guarded->guard; i++) ASSERT_EQ(guarded->guard[i], 0x5A) << "byte " << i;
  auto index = std::make_unique<NameIndex>();
  name_index_start(index.get(), set);
  for (int i = 0; i + 1 < library_capacity; i++) {
    for (int k = 0; k < names_each; k++) {
      uint8_t name[16] = {};
      std::string text = name_of(i, k);
      std::memcpy(name, text.data(), text.size());
      PartRef found = {};
      ASSERT_EQ(find_part(index.get(), name, sizeof name, &found), 1) << text;
      EXPECT_EQ(found.library, i);
      EXPECT_EQ(found.part, k);
    }
  }
  library_set_reset(set);
  name_index_release(index.get());
}

// The sanitizer build found memcpy given a null source for an empty image.
TEST(Property, FindingsAnImageOfNoBytesFromNoBuffer) {
  auto image = std::make_unique<SchematicImage>();
  std::memset(image->buffer, 0x77, sizeof image->buffer);
  schematic_from_bytes(image.get(), nullptr, 0);
  EXPECT_EQ(image->byte_count, 0);
  for (size_t i = 0; i < sizeof image->buffer; i++) ASSERT_EQ(image->buffer[i], 0) << "byte " << i;
}

}  // namespace
