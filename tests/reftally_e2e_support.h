// What the end-to-end tests of RefTally share: the programs' fixed texts,
// the board (TTL.LIB and DISCRETE.LIB, a schematic of every kind of record
// and the file RefTally makes of it), and PARTS.LIB with a small board that
// renumbering changes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace reftally_e2e {

using e2e::RunResult;
using e2e::TempDir;
using fixture::Bytes;
using fixture::PartSpec;
using fixture::placed_part;

inline const std::string banner = e2e::reftally_banner;
inline const std::string usage = "USAGE:RefTally srcfile destfile\n";

inline std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ----------------------------------------------------------------- the board

struct LibPart {
  const char* name;
  uint8_t devices;
};

inline Bytes library_of(const std::vector<LibPart>& parts) {
  fixture::LibrarySpec plan;
  for (const LibPart& p : parts) {
    fixture::LibPartSpec part;
    part.name = p.name;
    part.def.devices = p.devices;
    part.def.pins.push_back(fixture::named_pin(1, 0, 0, "A", {1, 2, 3, 4}));
    plan.parts.push_back(part);
  }
  return fixture::library(plan);
}

inline Bytes ttl_library() { return library_of({{"7400", 4}, {"74LS161", 1}}); }
inline Bytes discrete_library() { return library_of({{"R", 1}, {"C", 1}, {"LED", 0}}); }

inline const char board_config[] = "; board libraries\nLIB ttl\nlib_print_inh\nLIB Discrete ; passives\n";
inline const char board_listing[] =
    "Reading  TTL.LIB  ...\n"
    "1     7400\n"
    "2     74LS161\n"
    "Reading  DISCRETE.LIB  ...\n";

inline void write_board(const TempDir& dir) {
  dir.write("ZT.CFG", std::string(board_config));
  dir.write("TTL.LIB", ttl_library());
  dir.write("DISCRETE.LIB", discrete_library());
}

// A placed part whose unused bytes are not zero, so that a run which loses
// or moves them shows in the file it writes.
inline PartSpec filled_part(int16_t pos1, int16_t pos2, const std::string& part_name,
                            const std::string& reference, const std::string& lib_part_name) {
  PartSpec p = fixture::placed_part(pos1, pos2, part_name, reference, lib_part_name);
  p.unused_fill = 0x2E;
  return p;
}

// A schematic put together record by record, remembering where each lies.
struct Schematic {
  Bytes bytes;
  std::vector<size_t> at;

  explicit Schematic(int id_variant = 0) : bytes(fixture::header_record(id_variant)) {}
  size_t add(const Bytes& record) {
    at.push_back(bytes.size());
    fixture::append(bytes, record);
    return at.size() - 1;
  }
  size_t add(const PartSpec& p) { return add(fixture::part_record(p)); }
};

// What renumbering changes in a record: the reference's length byte and
// characters, the device, and the library part name upper-cased in place.
inline void set_reference(Bytes& b, size_t record, const std::string& reference) {
  b[record + 32] = uint8_t(reference.size());
  std::memcpy(&b[record + 33], reference.data(), reference.size());
}
inline void set_device(Bytes& b, size_t record, uint8_t device) { b[record + 11] = device; }
inline void set_lib_name(Bytes& b, size_t record, const std::string& name) {
  std::memcpy(&b[record + 44], name.data(), name.size());
}

// The board's schematic, and the file RefTally makes of it.
struct Board {
  Schematic source;
  Bytes renumbered;
};

