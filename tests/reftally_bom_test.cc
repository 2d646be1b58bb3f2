// The parts list and the checks of packages: over members written out by
// hand, every row and every check line as it must read; then --bom run for
// real, in every mode, with the files it writes and refuses.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "reftally/bill_of_materials.h"
#include "shared/driver_support.h"
#include "shared/output.h"
#include "shared/schematic_file.h"
#include "tests/reftally_e2e_support.h"

namespace {

using namespace reftally_e2e;

// One member as the numbering leaves it; lib_part_name as the run writes
// it (upper-cased).
struct Member {
  std::string part_name, reference, lib_part_name;
  int device;
  int devices;  // 0: reported with Not find
  int sheet;
};

struct Made {
  std::string csv;
  std::string checks;
  int check_count;
};

// The list (with the sheets column when sheet names are given) and the
// check lines of the members, in the order given.
// reference_fields, where given, holds for each member the 12 bytes its
// record's reference field then holds instead (none where empty).
Made make(const std::vector<Member>& given, const std::vector<const char*>& sheet_names = {},
          const std::vector<Bytes>& reference_fields = {}) {
  std::vector<Bytes> records;
  for (const Member& m : given)
    records.push_back(fixture::part_record(fixture::placed_part(0, 0, m.part_name, m.reference, m.lib_part_name)));
  for (size_t i = 0; i < reference_fields.size(); i++)
    if (!reference_fields[i].empty())
      std::copy(reference_fields[i].begin(), reference_fields[i].end(), records[i].begin() + part_reference_field);
  // The records in one block, the list's entries their offsets from its
  // start, as in a run's images.
  Bytes block_of_records;
  std::vector<uint32_t> entries;
  for (const Bytes& record : records) {
    entries.push_back(uint32_t(block_of_records.size()));
    block_of_records.insert(block_of_records.end(), record.begin(), record.end());
  }
  // Each member's outcome, as the numbering leaves it; the members come
  // sheet by sheet.
  std::vector<Outcome> outcomes(given.size());
  int sheet_count = 1;
  for (size_t i = 0; i < given.size(); i++) {
    const Member& m = given[i];
    outcomes[i].kind = m.devices == 0 ? outcome_not_found : outcome_numbered;
    outcomes[i].device = uint8_t(m.device);
    outcomes[i].devices = uint8_t(m.devices);
    sheet_count = std::max(sheet_count, m.sheet + 1);
  }
  std::vector<int32_t> first_part(size_t(sheet_count) + 1, int32_t(given.size()));
  for (size_t i = given.size(); i-- > 0;)
    for (int k = 0; k <= given[i].sheet; k++) first_part[size_t(k)] = int32_t(i);
  DesignSheets design{sheet_count, nullptr, first_part.data(), first_part.data(), 0, false, false};
  BillOfMaterials bom{};
  void* block = carve_block([&](BlockCarver* carver) { bom_carve(&bom, carver, int32_t(given.size())); });
  EXPECT_NE(nullptr, block);
  bom.records = RecordList{block_of_records.data(), entries.data()};
  bom.outcomes = outcomes.data();
  bom.design = &design;
  bom.member_count = int32_t(given.size());
  bom_group_packages(&bom);
  Made made;
  Sink err = string_sink(&made.checks);
  made.check_count = bom_report_checks(&bom, &err);
  bom_release_review(&bom);  // as a run does before it writes the list
  Sink out = string_sink(&made.csv);
  bom_csv(&bom, sheet_names.empty() ? nullptr : sheet_names.data(), &out);
  free_zeroed(block);
  return made;
}

const std::string header = "quantity,references,part_name,lib_part_name,devices_per_package,devices_used,note";

TEST(ReftallyBom, QuadAcrossTwoSheetsWithAFreeDevice) {
  Made made = make(
      {
          {"7400", "U1", "7400", 0, 4, 0},
          {"10K", "R1", "RES", 0, 1, 0},
          {"7400", "U1", "7400", 1, 4, 0},
          {"7400", "U1", "7400", 2, 4, 1},
          {"10K", "R2", "RES", 0, 1, 1},
      },
      {"MAIN.ZT2", "IO.ZT2"});
  EXPECT_EQ(header + ",sheets\r\n"
                     "2,R1 R2,10K,RES,1,2,,MAIN.ZT2 IO.ZT2\r\n"
                     "1,U1,7400,7400,4,3,,MAIN.ZT2 IO.ZT2\r\n",
            made.csv);
  EXPECT_EQ("", made.checks);
  EXPECT_EQ(0, made.check_count);
}

// A sheet name that asks for quotes, in a row on it alone and in one with
// another sheet.
TEST(ReftallyBom, SheetNamesQuoted) {
  Made made = make({{"10K", "R1", "RES", 0, 1, 0}, {"10K", "R2", "RES", 0, 1, 1}, {"4K7", "R3", "RES", 0, 1, 1}},
                   {"MAIN.ZT2", "A,B.ZT2"});
  EXPECT_EQ(header + ",sheets\r\n"
                     "2,R1 R2,10K,RES,1,2,,\"MAIN.ZT2 A,B.ZT2\"\r\n"
                     "1,R3,4K7,RES,1,1,,\"A,B.ZT2\"\r\n",
            made.csv);
}

// Sheet names of up to 16 bytes and longer ones, of every length about
// that size, in a row on one sheet and in rows on two: each name whole and
// no byte after it, whatever the other names' lengths.
TEST(ReftallyBom, SheetNamesOfEveryLengthAboutSixteen) {
  for (size_t length = 12; length <= 20; length++) {
    const std::string name(length, 'N'), other = "B" + std::string(length - 1, 'b');
    Made made = make({{"10K", "R1", "RES", 0, 1, 0}, {"4K7", "R3", "RES", 0, 1, 0}, {"10K", "R2", "RES", 0, 1, 1},
                      {"1K", "R4", "RES", 0, 1, 1}},
                     {name.c_str(), "S.ZT2"});
    EXPECT_EQ(header + ",sheets\r\n"
                       "2,R1 R2,10K,RES,1,2,," + name + " S.ZT2\r\n"
                       "1,R3,4K7,RES,1,1,," + name + "\r\n"
                       "1,R4,1K,RES,1,1,,S.ZT2\r\n",
              made.csv)
        << length;
    made = make({{"10K", "R1", "RES", 0, 1, 0}, {"10K", "R2", "RES", 0, 1, 1}}, {"S.ZT2", other.c_str()});
    EXPECT_EQ(header + ",sheets\r\n2,R1 R2,10K,RES,1,2,,S.ZT2 " + other + "\r\n", made.csv) << length;
  }
}

// A member's reference is its record's field as the report shows it: up to
// its length (one above the room read as the room) or its first NUL,
// whichever comes first, whatever bytes the field holds after it (those an
// old, longer reference left) and whatever byte follows the field. Each
// case's member is the second device of the package its first member (the
// text written plainly) opens: one package, its one reference.
TEST(ReftallyBom, ReferenceIsTheFieldsText) {
  struct Case {
    const char* text;
    Bytes field;
  };
  auto bytes = [](int length, const std::string& room) {
    Bytes field(12, 0);
    field[0] = uint8_t(length);
    std::copy(room.begin(), room.end(), field.begin() + 1);
    return field;
  };
  const Case cases[] = {
      {"R1", bytes(2, "R12")},
      {"U7", bytes(2, "U7" "ZZZZZZZZZ")},
      {"C1", bytes(5, std::string("C1\0" "99", 5))},
      {"ABCDEFGH", bytes(8, "ABCDEFGHXYZ")},
      {"ABCDEFG", bytes(7, "ABCDEFGHXYZ")},
      {"ABCDEFGHIJK", bytes(11, "ABCDEFGHIJK")},  // the byte after the field (the lib_part_name's) is no part
      {"ABCDEFGHIJ", bytes(10, "ABCDEFGHIJK")},
      {"Q12345678AB", bytes(200, "Q12345678AB")},
  };
  for (const Case& c : cases) {
    Made made = make({{"X", c.text, "XLIB", 0, 2, 0}, {"X", "", "XLIB", 1, 2, 0}}, {}, {Bytes(), c.field});
    EXPECT_EQ(header + "\r\n1," + c.text + ",X,XLIB,2,2,\r\n", made.csv) << c.text;
    EXPECT_EQ("", made.checks) << c.text;
  }
}

// R1 to R12 without R3, placed in no order: numbers go by value, not by
// their digits' bytes; two part names of one library part are two rows.
TEST(ReftallyBom, ReferencesByPrefixThenNumber) {
  std::vector<Member> members;
  for (int n : {12, 1, 10, 2, 9, 4, 11, 5, 8, 6, 7})
    members.push_back({"10K", "R" + std::to_string(n), "RES", 0, 1, 0});
  members.push_back({"4K7", "R13", "RES", 0, 1, 0});
  Made made = make(members);
  EXPECT_EQ(header + "\r\n"
                     "11,R1 R2 R4 R5 R6 R7 R8 R9 R10 R11 R12,10K,RES,1,11,\r\n"
                     "1,R13,4K7,RES,1,1,\r\n",
            made.csv);
}

// The order of references in every way they can differ: a shorter prefix
// first where one begins the other, bytes above 0x7F after letters, a
// prefix that goes on after a letter, leading zeros (the same number: by
// bytes), the first character always prefix, no number (0, by bytes before
// a number 0).
TEST(ReftallyBom, ReferenceOrderTable) {
  std::vector<std::string> ordered = {"1", "12", "5", "C", "C2", "C10", "CA1", "R007", "R7", "R8", "U",
                                      "U0", "U00", "U1", "U?1", "UA", "\xC4" "1"};
  std::vector<Member> members;
  for (size_t i = ordered.size(); i-- > 0;) members.push_back({"X", ordered[i], "X", 0, 1, 0});
  std::string references;
  for (const std::string& r : ordered) references += (references.empty() ? "" : " ") + r;
  Made made = make(members);
  std::string count = std::to_string(ordered.size());
  EXPECT_EQ(header + "\r\n" + count + "," + references + ",X,X,1," + count + ",\r\n", made.csv);
}

// Many references of few prefixes, met out of the order of their numbers
// in every way (numbers above 255 and 65,535, leading zeros, references
// met twice), among prefixes met in order: the row lists them all in
// reference order, each once.
TEST(ReftallyBom, ManyReferencesOfAPrefixOutOfOrder) {
  std::vector<std::string> ordered;
  for (const char* prefix : {"C", "R", "U"})
    for (long number : {1L, 2L, 9L, 10L, 99L, 255L, 256L, 300L, 1000L, 65535L, 65536L, 70000L, 123456L,
                        9999999L, 10000000L, 99999999L})
      for (const char* zeros : {"", "0"}) ordered.push_back(prefix + std::string(zeros) + std::to_string(number));
  // By bytes where the numbers are equal: the one with a leading zero first.
  for (size_t i = 0; i + 1 < ordered.size(); i += 2) std::swap(ordered[i], ordered[i + 1]);
  std::vector<Member> members;
  // The references of R in reverse, those of C and U in a stride, all of
  // one part; each R reference met twice, by two devices of one package.
  for (size_t i = ordered.size(); i-- > 0;)
    if (ordered[i][0] == 'R') {
      members.push_back({"X", ordered[i], "X", 0, 2, 0});
      members.push_back({"X", ordered[i], "X", 1, 2, 0});
    }
  for (size_t step = 0; step < 7; step++)
    for (size_t i = step; i < ordered.size(); i += 7)
      if (ordered[i][0] != 'R') members.push_back({"X", ordered[i], "X", 0, 2, 0});
  std::string references;
  for (const std::string& r : ordered) references += (references.empty() ? "" : " ") + r;
  Made made = make(members);
  std::string count = std::to_string(ordered.size()), used = std::to_string(ordered.size() + ordered.size() / 3);
  EXPECT_EQ(header + "\r\n" + count + "," + references + ",X,X,2," + used + ",\r\n", made.csv);
  EXPECT_EQ("", made.checks);
}

// More prefixes than a first few thousand slots hold, each of its own
// package, met out of order after as many reference texts were filed: the
// row lists them in reference order.
TEST(ReftallyBom, ManyPrefixes) {
  std::vector<std::string> ordered;
  for (int i = 0; i < 3000; i++)
    ordered.push_back(std::string{char('A' + i / 676), char('A' + i / 26 % 26), char('A' + i % 26)} + "1");
  std::vector<Member> members;
  for (size_t step = 0; step < 7; step++)
    for (size_t i = step; i < ordered.size(); i += 7) members.push_back({"X", ordered[i], "X", 0, 1, 0});
  std::string references;
  for (const std::string& r : ordered) references += (references.empty() ? "" : " ") + r;
  Made made = make(members);
  EXPECT_EQ(header + "\r\n3000," + references + ",X,X,1,3000,\r\n", made.csv);
}

// Members not found: one row per part, every member counted (also two that
// carry one reference), ordered among the others by their first reference;
// a reference without a number stands as it is. Fields with a comma, a
// quote or a line end are quoted.
TEST(ReftallyBom, NotFoundAndQuotedFields) {
  Made made = make({
      {"SENSOR", "J4", "SENSOR", 0, 0, 0},
      {"PROG", "J1", "HEADER3", 0, 1, 0},
      {"SENSOR", "J", "SENSOR", 0, 0, 0},
      {"SENSOR", "J4", "SENSOR", 0, 0, 0},
      {"LOGO", "L1", "BOARDLOGO", 0, 0, 0},
      {"say \"hi\"", "X1", "A,B", 0, 1, 0},
      {"LINE\nTWO", "X2", "Q", 0, 1, 0},
      // Quotes asked for by a byte in every place a long field can hold it.
      {"ABCDEFGHIJKLMNOPQ,S", "X3", "ABCDEFGHI\"KLMNO", 0, 1, 0},
      {"ABCDEFGHIJ\r", "X4,5", "ABCDEFGHIJKLMNOP", 0, 1, 0},
      {"ABCDEFGH", "X6", "ABCDEFGHIJKLMNOP", 0, 1, 0},
  });
  EXPECT_EQ(header + "\r\n"
                     "3,J J4 J4,SENSOR,SENSOR,,,not found\r\n"
                     "1,J1,PROG,HEADER3,1,1,\r\n"
                     "1,L1,LOGO,BOARDLOGO,,,not found\r\n"
                     "1,X1,\"say \"\"hi\"\"\",\"A,B\",1,1,\r\n"
                     "1,X2,\"LINE\nTWO\",Q,1,1,\r\n"
                     "1,X3,\"ABCDEFGHIJKLMNOPQ,S\",\"ABCDEFGHI\"\"KLMNO\",1,1,\r\n"
                     "1,X6,ABCDEFGH,ABCDEFGHIJKLMNOP,1,1,\r\n"
                     "1,\"X4,5\",\"ABCDEFGHIJ\r\",ABCDEFGHIJKLMNOP,1,1,\r\n",
            made.csv)
      << "\"X4,5\" has the prefix \"X4,\", after \"X\"";
  EXPECT_EQ(0, made.check_count);
}

// A package kept with two different parts, and devices beyond the part:
// each package's lines in the order of the packages' first members, the
// different parts before the device; the package's row is its first
// member's part, and its devices used count only devices the part has.
TEST(ReftallyBom, ChecksOfPackages) {
  Made made = make({
      {"7400", "U3", "74LS00", 0, 4, 0},
      {"7404", "U5", "74LS04", 7, 6, 0},      // beyond on its own
      {"7404", "U3", "74LS04", 1, 6, 0},      // another lib_part_name: the lib_part_names
      {"7400", "U3", "74LS00", 5, 4, 0},      // beyond the first member's 4 (not the 7404's 6)
      {"7400", "U3", "74ALS00", 2, 4, 0},     // a second different part: one line a package
      {"7400A", "U8", "74LS00", 0, 4, 0},
      {"7400B", "U8", "74LS00", 4, 4, 0},     // the same lib_part_name: the part_names
      {"10K", "R1", "RES", 0, 1, 0},
      {"10K", "R1", "RES", 0, 1, 0},          // a duplicate is no fault of a package
      {"SENSOR", "U3", "SENSOR", 9, 0, 0},    // not found: in no package
  });
  EXPECT_EQ(
      "Package \"U3\" holds different parts: \"74LS00\" and \"74LS04\".\n"
      "Device 5 of \"U3\" is beyond its part's 4.\n"
      "Device 7 of \"U5\" is beyond its part's 6.\n"
      "Package \"U8\" holds different parts: \"7400A\" and \"7400B\".\n"
      "Device 4 of \"U8\" is beyond its part's 4.\n",
      made.checks);
  EXPECT_EQ(5, made.check_count);
  EXPECT_EQ(header + "\r\n"
                     "1,R1,10K,RES,1,1,\r\n"
                     "1,U3,7400,74LS00,4,3,\r\n"
                     "1,U3,SENSOR,SENSOR,,,not found\r\n"
                     "1,U5,7404,74LS04,6,0,\r\n"
                     "1,U8,7400A,74LS00,4,1,\r\n",
            made.csv);
}

TEST(ReftallyBom, NoMembers) {
  Made made = make({}, {"A.ZT2"});
  EXPECT_EQ(header + ",sheets\r\n", made.csv);
  EXPECT_EQ(0, made.check_count);
}

// ------------------------------------------------------------ run for real

// The bundled example: a four-gate package with two free devices (U4), and
// U?3, a reference of its own though it shares U3's number; two parts not
// found. -n and --check describe the same design without writing it.
TEST(RefTallyBom, TheExample) {
  TempDir dir;
  e2e::RunOptions plain;
  plain.use_wrapper = false;
  ASSERT_EQ(0, e2e::run(MAKE_EXAMPLE_PATH, {"."}, dir.path(), plain).status);
  RunResult r = e2e::run_reftally(dir, {"-q", "--bom=parts.csv", "DEMO", "BOARD"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(banner, r.err);
  const std::string parts = header + "\r\n"
      "2,C1 C2,100N,CAP,1,2,\r\n"
      "2,C3 C4,22P,CAP,1,2,\r\n"
      "1,D1,RED,LED,1,1,\r\n"
      "1,D2,GREEN,LED,1,1,\r\n"
      "1,IC1,74LS04,74LS04,6,2,\r\n"
      "1,J1,PROG,HEADER3,1,1,\r\n"
      "1,J4,SENSOR,SENSOR,,,not found\r\n"
      "1,L1,LOGO,BOARDLOGO,,,not found\r\n"
      "2,R1 R2,10K,RES,1,2,\r\n"
      "1,R3,470,RES,1,1,\r\n"
      "1,R4,470,R,1,1,\r\n"
      "1,U1,74LS161,74LS161,1,1,\r\n"
      "1,U2,74LS163,74LS163,1,1,\r\n"
      "3,U3 U4 U?3,74LS00,74LS00,4,6,\r\n"
      "1,U5,74HC00,74HC00,4,1,\r\n"
      "1,U6,74ALS00,74ALS00,4,1,\r\n"
      "1,Y1,16MHZ,XTAL,1,1,\r\n";
  EXPECT_EQ(parts, text_of(dir.read("parts.csv")));
  Bytes board = dir.read("BOARD.ZT2");
  ASSERT_EQ(0, unlink(dir.file("BOARD.ZT2").c_str()));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-q", "-n", "--bom", "dry.csv", "DEMO"}, {"-q", "--check", "--bom=dry.csv", "DEMO", "BOARD"}}) {
    SCOPED_TRACE(trace_of(args));
    RunResult again = e2e::run_reftally(dir, args);
    EXPECT_EQ(args[1] == "-n" ? 0 : 1, again.status);
    EXPECT_EQ(r.out, again.out);
    EXPECT_EQ(parts, text_of(dir.read("dry.csv")));
    EXPECT_FALSE(dir.exists("BOARD.ZT2"));
  }
  // Numbered already, the board gives the same list.
  dir.write("BOARD.ZT2", board);
  EXPECT_EQ(0, e2e::run_reftally(dir, {"-q", "--check", "--bom=again.csv", "BOARD"}).status);
  EXPECT_EQ(parts, text_of(dir.read("again.csv")));
}

// A board whose references were edited by hand, kept by --keep: U3 holds a
// 7400 and a 7404, U5 a device the 7400 does not have. Every review run
// reports both; a plain --keep run reports as it always has; --strict stops.
TEST(RefTallyBom, KeptPackagesChecked) {
  TempDir dir;
  write_library(dir);
  dir.write("a.ZT2", schematic({placed_part(1, 0, "7400", "U3", "7400"), placed_part(2, 0, "7404", "U3", "7404", 1),
                                placed_part(3, 0, "7400", "U5", "7400", 4), placed_part(4, 0, "10K", "R7", "R"),
                                placed_part(5, 0, "10K", "R", "R"), placed_part(6, 0, "RED", "D1", "LED")}));
  const std::string checks =
      "Package \"U3\" holds different parts: \"7400\" and \"7404\".\n"
      "Device 4 of \"U5\" is beyond its part's 4.\n";
  RunResult r = e2e::run_reftally(dir, {"--keep", "--bom=b.csv", "a", "b"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(banner + checks, r.err);
  EXPECT_EQ(header + "\r\n"
                     "1,D1,RED,LED,,,not found\r\n"
                     "2,R1 R7,10K,R,1,2,\r\n"
                     "2,U3 U5,7400,7400,4,2,\r\n",
            text_of(dir.read("b.csv")));
  for (std::string review : {"-n", "--check", "--changes=l.csv"})
    EXPECT_EQ(banner + checks + (review == "--check" ? "Check: renumbering would change \"a.ZT2\".\n" : ""),
              e2e::run_reftally(dir, {"--keep", review, "a", "c"}).err)
        << review;
  EXPECT_EQ(banner, e2e::run_reftally(dir, {"--keep", "a", "c"}).err);
  ASSERT_EQ(0, unlink(dir.file("b.ZT2").c_str()));
  ASSERT_EQ(0, unlink(dir.file("b.csv").c_str()));
  RunResult strict = e2e::run_reftally(dir, {"--keep", "--strict", "--bom=b.csv", "a", "b"});
  EXPECT_EQ(2, strict.status);
  EXPECT_EQ(banner + checks + "Strict: 3 problem lines; nothing written.\n", strict.err) << "with Not find LED";
  EXPECT_FALSE(dir.exists("b.ZT2"));
  EXPECT_FALSE(dir.exists("b.csv"));
}

// A design: the gates of one 7400 on two sheets, a part not found on the
// second alone; the sheets column names them as completed (io.ZT2, which
// finds IO.ZT2).
TEST(RefTallyBom, SheetsOfADesign) {
  TempDir dir;
  write_library(dir);
  Bytes first = schematic({placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "7400", "U", "7400"),
                           placed_part(3, 0, "10K", "R", "R")});
  Bytes second = schematic({placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "10K", "R", "R"),
                            placed_part(3, 0, "RED", "D", "LED")});
  dir.write("CPU.ZT2", first);
  dir.write("IO.ZT2", second);
  const std::string parts = header + ",sheets\r\n"
      "1,D,RED,LED,,,not found,io.ZT2\r\n"
      "2,R1 R2,10K,R,1,2,,CPU.ZT2 io.ZT2\r\n"
      "1,U1,7400,7400,4,3,,CPU.ZT2 io.ZT2\r\n";
  RunResult check = e2e::run_reftally(dir, {"--check", "--sheets", "--bom=d.csv", "CPU", "io"});
  EXPECT_EQ(1, check.status);
  EXPECT_EQ(parts, text_of(dir.read("d.csv")));
  EXPECT_EQ(first, dir.read("CPU.ZT2"));
  RunResult r = e2e::run_reftally(dir, {"--sheets", "--bom=d.csv", "CPU", "io"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(banner, r.err);
  EXPECT_EQ(parts, text_of(dir.read("d.csv")));
  EXPECT_NE(first, dir.read("CPU.ZT2"));
}

// A run that fails writes no list, and leaves one that is there as it was:
// the destination not made, the list's folder missing (with --changes,
// whose temporary comes first), a damaged source.
TEST(RefTallyBom, AFailedRunWritesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--bom=b.csv", "a", "nowhere/b"}, "Can not create \"nowhere/b.ZT2\".\n"},
      {{"--changes=l.csv", "--bom=nowhere/b.csv", "a", "b"}, "Can not create \"nowhere/b.csv\".\n"},
      {{"-n", "--bom=b.csv", "bad"}, "\aData error.\nIn \"bad.ZT2\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.args));
    TempDir dir;
    write_library(dir);
    dir.write("a.ZT2", plain_board());
    Bytes bad = plain_board();
    bad[bad.size() - 60] = 12;  // a record of an invalid type
    dir.write("bad.ZT2", bad);
    dir.write("b.csv", std::string("old list"));
    std::vector<std::string> before = dir.list();
    RunResult r = e2e::run_reftally(dir, c.args);
    EXPECT_EQ(255, r.status);
    EXPECT_EQ(banner + c.message, r.err);
    EXPECT_EQ(before, dir.list());
    EXPECT_EQ("old list", text_of(dir.read("b.csv")));
  }
}

// The list may not be a file the run reads, the destination (written or
// only named) or the --changes list; found ignoring case as the run finds
// what it reads.
TEST(RefTallyBom, RefusedOntoAFileOfTheRun) {
  struct Case {
    std::vector<std::string> args;
    std::string refused;
  } cases[] = {
      {{"--bom=a.ZT2", "a", "b"}, "a.ZT2"},
      {{"--bom=ZT.CFG", "a", "b"}, "ZT.CFG"},
      {{"-n", "--bom=parts.lib", "a"}, "parts.lib"},
      {{"--bom=b.ZT2", "a", "b"}, "b.ZT2"},
      {{"-n", "--bom=b.ZT2", "a", "b"}, "b.ZT2"},
      {{"--changes=l.csv", "--bom=l.csv", "a", "b"}, "l.csv"},
      {{"--sheets", "--bom=a.ZT2", "a"}, "a.ZT2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(trace_of(c.args));
    TempDir dir;
    write_library(dir);
    dir.write("a.ZT2", plain_board());
    dir.write("b.ZT2", plain_board());
    std::vector<std::string> before = dir.list();
    RunResult r = e2e::run_reftally(dir, c.args);
    EXPECT_EQ(255, r.status);
    EXPECT_EQ(banner + "Will not write \"" + c.refused + "\": this run reads or writes it already.\n", r.err);
    EXPECT_EQ(before, dir.list());
    EXPECT_EQ(plain_board(), dir.read("a.ZT2"));
    EXPECT_EQ(plain_board(), dir.read("b.ZT2"));
  }
}

}  // namespace
