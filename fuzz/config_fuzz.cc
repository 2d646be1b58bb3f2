// Property: for any ZT.CFG text, read_config_lines reads only inside its
// line and word buffers and acts exactly on the "LIB" and "LIB_PRINT_INH"
// lines that DOS text mode and pieces of 127 characters make of the bytes:
// the libraries loaded are those lines' names with ".LIB", in order, it stops
// at the first load that fails, a listing is written only while
// LIB_PRINT_INH has not been seen, and every loader line is the one those
// names call for.
//
// The lines are read in a folder of the target's own holding a few libraries
// (TTL.LIB, DISCRETE.LIB and some damaged ones), so that "LIB" lines find
// files; the fuzzer itself stays in the folder it was started in, where its
// findings are written unless -artifact_prefix says otherwise.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/text_lines.h"
#include "shared/config_file.h"
#include "shared/library_file.h"
#include "shared/output.h"

namespace {

struct State {
  LibrarySet libraries;
  TextReader reader;
  int home;     // the folder the fuzzer runs in
  int folder;   // the folder with the libraries
  std::string folder_name;
};

State* state() { return fuzz_state<State>(); }

// The files in the target's folder, by name, and what loading them writes
// after the "Reading" line: a listing, or one message.
struct KnownFile {
  std::string base;
  fixture::Bytes bytes;
  std::vector<std::string> listing;  // part names; empty for a refused file
  std::string refusal;               // message before the file name, or ""
};

std::vector<KnownFile>& known_files() {
  static std::vector<KnownFile> files;
  return files;
}

// The folder goes when the fuzzer ends.
void remove_folder() {
  const State* s = state();
  for (const KnownFile& file : known_files()) unlinkat(s->folder, (file.base + ".LIB").c_str(), 0);
  rmdir(s->folder_name.c_str());
}

void make_folder(State* s) {
  char pattern[] = "/tmp/zt-config-fuzz-XXXXXX";
  s->home = open(".", O_RDONLY | O_DIRECTORY);
  if (s->home < 0 || !mkdtemp(pattern) || (s->folder = open(pattern, O_RDONLY | O_DIRECTORY)) < 0 ||
      fchdir(s->folder) != 0) {
    std::perror("config_fuzz: folder");
    std::abort();
  }
  s->folder_name = pattern;
  std::vector<KnownFile>& files = known_files();
  files.push_back({"TTL", fuzz_libraries()[0].bytes,
                   {"74LS00", "74HC00", "74LS74", "74LS161", "BOARDLOGO", "74LS00"}, ""});
  files.push_back({"DISCRETE", fuzz_libraries()[1].bytes,
                   {"RES", "CAP", "VCC5", "GNDD", "VSSA", "74LS04", "R", "VCC"}, ""});
  fixture::Bytes wrong_id = fuzz_libraries()[0].bytes;
  wrong_id[14] = 1;
  files.push_back({"BADID", wrong_id, {}, "Library ID error. "});
  files.push_back({"EMPTY", {}, {}, "Library ID error. "});
  fixture::Bytes cut = fixture::cut(fuzz_libraries()[1].bytes, 60);
  files.push_back({"CUT", cut, {}, "Library format error. "});
  fixture::LibrarySpec none;
  files.push_back({"NONE", fixture::library(none), {}, ""});
  for (const KnownFile& file : files) {
    std::string name = file.base + ".LIB";
    if (!fixture::write_file(name, file.bytes)) std::abort();
  }
  if (fchdir(s->home) != 0) std::abort();
  std::atexit(remove_folder);  // after known_files() is made, so before it goes
}

// A name whose file the loader looks for in this folder only.
bool plain_name(const std::string& name) {
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

struct LibLine {
  std::string name;
  bool listing;  // list_library_parts when the line is reached
};

// The lines as DOS text mode and pieces of 127 characters give them, and the
// "LIB" lines among them.
std::vector<LibLine> model_lib_lines(const uint8_t* data, size_t size, bool* listing_at_end) {
  std::vector<std::string> pieces;
  std::string piece;
  bool open = false;
  for (size_t i = 0; i < size && data[i] != 0x1A; i++) {
    if (data[i] == '\r') continue;
    piece += char(data[i]);
    open = true;
    if (data[i] == '\n' || piece.size() == 127) {
      pieces.push_back(piece);
      piece.clear();
      open = false;
    }
  }
  if (open) pieces.push_back(piece);

  std::vector<LibLine> lines;
  bool listing = true;
  for (const std::string& raw : pieces) {
    std::string line(raw.c_str());  // a 0 byte ends the text of a piece
    std::string kept;
    for (char c : line) {
      if (c == '\n' || c == ';') break;
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      kept += c == '\t' ? ' ' : c;
    }
    std::vector<std::string> words;
    size_t at = 0;
    while (words.size() < 2) {
      while (at < kept.size() && kept[at] == ' ') at++;
      if (at == kept.size()) break;
      size_t end = kept.find(' ', at);
      if (end == std::string::npos) end = kept.size();
      words.push_back(kept.substr(at, end - at));
      at = end;
    }
    if (words.empty()) continue;
    if (words[0] == "LIB_PRINT_INH") listing = false;
    if (words[0] == "LIB" && words.size() == 2) lines.push_back({words[1], listing});
  }
  *listing_at_end = listing;
  return lines;
}

// What the loader writes for one name, given the libraries already loaded;
// false when the load fails.
bool expected_load(const LibLine& line, int loaded, std::string* text) {
  if (loaded == library_capacity) {
    *text += "Library files too many.\n";
    return false;
  }
  std::string name = line.name + ".LIB";
  for (const KnownFile& file : known_files()) {
    if (file.base != line.name) continue;
    *text += "Reading  " + name + "  ...\n";
    if (!file.refusal.empty()) {
      *text += file.refusal + name + "\n";
      return false;
    }
    if (!line.listing) return true;
    for (size_t i = 0; i < file.listing.size(); i++) {
      char number[16];
      std::snprintf(number, sizeof number, "%-3d   ", int(i + 1));
      *text += number + file.listing[i] + "\n";
    }
    return true;
  }
  *text += "Can not open \"" + name + "\".\n";
  return false;
}

}  // namespace

// A finding met while the lines are read must still land where the fuzzer
// was started: without an -artifact_prefix, one naming that folder is added.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  make_folder(state());
  for (int i = 1; i < *argc; i++)
    if (std::strncmp((*argv)[i], "-artifact_prefix=", 17) == 0 ||
        std::strncmp((*argv)[i], "-exact_artifact_path=", 21) == 0)
      return 0;
  static std::vector<char*> arguments;
  static std::string prefix;
  char* here = getcwd(nullptr, 0);
  if (!here) return 0;
  prefix = std::string("-artifact_prefix=") + here + "/";
  std::free(here);
  arguments.assign(*argv, *argv + *argc);
  arguments.insert(arguments.begin() + 1, &prefix[0]);
  arguments.push_back(nullptr);
  *argc += 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  State* s = state();
  library_set_reset(&s->libraries);
  std::string out;
  Sink out_sink = string_sink(&out);
  LoaderStreams streams = {&out_sink, &out_sink, true};
  text_reader_from_bytes(&s->reader, data, size);
  if (fchdir(s->folder) != 0) std::abort();
  int result = read_config_lines(&s->reader, &s->libraries, &streams);
  if (fchdir(s->home) != 0) std::abort();

  bool listing_at_end = true;
  std::vector<LibLine> lines = model_lib_lines(data, size, &listing_at_end);
  const LibrarySet* set = &s->libraries;
  FUZZ_CHECK(set->count <= library_capacity && size_t(set->count) <= lines.size());
  for (int i = 0; i < set->count; i++) FUZZ_CHECK(set->images[i].file_name == lines[size_t(i)].name + ".LIB");
  if (result == 1) {
    FUZZ_CHECK(size_t(set->count) == lines.size());
    FUZZ_CHECK(set->list_library_parts == listing_at_end);
  } else {
    FUZZ_CHECK(result == 0 && size_t(set->count) < lines.size());
  }

  // Where every name is looked for here, the whole loader text is known.
  std::string expected;
  int loaded = 0;
  for (const LibLine& line : lines) {
    if (!plain_name(line.name)) return 0;
    if (!expected_load(line, loaded, &expected)) break;
    loaded++;
  }
  FUZZ_CHECK(out == expected);
  FUZZ_CHECK(set->count == loaded);
  return 0;
}
