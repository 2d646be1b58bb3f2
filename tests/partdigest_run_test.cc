// The PartDigest program run for real in a fresh folder: its whole standard
// output, standard error and exit status, for the digest of a schematic and
// for every way a run can end early.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"
#include "tests/partdigest_e2e_support.h"

namespace {

using e2e::expect_run;
using fixture::Bytes;
using fixture::alias_part;
using fixture::part_using;

using partdigest_e2e::banner;
using partdigest_e2e::schematic;
// Follows the banner on standard error when the program is started without an argument; that run
// writes nothing to standard output and ends with status 255.
const std::string usage = "USAGE:PartDigest datafile\n";

// Builds a named pin. numbers holds one pin number for each device in the package, so a part with
// four devices such as 7400 passes four, {1, 4, 9, 12}, and they come out side by side on one pin
// line.
fixture::PinSpec pin(uint16_t attributes, const std::string& name, std::vector<uint16_t> numbers) {
  fixture::PinSpec p;
  p.attributes = attributes;
  p.name = name;
  p.numbers = std::move(numbers);
  return p;
}

// A pin with neither name nor numbers, for a part with 0 devices. Its line in the digest shows
// position and type, with the No. and Name columns left blank.
fixture::PinSpec unnamed_pin(uint16_t attributes) {
  fixture::PinSpec p;
  p.attributes = attributes;
  p.has_name = false;
  return p;
}

// Rows are given as text, '*' for a set dot and '.' for a clear one. Each string is width
// characters long and there are height strings, the same form in which the digest prints them.
fixture::PatternSpec pattern(uint16_t width, uint16_t height, std::vector<std::string> rows) {
  fixture::PatternSpec p;
  p.width = width;
  p.height = height;
  p.rows = std::move(rows);
  return p;
}

// TTL.LIB: 7400 with two further names, and 7404 sharing its pattern.
Bytes ttl_library() {
  // 7400 and 7404 both use pattern 0, so whichever comes first in a schematic brings the pattern
  // block with it. 7474 uses pattern 1 and gets the label A1 when this is the first library. The
  // name "\xD9" is 'Y' (0x59) with the top bit set, which the digest writes as \Y. In 7474 the S
  // flag is set beside type 2, and the digest shows S.
  fixture::LibrarySpec lib;
  lib.patterns = {pattern(8, 2, {"****....", "*......*"}), pattern(3, 1, {"*.*"})};
  lib.parts = {
      fixture::defined_part("7400", 4, 3, 4, "U", 0,
           {pin(fixture::pin_attributes(1, 0, 0), "A", {1, 4, 9, 12}),
            pin(fixture::pin_attributes(1, 2, 1), "Y", {3, 6, 8, 11})}),
      alias_part("74LS00", 0),
      fixture::defined_part("7404", 4, 2, 1, "U", 0,
           {pin(fixture::pin_attributes(1, 0, 0), "A", {1}), pin(fixture::pin_attributes(1, 2, 0), "\xD9", {2})}),
      fixture::defined_part("7474", 3, 4, 2, "U", 1, {pin(fixture::pin_attributes(2, 0, 2, true), "D", {2, 12})}),
      alias_part("74HC00", 0),
  };
  return fixture::library(lib);
}

// DISC.LIB: a resistor with no devices and no pin names, and a second name.
Bytes disc_library() {
  // Zero devices means that a pin has no numbers at all. In pin_attributes the second argument is
  // the side, so 1 and 3 come out as T0 and B0 in the digest.
  fixture::LibrarySpec lib;
  lib.patterns = {pattern(2, 2, {"**", "**"})};
  lib.parts = {fixture::defined_part("R", 1, 3, 0, "R", 0,
                    {unnamed_pin(fixture::pin_attributes(0, 1, 0)), unnamed_pin(fixture::pin_attributes(0, 3, 0))}),
               alias_part("RES", 0)};
  return fixture::library(lib);
}

// The numbering runs over names, not definitions, so the two aliases get lines of their own. With
// LIB_PRINT_INH in ZT.CFG the numbered lines go away and the "Reading" line stays.
const char ttl_reading_listed[] =
    "Reading  TTL.LIB  ...\n"
    "1     7400\n"
    "2     74LS00\n"
    "3     7404\n"
    "4     7474\n"
    "5     74HC00\n";

// Valid where 7404 is the first part to use pattern 0 of the first library. If 7400 came earlier
// in the schematic, the block up to "#PTNEND" would already have been written and would be missing
// here.
const char block_7404[] =
    "\n"
    "{     label        X   Y  }\n"
    "#PTN  " "A0        " "  " " 0" "  " " 0" "\n"
    "{000}  ****....\n"
    "{001}  *......*\n"
    "#PTNEND\n"
    "\n"
    "\n"
    "#DEF  7404\n"
    "   { Xsize   Ysize   Devices_per_Package  }\n"
    "      4 " "      2 " "        1 " "\n"
    "      REF     U\n"
    "      PTN     A0\n"
    "   { Pos    No.  Type    Name}\n"
    "     L1     1     -      A\n"
    "     R1     2     -      \\Y\n"
    "#DEFEND\n"
    "\n";

// ------------------------------------------------------------- the digest

TEST(PartDigestRun, DigestOfASchematic) {
  e2e::TempDir dir;
  // Both lines are accepted despite the lower-case keyword, the lower-case names and the text
  // after ';'. The names are reported as TTL.LIB and DISC.LIB, and the order of the lines decides
  // the label letters: A for TTL, B for DISC.
  dir.write("ZT.CFG", fixture::config({"lib ttl ; logic", "LIB disc"}));
  dir.write("TTL.LIB", ttl_library());
  dir.write("DISC.LIB", disc_library());
  // Carries the name of a real part but another record type. If it were looked up, the 7474 block
  // and its pattern A1 would appear before "#EQU 74HC00 7400" instead of after "#EQU RES R".
  fixture::PartSpec no_part = part_using("7474");
  no_part.type = 9;  // same size, but no part
  // The order of the records fixes the order of the output. 7404 brings pattern A0, 7400 then
  // shares it, 74ls00 and 74HC00 become #EQU lines, and the second 7400 writes nothing. Lower-case
  // names match because they are folded to upper case, which is also why "nosuch" is reported as
  // "NOSUCH". A missing name is reported each time it occurs, so "nosuch" and "NoSuch" give two
  // lines.
  dir.write("BOARD.ZT2",
            schematic({fixture::part_record(part_using("7404")), fixture::plain_record(1),
                       fixture::part_record(part_using("7400")), fixture::part_record(part_using("74ls00")),
                       fixture::part_record(no_part),
                       fixture::part_record(part_using("74HC00")), fixture::part_record(part_using("7400")),
                       fixture::part_record(part_using("nosuch")), fixture::plain_record(20, 14),
                       fixture::part_record(part_using("r")), fixture::part_record(part_using("res")),
                       fixture::part_record(part_using("NoSuch")), fixture::part_record(part_using("")),
                       fixture::part_record(part_using("7474")),
                       fixture::part_record(part_using("ABCDEFGHIJKLMNOP"))}));  // 16 bytes, no 0 byte

  e2e::RunResult r = e2e::run_partdigest(dir, {"BOARD"});
  // An #EQU line has the new name first and then the name under which the definition was written.
  // The "No." heading grows by four columns for each device after the first: three groups for
  // 7400, one for 7474, and none for R, whose 0 devices give the same heading as one device.
  expect_run(r, 0,
             std::string(block_7404) +
                 "\n"
                 "#DEF  7400\n"
                 "   { Xsize   Ysize   Devices_per_Package  }\n"
                 "      4 " "      3 " "        4 " "\n"
                 "      REF     U\n"
                 "      PTN     A0\n"
                 "   { Pos    No. " "    " "    " "    " " Type    Name}\n"
                 "     L1     1   4   9   12    -      A\n"
                 "     R1     3   6   8   11    C      Y\n"
                 "#DEFEND\n"
                 "\n"
                 "#EQU 74LS00 7400\n"
                 "#EQU 74HC00 7400\n"
                 "\n"
                 "{     label        X   Y  }\n"
                 "#PTN  " "B0        " "  " " 0" "  " " 0" "\n"
                 "{000}  **\n"
                 "{001}  **\n"
                 "#PTNEND\n"
                 "\n"
                 "\n"
                 "#DEF  R\n"
                 "   { Xsize   Ysize   Devices_per_Package  }\n"
                 "      1 " "      3 " "        0 " "\n"
                 "      REF     R\n"
                 "      PTN     B0\n"
                 "   { Pos    No.  Type    Name}\n"
                 "     T0       -      \n"
                 "     B0       -      \n"
                 "#DEFEND\n"
                 "\n"
                 "#EQU RES R\n"
                 "\n"
                 "{     label        X   Y  }\n"
                 "#PTN  " "A1        " "  " " 0" "  " " 0" "\n"
                 "{000}  *.*\n"
                 "#PTNEND\n"
                 "\n"
                 "\n"
                 "#DEF  7474\n"
                 "   { Xsize   Ysize   Devices_per_Package  }\n"
                 "      3 " "      4 " "        2 " "\n"
                 "      REF     U\n"
                 "      PTN     A1\n"
                 "   { Pos    No. " "    " " Type    Name}\n"
                 "     L2     2   12    S      D\n"
                 "#DEFEND\n"
                 "\n",
             banner + ttl_reading_listed +
                 "Reading  DISC.LIB  ...\n"
                 "1     R\n"
                 "2     RES\n"
                 "Not found \"NOSUCH\".\n"
                 "Not found \"NOSUCH\".\n"
                 "Not found \"\".\n"
                 "Not found \"ABCDEFGHIJKLMNOP\".\n");
}

// A definition is known by its library together with its offset. If the offset alone counted, Q1
// would be taken for another name of P1 and come out as "#EQU Q1 P1".
TEST(PartDigestRun, SameOffsetInTwoLibrariesIsTwoDefinitions) {
  fixture::LibrarySpec one;
  one.patterns = {pattern(3, 1, {"**."})};
  one.parts = {fixture::defined_part("P1", 1, 1, 1, "U", 0, {pin(fixture::pin_attributes(0, 0, 0), "A", {1})})};
  // The copy differs in the part name alone, and the new name has the same length, so definition
  // and pattern lie at equal offsets in both files.
  fixture::LibrarySpec two = one;
  two.parts[0].name = "Q1";
  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB ONE", "LIB TWO"}));
  dir.write("ONE.LIB", fixture::library(one));
  dir.write("TWO.LIB", fixture::library(two));
  // The third and fourth records repeat names already seen, "q1" after folding to upper case, and
  // must add nothing.
  dir.write("S.ZT2", schematic({fixture::part_record(part_using("P1")), fixture::part_record(part_using("Q1")),
                                fixture::part_record(part_using("P1")), fixture::part_record(part_using("q1"))}));

  e2e::RunResult r = e2e::run_partdigest(dir, {"S"});
  const char* const labels[] = {"A0", "B0"};
  const char* const names[] = {"P1", "Q1"};
  std::string out;
  // Each library contributes a pattern block and a definition. The dots are identical, yet the
  // pattern is written twice, once as A0 and once as B0.
  for (int i = 0; i < 2; i++)
    out += std::string("\n"
                       "{     label        X   Y  }\n"
                       "#PTN  ") + labels[i] + "        " "  " " 0" "  " " 0" "\n"
           "{000}  **.\n"
           "#PTNEND\n"
           "\n"
           "\n"
           "#DEF  " + names[i] + "\n"
           "   { Xsize   Ysize   Devices_per_Package  }\n"
           "      1 " "      1 " "        1 " "\n"
           "      REF     U\n"
           "      PTN     " + labels[i] + "\n"
           "   { Pos    No.  Type    Name}\n"
           "     L0     1     -      A\n"
           "#DEFEND\n"
           "\n";
  expect_run(r, 0, out, banner + "Reading  ONE.LIB  ...\nReading  TWO.LIB  ...\n");
}

// Sixteen is the highest number of libraries accepted. The label letter is 'A' plus the library's
// place in ZT.CFG, so place 15 gives 'P'.
TEST(PartDigestRun, SixteenLibrariesTheLastLabelledP) {
  e2e::TempDir dir;
  std::vector<std::string> lines = {"LIB_PRINT_INH"};
  std::string err = banner;
  // The file, its ZT.CFG line and its "Reading" line are made together, so the expected messages
  // follow the order in which the libraries are listed.
  for (int i = 0; i < 16; i++) {
    fixture::LibrarySpec lib;
    lib.patterns = {pattern(1, 1, {"*"})};
    lib.parts = {fixture::defined_part("Z" + std::to_string(i), 0, 0, 1, "U", 0, {})};
    std::string name = "L" + std::to_string(i);
    dir.write(name + ".LIB", fixture::library(lib));
    lines.push_back("LIB " + name);
    err += "Reading  " + name + ".LIB  ...\n";
  }
  dir.write("ZT.CFG", fixture::config(lines));
  // Z15 is the first and sole part used, yet its label is P0 and not A0: the letter comes from the
  // library's place, not from the order in which patterns are needed.
  dir.write("S.ZT2", schematic({fixture::part_record(part_using("Z15"))}));

  e2e::RunResult r = e2e::run_partdigest(dir, {"S.ZT2"});
  expect_run(r, 0,
             "\n"
             "{     label        X   Y  }\n"
             "#PTN  " "P0        " "  " " 0" "  " " 0" "\n"
             "{000}  *\n"
             "#PTNEND\n"
             "\n"
             "\n"
             "#DEF  Z15\n"
             "   { Xsize   Ysize   Devices_per_Package  }\n"
             "      0 " "      0 " "        1 " "\n"
             "      REF     U\n"
             "      PTN     P0\n"
             "   { Pos    No.  Type    Name}\n"
             "#DEFEND\n"
             "\n",
             err);
}

// ------------------------------------------------------ the 256 patterns

// A library of n parts P0, P1, ..., each with a pattern of its own, and a
// part Q0 that shares the pattern of P0.
Bytes many_patterns_library(int n) {
  // Asked for 257 parts, this gives one pattern more than a run can take, while Q0 offers a
  // further definition that needs no new pattern.
  fixture::LibrarySpec lib;
  for (int k = 0; k < n; k++) {
    lib.patterns.push_back(pattern(1, 1, {"*"}));
    // The part number doubles as the pattern index, so Pk draws pattern k and is expected under
    // the label "A" followed by k.
    lib.parts.push_back(fixture::defined_part("P" + std::to_string(k), 0, 0, 0, "U", uint16_t(k), {}));
  }
  lib.parts.push_back(fixture::defined_part("Q0", 0, 0, 0, "U", 0, {}));
  return fixture::library(lib);
}

// Expected text for one part of many_patterns_library in the first library. The label is padded to
// ten characters, so A0 is followed by eight spaces and A255 by six. with_pattern_block is false
// for a part whose pattern was written earlier, as with Q0.
std::string one_dot_definition(const std::string& name, int pattern_index, bool with_pattern_block) {
  std::string label = "A" + std::to_string(pattern_index);
  std::string text;
  if (with_pattern_block)
    text += "\n"
            "{     label        X   Y  }\n"
            "#PTN  " + label + std::string(10 - label.size(), ' ') + "  " " 0" "  " " 0" "\n"
            "{000}  *\n"
            "#PTNEND\n"
            "\n";
  text += "\n"
          "#DEF  " + name + "\n"
          "   { Xsize   Ysize   Devices_per_Package  }\n"
          "      0 " "      0 " "        0 " "\n"
          "      REF     U\n"
          "      PTN     " + label + "\n"
          "   { Pos    No.  Type    Name}\n"
          "#DEFEND\n"
          "\n";
  return text;
}

TEST(PartDigestRun, TheTwoHundredFiftySeventhPatternEndsTheRun) {
  struct Row {
    int distinct;  // distinct patterns the schematic needs
    std::string err_tail;
    int status;
  };
  // The name AFTER is in no library. Its "Not found" line therefore tells whether the run got past
  // the records before it. Running out of pattern room ends with status 1, unlike the 255 of the
  // other early ends.
  const Row rows[] = {
      {256, "Not found \"AFTER\".\n", 0},
      {257, "Too many PTNs.\n", 1},  // the run ends there: the part after it is not looked at
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.distinct);
    e2e::TempDir dir;
    dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB MANY"}));
    dir.write("MANY.LIB", many_patterns_library(257));
    std::vector<Bytes> records;
    std::string out;
    // P0 to P255 bring 256 different patterns, which fills the table exactly, and each must be
    // written in full.
    for (int k = 0; k < 256; k++) {
      records.push_back(fixture::part_record(part_using("P" + std::to_string(k))));
      out += one_dot_definition("P" + std::to_string(k), k, true);
    }
    records.push_back(fixture::part_record(part_using("Q0")));  // a known pattern, with the table full
    out += one_dot_definition("Q0", 0, false);
    // The 257th pattern. Nothing is added to out, since a part whose pattern is refused leaves
    // neither a pattern block nor a #DEF block.
    if (row.distinct == 257) records.push_back(fixture::part_record(part_using("P256")));
    records.push_back(fixture::part_record(part_using("AFTER")));
    dir.write("S.ZT2", schematic(records));

    e2e::RunResult r = e2e::run_partdigest(dir, {"S"});
    // Both rows expect the same standard output; they differ in the last message and in the
    // status.
    expect_run(r, row.status, out, banner + "Reading  MANY.LIB  ...\n" + row.err_tail);
  }
}

