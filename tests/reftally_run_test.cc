// The RefTally program run for real in a fresh folder on its main paths:
// everything it writes on standard output and standard error, its exit
// status, and the file it makes of the board, of damaged length bytes, of
// parts at one position and of a schematic that fills the image.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/reftally_e2e_support.h"

namespace {

using namespace reftally_e2e;
using e2e::expect_run;

// The board renumbered from a.ZT2: into a new file, over itself, and over
// an existing destination longer than the new content.
TEST(RefTallyRun, RenumbersTheBoard) {
  struct Case {
    const char* what;
    int id_variant;
    std::vector<std::string> args;
    bool existing_destination;
    std::string destination;
  };
  const Case cases[] = {
      {"file ID $0000", 0, {"a", "b"}, false, "b.ZT2"},
      {"file ID $0001", 1, {"a", "b"}, false, "b.ZT2"},
      {"same file renumbered in place", 0, {"a.ZT2", "a"}, false, "a.ZT2"},
      {"replaces an existing destination", 0, {"a", "b"}, true, "b.ZT2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_board(dir);
    Board board = board_schematic(c.id_variant);
    dir.write("a.ZT2", board.source.bytes);
    if (c.existing_destination) dir.write(c.destination, Bytes(70000, 0x11));  // longer than the new content
    RunResult r = e2e::run_reftally(dir, c.args);
    expect_run(r, 0, std::string(board_listing) + board_report, banner);
    EXPECT_EQ(dir.read(c.destination), board.renumbered);
    std::vector<std::string> files = {"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2"};
    if (c.destination != "a.ZT2") {
      EXPECT_EQ(dir.read("a.ZT2"), board.source.bytes);
      files.push_back(c.destination);
    }
    EXPECT_EQ(dir.list(), files);
  }
}

TEST(RefTallyRun, PowerSymbolsWithoutPartsAreLeftAlone) {
  TempDir dir;
  write_board(dir);
  Schematic s;
  s.add(filled_part(3, 0, "VCC", "#PWR9", "VCC5"));
  s.add(filled_part(1, 0, "GND", "", "GNDA"));
  s.add(filled_part(0, 0, "GND", "G", "GND"));
  dir.write("a.ZT2", s.bytes);
  Schematic empty;
  dir.write("e.ZT2", empty.bytes);

  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 0, board_listing, banner);
  EXPECT_EQ(dir.read("b.ZT2"), s.bytes);

  r = e2e::run_reftally(dir, {"e", "f"});
  expect_run(r, 0, board_listing, banner);
  EXPECT_EQ(dir.read("f.ZT2"), empty.bytes);
}

// A part with an empty reference is passed over without a line, its name not
// even upper-cased; but it is a part, so the power symbols are numbered.
TEST(RefTallyRun, PartWithEmptyReference) {
  BoardFolder folder;
  Schematic s;
  s.add(filled_part(0, 0, "74LS00", "", "74ls00"));
  size_t power = s.add(filled_part(0, 0, "VCC", "#PWR", "VCC5"));
  RunResult r = folder.renumber(s);
  expect_run(r, 0, std::string(board_listing) + "POWER_SYMBOL:VCC             NUM:#PWR1  \n", banner);
  Bytes expected = s.bytes;
  set_reference(expected, s.at[power], "#PWR1");
  EXPECT_EQ(folder.dir.read("b.ZT2"), expected);
}

TEST(RefTallyRun, ReferenceCutIsReported) {
  BoardFolder folder;
  Schematic s;
  std::vector<size_t> parts;
  for (int i = 1; i <= 10; i++) parts.push_back(s.add(filled_part(int16_t(i), 0, "10K", "RESISTO", "R")));
  size_t flag = s.add(filled_part(1, 0, "FLAG", "PWRFLAG", "VCC1"));
  RunResult r = folder.renumber(s);
  std::string out = board_listing;
  for (int i = 1; i <= 9; i++) out += "PART:10K             NUM:RESISTO" + std::to_string(i) + " DEVICE:0\n";
  out += "PART:10K             NUM:RESISTO1 DEVICE:0\n";
  out += "POWER_SYMBOL:FLAG            NUM:PWRFLAG\n";
  // The cut makes the tenth part share the first one's reference.
  expect_run(r, 0, out,
             banner + "Reference cut to \"RESISTO1\".\nReference cut to \"PWRFLAG\".\n");
  Bytes expected = s.bytes;
  for (int i = 0; i < 10; i++) {
    set_reference(expected, s.at[parts[size_t(i)]], "RESISTO" + std::to_string(i + 1).substr(0, 1));
    set_lib_name(expected, s.at[parts[size_t(i)]], "R");
  }
  set_reference(expected, s.at[flag], "PWRFLAG");
  EXPECT_EQ(folder.dir.read("b.ZT2"), expected);
}

// Damaged records: a length byte beyond its field's room reads as the room,
// and a library part name without a 0 byte is its 16 bytes.
TEST(RefTallyRun, DamagedLengthBytes) {
  BoardFolder folder;
  Schematic s;
  PartSpec long_name = filled_part(1, 0, std::string(25, 'N'), "R", "R");
  PartSpec long_reference = filled_part(2, 0, "X", "U1", "R");
  long_reference.reference_len = 200;
  long_reference.unused_fill = '7';  // the field reads "U1777777777"
  PartSpec dotted = filled_part(3, 0, "Y", "C", "R");
  dotted.reference_len = 12;  // "C.........." reads as a prefix of 11
  PartSpec full_lib_name = filled_part(4, 0, "Z", "IC", "abcdefghijklmnop");
  size_t a = s.add(long_name);
  size_t b = s.add(long_reference);
  size_t c = s.add(dotted);
  size_t d = s.add(full_lib_name);
  s.add(fixture::plain_record(0));
  RunResult r = folder.renumber(s);
  expect_run(r, 0,
             std::string(board_listing) +
                 "PART:NNNNNNNNNNNNNNNNNNN NUM:R1      DEVICE:0\n"
                 "PART:X               NUM:U1      DEVICE:0\n"
                 "PART:Y               NUM:C....... DEVICE:0\n"
                 "Not find ABCDEFGHIJKLMNOP\n",
             banner + "Reference cut to \"C.......\".\n");
  Bytes expected = s.bytes;
  set_reference(expected, s.at[a], "R1");
  set_reference(expected, s.at[b], "U1");
  set_reference(expected, s.at[c], "C.......");
  set_lib_name(expected, s.at[d], "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(folder.dir.read("b.ZT2"), expected);
}

// Parts at one position are numbered in file order.
TEST(RefTallyRun, PartsAtOnePosition) {
  BoardFolder folder;
  Schematic s;
  for (const char* name : {"FIRST", "SECOND", "THIRD"}) s.add(filled_part(4, -4, name, "R", "R"));
  s.add(filled_part(4, -5, "ZERO", "R", "R"));
  RunResult r = folder.renumber(s);
  expect_run(r, 0,
             std::string(board_listing) +
                 "PART:ZERO            NUM:R1      DEVICE:0\n"
                 "PART:FIRST           NUM:R2      DEVICE:0\n"
                 "PART:SECOND          NUM:R3      DEVICE:0\n"
                 "PART:THIRD           NUM:R4      DEVICE:0\n",
             banner);
}

// The largest schematic the image holds is read and written whole.
TEST(RefTallyRun, SchematicFillingTheImage) {
  TempDir dir;
  write_board(dir);
  Schematic s;
  std::string out = board_listing;
  for (int i = 1; i <= 1091; i++) {
    s.add(filled_part(int16_t(i), 0, "10K", "R", "R"));
    out += "PART:10K             NUM:R" + std::to_string(i) + std::string(i < 10 ? 5 : i < 100 ? 4 : i < 1000 ? 3 : 2, ' ') +
           " DEVICE:0\n";
  }
  Bytes tail = fixture::plain_record(16, 22);
  tail.back() = 0x99;
  s.add(tail);
  ASSERT_EQ(s.bytes.size(), 65520u);
  dir.write("a.ZT2", s.bytes);
  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 0, out, banner);
  Bytes expected = s.bytes;
  for (int i = 0; i < 1091; i++) set_reference(expected, s.at[size_t(i)], "R" + std::to_string(i + 1));
  EXPECT_EQ(dir.read("b.ZT2"), expected);
}

// File-name arguments of any length are taken as they are.
TEST(RefTallyRun, LongArguments) {
  TempDir dir;
  write_board(dir);
  Board board = board_schematic();
  const std::string source(100, 's'), destination = std::string(150, 'd') + ".OUT";
  dir.write(source + ".ZT2", board.source.bytes);
  RunResult r = e2e::run_reftally(dir, {source, destination});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read(destination), board.renumbered);
}

}  // namespace
