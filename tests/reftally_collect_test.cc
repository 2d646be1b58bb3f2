// Filing the placed parts for renumbering: which records are parts, which
// are power symbols, the PowerList's limit, data errors, and the order the
// lists are numbered in.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "reftally/collect.h"
#include "shared/driver_support.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

namespace {

using fixture::Bytes;
using fixture::PartSpec;
using fixture::placed_part;

// Pins the three answers of classify_power_name: 1 for a bare supply name, 2 for a supply name
// with more text behind it, 0 for the rest. VCC gives 1, VCC5 and "VEE " give 2 (a trailing space
// counts as more text), and gnd1 gives 0 because the match is case-sensitive. AGND gives 0 because
// the supply name must stand at the start.
TEST(ReftallyCollect, ClassifyPowerNameKinds) {
  struct Case {
    const char* name;
    int kind;
  };
  const Case cases[] = {
      {"VCC", 1},    {"VDD", 1},   {"GND", 1},     {"VEE", 1},   {"VSS", 1},
      {"GNDA", 2},   {"VCC5", 2},  {"VSS-", 2},    {"VDDIO", 2}, {"VEE ", 2},
      {"GND\xE4", 2}, {"VCCGND", 2},
      {"gnd1", 0},   {"gnd", 0},   {"Gnd", 0},     {"GN", 0},    {"AGND", 0},
      {"VC", 0},     {"", 0},      {"V", 0},       {"VCX", 0},   {"74LS00", 0},
      {"GMD", 0},    {"VSC", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = c.name;
    // The name is copied into a writable, 0-terminated buffer, so that a change made to it would
    // show in the comparison with the text kept in before.
    std::vector<char> name(before.begin(), before.end());
    name.push_back('\0');
    EXPECT_EQ(classify_power_name(name.data()), c.kind);
    EXPECT_EQ(std::string(name.data()), before);
  }
}

// Lists with room for one sheet, whose entries are offsets from base (the
// image's buffer), given back when they go.
struct OneSheetLists {
  explicit OneSheetLists(uint8_t* base)
      : block(carve_block([this, base](BlockCarver* carver) { symbol_lists_carve(carver, &lists, 1, base); })) {
    EXPECT_TRUE(block);
  }
  ~OneSheetLists() { free_zeroed(block); }
  OneSheetLists(const OneSheetLists&) = delete;
  OneSheetLists& operator=(const OneSheetLists&) = delete;
  SymbolLists* get() { return &lists; }
  SymbolLists* operator->() { return &lists; }
  const SymbolLists* operator->() const { return &lists; }

  SymbolLists lists{};
  void* block;
};

struct Collected {
  std::unique_ptr<SchematicImage> image{new SchematicImage};
  OneSheetLists lists{image->buffer};
  std::string out, err;
  int16_t result = 0;

  // Loads the image first and then files its records. The sinks are local, but they write into the
  // members out and err, so the messages outlive the constructor. The result is the number of
  // ordinary parts, or -1 on a data error.
  explicit Collected(const Bytes& bytes) {
    schematic_from_bytes(image.get(), bytes.data(), bytes.size());
    Sink out_sink = string_sink(&out);
    Sink err_sink = string_sink(&err);
    result = collect_symbols(lists.get(), image.get(), &out_sink, &err_sink);
  }
};

// The part names of the records of a list, in list order.
std::vector<std::string> names(RecordList records, int count) {
  std::vector<std::string> result;
  for (int i = 0; i < count; i++) {
    char text[20];
    counted_to_text(list_record(records, i) + part_name_field, part_name_room, text);
    result.push_back(text);
  }
  return result;
}

// Both helpers read the lists as they stand at the call, so after sort_symbols they give the
// sorted order.
std::vector<std::string> part_names(const Collected& c) { return names(c.lists->parts, c.lists->part_count); }
std::vector<std::string> power_names(const Collected& c) { return names(c.lists->power, c.lists->power_count); }

TEST(ReftallyCollect, CollectSymbolsFilesPartsAndPowerSymbolsInFileOrder) {
  PartSpec not_a_part = placed_part(0, 0, "T9", "U", "7400");
  not_a_part.type = 9;
  PartSpec full_name = placed_part(0, 0, "P4", "U", "ABCDEFGHIJKLMNOP");  // 16 bytes, no terminator
  Bytes bytes = fixture::schematic(
      {0,
       {fixture::part_record(placed_part(5, 5, "P1", "U", "7400")), fixture::plain_record(3),
        fixture::part_record(placed_part(-3, 0, "S1", "U", "VCC5")),
        fixture::part_record(placed_part(0, 0, "B1", "U", "GND")),
        fixture::part_record(placed_part(0, 0, "P2", "U", "gnd1")), fixture::part_record(not_a_part),
        fixture::plain_record(40, 100), fixture::part_record(placed_part(0, 0, "S2", "U", "GNDA")),
        fixture::part_record(placed_part(0, 0, "B2", "U", "VSS")),
        fixture::part_record(placed_part(0, 0, "P3", "U", "")),
        fixture::part_record(full_name), fixture::part_record(placed_part(0, 0, "S3", "U", "VDDABCDEFGHIJKLM"))}});
  Collected c(bytes);
  EXPECT_EQ(c.result, 4);
  EXPECT_EQ(part_names(c), (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
  EXPECT_EQ(power_names(c), (std::vector<std::string>{"S1", "S2", "S3"}));
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "");
  // The entries are the records in the image, not copies.
  EXPECT_EQ(list_record(c.lists->parts, 0), c.image->buffer + 38);
}

// A result of 0 is not an error: the power symbols are filed all the same, and only -1 reports
// damage.
TEST(ReftallyCollect, CollectSymbolsPowerSymbolsWithoutParts) {
  Collected c(fixture::schematic_of_parts({placed_part(0, 0, "S1", "U", "VCC1"), placed_part(0, 0, "B1", "U", "VCC"),
                                           placed_part(0, 0, "S2", "U", "VEE-")}));
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(power_names(c), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_EQ(c.err, "");
}

TEST(ReftallyCollect, CollectSymbolsPowerListHolds1024) {
  std::vector<PartSpec> parts;
  for (int i = 0; i < 1030; i++) {
    parts.push_back(placed_part(0, 0, "S" + std::to_string(i), "U", "VCC" + std::to_string(i % 7)));
    // Adds an ordinary part after symbols 399 and 799; with P-last that makes three. P-last comes
    // after the list is full, so it shows that the limit stops power symbols only.
    if (i % 400 == 399) parts.push_back(placed_part(0, 0, "P" + std::to_string(i), "U", "7400"));
  }
  parts.push_back(placed_part(0, 0, "P-last", "U", "7400"));
  Collected c(fixture::schematic_of_parts(parts));
  EXPECT_EQ(c.result, 3);
  EXPECT_EQ(part_names(c), (std::vector<std::string>{"P399", "P799", "P-last"}));
  std::string six;
  // One message for each symbol that found no room: 1030 - 1024 = 6. They go to the out sink, and
  // the run still counts as a success.
  for (int i = 0; i < 6; i++) six += "Too many POWER_SYMBOL.\n";
  EXPECT_EQ(c.out, six);
  EXPECT_EQ(c.err, "");
  ASSERT_EQ(c.lists->power_count, 1024);
  std::vector<std::string> power = power_names(c);
  EXPECT_EQ(power.front(), "S0");
  EXPECT_EQ(power.back(), "S1023");
}

TEST(ReftallyCollect, CollectSymbolsDataErrors) {
  struct Case {
    const char* what;
    Bytes bad;  // after three parts and two power symbols
  };
  // The cut records are each one byte short of their fixed size: 59 of 60 for a part, 17 of 18 for
  // type 5.
  const Case cases[] = {
      {"record of size 0", fixture::plain_record(11)},
      {"size word 0", fixture::plain_record(77, 0)},
      {"cut PartRecord", fixture::cut(fixture::part_record(placed_part(0, 0, "P9", "U", "7400")), 59)},
      {"cut power symbol", fixture::cut(fixture::part_record(placed_part(0, 0, "S9", "U", "VCC9")), 59)},
      {"cut record of another type", fixture::cut(fixture::plain_record(5), 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::SchematicSpec plan;
    for (const PartSpec& p : {placed_part(0, 0, "P1", "U", "A"), placed_part(0, 0, "S1", "U", "VCC1"),
                              placed_part(0, 0, "P2", "U", "B"), placed_part(0, 0, "S2", "U", "VCC2"),
                              placed_part(0, 0, "P3", "U", "C")})
      plan.records.push_back(fixture::part_record(p));
    plan.records.push_back(c.bad);
    // Only the 12-byte records get a part behind them. After a cut record, the bytes of P8 would
    // fill the gap and the damage would no longer be at the end of the data.
    if (c.bad.size() == 12) plan.records.push_back(fixture::part_record(placed_part(0, 0, "P8", "U", "D")));
    Collected collected(fixture::schematic(plan));
    EXPECT_EQ(collected.result, -1);
    // The part count is set back to 0 although three good parts came first, while the power
    // symbols filed before the damage stay in their list.
    EXPECT_EQ(collected.lists->part_count, 0);
    EXPECT_EQ(collected.err, "\aData error.\n");
    EXPECT_EQ(collected.out, "");
    // Nothing at or after the damaged record was filed.
    EXPECT_EQ(power_names(collected), (std::vector<std::string>{"S1", "S2"}));
  }
}

// ------------------------------------------------------------------- order

TEST(ReftallyCollect, ComparePositionSignedPos1ThenPos2) {
  struct Case {
    int16_t a1, a2, b1, b2;
    int sign;
  };
  // The first pairs set pos2 against pos1 to show that pos1 decides. With -32768 and 32767 the
  // difference is -65535, which would wrap to 1 in 16 bits and turn the order round; an unsigned
  // comparison would fail there too.
  const Case cases[] = {
      {-5, 100, 3, -100, -1},  {3, -100, -5, 100, 1},  {-32768, 0, 32767, 0, -1},
      {7, -1, 7, 1, -1},       {7, 1, 7, -1, 1},       {7, -32768, 7, 32767, -1},
      {7, 9, 7, 9, 0},         {0, 0, 0, 0, 0},        {32767, -32768, -32768, 32767, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a1 << "," << c.a2 << " vs " << c.b1 << "," << c.b2);
    Bytes a = fixture::part_record(placed_part(c.a1, c.a2, "A", "U", "X"));
    Bytes b = fixture::part_record(placed_part(c.b1, c.b2, "B", "U", "X"));
    int result = compare_position(a.data(), b.data());
    // Reduces the result to -1, 0 or 1, since only its sign matters.
    EXPECT_EQ((result > 0) - (result < 0), c.sign);
  }
}

TEST(ReftallyCollect, SortSymbolsBothListsByPosition) {
  // The letter at the end of each name gives its expected place. The two lists are sorted
  // separately, and negative positions come first: P-0 at -32768 leads in spite of its pos2 of
  // 32767.
  Collected c(fixture::schematic_of_parts({
      placed_part(3, 0, "P-c", "U", "X"), placed_part(10, 10, "S-b", "U", "VCC1"),
      placed_part(3, 32767, "P-d", "U", "X"),
      placed_part(-5, 900, "P-a", "U", "X"), placed_part(10, -10, "S-a", "U", "VCC1"),
      placed_part(3, -1, "P-b", "U", "X"),
      placed_part(32767, -32768, "P-e", "U", "X"), placed_part(11, -32768, "S-c", "U", "VCC1"),
      placed_part(-32768, 32767, "P-0", "U", "X"),
  }));
  ASSERT_EQ(c.result, 6);
  sort_symbols(c.lists.get());
  EXPECT_EQ(part_names(c), (std::vector<std::string>{"P-0", "P-a", "P-b", "P-c", "P-d", "P-e"}));
  EXPECT_EQ(power_names(c), (std::vector<std::string>{"S-a", "S-b", "S-c"}));
}

// Records at one position keep their file order, in lists long enough that
// a sort which does not keep it would show.
TEST(ReftallyCollect, SortSymbolsTiesKeepFileOrder) {
  const int16_t keys[4][2] = {{2, 0}, {-1, 5}, {2, -7}, {-1, 5}};  // two records share a key
  std::vector<PartSpec> parts;
  for (int i = 0; i < 400; i++) {
    // The term i / 13 shifts the pattern every 13 steps, so the keys do not simply repeat in
    // fours. For example, i = 1 gives 7 % 4 = 3, and i = 13 gives (91 + 1) % 4 = 0, where 91 alone
    // would give 3.
    const int16_t* key = keys[(i * 7 + i / 13) % 4];
    parts.push_back(placed_part(key[0], key[1], "P" + std::to_string(i), "U", "X"));
    parts.push_back(placed_part(key[0], key[1], "S" + std::to_string(i), "U", "VDD+"));
  }
  Collected c(fixture::schematic_of_parts(parts));
  ASSERT_EQ(c.result, 400);
  sort_symbols(c.lists.get());
  // Expected: the keys in ascending order, and for each key its records in
  // file order.
  const int16_t ascending[3][2] = {{-1, 5}, {2, -7}, {2, 0}};
  // Builds the stable order by scanning the file once for each distinct key. The key (-1, 5) is
  // listed once in ascending, though keys holds it twice; otherwise its records would be expected
  // twice.
  std::vector<std::string> expected_parts, expected_power;
  for (const auto& key : ascending)
    for (int i = 0; i < 400; i++)
      if (parts[2 * i].pos1 == key[0] && parts[2 * i].pos2 == key[1]) {
        // Parts were added in pairs with one key, the ordinary part at 2 * i and its power symbol
        // at 2 * i + 1, so one match serves both lists.
        expected_parts.push_back(parts[2 * i].part_name);
        expected_power.push_back(parts[2 * i + 1].part_name);
      }
  EXPECT_EQ(part_names(c), expected_parts);
  EXPECT_EQ(power_names(c), expected_power);
}

// Sheets whose positions share some of their bytes, so that a sort that
// passes over the bytes every record shares deals once, twice, three
// times or not at all: each list comes out as a stable sort of the file
// order would put it.
TEST(ReftallyCollect, SortSymbolsWhateverBytesThePositionsShare) {
  struct Case {
    const char* what;
    int16_t (*pos1)(int);
    int16_t (*pos2)(int);
  };
  const Case cases[] = {
      {"one position", [](int) { return int16_t(7); }, [](int) { return int16_t(-2); }},
      {"pos2's low byte alone", [](int) { return int16_t(300); }, [](int i) { return int16_t(i * 37 % 200); }},
      {"pos2 alone", [](int) { return int16_t(-1); }, [](int i) { return int16_t(i * 613 % 4001 - 2000); }},
      {"pos1's high byte alone", [](int i) { return int16_t((i * 7 % 5 - 2) * 256); }, [](int) { return int16_t(9); }},
      {"all four bytes", [](int i) { return int16_t(i * 7919 % 65536 - 32768); },
       [](int i) { return int16_t(i * 104729 % 65536 - 32768); }},
      {"ties in all four", [](int i) { return int16_t((i % 3) * 1000 - 1000); },
       [](int i) { return int16_t((i * 5 % 4) * 300 - 450); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<PartSpec> parts;
    for (int i = 0; i < 300; i++) {
      parts.push_back(placed_part(c.pos1(i), c.pos2(i), "P" + std::to_string(i), "U", "X"));
      if (i % 3 == 0) parts.push_back(placed_part(c.pos1(i), c.pos2(i), "S" + std::to_string(i), "U", "GND1"));
    }
    Collected collected(fixture::schematic_of_parts(parts));
    ASSERT_EQ(collected.result, 300);
    sort_symbols(collected.lists.get());
    std::vector<PartSpec> expected = parts;
    std::stable_sort(expected.begin(), expected.end(), [](const PartSpec& a, const PartSpec& b) {
      return a.pos1 != b.pos1 ? a.pos1 < b.pos1 : a.pos2 < b.pos2;
    });
    std::vector<std::string> expected_parts, expected_power;
    for (const PartSpec& p : expected) (p.part_name[0] == 'P' ? expected_parts : expected_power).push_back(p.part_name);
    EXPECT_EQ(part_names(collected), expected_parts);
    EXPECT_EQ(power_names(collected), expected_power);
  }
}

}  // namespace