// --------------------------------------------------------- ending early

TEST(PartDigestRun, CommandLineAndFileNameFailures) {
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{}, banner + usage + "Try \"PartDigest --help\".\n"},  // a bare command is told where the help is
      {{"A", "dir/"}, banner + "No file name in \"dir/\".\n"},  // every name before anything is read
      {{"dir/"}, banner + "No file name in \"dir/\".\n"},
      {{"sub\\"}, banner + "No file name in \"sub\\\".\n"},
      {{"."}, banner + "No file name in \".\".\n"},
      {{".."}, banner + "No file name in \"..\".\n"},
      {{"a/.."}, banner + "No file name in \"a/..\".\n"},
      {{".ZT2"}, banner + "No file name in \".ZT2\".\n"},
      {{"C:"}, banner + "No file name in \"C:\".\n"},
      {{""}, banner + "No file name in \"\".\n"},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& a : row.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    e2e::TempDir dir;  // no ZT.CFG: reading it would say so
    e2e::RunResult r = e2e::run_partdigest(dir, row.args);
    expect_run(r, 255, "", row.err);
  }
}

TEST(PartDigestRun, ExtensionAddedOnlyWhenThereIsNone) {
  const std::string long_name(200, 'n');
  struct Row {
    std::string arg;
    std::string opened;
  };
  // Just the part after the last '/' or '\\' decides whether there is an extension. The message
  // repeats the argument's case and separators as typed. The last row is a name of 204 characters
  // once ".ZT2" is added, and it must come back whole.
  const Row rows[] = {
      {"board", "board.ZT2"},
      {"board.sch", "board.sch"},
      {"board.zt2", "board.zt2"},
      {"board.", "board."},  // a trailing dot is an extension
      {"sub/board", "sub/board.ZT2"},
      {"sub.d\\board", "sub.d\\board.ZT2"},  // a dot in a directory is no extension
      {long_name, long_name + ".ZT2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arg);
    e2e::TempDir dir;
    // An empty ZT.CFG is enough to get past the configuration, and it lists no libraries. The
    // schematic is then the first thing that cannot be opened, and the message shows which name
    // was tried.
    dir.write("ZT.CFG", std::string());
    e2e::RunResult r = e2e::run_partdigest(dir, {row.arg});
    expect_run(r, 255, "", banner + "Can not open \"" + row.opened + "\"\n");
  }
}

TEST(PartDigestRun, NameWithoutExtensionOpensTheZt2File) {
  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB TTL"}));
  dir.write("TTL.LIB", ttl_library());
  // An ASSERT, because both writes below need the folder to exist.
  ASSERT_EQ(0, mkdir(dir.file("sub").c_str(), 0755));
  dir.write("sub/board", Bytes{1, 2, 3});  // no file ID: opening it would fail
  dir.write("sub/BOARD.ZT2", schematic({fixture::part_record(part_using("7404"))}));
  // The argument differs from the files on disk in case and in its separator, and still has to
  // find sub/BOARD.ZT2.
  e2e::RunResult r = e2e::run_partdigest(dir, {"SUB\\board"});
  expect_run(r, 0, block_7404, banner + "Reading  TTL.LIB  ...\n");
}

TEST(PartDigestRun, ConfigurationAndLibraryFailures) {
  fixture::LibrarySpec good;
  good.parts = {fixture::defined_part("G", 0, 0, 1, "U", fixture::no_pattern, {})};
  const Bytes good_bytes = fixture::library(good);
  Bytes wrong_id = good_bytes;
  wrong_id[14] = 1;
  Bytes outside = good_bytes;  // the name index starts on the last byte
  fixture::put_u16(outside, fixture::lib_name_index_ref, uint16_t(outside.size() - 1));
  Bytes too_large = good_bytes;
  too_large.resize(65536, 0);

  struct Row {
    const char* what;
    std::vector<std::string> config;  // empty: no ZT.CFG at all
    std::vector<std::pair<std::string, Bytes>> files;
    std::string out;
    std::string err;
  };
  const std::string good_lines = "Reading  GOOD.LIB  ...\n1     G\n";
  std::vector<Row> rows = {
      {"no ZT.CFG", {}, {}, "", banner + "Can not open \"ZT.CFG\"\n" + e2e::config_folder_line},
      {"a library that is not there",
       {"LIB GOOD", "LIB MISSING", "LIB GOOD"},
       {{"GOOD.LIB", good_bytes}},
       "",
       banner + good_lines + "Can not open \"MISSING.LIB\".\n"},
      {"\".LIB\" is always added",
       {"LIB NAME.LIB"},
       {{"NAME.LIB", good_bytes}},
       "",
       banner + "Can not open \"NAME.LIB.LIB\".\n"},
      {"wrong library ID",
       {"LIB GOOD", "LIB BADID"},
       {{"GOOD.LIB", good_bytes}, {"BADID.LIB", wrong_id}},
       "",
       banner + good_lines + "Reading  BADID.LIB  ...\nLibrary ID error. BADID.LIB\n"},
      {"empty library file",
       {"LIB EMPTY"},
       {{"EMPTY.LIB", Bytes()}},
       "",
       banner + "Reading  EMPTY.LIB  ...\nLibrary ID error. EMPTY.LIB\n"},
      {"name index outside the file",
       {"LIB FMT"},
       {{"FMT.LIB", outside}},
       "",
       banner + "Reading  FMT.LIB  ...\nLibrary format error. FMT.LIB\n"},
      {"library of 65536 bytes",
       {"LIB GOOD", "LIB BIG"},
       {{"GOOD.LIB", good_bytes}, {"BIG.LIB", too_large}},
       "",
       banner + good_lines + "Library file too large. BIG.LIB\n"},
  };
  Row seventeen{"seventeen libraries", {"LIB_PRINT_INH"}, {}, "Library files too many.\n", banner};
  for (int i = 1; i <= 17; i++) {
    std::string name = "L" + std::to_string(i);
    seventeen.config.push_back("LIB " + name);
    seventeen.files.push_back({name + ".LIB", good_bytes});  // the 17th is there, and not opened
    if (i <= 16) seventeen.err += "Reading  " + name + ".LIB  ...\n";
  }
  seventeen.err += "Library files too many.\n";  // on standard output, and copied here
  rows.push_back(seventeen);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    e2e::TempDir dir;
    if (!row.config.empty()) dir.write("ZT.CFG", fixture::config(row.config));
    for (const auto& file : row.files) dir.write(file.first, file.second);
    // No schematic: the run must end before it would look for one.
    e2e::RunResult r = e2e::run_partdigest(dir, {"S"});
    expect_run(r, 255, row.out, row.err);
  }
}