inline Board board_schematic(int id_variant = 0) {
  Board b{Schematic(id_variant), {}};
  Schematic& s = b.source;
  s.bytes[1] = 0x42;  // bytes of the header record beside the ID are carried over
  s.bytes[30] = 0x43;
  size_t r = s.add(filled_part(10, 5, "10K", "R7", "r"));
  s.add(fixture::plain_record(3));
  size_t u_a = s.add(filled_part(5, 0, "7400", "U", "7400"));
  size_t u_b = s.add(filled_part(5, 1, "7400", "U9", "7400"));
  size_t power = s.add(filled_part(1, 1, "7400", "U", "VCC-7400"));
  s.add(filled_part(0, 0, "GND", "G5", "GND"));
  size_t c = s.add(filled_part(-3, 0, "100N", "C", "c"));
  size_t led = s.add(filled_part(7, 0, "RED", "D3", "led"));
  size_t counter = s.add(filled_part(20, 0, "74LS161", "U", "74ls161"));
  PartSpec not_a_part = filled_part(0, 0, "7400", "U", "7400");
  not_a_part.type = 9;
  s.add(fixture::part_record(not_a_part));
  s.add(fixture::plain_record(200, 50));

  b.renumbered = s.bytes;
  Bytes& e = b.renumbered;
  set_reference(e, s.at[r], "R1");
  set_lib_name(e, s.at[r], "R");
  set_reference(e, s.at[u_a], "U1");
  set_reference(e, s.at[u_b], "U1");
  set_device(e, s.at[u_b], 1);
  set_reference(e, s.at[power], "U1");
  set_reference(e, s.at[c], "C1");
  set_lib_name(e, s.at[c], "C");
  set_lib_name(e, s.at[led], "LED");
  set_reference(e, s.at[counter], "U2");
  set_lib_name(e, s.at[counter], "74LS161");
  return b;
}

inline const char board_report[] =
    "PART:100N            NUM:C1      DEVICE:0\n"
    "PART:7400            NUM:U1      DEVICE:0\n"
    "PART:7400            NUM:U1      DEVICE:1\n"
    "Not find LED\n"
    "PART:10K             NUM:R1      DEVICE:0\n"
    "PART:74LS161         NUM:U2      DEVICE:0\n"
    "POWER_SYMBOL:7400            NUM:U1     \n";

// ------------------------------------------------------------ the main paths

// A folder with the board's ZT.CFG and libraries, in which a schematic is
// written to a.ZT2 and renumbered into b.ZT2.
struct BoardFolder {
  TempDir dir;
  BoardFolder() { write_board(dir); }
  RunResult renumber(const Schematic& s) {
    dir.write("a.ZT2", s.bytes);
    return e2e::run_reftally(dir, {"a", "b"});
  }
};

// ------------------------------------------------------- the parts library

inline const std::string try_help = "Try \"RefTally --help\".\n";

// PARTS.LIB: single parts, gates of four, and a part with no devices.
inline Bytes parts_library() { return library_of({{"R", 1}, {"7400", 4}, {"7432", 4}, {"7404", 4}, {"LED", 0}}); }

inline const char listing[] = "Reading  PARTS.LIB  ...\n";

inline void write_library(const TempDir& dir, const std::string& folder = "") {
  dir.write(folder + "ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB PARTS"}));
  dir.write(folder + "PARTS.LIB", parts_library());
}

inline Bytes schematic(const std::vector<PartSpec>& parts) { return fixture::schematic_of_parts(parts); }

// A small board that renumbering changes, without a problem line.
inline Bytes plain_board() {
  return schematic({placed_part(1, 0, "10K", "R5", "R"), placed_part(2, 0, "7400", "U", "7400"),
                    placed_part(3, 0, "7400", "U", "7400"), placed_part(0, 0, "VCC", "#PWR", "VCC5")});
}
inline const char plain_report[] =
    "PART:10K             NUM:R1      DEVICE:0\n"
    "PART:7400            NUM:U1      DEVICE:0\n"
    "PART:7400            NUM:U1      DEVICE:1\n"
    "POWER_SYMBOL:VCC             NUM:#PWR1  \n";

inline std::string trace_of(const std::vector<std::string>& args) {
  std::string trace;
  for (const std::string& a : args) trace += "[" + a + "]";
  return trace;
}

}  // namespace reftally_e2e
