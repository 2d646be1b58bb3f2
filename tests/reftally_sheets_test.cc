// RefTally's designs of several sheets, run for real: --sheets numbering
// the sheets as one, --sheet-step giving each sheet its range, the report's
// SHEET lines, the list's sheet column, runs that stop before any file is
// written, and --keep numbering only what carries no number, on one
// schematic and on a design. Every number is written out by hand.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace {

using e2e::RunResult;
using e2e::TempDir;
using fixture::Bytes;
using fixture::PartSpec;
using fixture::placed_part;
using fixture::part_line;
using fixture::power_line;

// Kept as a std::string so that the expected messages can be appended with +. A run that reports
// nothing has this text alone on standard error.
const std::string banner = e2e::reftally_banner;

// DESIGN.LIB: a resistor, gates of four, and a part with no devices.
void write_library(const TempDir& dir) {
  // The device counts steer the expected numbers below. A fifth 7400 needs a second package
  // because the first holds four, while LED, with 0 devices, is answered with "Not find LED" and
  // keeps whatever reference it had.
  fixture::LibrarySpec plan;
  const std::pair<const char*, uint8_t> parts[] = {{"R", 1}, {"7400", 4}, {"LED", 0}};
  for (const auto& p : parts) {
    fixture::LibPartSpec part;
    part.name = p.first;
    part.def.devices = p.second;
    plan.parts.push_back(part);
  }
  // The configuration names the library without its extension, and the file next to it must be
  // called DESIGN.LIB, the name that the listing text below expects to see.
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB DESIGN"}));
  dir.write("DESIGN.LIB", fixture::library(plan));
}
// Standard output of a run that gets as far as reading the library starts with this line. The
// expected reports are therefore compared with it in front, and runs refused earlier expect empty
// output.
const char listing[] = "Reading  DESIGN.LIB  ...\n";

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The references of a sheet's PartRecords, in file order, each with its
// device after a slash.
std::vector<std::string> references(const Bytes& sheet) {
  // Takes a sheet apart without the program's own reader, so a mistake there can't hide itself
  // here. The result for a part with reference U1 and device byte 3 is "U1/3".
  std::vector<std::string> found;
  // Steps by the fixed 60 bytes of a PartRecord, so it suits only sheets that hold nothing but
  // parts after the header. A sheet with no parts gives an empty list.
  for (size_t at = fixture::header_record_size; at + 60 <= sheet.size(); at += 60) {
    // Byte 32 of the record is the length of the reference, its characters start at byte 33, and
    // byte 11 is the device. The length is used as it stands, which relies on the record being
    // undamaged.
    std::string reference(sheet.begin() + long(at) + 33, sheet.begin() + long(at) + 33 + sheet[at + 32]);
    found.push_back(reference + "/" + std::to_string(sheet[at + 11]));
  }
  return found;
}

struct Design {
  std::vector<std::vector<PartSpec>> sheets;  // written as S1.ZT2, S2.ZT2, ...
};

// The names come back without ".ZT2", so a test that passes them on as arguments also depends on
// the program completing them. The file for index k is S(k+1), the same rule the tests use when
// they read a sheet back.
std::vector<std::string> write_design(const TempDir& dir, const Design& design) {
  std::vector<std::string> names;
  for (size_t k = 0; k < design.sheets.size(); k++) {
    std::string name = "S" + std::to_string(k + 1);
    dir.write(name + ".ZT2", fixture::schematic_of_parts(design.sheets[k]));
    names.push_back(name);
  }
  return names;
}

// The inner lists of references follow the order of records in the file, whereas out follows the
// order of the report, which goes by position. The two differ as soon as a sheet's parts aren't
// stored in position order.
struct SheetCase {
  const char* what;
  std::vector<std::string> options;
  Design design;
  std::string out;                                  // after the listing
  std::vector<std::vector<std::string>> references;  // per sheet, in file order
};