TEST(PartDigestRun, SchematicFailures) {
  Bytes wrong_id = schematic({fixture::part_record(part_using("7404"))});
  wrong_id[20] = 0;  // the 0x1A
  Bytes too_large = schematic({fixture::part_record(part_using("7404"))});
  too_large.resize(65521, 0);
  struct Row {
    const char* what;
    bool present;
    Bytes bytes;
    std::string message;
  };
  const Row rows[] = {
      {"missing", false, {}, "Can not open \"S.ZT2\"\n"},
      {"wrong ID", true, wrong_id, "File header ID error.\nIn \"S.ZT2\".\n"},
      {"shorter than its ID", true, fixture::cut(fixture::header_record(), 21), "File header ID error.\nIn \"S.ZT2\".\n"},
      {"empty", true, {}, "File header ID error.\nIn \"S.ZT2\".\nThe file is empty.\n"},
      {"longer than 65520 bytes", true, too_large, "File too large \"S.ZT2\".\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    e2e::TempDir dir;
    dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB TTL"}));
    dir.write("TTL.LIB", ttl_library());
    if (row.present) dir.write("S.ZT2", row.bytes);
    e2e::RunResult r = e2e::run_partdigest(dir, {"S"});
    expect_run(r, 255, "", banner + "Reading  TTL.LIB  ...\n" + row.message);
  }
}

TEST(PartDigestRun, DataErrorKeepsTheBlocksWrittenBeforeIt) {
  Bytes beyond = fixture::plain_record(20, 14);
  fixture::put_u16(beyond, fixture::record_size_word, 5000);
  struct Row {
    const char* what;
    Bytes bad;
  };
  const Row rows[] = {
      {"type 12", fixture::plain_record(12)},
      {"type 30 of size 0", fixture::plain_record(30, 0)},
      {"a size beyond the end of the file", beyond},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    e2e::TempDir dir;
    dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB TTL"}));
    dir.write("TTL.LIB", ttl_library());
    dir.write("S.ZT2", schematic({fixture::part_record(part_using("7404")), fixture::part_record(part_using("MISSING")),
                                  row.bad, fixture::part_record(part_using("7474"))}));
    e2e::RunResult r = e2e::run_partdigest(dir, {"S"});
    expect_run(r, 255, block_7404,
               banner + "Reading  TTL.LIB  ...\nNot found \"MISSING\".\n\aData error.\nIn \"S.ZT2\".\n");
  }

  // A part record cut short by the end of the file is never looked at.
  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB TTL"}));
  dir.write("TTL.LIB", ttl_library());
  Bytes cut_file = schematic({fixture::part_record(part_using("7404")), fixture::part_record(part_using("7474"))});
  dir.write("S.ZT2", fixture::cut(cut_file, cut_file.size() - 1));
  e2e::RunResult r = e2e::run_partdigest(dir, {"S"});
  expect_run(r, 255, block_7404, banner + "Reading  TTL.LIB  ...\n\aData error.\nIn \"S.ZT2\".\n");
}

TEST(PartDigestRun, LibraryDataErrorKeepsTheBlocksWrittenBeforeIt) {
  fixture::LibrarySpec plan;
  plan.patterns = {pattern(8, 2, {"****....", "*......*"}), pattern(3, 1, {"*.*"})};
  plan.parts = {fixture::defined_part("7404", 4, 2, 1, "U", 0,
                     {pin(fixture::pin_attributes(1, 0, 0), "A", {1}),
                      pin(fixture::pin_attributes(1, 2, 0), "\xD9", {2})}),
                fixture::defined_part("BROKEN", 1, 1, 1, "U", 1, {pin(fixture::pin_attributes(0, 0, 0), "X", {1})})};
  fixture::LibraryLayout layout;
  Bytes bytes = fixture::library(plan, &layout);
  // BROKEN's only pin name points past the end of the file.
  uint32_t broken = layout.def_section + layout.def_offsets[1];
  // A definition starts with a 12-byte head, and the name offset lies 2 bytes into the first pin
  // entry after it. Offsets count from the start of the text section, so file size minus
  // text_section is the first byte after the file.
  fixture::put_u16(bytes, broken + 12 + 2, uint16_t(bytes.size() - layout.text_section));

  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB BAD"}));
  dir.write("BAD.LIB", bytes);
  // MISSING follows the broken part, and the absence of a "Not found" line for it shows that the
  // run ended there. Lower-case "broken" still matches BROKEN.
  dir.write("S.ZT2", schematic({fixture::part_record(part_using("7404")), fixture::part_record(part_using("broken")),
                                fixture::part_record(part_using("MISSING"))}));
  e2e::RunResult r = e2e::run_partdigest(dir, {"S"});
  // BROKEN uses pattern 1, which had not been written yet. No A1 block appears, so the definition
  // is checked before its pattern goes out.
  expect_run(r, 255, block_7404, banner + "Reading  BAD.LIB  ...\nLibrary data error. BAD.LIB\n");
}

TEST(PartDigestRun, StandardOutputThatCannotBeWritten) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows has no /dev/full";
  struct Row {
    const char* what;
    std::string err;
    int status;
  };
  const std::string write_error = "Write error \"standard output\".\n";
  const Row rows[] = {
      {"a complete run", banner + "Reading  MANY.LIB  ...\n" + write_error, 255},
      {"too many patterns as well", banner + "Reading  MANY.LIB  ...\nToo many PTNs.\n" + write_error, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    e2e::TempDir dir;
    dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB MANY"}));
    dir.write("MANY.LIB", many_patterns_library(257));
    std::vector<Bytes> records;
    int count = row.status == 1 ? 257 : 2;
    for (int k = 0; k < count; k++) records.push_back(fixture::part_record(part_using("P" + std::to_string(k))));
    dir.write("S.ZT2", schematic(records));
    e2e::RunOptions options;
    options.stdout_path = "/dev/full";
    e2e::RunResult r = e2e::run_partdigest(dir, {"S"}, options);
    EXPECT_EQ(row.err, r.err);
    EXPECT_EQ(row.status, r.status);
  }

  // A run already failing keeps its 255.
  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB TTL"}));
  dir.write("TTL.LIB", ttl_library());
  dir.write("S.ZT2", schematic({fixture::part_record(part_using("7404")), fixture::plain_record(12)}));
  e2e::RunOptions options;
  options.stdout_path = "/dev/full";
  e2e::RunResult r = e2e::run_partdigest(dir, {"S"}, options);
  EXPECT_EQ(banner + "Reading  TTL.LIB  ...\n\aData error.\nIn \"S.ZT2\".\n" + write_error, r.err);
  EXPECT_EQ(255, r.status);
}

}  // namespace
