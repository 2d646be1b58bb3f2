// The parts list and the checks of packages, over members written out by
// hand: every row and every check line as it must read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "reftally/bill_of_materials.h"
#include "shared/driver_support.h"
#include "shared/output.h"

namespace {

using fixture::Bytes;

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
Made make(const std::vector<Member>& given, const std::vector<const char*>& sheet_names = {}) {
  std::vector<Bytes> records;
  for (const Member& m : given)
    records.push_back(fixture::part_record(fixture::placed_part(0, 0, m.part_name, "", m.lib_part_name)));
  BillOfMaterials bom{};
  void* block = carve_block([&](BlockCarver* carver) { bom_carve(&bom, carver, int32_t(given.size())); });
  EXPECT_NE(nullptr, block);
  for (size_t i = 0; i < given.size(); i++) {
    const Member& m = given[i];
    bom.members[bom.member_count++] = BomMember{records[i].data(), m.reference.c_str(), uint8_t(m.device),
                                                uint8_t(m.devices), m.devices == 0, m.sheet};
  }
  bom_group_packages(&bom);
  Made made;
  Sink err = string_sink(&made.checks);
  made.check_count = bom_report_checks(&bom, &err);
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
// bytes), the first character always prefix, no number (0).
TEST(ReftallyBom, ReferenceOrderTable) {
  std::vector<std::string> ordered = {"1", "12", "5", "C", "C2", "C10", "CA1", "R007", "R7", "R8", "U",
                                      "U1", "U?1", "UA", "\xC4" "1"};
  std::vector<Member> members;
  for (size_t i = ordered.size(); i-- > 0;) members.push_back({"X", ordered[i], "X", 0, 1, 0});
  std::string references;
  for (const std::string& r : ordered) references += (references.empty() ? "" : " ") + r;
  Made made = make(members);
  std::string count = std::to_string(ordered.size());
  EXPECT_EQ(header + "\r\n" + count + "," + references + ",X,X,1," + count + ",\r\n", made.csv);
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
  });
  EXPECT_EQ(header + "\r\n"
                     "3,J J4 J4,SENSOR,SENSOR,,,not found\r\n"
                     "1,J1,PROG,HEADER3,1,1,\r\n"
                     "1,L1,LOGO,BOARDLOGO,,,not found\r\n"
                     "1,X1,\"say \"\"hi\"\"\",\"A,B\",1,1,\r\n"
                     "1,X2,\"LINE\nTWO\",Q,1,1,\r\n",
            made.csv);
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

}  // namespace