TEST(RefTallySheets, NumberedAsOne) {
  const SheetCase cases[] = {
      {"a package of four whose devices sit on two sheets",
       {},
       {{{placed_part(2, 0, "7400", "U", "7400"), placed_part(1, 0, "7400", "U", "7400")},
         {placed_part(5, 0, "7400", "U", "7400"), placed_part(3, 0, "7400", "IC", "7400"),
          placed_part(9, 0, "7400", "U", "7400")}}},
       "SHEET:S1.ZT2\n" + part_line("7400", "U1", 0) + part_line("7400", "U1", 1) + "SHEET:S2.ZT2\n" +
           part_line("7400", "IC1", 2) + part_line("7400", "U1", 3) + part_line("7400", "U2", 0),
       {{"U1/1", "U1/0"}, {"U1/3", "IC1/2", "U2/0"}}},
      {"counters go on from sheet to sheet; a sheet with no line in a pass has no SHEET line there",
       {},
       {{{placed_part(1, 0, "10K", "R", "R"), placed_part(2, 0, "V", "#PWR", "VCC5")},
         {placed_part(1, 0, "10K", "R9", "R"), placed_part(2, 0, "RED", "D7", "LED")},
         {placed_part(1, 0, "V", "#PWR", "VCC5")}}},
       "SHEET:S1.ZT2\n" + part_line("10K", "R1", 0) + "SHEET:S2.ZT2\n" + part_line("10K", "R2", 0) +
           "Not find LED\nSHEET:S1.ZT2\n" + power_line("V", "#PWR1") + "SHEET:S3.ZT2\n" + power_line("V", "#PWR2"),
       {{"R1/0", "#PWR1/0"}, {"R2/0", "D7/0"}, {"#PWR2/0"}}},
      {"power symbols take the numbers of parts on other sheets",
       {},
       {{{placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "7400", "U", "7400"),
          placed_part(3, 0, "7400", "U", "7400"),
          placed_part(4, 0, "7400", "U", "7400"), placed_part(5, 0, "7400", "U", "7400")},
         {placed_part(1, 0, "7400", "U", "VCC-A"), placed_part(2, 0, "7400", "U", "VCC-A"),
          placed_part(3, 0, "7400", "U", "VCC-A")}}},
       "SHEET:S1.ZT2\n" + part_line("7400", "U1", 0) + part_line("7400", "U1", 1) + part_line("7400", "U1", 2) +
           part_line("7400", "U1", 3) + part_line("7400", "U2", 0) + "SHEET:S2.ZT2\n" + power_line("7400", "U1") +
           power_line("7400", "U2") + power_line("7400", "U3"),
       {{"U1/0", "U1/1", "U1/2", "U1/3", "U2/0"}, {"U1/0", "U2/0", "U3/0"}}},
      {"ranges of 100: own counters, own packages, own power symbols",
       {"--sheet-step=100"},
       {{{placed_part(1, 0, "10K", "R", "R"), placed_part(2, 0, "7400", "U", "7400"),
          placed_part(3, 0, "10K", "R", "R"),
          placed_part(4, 0, "7400", "U", "VCC-A"), placed_part(5, 0, "7400", "U", "VCC-A")},
         {placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "10K", "R", "R"),
          placed_part(3, 0, "7400", "U", "VCC-A")}}},
       "SHEET:S1.ZT2\n" + part_line("10K", "R101", 0) + part_line("7400", "U101", 0) +
           part_line("10K", "R102", 0) + "SHEET:S2.ZT2\n" + part_line("7400", "U201", 0) +
           part_line("10K", "R201", 0) + "SHEET:S1.ZT2\n" + power_line("7400", "U101") +
           power_line("7400", "U102") + "SHEET:S2.ZT2\n" + power_line("7400", "U201"),
       {{"R101/0", "U101/0", "R102/0", "U101/0", "U102/0"}, {"U201/0", "R201/0", "U201/0"}}},
      {"a sheet's range used to its last number, by parts and by power symbols",
       {"--sheet-step=2"},
       {{{placed_part(1, 0, "10K", "R", "R"), placed_part(2, 0, "10K", "R", "R"),
          placed_part(3, 0, "V", "#PWR", "VCC5"), placed_part(4, 0, "V", "#PWR", "VCC5")}}},
       "SHEET:S1.ZT2\n" + part_line("10K", "R3", 0) + part_line("10K", "R4", 0) + "SHEET:S1.ZT2\n" +
           power_line("V", "#PWR3") + power_line("V", "#PWR4"),
       {{"R3/0", "R4/0", "#PWR3/0", "#PWR4/0"}}},
      {"kept numbers across sheets: a package and its free device, ranges for what is handed out",
       {"--keep"},
       {{{placed_part(1, 0, "7400", "U1", "7400"), placed_part(2, 0, "10K", "R", "R")},
         {placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "10K", "R2", "R"),
          placed_part(3, 0, "10K", "R", "R")}}},
       "SHEET:S1.ZT2\n" + part_line("7400", "U1", 0) + part_line("10K", "R1", 0) + "SHEET:S2.ZT2\n" +
           part_line("7400", "U1", 1) + part_line("10K", "R2", 0) + part_line("10K", "R3", 0),
       {{"U1/0", "R1/0"}, {"U1/1", "R2/0", "R3/0"}}},
      {"kept numbers with ranges: each sheet's package of its own",
       {"--keep", "--sheet-step=100"},
       {{{placed_part(1, 0, "7400", "U101", "7400"), placed_part(2, 0, "10K", "R", "R"),
          placed_part(3, 0, "10K", "R101", "R")},
         {placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "10K", "R", "R")}}},
       "SHEET:S1.ZT2\n" + part_line("7400", "U101", 0) + part_line("10K", "R102", 0) +
           part_line("10K", "R101", 0) + "SHEET:S2.ZT2\n" + part_line("7400", "U201", 0) +
           part_line("10K", "R201", 0),
       {{"U101/0", "R102/0", "R101/0"}, {"U201/0", "R201/0"}}},
      {"a free device of a kept package takes its number, outside the sheet's range or not",
       {"--keep", "--sheet-step=10"},
       {{{placed_part(1, 0, "7400", "IC23", "7400"), placed_part(2, 0, "7400", "IC", "7400"),
          placed_part(3, 0, "10K", "R", "R")},
         {placed_part(1, 0, "7400", "IC", "7400")}}},
       "SHEET:S1.ZT2\n" + part_line("7400", "IC23", 0) + part_line("7400", "IC23", 1) + part_line("10K", "R11", 0) +
           "SHEET:S2.ZT2\n" + part_line("7400", "IC21", 0),
       {{"IC23/0", "IC23/1", "R11/0"}, {"IC21/0"}}},
      {"a power symbol takes the number a part not found carries, outside the sheet's range",
       {"--sheet-step=10"},
       {{{placed_part(1, 0, "RED", "D129", "LED"), placed_part(2, 0, "10K", "R", "R"),
          placed_part(3, 0, "RED", "D", "VCC-A"), placed_part(4, 0, "RED", "D", "VCC-A")}}},
       "SHEET:S1.ZT2\nNot find LED\n" + part_line("10K", "R11", 0) + "SHEET:S1.ZT2\n" + power_line("RED", "D129") +
           power_line("RED", "D11"),
       {{"D129/0", "R11/0", "D129/0", "D11/0"}}},
      {"no sheet holds an ordinary part: nothing is numbered",
       {},
       {{{placed_part(1, 0, "V", "#PWR5", "VCC5")}, {placed_part(1, 0, "V", "#PWR5", "VCC5")}}},
       "",
       {{"#PWR5/0"}, {"#PWR5/0"}}},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_library(dir);
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "--sheets");
    for (const std::string& name : write_design(dir, c.design)) args.push_back(name);
    RunResult r = e2e::run_reftally(dir, args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(listing + c.out, r.out);
    EXPECT_EQ(banner, r.err);
    for (size_t k = 0; k < c.references.size(); k++)
      EXPECT_EQ(c.references[k], references(dir.read("S" + std::to_string(k + 1) + ".ZT2"))) << k;
  }
}

