// What the end-to-end tests of PartDigest's command line and files share:
// the banner, GATES.LIB (parts that share patterns and a definition under
// two names) and schematics put together from records.
#pragma once

#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace partdigest_e2e {

using fixture::Bytes;
using fixture::alias_part;

inline const std::string banner = e2e::partdigest_banner;

inline fixture::PinSpec pin(const std::string& name, uint16_t number) {
  return fixture::named_pin(1, 0, 0, name, {number});
}

inline fixture::PatternSpec dots(uint16_t width) {
  fixture::PatternSpec p;
  p.width = width;
  p.height = 1;
  p.rows = {std::string(width, '*')};
  return p;
}

// Parts that share patterns and a definition under two names.
inline Bytes gates_library() {
  fixture::LibrarySpec lib;
  lib.patterns = {dots(3), dots(5)};
  lib.parts = {fixture::defined_part("7400", 4, 3, 1, "U", 0, {pin("A", 1)}),
               alias_part("74LS00", 0),
               fixture::defined_part("7404", 4, 2, 1, "U", 0, {pin("Y", 2)}),
               fixture::defined_part("7474", 3, 4, 1, "U", 1, {pin("D", 3)}),
               fixture::defined_part("R", 1, 3, 1, "R", fixture::no_pattern, {pin("1", 1)})};
  return fixture::library(lib);
}

// The record of a part that uses the library part lib_name.
inline Bytes record_using(const std::string& lib_name) { return fixture::part_record(fixture::part_using(lib_name)); }

inline Bytes schematic(const std::vector<Bytes>& records) {
  fixture::SchematicSpec plan;
  plan.records = records;
  return fixture::schematic(plan);
}

inline void write_gates(const e2e::TempDir& dir, const std::string& folder = "") {
  dir.write(folder + "ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB GATES"}));
  dir.write(folder + "GATES.LIB", gates_library());
}

}  // namespace partdigest_e2e
