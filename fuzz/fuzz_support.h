// What the fuzz targets and the corpus maker share: an always-on property
// check, the one working state of a target, the fixed libraries the
// schematic seeds are written against, and a sink that keeps only the ends
// of what it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "shared/library_file.h"

struct Sink;

// Stops the run (abort) when a property does not hold, in every build type.
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : fuzz_property_failed(#condition, __FILE__, __LINE__))
[[noreturn]] void fuzz_property_failed(const char* condition, const char* file, int line);

// The working state of a target (a record with a LibrarySet named
// libraries), made once, zeroed, with its library set started, and kept for
// the whole run: the blocks are too large for the stack and each input
// starts what it uses.
template <class State>
State* fuzz_state() {
  static State* state = [] {
    State* fresh = new State();
    library_set_start(&fresh->libraries);
    return fresh;
  }();
  return state;
}

// Two small libraries in the editor's format: "TTL.LIB" (multi-device
// parts, a part of 0 devices, aliases, two patterns) and "DISCRETE.LIB"
// (single-device parts and power symbol definitions).
struct FuzzLibrary {
  std::string file_name;
  fixture::Bytes bytes;
};
const std::vector<FuzzLibrary>& fuzz_libraries();

// The lib_part_names the fixed libraries hold, and a few they do not.
const std::vector<std::string>& fuzz_part_names();

// Keeps the first and last kilobyte or so written to it, and counts it all:
// everything, when less than a kilobyte was written.
struct EndsSink {
  std::string head;
  std::string tail;
  size_t count = 0;
};
Sink ends_sink(EndsSink* ends);

// The same lookup find_part must give, done the plain way: every library in
// load order, every part in index order, the first name equal to query
// (already upper-cased, length bytes, no 0 byte) wins.
bool scan_for_part(const LibrarySet* set, const uint8_t* query, size_t length, uint16_t* library,
                   uint16_t* part);