// --keep on one schematic: gaps filled, free devices of kept packages
// taken, kept duplicates left alone (and reported by the review options),
// power symbols numbered around the kept numbers.
TEST(RefTallySheets, KeepOnOneSchematic) {
  struct Case {
    const char* what;
    std::vector<PartSpec> parts;
    std::string out;  // after the listing
    std::vector<std::string> references;
    std::string problems = {};  // under -n, after the banner
  };
  const Case cases[] = {
      {"U1 and U3 kept: the new parts take U2, then U4",
       {placed_part(1, 0, "A", "U1", "R"), placed_part(2, 0, "B", "U", "R"), placed_part(3, 0, "C", "U3", "R"),
        placed_part(4, 0, "D", "U?", "R"),
        placed_part(5, 0, "E", "U", "R")},
       part_line("A", "U1", 0) + part_line("B", "U2", 0) + part_line("C", "U3", 0) + part_line("D", "U?1", 0) +
           part_line("E", "U4", 0),
       {"U1/0", "U2/0", "U3/0", "U?1/0", "U4/0"}},
      {"the lowest free device of the lowest kept package of the part name and prefix",
       {placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "7400", "U", "7400"),
        placed_part(3, 0, "7400", "IC", "7400"),
        [] {
          PartSpec p = placed_part(4, 0, "7400", "U2", "7400");
          p.device = 1;
          return p;
        }(),
        placed_part(5, 0, "7400", "U5", "7400"), placed_part(6, 0, "7404", "U", "7400")},
       part_line("7400", "U2", 0) + part_line("7400", "U2", 2) + part_line("7400", "IC1", 0) +
           part_line("7400", "U2", 1) + part_line("7400", "U5", 0) + part_line("7404", "U1", 0),
       {"U2/0", "U2/2", "IC1/0", "U2/1", "U5/0", "U1/0"}},
      {"packages handed out below and between the kept ones are filled first",
       [] {
         std::vector<PartSpec> parts;
         for (uint8_t d = 0; d < 4; d++) {
           parts.push_back(placed_part(int16_t(d), 0, "7400", "U2", "7400"));
           parts.back().device = d;
         }
         parts.push_back(placed_part(4, 0, "7400", "U4", "7400"));
         for (int16_t i = 5; i < 14; i++) parts.push_back(placed_part(i, 0, "7400", "U", "7400"));
         return parts;
       }(),
       part_line("7400", "U2", 0) + part_line("7400", "U2", 1) + part_line("7400", "U2", 2) +
           part_line("7400", "U2", 3) + part_line("7400", "U4", 0) + part_line("7400", "U4", 1) +
           part_line("7400", "U4", 2) + part_line("7400", "U4", 3) + part_line("7400", "U1", 0) +
           part_line("7400", "U1", 1) + part_line("7400", "U1", 2) + part_line("7400", "U1", 3) +
           part_line("7400", "U3", 0) + part_line("7400", "U3", 1),
       {"U2/0", "U2/1", "U2/2", "U2/3", "U4/0", "U4/1", "U4/2", "U4/3", "U1/0", "U1/1", "U1/2", "U1/3", "U3/0",
        "U3/1"}},
      {"kept duplicates stay",
       {placed_part(1, 0, "10K", "R1", "R"), placed_part(2, 0, "10K", "R1", "R"), placed_part(3, 0, "10K", "R", "R")},
       part_line("10K", "R1", 0) + part_line("10K", "R1", 0) + part_line("10K", "R2", 0),
       {"R1/0", "R1/0", "R2/0"},
       "Duplicate reference \"R1\".\n"},
      {"a part not found keeps its reference; kept records are looked up",
       {placed_part(1, 0, "RED", "D", "led"), placed_part(2, 0, "10K", "R4", "r"), placed_part(3, 0, "10K", "R", "R")},
       "Not find LED\n" + part_line("10K", "R4", 0) + part_line("10K", "R1", 0),
       {"D/0", "R4/0", "R1/0"}},
      {"numbers above 32,767 kept as they stand, taking none of the numbers handed out",
       {placed_part(1, 0, "A", "U40000", "R"), placed_part(2, 0, "B", "U65537", "R"),
        placed_part(3, 0, "C", "U32768", "R"), placed_part(4, 0, "D", "U", "R"),
        placed_part(5, 0, "7400", "U40001", "7400"), placed_part(6, 0, "7400", "U", "7400"),
        placed_part(7, 0, "A", "U", "VCC-A"), placed_part(8, 0, "V", "#PWR99999", "VCC5"),
        placed_part(9, 0, "V", "#PWR", "VCC5")},
       part_line("A", "U40000", 0) + part_line("B", "U65537", 0) + part_line("C", "U32768", 0) +
           part_line("D", "U1", 0) + part_line("7400", "U40001", 0) + part_line("7400", "U2", 0) +
           power_line("A", "U3") + power_line("V", "#PWR99999") + power_line("V", "#PWR1"),
       {"U40000/0", "U65537/0", "U32768/0", "U1/0", "U40001/0", "U2/0", "U3/0", "#PWR99999/0", "#PWR1/0"}},
      {"power symbols: kept ones stay, fresh numbers are the lowest not taken",
       {placed_part(1, 0, "10K", "R1", "R"), placed_part(2, 0, "10K", "R3", "R"), placed_part(3, 0, "X", "R", "VCC-A"),
        placed_part(4, 0, "V", "#PWR2", "VCC5"), placed_part(5, 0, "V", "#PWR", "VCC5"),
        placed_part(6, 0, "10K", "R", "VCC-B")},
       part_line("10K", "R1", 0) + part_line("10K", "R3", 0) + power_line("X", "R2") +
           power_line("V", "#PWR2") + power_line("V", "#PWR1") + power_line("10K", "R1"),
       {"R1/0", "R3/0", "R2/0", "#PWR2/0", "#PWR1/0", "R1/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_library(dir);
    Bytes source = fixture::schematic_of_parts(c.parts);
    dir.write("a.ZT2", source);
    RunResult dry = e2e::run_reftally(dir, {"--keep", "-n", "a"});
    EXPECT_EQ(0, dry.status);
    EXPECT_EQ(banner + c.problems, dry.err);
    RunResult r = e2e::run_reftally(dir, {"--keep", "a", "b"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(listing + c.out, r.out);
    EXPECT_EQ(dry.out, r.out);
    EXPECT_EQ(c.references, references(dir.read("b.ZT2")));
    // Run again, nothing is handed out: --check finds no change.
    EXPECT_EQ(0, e2e::run_reftally(dir, {"--keep", "--check", "b"}).status);
    EXPECT_EQ(source == dir.read("b.ZT2") ? 0 : 1, e2e::run_reftally(dir, {"--keep", "--check", "a"}).status);
  }
}

// The list in the order of the report, each row with its sheet; -n writes
// it alone, --check says whether any sheet would change.
TEST(RefTallySheets, ListAndReviews) {
  // The same list is expected from three runs, two that leave the sheets alone and one that
  // rewrites them, so the list can't depend on whether the new numbers are stored.
  TempDir dir;
  write_library(dir);
  // Without --keep the old number 5 is dropped and R5 becomes R1, and the resistor on S2 goes on
  // with R2. RED has no devices in the library, so its row repeats D1 as the new reference and
  // carries the note "not found".
  Design design = {{{placed_part(1, 0, "10K", "R5", "R")}, {placed_part(1, 0, "RED", "D1", "LED"),
                     placed_part(2, 0, "10K", "R", "R")}}};
  write_design(dir, design);
  // Taken before the first run, as the bytes that both reviews must leave behind.
  Bytes first = dir.read("S1.ZT2"), second = dir.read("S2.ZT2");
  const char list[] =
      "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note,sheet\r\n"
      "part,10K,R,R5,R1,0,0,1,0,,S1.ZT2\r\n"
      "part,RED,LED,D1,D1,0,0,1,0,not found,S2.ZT2\r\n"
      "part,10K,R,R,R2,0,0,2,0,,S2.ZT2\r\n";
  for (const char* review : {"-n", "--check"}) {
    SCOPED_TRACE(review);
    RunResult r = e2e::run_reftally(dir, {"--sheets", review, "--changes=list.csv", "S1", "S2"});
    // Both reviews see the same pending changes, but only --check turns them into status 1.
    EXPECT_EQ(std::string(review) == "-n" ? 0 : 1, r.status);
    EXPECT_EQ(list, text_of(dir.read("list.csv")));
    EXPECT_EQ(first, dir.read("S1.ZT2"));
    EXPECT_EQ(second, dir.read("S2.ZT2"));
  }
  RunResult r = e2e::run_reftally(dir, {"--sheets", "--changes=list.csv", "S1", "S2"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(list, text_of(dir.read("list.csv")));
  EXPECT_EQ((std::vector<std::string>{"R1/0"}), references(dir.read("S1.ZT2")));
  // Numbered already: nothing would change.
  EXPECT_EQ(0, e2e::run_reftally(dir, {"--sheets", "--check", "S1", "S2"}).status);
}

// The sheet column of each row as the sheet was named, however long the
// name: up to 16 bytes and beyond, 29 and 30 (each side of what a row's end
// holds with its comma and line end), in a folder, quoted where it holds a
// comma.
TEST(RefTallySheets, ListSheetColumnOfEveryLength) {
  TempDir dir;
  write_library(dir);
  ASSERT_EQ(0, mkdir(dir.file("sub").c_str(), 0755));
  const std::vector<std::string> names = {"ABCDEFGHIJK",
                                          "ABCDEFGHIJKL",
                                          "ABCDEFGHIJKLM",
                                          "ABCDEFGHIJKLMNOPQRSTUVWXY",
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                          "A,B",
                                          "sub/ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
  std::vector<std::string> args = {"--sheets", "--changes=list.csv"};
  std::string list = "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,"
                     "note,sheet\r\n";
  for (size_t k = 0; k < names.size(); k++) {
    dir.write(names[k] + ".ZT2", fixture::schematic_of_parts({placed_part(1, 0, "10K", "R", "R")}));
    args.push_back(names[k]);
    const std::string sheet = names[k] + ".ZT2";
    list += "part,10K,R,R,R" + std::to_string(k + 1) + ",0,0,1,0,," +
            (sheet.find(',') == std::string::npos ? sheet : "\"" + sheet + "\"") + "\r\n";
  }
  RunResult r = e2e::run_reftally(dir, args);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(list, text_of(dir.read("list.csv")));
}

// Runs that end before anything is written: every file as it was.
TEST(RefTallySheets, StopsWritingNothing) {
  Design four = {{{placed_part(1, 0, "10K", "R", "R")},
                  {placed_part(1, 0, "10K", "R", "R")},
                  {},
                  {placed_part(1, 0, "10K", "R", "R")}}};
  std::vector<PartSpec> three_r = {placed_part(1, 0, "10K", "R", "R"), placed_part(2, 0, "10K", "R", "R"),
                                   placed_part(3, 0, "10K", "R", "R")};
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;  // after the banner
    bool damage_third = false;
    std::string list = "list.csv";
  };
  // The lists keep each record as its offset from the first image, in 4
  // bytes: the images of 32,769 sheets of 128 KB reach beyond 4 GB.
  std::vector<std::string> beyond_reach = {"--sheets", "S1", "S2", "S3", "S4"};
  beyond_reach.resize(1 + 32769, "S1");
  const Case cases[] = {
      {"a damaged third sheet", {"--sheets", "S1", "S2", "S3", "S4"}, "\aData error.\nIn \"S3.ZT2\".\n", true},
      {"a missing sheet", {"--sheets", "S1", "S2", "S5", "S4"}, "Can not open \"S5.ZT2\"\n"},
      {"a sheet named twice", {"--sheets", "S1", "S2", "s1.zt2", "S4"},
       "Sheet \"s1.zt2\" named twice.\nIt is the same file as \"S1.ZT2\".\n"},
      {"a sheet beyond its range", {"--sheets", "--sheet-step=2", "S1", "S2", "S3", "S4"},
       "Sheet \"S3.ZT2\" needs more than 2 numbers for \"R\".\n"},
      {"a list that is a sheet", {"--sheets", "S1", "S2", "S3", "S4"},
       "Will not write \"s3.zt2\": this run reads or writes it already.\n", false, "s3.zt2"},
      {"a list that is the configuration", {"--sheets", "-n", "S1", "S2", "S3", "S4"},
       "Will not write \"ZT.CFG\": this run reads or writes it already.\n", false, "ZT.CFG"},
      {"more sheets than the lists reach", beyond_reach, "Memory allocation error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A Windows command line holds at most 32,767 characters.
    if (c.args.size() > 32768 && e2e::windows_target()) continue;
    TempDir dir;
    write_library(dir);
    write_design(dir, four);
    dir.write("S3.ZT2", fixture::schematic_of_parts(three_r));
    if (c.damage_third) {
      Bytes damaged = dir.read("S3.ZT2");
      damaged[fixture::header_record_size + 60] = 0x20;  // a record type of size 0 after the first part
      dir.write("S3.ZT2", damaged);
    }
    std::vector<Bytes> before;
    for (const char* name : {"S1.ZT2", "S2.ZT2", "S3.ZT2", "S4.ZT2"}) before.push_back(dir.read(name));
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, "--changes=" + c.list);
    RunResult r = e2e::run_reftally(dir, args);
    EXPECT_EQ(255, r.status);
    EXPECT_EQ(banner + c.err, r.err);
    int k = 0;
    for (const char* name : {"S1.ZT2", "S2.ZT2", "S3.ZT2", "S4.ZT2"}) EXPECT_EQ(before[k++], dir.read(name)) << name;
    EXPECT_FALSE(dir.exists("list.csv"));
    EXPECT_EQ((std::vector<std::string>{"DESIGN.LIB", "S1.ZT2", "S2.ZT2", "S3.ZT2", "S4.ZT2", "ZT.CFG"}),
              dir.list());
  }
}

TEST(RefTallySheets, SheetStepRefused) {
  TempDir dir;
  write_library(dir);
  write_design(dir, {{{placed_part(1, 0, "10K", "R", "R")}, {placed_part(1, 0, "10K", "R", "R")}}});
  const std::string needs = "Option \"--sheet-step\" needs \"--sheets\".\nTry \"RefTally --help\".\n";
  const std::string range = "The step is a whole number from 1 to 10922 for 2 sheets.\n";
  const std::string range_one = "The step is a whole number from 1 to 16383 for 1 sheets.\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--sheet-step=100", "S1", "S2"}, needs},
      {{"--sheet-step=100", "-n", "S1"}, needs},
      {{"--sheets", "--sheet-step=0", "S1", "S2"}, "Bad sheet step \"0\".\n" + range},
      {{"--sheets", "--sheet-step=", "S1", "S2"}, "Bad sheet step \"\".\n" + range},
      {{"--sheets", "--sheet-step=+5", "S1", "S2"}, "Bad sheet step \"+5\".\n" + range},
      {{"--sheets", "--sheet-step=10x", "S1", "S2"}, "Bad sheet step \"10x\".\n" + range},
      {{"--sheets", "--sheet-step=99999999999999999999", "S1", "S2"},
       "Bad sheet step \"99999999999999999999\".\n" + range},
      // (2 sheets + 1) x 10923 = 32769
      {{"--sheets", "--sheet-step=10923", "S1", "S2"}, "Bad sheet step \"10923\".\n" + range},
      // checked after the names are completed, before -C is entered
      {{"--sheets", "--sheet-step=0", "-C", "nowhere", "S1", "dir/"}, "No file name in \"dir/\".\n"},
      {{"--sheets", "--sheet-step=0", "-C", "nowhere", "S1"}, "Bad sheet step \"0\".\n" + range_one},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    RunResult r = e2e::run_reftally(dir, c.args);
    EXPECT_EQ(255, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(banner + c.err, r.err);
  }
  // The largest step that fits: (2 + 1) x 10922 = 32766.
  RunResult r = e2e::run_reftally(dir, {"--sheets", "--sheet-step=10922", "S1", "S2"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ((std::vector<std::string>{"R21845/0"}), references(dir.read("S2.ZT2")));
}

// 31 full sheets of resistors: the 32,768th number is more than a
// reference can carry and be read back.
TEST(RefTallySheets, NumbersStopAtTheLargest) {
  // Thirty sheets of 1091 parts use 32730 numbers, so R32767 falls on the 37th part of the last
  // sheet and the 38th has none. Thirty sheets would pass, which makes 31 the smallest count that
  // reaches the limit.
  TempDir dir;
  write_library(dir);
  std::vector<PartSpec> full;
  for (int i = 0; i < 1091; i++) full.push_back(placed_part(int16_t(i), 0, "1K", "R", "R"));
  Bytes sheet = fixture::schematic_of_parts(full);
  std::vector<std::string> args = {"--sheets"};
  for (int k = 1; k <= 31; k++) {
    dir.write("S" + std::to_string(k) + ".ZT2", sheet);
    args.push_back("S" + std::to_string(k));
  }
  RunResult r = e2e::run_reftally(dir, args);
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(banner + "Too many numbers for \"R\".\n", r.err);
  // The report is printed while numbers are handed out, so the lines before the stop are already
  // on standard output. The sheets are a different matter and must all still hold their old bytes.
  EXPECT_NE(std::string::npos, r.out.find(part_line("1K", "R32767", 0)));
  EXPECT_EQ(std::string::npos, r.out.find("R32768"));
  for (int k = 1; k <= 31; k++) EXPECT_EQ(sheet, dir.read("S" + std::to_string(k) + ".ZT2")) << k;
}

// --keep --check over a design that the run of args numbered, sheets
// S1.ZT2 on: the report is the run's, and every sheet stays as it is.
void keeps_every_reference(const TempDir& dir, const std::vector<std::string>& args, const std::string& report,
                           int sheet_count) {
  std::vector<Bytes> numbered;
  for (int k = 0; k < sheet_count; k++) numbered.push_back(dir.read("S" + std::to_string(k + 1) + ".ZT2"));
  std::vector<std::string> keep_args = args;
  keep_args.insert(keep_args.begin(), {"--keep", "--check"});
  RunResult kept = e2e::run_reftally(dir, keep_args);
  EXPECT_EQ(0, kept.status) << kept.err;
  EXPECT_EQ(report, kept.out);
  for (int k = 0; k < sheet_count; k++) EXPECT_EQ(numbered[size_t(k)], dir.read("S" + std::to_string(k + 1) + ".ZT2"));
}

// 30 full sheets where every record brings a prefix of its own or opens a
// package of its own: each takes number 1 of its prefix, or the next
// number of U; then --keep over the numbered design keeps them all.
TEST(RefTallySheets, EveryRecordItsOwnPrefixOrPackage) {
  TempDir dir;
  write_library(dir);
  const int sheet_count = 30, per_sheet = 1091;
  auto prefix_of = [](int g) {
    return std::string{char('A' + g / 17576 % 26), char('A' + g / 676 % 26), char('A' + g / 26 % 26),
                       char('A' + g % 26)};
  };
  std::vector<std::string> args = {"--sheets"};
  std::vector<std::vector<std::string>> expected(sheet_count);
  for (int k = 0; k < sheet_count; k++) {
    std::vector<PartSpec> full;
    for (int i = 0; i < per_sheet; i++) {
      int g = k * per_sheet + i;
      if (g % 2 == 0) {
        full.push_back(placed_part(int16_t(i), 0, "1K", prefix_of(g / 2), "R"));
        expected[size_t(k)].push_back(prefix_of(g / 2) + "1/0");
      } else {
        full.push_back(placed_part(int16_t(i), 0, "Q" + std::to_string(g), "U", "7400"));
        expected[size_t(k)].push_back("U" + std::to_string(g / 2 + 1) + "/0");
      }
    }
    dir.write("S" + std::to_string(k + 1) + ".ZT2", fixture::schematic_of_parts(full));
    args.push_back("S" + std::to_string(k + 1));
  }
  RunResult r = e2e::run_reftally(dir, args);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(banner, r.err);
  for (int k = 0; k < sheet_count; k++)
    EXPECT_EQ(expected[size_t(k)], references(dir.read("S" + std::to_string(k + 1) + ".ZT2"))) << "sheet " << k + 1;
  keeps_every_reference(dir, args, r.out, sheet_count);
}

// 70 full sheets, more records than 65,535: the lists and tables hold every
// sheet given. Resistors, capacitors and coils in turn, so that no prefix
// runs out of numbers; --check first finds that every sheet would change
// and leaves them as they are; then --keep over the numbered design keeps
// all 76,370 references.
TEST(RefTallySheets, ManyFullSheetsFit) {
  TempDir dir;
  write_library(dir);
  const char* const prefixes[] = {"R", "C", "L"};
  const int sheet_count = 70, per_sheet = 1091;
  std::vector<std::string> args = {"--sheets"};
  std::vector<Bytes> written;
  for (int k = 0; k < sheet_count; k++) {
    std::vector<PartSpec> full;
    for (int i = 0; i < per_sheet; i++)
      full.push_back(placed_part(int16_t(i), 0, "1K", prefixes[(k * per_sheet + i) % 3], "R"));
    written.push_back(fixture::schematic_of_parts(full));
    dir.write("S" + std::to_string(k + 1) + ".ZT2", written.back());
    args.push_back("S" + std::to_string(k + 1));
  }
  std::vector<std::string> check_args = args;
  check_args.insert(check_args.begin(), "--check");
  RunResult checked = e2e::run_reftally(dir, check_args);
  EXPECT_EQ(1, checked.status);
  EXPECT_EQ(banner + "Check: renumbering would change 70 of the 70 sheets.\n", checked.err);
  for (int k : {0, sheet_count - 1}) EXPECT_EQ(written[size_t(k)], dir.read(args[size_t(k) + 1] + ".ZT2"));
  RunResult r = e2e::run_reftally(dir, args);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(banner, r.err);
  for (int k : {0, 35, sheet_count - 1}) {
    std::vector<std::string> expected;
    for (int i = 0; i < per_sheet; i++) {
      int g = k * per_sheet + i;
      expected.push_back(prefixes[g % 3] + std::to_string(g / 3 + 1) + "/0");
    }
    EXPECT_EQ(expected, references(dir.read("S" + std::to_string(k + 1) + ".ZT2"))) << "sheet " << k + 1;
  }
  keeps_every_reference(dir, args, r.out, sheet_count);
}

}  // namespace
