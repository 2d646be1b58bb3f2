// Handing out references: reading a reference as prefix and number, the
// per-prefix counters, shared packages of multi-device parts, and the two
// numbering passes over real records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "reftally/collect.h"
#include "reftally/numbering.h"
#include "reftally/numbering_state.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

namespace {

using fixture::Bytes;
using fixture::PartSpec;
using fixture::placed_part;
using fixture::part_line;
using fixture::power_line;

// ------------------------------------------------------------ split_reference

TEST(ReftallyNumbering, SplitReferencePrefixAndNumber) {
  // The number is a signed 16-bit value, which is why rows above 32767 expect negative results.
  struct Case {
    std::string text;
    std::string prefix;
    int16_t number;
  };
  // Digits count as the number only when they run to the end of the text: "IC2B3" gives 3 and
  // leaves "IC2B", while "C1A" has no number. Large values wrap: in "12345678901" the first 1 is
  // prefix, and 2345678901 modulo 65536 is 14389; 99999 leaves 34463, which reads as -31073. An
  // empty text gives -1, so it can be told from a prefix without a number, which gives 0. The
  // literal "\xB9" "12" is in two pieces so that the hex escape does not take in the digits.
  const Case cases[] = {
      {"U12", "U", 12},
      {"R007", "R", 7},
      {"R", "R", 0},
      {"C1A", "C1A", 0},
      {"U?", "U?", 0},
      {"5", "5", 0},          // the first character is always prefix
      {"123", "1", 23},
      {"00", "0", 0},
      {"U000", "U", 0},
      {"A-1", "A-", 1},
      {"IC2B3", "IC2B", 3},
      {"U1\xB2", "U1\xB2", 0},  // bytes above 0x7F are no digits
      {"U\xB9" "12", "U\xB9", 12},
      {"", "", -1},
      {"U32767", "U", 32767},
      {"U32768", "U", -32768},  // modulo 65536, read as signed 16-bit
      {"U65535", "U", -1},
      {"U65536", "U", 0},
      {"U65537", "U", 1},
      {"U99999", "U", -31073},
      {"12345678901", "1", 14389},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The zero fill supplies the terminator that memcpy does not copy, so a new case may have at
    // most 15 characters.
    char text[16] = {};
    std::memcpy(text, c.text.data(), c.text.size());
    // The call cuts the buffer down to the prefix in place, so the next line can read the prefix
    // from the same array.
    EXPECT_EQ(split_reference(text), c.number);
    EXPECT_EQ(std::string(text), c.prefix);
  }
}

// ------------------------------------------------------- counters and packages

// Lists with room for one sheet and a numbering state reserved for them,
// given back when it goes; used as a pointer to the state. The lists'
// entries are offsets from base, the buffer of the image they file.
class FreshNumbering {
 public:
  explicit FreshNumbering(uint8_t* base) {
    block = carve_block([this, base](BlockCarver* carver) {
      symbol_lists_carve(carver, &lists, 1, base);
      state = numbering_carve(carver, &lists, false, &outcomes);
    });
    EXPECT_TRUE(block);
  }
  ~FreshNumbering() { free_zeroed(block); }
  FreshNumbering(const FreshNumbering&) = delete;
  FreshNumbering& operator=(const FreshNumbering&) = delete;
  NumberingState* get() { return state; }
  NumberingState* operator->() { return state; }

  SymbolLists lists{};
  NumberingState* state = nullptr;
  NumberingOutcomes outcomes{};
  void* block = nullptr;
};

FreshNumbering fresh_state(uint8_t* base = nullptr) { return FreshNumbering(base); }

// A text as a record's field gives it: at its room's size, ended by a NUL,
// with what the field held past it.
template <size_t Room>
struct FieldText {
  char text[Room];
  explicit FieldText(const char* given) {
    std::memset(text, 'x', Room);  // bytes past the NUL are not the text's
    std::memcpy(text, given, std::strlen(given) + 1);
  }
};
using PrefixField = FieldText<part_reference_room + 1>;
using PartField = FieldText<part_name_room + 1>;

TEST(ReftallyNumbering, NextNumberCountsPerPrefix) {
  auto state = fresh_state();
  struct Step {
    const char* prefix;
    uint16_t number;
  };
  const Step steps[] = {{"U", 1},  {"U", 2},           {"R", 1},           {"u", 1},  {"U", 3},
                        {"", 1},   {"", 2},            {"U?", 1},          {"R", 2},  {"U", 4},
                        {"ABCDEFGH", 1}, {"ABCDEFGHIJK", 1}, {"ABCDEFGHIJ", 1}, {"ABCDEFGH", 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.prefix);
    EXPECT_EQ(next_number(state.get(), PrefixField(s.prefix).text), s.number);
  }
  EXPECT_EQ(state->prefix_count, 8);
}

TEST(ReftallyNumbering, NextNumberFullTableTakesNoNewPrefix) {
  auto state = fresh_state();
  EXPECT_EQ(next_number(state.get(), PrefixField("U").text), 1);
  state->prefix_capacity = 1;
  EXPECT_EQ(next_number(state.get(), PrefixField("IC").text), 0);
  EXPECT_EQ(next_number(state.get(), PrefixField("IC").text), 0);
  EXPECT_EQ(state->prefix_count, 1);
  EXPECT_EQ(next_number(state.get(), PrefixField("U").text), 2);  // a known prefix needs no room
}

TEST(ReftallyNumbering, CopyToPoolEndToEnd) {
  auto state = fresh_state();
  const char* first = copy_to_pool(state.get(), "74LS00");
  const char* second = copy_to_pool(state.get(), "");
  const char* third = copy_to_pool(state.get(), "R");
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "74LS00");
  // Texts lie end to end without padding: "74LS00" takes six characters and a terminator, so the
  // next one starts at 7. The empty text takes one byte more, which puts "R" at 8 and the end at
  // 10.
  EXPECT_EQ(second, first + 7);
  EXPECT_STREQ(second, "");
  EXPECT_EQ(third, first + 8);
  EXPECT_EQ(state->pool_used, 10u);
}

TEST(ReftallyNumbering, AssignPackageSlotFillsPackagesInTableOrder) {
  auto state = fresh_state();
  struct Step {
    const char* part_text;
    const char* prefix;
    uint16_t devices;
    uint16_t number, device;
  };
  const Step steps[] = {
      {"74LS00", "U", 4, 1, 0},  {"74LS00", "U", 4, 1, 1},  {"74LS00", "IC", 4, 1, 2},  // another prefix joins
      {"LM358", "U", 2, 2, 0},   {"74LS00", "U", 4, 1, 3},  {"74LS00", "U", 4, 3, 0},   // full: a new package
      {"LM358", "IC", 2, 2, 1},  {"LM358", "IC", 2, 1, 0},                              // from the IC counter
      {"74LS00", "U", 2, 3, 1},  {"74LS00", "U", 2, 4, 0},  // index 2 is not below this part's 2
      {"74LS00", "U", 4, 3, 2},  {"74ls00", "U", 4, 5, 0},  // the part text counts case
      {"DIP", "R", 2, 1, 0},     {"DIP", "R", 4, 1, 1},
      {"DIP", "R", 4, 2, 0},     // index 2 is not below the package's 2
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.part_text << " " << s.prefix << " " << s.devices);
    uint16_t number = 99, device = 99;
    assign_package_slot(state.get(), PartField(s.part_text).text, PrefixField(s.prefix).text, s.devices, &number,
                        &device);
    EXPECT_EQ(number, s.number);
    EXPECT_EQ(device, s.device);
  }
  EXPECT_EQ(state->package_count, 8);
}

// ------------------------------------------------------ tables that grow

// A table started small takes entries up to its capacity, growing as it
// goes: after every add it is at most half full, no slot past those it
// uses was written, and every entry added is found again, by hashes that
// spread, that all meet in one place, that wrap past the last slot, or
// that fall on a few places. A table told how many entries to expect
// grows only for more.
TEST(ReftallyNumbering, GrowingTableFindsEveryEntry) {
  struct Case {
    const char* what;
    uint32_t capacity;
    uint32_t entries;
    uint32_t (*hash)(uint32_t key);
    uint32_t expected = 0;  // told before the adds
  };
  const Case cases[] = {
      {"spread, to full", 40000, 40000, [](uint32_t key) { return hash_bytes(&key, sizeof key); }},
      {"spread, a few", 40000, 300, [](uint32_t key) { return hash_bytes(&key, sizeof key); }},
      {"spread, below the first slots", 700, 700, [](uint32_t key) { return hash_bytes(&key, sizeof key); }},
      {"one hash", 3000, 3000, [](uint32_t) { return 0x12345678u; }},
      {"past the last slot", 5000, 5000, [](uint32_t key) { return 0xFFFFFFFFu - key % 7; }},
      {"a few places", 20000, 9000, [](uint32_t key) { return (key % 13) * 0x13579BDFu; }},
      {"one entry", 1, 1, [](uint32_t key) { return key; }},
      {"told all", 30000, 30000, [](uint32_t key) { return hash_bytes(&key, sizeof key); }, 30000},
      {"told some", 30000, 9000, [](uint32_t key) { return hash_bytes(&key, sizeof key); }, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint32_t> slots(wide_slot_count(c.capacity));
    std::vector<uint32_t> keys;  // entry i holds key 3 * i + 1
    WideTable table;
    wide_start_small(&table, c.capacity, slots.data());
    wide_expect(&table, c.expected);
    const uint32_t told_slots = table.slot_count;
    uint32_t grown = 0;
    auto find = [&](uint32_t key, uint32_t* free_slot) {
      return wide_find(&table, c.hash(key), [&](uint32_t i) { return keys[i] == key; }, free_slot);
    };
    bool sound = true;
    for (uint32_t i = 0; i < c.entries && sound; i++) {
      uint32_t key = 3 * i + 1, free_slot = 0;
      sound = find(key, &free_slot) < 0 && wide_add(&table, free_slot, i) == table_added;
      keys.push_back(key);
      if (wide_must_grow(&table)) {
        wide_grow(&table, [&](uint32_t e) { return c.hash(keys[e]); });
        grown += i < c.expected;
      }
      sound = sound && 2 * table.count <= table.slot_count && table.slot_count <= slots.size();
      for (size_t k = table.slot_count; k < slots.size() && sound; k++) sound = slots[k] == 0;
    }
    EXPECT_TRUE(sound);
    EXPECT_EQ(grown, 0u);
    EXPECT_GE(told_slots, std::min(4 * c.expected, uint32_t(slots.size())));
    EXPECT_EQ(table.count, c.entries);
    uint32_t free_slot = 0, found = 0;
    for (uint32_t i = 0; i < c.entries; i++) found += find(3 * i + 1, &free_slot) == int(i);
    EXPECT_EQ(found, c.entries);
    EXPECT_EQ(find(2, &free_slot), -1);  // no key taken
    if (c.entries == c.capacity) {
      EXPECT_EQ(table.slot_count, wide_slot_count(c.capacity));
      EXPECT_EQ(wide_add(&table, free_slot, c.entries), table_full);
    }
  }
  // A few hundred entries touch a few pages of a large table's slots.
  std::vector<uint32_t> slots(wide_slot_count(65000));
  WideTable table;
  wide_start_small(&table, 65000, slots.data());
  EXPECT_EQ(table.slot_count, wide_first_slots);
}

// Counters and packages of a design of 30 full sheets where every record
// brings its own prefix and opens its own package, all in one scope, then
// each met again: the tables grow to all their slots and lose nothing.
TEST(ReftallyNumbering, CountersAndPackagesOfEveryRecordOfADesign) {
  SymbolLists lists{};
  NumberingState* state = nullptr;
  NumberingOutcomes outcomes{};
  void* block = carve_block([&](BlockCarver* carver) {
    symbol_lists_carve(carver, &lists, 30, nullptr);  // the lists stay empty
    state = numbering_carve(carver, &lists, false, &outcomes);
  });
  ASSERT_TRUE(block);
  const int records = lists.part_capacity;
  ASSERT_GE(records, 30 * 1091);
  auto text_of = [](int i) { return "P" + std::to_string(i); };
  int wrong = 0;
  for (int round = 1; round <= 2; round++) {
    for (int i = 0; i < records; i++) {
      std::string text = text_of(i);
      uint16_t number = 0, device = 0;
      assign_package_slot(state, PartField(text.c_str()).text, PrefixField(text.c_str()).text, 2, &number,
                          &device);  // opened, then filled
      wrong += number != 1 || device != round - 1;
      wrong += next_number(state, PrefixField(text.c_str()).text) != round + 1;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(state->prefix_count, records);
  EXPECT_EQ(state->package_count, records);
  EXPECT_EQ(state->prefix_index.slot_count, wide_slot_count(uint32_t(records)));
  free_zeroed(block);
}

// ---------------------------------------------------- the two numbering passes

// The parts' libraries: the devices per package of each name.
fixture::Bytes parts_library() {
  fixture::LibrarySpec plan;
  // The order matters, because the damage done below finds BAD by its index. NODEV has an entry
  // but no devices, and the passes report it just like a name that is missing.
  const std::pair<const char*, uint8_t> parts[] = {{"SINGLE", 1}, {"QUAD", 4}, {"DUAL", 2},
                                                   {"HEX", 6},    {"NODEV", 0}, {"BAD", 1}};
  for (const auto& p : parts) {
    fixture::LibPartSpec part;
    part.name = p.first;
    part.def.devices = p.second;
    plan.parts.push_back(part);
  }
  fixture::LibraryLayout layout;
  Bytes b = fixture::library(plan, &layout);
  // The table has two bytes for each part and BAD is at index 5. A part added ahead of it would
  // move the damage to another entry. The patch has to follow the build, which fills in the
  // layout.
  fixture::put_u16(b, layout.def_table + 2 * 5, 0xFFF0);  // BAD: its definition lies outside the file
  return b;
}

struct Numbered {
  std::string out, err;
  std::vector<Bytes> records;  // the PartRecords afterwards, in file order
  std::vector<std::string> references;
  std::vector<int> devices;
  // What the numbering put down for each record, in file order: "numbered",
  // "numbered, cut", "passed over", "not found", "not reached", or "" for a
  // record in neither list.
  std::vector<std::string> outcomes;
  bool parts_result = true;
};

std::string outcome_text(const Outcome& outcome) {
  // Indexed by the outcome's kind, so the texts must stay in the order of that enumeration's
  // values.
  static const char* const kinds[] = {"not reached", "numbered", "passed over", "not found", "kept"};
  return std::string(kinds[outcome.kind]) + (outcome.cut ? ", cut" : "");
}

// Collects, orders and numbers the parts as a run does; with one_stream, the
// report lines and messages go to one text, in the order written.
// damage, where given, changes the schematic's bytes before it is read.
Numbered renumber(const std::vector<PartSpec>& parts, bool one_stream = false, void (*damage)(Bytes*) = nullptr) {
  std::unique_ptr<LibrarySet> libraries(new LibrarySet());
  library_set_reset(libraries.get());
  Sink quiet = null_sink();
  LoaderStreams streams = {&quiet, &quiet, true};
  Bytes library = parts_library();
  EXPECT_EQ(load_library_bytes(libraries.get(), "PARTS.LIB", library.data(), library.size(), &streams), 1);
  std::unique_ptr<NameIndex> lookup(new NameIndex());
  name_index_start(lookup.get(), libraries.get());

  Bytes bytes = fixture::schematic_of_parts(parts);
  if (damage) damage(&bytes);
  std::unique_ptr<SchematicImage> image(new SchematicImage);
  schematic_from_bytes(image.get(), bytes.data(), bytes.size());
  auto state = fresh_state(image->buffer);
  SymbolLists* lists = &state.lists;
  Numbered n;
  Sink out = string_sink(&n.out);
  Sink err = string_sink(one_stream ? &n.out : &n.err);
  NumberingOutcomes* outcomes = &state.outcomes;
  EXPECT_GE(collect_symbols(lists, image.get(), &out, &err), 0);
  sort_symbols(lists);
  DesignSheets plain = plain_design(false);
  n.parts_result = number_symbols(state.get(), lists, &plain, lookup.get(), outcomes, &out, &err);
  n.outcomes.assign(parts.size(), "");
  // Each outcome names the record's device as it now stands.
  auto put_down = [&](const uint8_t* record, const Outcome& outcome) {
    size_t at = size_t(record - image->buffer - 38) / 60;
    n.outcomes[at] = outcome_text(outcome);
    EXPECT_EQ(outcome.device, record[part_device]) << at;
  };
  for (int i = 0; i < lists->part_count; i++) put_down(list_record(lists->parts, i), outcomes->parts[i]);
  for (int i = 0; i < lists->power_count; i++) put_down(list_record(lists->power, i), outcomes->power[i]);
  for (size_t i = 0; i < parts.size(); i++) {
    const uint8_t* record = image->buffer + 38 + 60 * i;
    n.records.emplace_back(record, record + 60);
    char reference[12];
    counted_to_text(record + part_reference_field, part_reference_room, reference);
    n.references.push_back(reference);
    n.devices.push_back(record[part_device]);
  }
  library_set_reset(libraries.get());
  return n;
}

TEST(ReftallyNumbering, NumberPartsReportLinesAsWritten) {
  // The expected lines are spelled out here, while other tests build them with part_line. A short
  // name is padded to a column; one too long for it is printed whole and pushes the rest to the
  // right. The lower-case "single" also shows that the library lookup ignores case.
  Numbered n = renumber({placed_part(1, 0, "10K", "R", "SINGLE"),
                         placed_part(2, 0, "A-VERY-LONG-NAME19", "IC", "single")});
  EXPECT_EQ(n.out,
            "PART:10K             NUM:R1      DEVICE:0\n"
            "PART:A-VERY-LONG-NAME19 NUM:IC1     DEVICE:0\n");
}

struct NumberingCase {
  const char* what;
  std::vector<PartSpec> parts;
  std::string out;
  std::vector<std::string> references;
  std::vector<int> devices = {};  // empty: all 0
  // Left empty, it demands that the case writes no messages.
  std::string err = {};
};

TEST(ReftallyNumbering, NumberPartsCases) {
  std::vector<PartSpec> twelve;
  std::string twelve_out, twelve_err;
  std::vector<std::string> twelve_refs;
  for (int i = 1; i <= 12; i++) {
    twelve.push_back(placed_part(int16_t(i), 0, "R", "ABCDEFG", "SINGLE"));
    // A part's reference holds eight characters and the prefix takes seven, so only the first
    // digit fits. Parts 1, 10, 11 and 12 all end up as "ABCDEFG1", and the last three are reported
    // as cut.
    std::string ref = "ABCDEFG" + std::to_string(i).substr(0, 1);
    twelve_refs.push_back(ref);
    twelve_out += part_line("R", ref.c_str(), 0);
    if (i >= 10) twelve_err += "Reference cut to \"ABCDEFG1\".\n";
  }
  PartSpec stale_device = placed_part(0, 0, "10K", "R9", "SINGLE");
  // An index that no single-device part can have, so the expected 0 shows that the field is
  // written and not just left alone.
  stale_device.device = 5;
  // In the case with empty part names, QUAD opens U1 and HEX joins it as index 1. DUAL can not
  // take index 2, so it opens U2. QUAD and HEX then fill U1 with 2 and 3, and the last HEX finds
  // U1 full and takes index 1 of U2, although a HEX itself has six devices.
  const NumberingCase cases[] = {
      {"R, R and C1 in position order",
       {placed_part(1, 0, "10K", "R", "SINGLE"), placed_part(2, 0, "10K", "R", "SINGLE"),
        placed_part(3, 0, "1N", "C1", "SINGLE")},
       part_line("10K", "R1", 0) + part_line("10K", "R2", 0) + part_line("1N", "C1", 0),
       {"R1", "R2", "C1"}},
      {"old numbers count for nothing; position order, not file order",
       {placed_part(10, 0, "A", "U5", "SINGLE"), placed_part(2, 0, "B", "U3", "SINGLE")},
       part_line("B", "U1", 0) + part_line("A", "U2", 0),
       {"U2", "U1"}},
      {"a question mark stays in the prefix",
       {placed_part(1, 0, "A", "U?", "SINGLE"), placed_part(2, 0, "B", "U", "SINGLE"),
        placed_part(3, 0, "C", "U?7", "SINGLE")},
       part_line("A", "U?1", 0) + part_line("B", "U1", 0) + part_line("C", "U?2", 0),
       {"U?1", "U1", "U?2"}},
      {"a digit as the whole reference", {placed_part(1, 0, "X", "5", "SINGLE"), placed_part(2, 0, "X", "5", "SINGLE")},
       part_line("X", "51", 0) + part_line("X", "52", 0), {"51", "52"}},
      {"123 is prefix 1 and number 23", {placed_part(0, 0, "X", "123", "SINGLE")}, part_line("X", "11", 0), {"11"}},
      {"five parts of a 4-device part",
       {placed_part(1, 0, "74LS00", "U", "QUAD"), placed_part(2, 0, "74LS00", "U", "QUAD"),
        placed_part(3, 0, "74LS00", "U", "QUAD"),
        placed_part(4, 0, "74LS00", "U", "QUAD"), placed_part(5, 0, "74LS00", "U", "QUAD")},
       part_line("74LS00", "U1", 0) + part_line("74LS00", "U1", 1) + part_line("74LS00", "U1", 2) +
           part_line("74LS00", "U1", 3) + part_line("74LS00", "U2", 0),
       {"U1", "U1", "U1", "U1", "U2"}, {0, 1, 2, 3, 0}},
      {"a package across prefixes",
       {placed_part(1, 0, "LM358", "U", "DUAL"), placed_part(2, 0, "LM358", "IC", "DUAL"),
        placed_part(3, 0, "7805", "IC", "SINGLE"),
        placed_part(4, 0, "74LS04", "U", "HEX")},
       part_line("LM358", "U1", 0) + part_line("LM358", "IC1", 1) + part_line("7805", "IC1", 0) +
           part_line("74LS04", "U2", 0),
       {"U1", "IC1", "IC1", "U2"}, {0, 1, 0, 0}},
      {"empty part names share packages, within both device counts",
       {placed_part(1, 0, "", "U", "QUAD"), placed_part(2, 0, "", "U", "HEX"), placed_part(3, 0, "", "U", "DUAL"),
        placed_part(4, 0, "", "U", "QUAD"),
        placed_part(5, 0, "", "U", "HEX"), placed_part(6, 0, "", "U", "HEX")},
       part_line("", "U1", 0) + part_line("", "U1", 1) + part_line("", "U2", 0) + part_line("", "U1", 2) +
           part_line("", "U1", 3) + part_line("", "U2", 1),
       {"U1", "U1", "U2", "U1", "U1", "U2"}, {0, 1, 0, 2, 3, 1}},
      {"8 characters at most", twelve, twelve_out, twelve_refs, {}, twelve_err},
      {"not found: upper-cased name, reference and device kept",
       {placed_part(1, 0, "X", "U7", "missing"), placed_part(2, 0, "Y", "U", "SINGLE"),
        placed_part(3, 0, "Z", "R3", ""),
        placed_part(4, 0, "W", "C2", "NODEV"), placed_part(5, 0, "V", "D1", "nodev")},
       "Not find MISSING\n" + part_line("Y", "U1", 0) + "Not find \nNot find NODEV\nNot find NODEV\n",
       {"U7", "U1", "R3", "C2", "D1"}},
      {"an empty reference is passed over",
       {placed_part(1, 0, "X", "", "single"), placed_part(2, 0, "Y", "", "QUAD"),
        placed_part(3, 0, "Z", "R", "SINGLE")},
       part_line("Z", "R1", 0), {"", "", "R1"}},
      {"a single-device part gets device 0", {stale_device}, part_line("10K", "R1", 0), {"R1"}},
  };
  for (const NumberingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Numbered n = renumber(c.parts);
    EXPECT_EQ(n.out, c.out);
    EXPECT_EQ(n.err, c.err);
    EXPECT_EQ(n.references, c.references);
    EXPECT_EQ(n.devices, c.devices.empty() ? std::vector<int>(c.parts.size(), 0) : c.devices);
  }
}

// What number_parts changes in a record, and what it leaves.
TEST(ReftallyNumbering, NumberPartsRecordBytes) {
  PartSpec renumbered = placed_part(1, 0, "74ls00", "U12345678", "quad");
  renumbered.unused_fill = 0x5A;
  renumbered.device = 3;
  PartSpec other_text = placed_part(2, 0, "74LS00", "IC", "QUAD");
  PartSpec not_found = placed_part(3, 0, "X", "U9", "missing\xE4");
  not_found.device = 4;
  PartSpec passed_over = placed_part(4, 0, "Y", "", "quad");
  // A reference of two bytes whose first is 0 reads as an empty text.
  PartSpec empty_text = placed_part(5, 0, "Y", std::string("\0" "7", 2), "quad");
  Numbered n = renumber({renumbered, other_text, not_found, passed_over, empty_text});

  // "U1" over "U12345678": the old bytes behind it stay; the library part
  // name is upper-cased; the device index is set.
  Bytes expected = fixture::part_record(renumbered);
  expected[part_device] = 0;
  expected[32] = 2;
  expected[34] = '1';
  std::memcpy(&expected[44], "QUAD", 4);
  EXPECT_EQ(n.records[0], expected);

  // A package is found by the part text, which counts case.
  Bytes expected_other = fixture::part_record(other_text);
  expected_other[32] = 3;
  expected_other[35] = '1';
  EXPECT_EQ(n.records[1], expected_other);

  // Not found: only the name changes, and bytes above 0x7F stay.
  Bytes expected_missing = fixture::part_record(not_found);
  std::memcpy(&expected_missing[44], "MISSING", 7);
  EXPECT_EQ(n.records[2], expected_missing);

  EXPECT_EQ(n.records[3], fixture::part_record(passed_over));  // not even upper-cased
  EXPECT_EQ(n.records[4], fixture::part_record(empty_text));
  EXPECT_EQ(n.out, part_line("74ls00", "U1", 0) + part_line("74LS00", "IC1", 0) + "Not find MISSING\xE4\n");
}

TEST(ReftallyNumbering, NumberPartsShorterReferenceKeepsOldBytes) {
  PartSpec p = placed_part(0, 0, "74LS00", "U12345678", "SINGLE");
  Numbered n = renumber({p});
  Bytes expected = fixture::part_record(p);
  // The length drops from 9 to 2, while the digit put at 34 equals the one already there. The old
  // number does not count, so this first U gets 1.
  expected[32] = 2;
  expected[34] = '1';
  EXPECT_EQ(n.records[0], expected);  // "U1" then "345678" as before
}

TEST(ReftallyNumbering, NumberPartsCutMessageComesJustBeforeItsReportLine) {
  std::vector<PartSpec> parts;
  // Seven characters leave room for one digit, so the tenth part is the first to be cut.
  for (int i = 1; i <= 10; i++) parts.push_back(placed_part(int16_t(i), 0, "R", "RESISTO", "SINGLE"));
  // A power symbol's reference holds seven characters, one fewer than a part's, so here no digit
  // fits at all. Its position is 1, yet its line comes last, because parts are numbered before
  // power symbols.
  parts.push_back(placed_part(1, 0, "V", "PWRFLAG", "VCC1"));
  Numbered n = renumber(parts, true);
  std::string expected;
  for (int i = 1; i <= 9; i++) expected += part_line("R", ("RESISTO" + std::to_string(i)).c_str(), 0);
  expected += "Reference cut to \"RESISTO1\".\n" + part_line("R", "RESISTO1", 0);
  expected += "Reference cut to \"PWRFLAG\".\n" + power_line("V", "PWRFLAG");
  EXPECT_EQ(n.out, expected);
}

// Every schematic that fits the image has room in the tables: here each
// part brings a prefix of its own, or opens a package of its own.
TEST(ReftallyNumbering, NumberPartsRoomForEveryPartOfAFullImage) {
  std::vector<PartSpec> prefixes, packages;
  std::string prefixes_out, packages_out;
  // 38 + 1091 * 60 is 65498 bytes; one more record would pass 65536.
  for (int i = 0; i < 1091; i++) {
    // Counts in base 26 with three letters, so no two parts share a prefix: 0 gives "AAA" and 1090
    // gives "BPY". Each counter is then used once and gives 1.
    std::string prefix = {char('A' + i / 676), char('A' + i / 26 % 26), char('A' + i % 26)};
    prefixes.push_back(placed_part(int16_t(i), 0, "R", prefix, "SINGLE"));
    prefixes_out += part_line("R", (prefix + "1").c_str(), 0);
    // Different part texts can not share a package, so each QUAD opens one and uses only device 0
    // of it. The common prefix U makes the numbers run from U1 to U1091.
    std::string name = "Q" + std::to_string(i);
    packages.push_back(placed_part(int16_t(i), 0, name, "U", "QUAD"));
    packages_out += part_line(name.c_str(), ("U" + std::to_string(i + 1)).c_str(), 0);
  }
  Numbered n = renumber(prefixes);
  EXPECT_TRUE(n.out == prefixes_out);  // long texts: not printed when they differ
  EXPECT_EQ(n.err, "");
  n = renumber(packages);
  EXPECT_TRUE(n.out == packages_out);
  EXPECT_EQ(n.err, "");
}

// Power symbols beyond the PowerList's 1024 are reported and keep their
// references.
TEST(ReftallyNumbering, NumberPowerSymbolsBeyondThePowerList) {
  // The ordinary part is needed: without one, power symbols are not numbered at all.
  std::vector<PartSpec> parts = {placed_part(0, 0, "R", "R", "SINGLE")};
  std::string out;
  // Positions fall as the file goes on, so list order is the reverse of file order and the two can
  // not be confused.
  for (int i = 0; i < 1030; i++) parts.push_back(placed_part(int16_t(-i), 0, "P", "P", "VCC+"));
  // These lines lead the report because the surplus is found while collecting, before anything is
  // numbered.
  for (int i = 0; i < 6; i++) out += "Too many POWER_SYMBOL.\n";
  out += part_line("R", "R1", 0);
  // In position order: the 1024th in the file, at -1023, is numbered first.
  for (int i = 1; i <= 1024; i++) out += power_line("P", ("P" + std::to_string(i)).c_str());
  Numbered n = renumber(parts);
  EXPECT_TRUE(n.out == out);  // a long text: not printed when it differs
  EXPECT_EQ(n.err, "");
  // Record 0 is the resistor, so symbol i is record i + 1. The first symbol, at position 0, sorts
  // last and gets P1024.
  EXPECT_EQ(n.references[1], "P1024");
  EXPECT_EQ(n.references[1024], "P1");
  // Room is given in file order, before sorting. These six would have sorted to the front, but
  // they came too late in the file to be taken.
  for (size_t i = 1025; i <= 1030; i++) EXPECT_EQ(n.references[i], "P") << i;
}

TEST(ReftallyNumbering, NumberPartsLibraryDataErrorStopsThePass) {
  Numbered n = renumber({placed_part(1, 0, "A", "R", "SINGLE"), placed_part(2, 0, "B", "U", "bad"),
                         placed_part(3, 0, "C", "R", "SINGLE"),
                         placed_part(4, 0, "P", "R", "VCC1")});
  EXPECT_FALSE(n.parts_result);
  EXPECT_EQ(n.out, part_line("A", "R1", 0));
  EXPECT_EQ(n.err, "Library data error. PARTS.LIB\n");
  EXPECT_EQ(n.references, (std::vector<std::string>{"R1", "U", "R", "R"}));
  EXPECT_EQ(n.outcomes, (std::vector<std::string>{"numbered", "not reached", "not reached", "not reached"}));
}

// What the passes put down for each record, beside what they write to it.
TEST(ReftallyNumbering, NumberingOutcomesEachEntryAsDecided) {
  std::vector<PartSpec> cut;
  std::vector<std::string> cut_outcomes;
  for (int i = 1; i <= 10; i++) {
    cut.push_back(placed_part(int16_t(i), 0, "R", "RESISTO", "SINGLE"));
    cut_outcomes.push_back(i < 10 ? "numbered" : "numbered, cut");
  }
  cut.push_back(placed_part(20, 0, "V", "PWRFLAG", "VCC1"));
  cut_outcomes.push_back("numbered, cut");
  struct Case {
    const char* what;
    std::vector<PartSpec> parts;
    std::vector<std::string> outcomes;  // in file order
  };
  // The first case is out of position order in the file, so an outcome given to the wrong record
  // would show. An empty reference makes an ordinary part passed over, but a power symbol is still
  // numbered. The bare GND is in neither list.
  const Case cases[] = {
      {"numbered, passed over, not found, neither list",
       {placed_part(3, 0, "A", "U", "QUAD"), placed_part(1, 0, "B", "", "SINGLE"),
        placed_part(2, 0, "C", "D4", "missing"),
        placed_part(4, 0, "D", "R", "NODEV"), placed_part(5, 0, "E", "", "VCC1"), placed_part(6, 0, "F", "G", "GND")},
       {"numbered", "passed over", "not found", "not found", "numbered", ""}},
      {"cuts of a part and a power symbol", cut, cut_outcomes},
      {"no ordinary part: nothing reached",
       {placed_part(2, 0, "P", "U5", "VCC1"), placed_part(1, 0, "P", "U5", "VCC1")}, {"not reached", "not reached"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Numbered n = renumber(c.parts);
    EXPECT_EQ(n.outcomes, c.outcomes);
  }
}

TEST(ReftallyNumbering, NumberPowerSymbolsCases) {
  std::vector<PartSpec> eight;
  std::string eight_out;
  for (int i = 1; i <= 8; i++) {
    eight.push_back(placed_part(int16_t(i), 0, "74LS00", "U", "QUAD"));
    eight_out += part_line("74LS00", i <= 4 ? "U1" : "U2", (i - 1) % 4);
  }
  // Positions 9, 8 and 7 reverse the file order, so the last symbol is numbered first and gets U1,
  // while the first one gets U3. The eight parts fill two packages, which leaves 3 as the next
  // number for U.
  for (int i = 1; i <= 3; i++)
    eight.push_back(placed_part(int16_t(10 - i), 0, "74LS00", "U9", "VCC-" + std::to_string(i)));
  eight_out += power_line("74LS00", "U1") + power_line("74LS00", "U2") + power_line("74LS00", "U3");
  std::vector<std::string> eight_refs = {"U1", "U1", "U1", "U1", "U2", "U2", "U2", "U2", "U3", "U2", "U1"};

  // A power symbol looks for parts with its part text and prefix, and takes the first in list
  // order whose number is above that of the nearest earlier symbol like it. If there is none, it
  // draws a fresh number. With parts U7, U1 and U2 for X, the first symbol takes U7. Nothing is
  // above 7, so the second gets the fresh U3. The third starts from 3 and takes U7 again.
  const NumberingCase cases[] = {
      {"symbols take the parts' numbers one after another, then fresh ones", eight, eight_out, eight_refs},
      {"no part of that name: a fresh number after the parts'",
       {placed_part(1, 0, "10K", "R", "SINGLE"), placed_part(2, 0, "PWR", "R", "VCC1"),
        placed_part(3, 0, "10K", "R", "SINGLE")},
       part_line("10K", "R1", 0) + part_line("10K", "R2", 0) + power_line("PWR", "R3"), {"R1", "R3", "R2"}},
      {"the prefix must match too",
       {placed_part(1, 0, "74LS00", "U", "SINGLE"), placed_part(2, 0, "74LS00", "IC", "GNDA"),
        placed_part(3, 0, "74LS00", "U", "GNDA")},
       part_line("74LS00", "U1", 0) + power_line("74LS00", "IC1") + power_line("74LS00", "U1"),
       {"U1", "IC1", "U1"}},
      {"the earlier symbol of the same name, nearest first",
       {placed_part(1, 0, "A", "U", "SINGLE"), placed_part(2, 0, "A", "U", "SINGLE"),
        placed_part(3, 0, "A", "U", "VCC1"),
        placed_part(4, 0, "B", "U", "VCC1"), placed_part(5, 0, "A", "U", "VCC1")},
       part_line("A", "U1", 0) + part_line("A", "U2", 0) + power_line("A", "U1") + power_line("B", "U3") +
           power_line("A", "U2"),
       {"U1", "U2", "U1", "U3", "U2"}},
      {"a part left alone lends its number from the file",
       {placed_part(1, 0, "X", "U7", "missing"), placed_part(2, 0, "Y", "R", "SINGLE"),
        placed_part(3, 0, "X", "U", "VCC1")},
       "Not find MISSING\n" + part_line("Y", "R1", 0) + power_line("X", "U7"), {"U7", "R1", "U7"}},
      {"the first part in list order above the earlier number, whatever the numbers after it",
       {placed_part(1, 0, "X", "U7", "missing"), placed_part(2, 0, "X", "U", "SINGLE"),
        placed_part(3, 0, "X", "U", "SINGLE"), placed_part(4, 0, "X", "U", "VCC1"), placed_part(5, 0, "X", "U", "VCC1"),
        placed_part(6, 0, "X", "U", "VCC1")},
       "Not find MISSING\n" + part_line("X", "U1", 0) + part_line("X", "U2", 0) + power_line("X", "U7") +
           power_line("X", "U3") + power_line("X", "U7"),
       {"U7", "U1", "U2", "U7", "U3", "U7"}},
      {"empty references: a bare number from the empty prefix's counter",
       {placed_part(1, 0, "R", "R", "SINGLE"), placed_part(2, 0, "GND", "", "GND1"),
        placed_part(3, 0, "GND", "", "GND1"),
        placed_part(4, 0, "GND", "", "SINGLE")},
       part_line("R", "R1", 0) + power_line("GND", "1") + power_line("GND", "2"), {"R1", "1", "2", ""}},
      {"bare supply names are never renumbered",
       {placed_part(1, 0, "R", "R", "SINGLE"), placed_part(2, 0, "VCC", "#PWR9", "VCC"),
        placed_part(3, 0, "GND", "G", "GND")},
       part_line("R", "R1", 0), {"R1", "#PWR9", "G"}},
      {"7 characters at most",
       {placed_part(1, 0, "R", "ABCDEFG", "SINGLE"), placed_part(2, 0, "S", "ABCDEF", "VSS1"),
        placed_part(3, 0, "S", "ABCDEF", "VSS1")},
       part_line("R", "ABCDEFG1", 0) + power_line("S", "ABCDEF1") + power_line("S", "ABCDEF2"),
       {"ABCDEFG1", "ABCDEF1", "ABCDEF2"}},
      {"no ordinary part: nothing is numbered",
       {placed_part(1, 0, "P", "U5", "VCC1"), placed_part(2, 0, "P", "U5", "VCC1")}, "", {"U5", "U5"}},
  };
  for (const NumberingCase& c : cases) {
    SCOPED_TRACE(c.what);
    Numbered n = renumber(c.parts);
    EXPECT_EQ(n.out, c.out);
    EXPECT_EQ(n.err, c.err);
    EXPECT_EQ(n.references, c.references);
  }
}

// A fresh number after a prefix of seven characters leaves the prefix alone.
TEST(ReftallyNumbering, NumberPowerSymbolsCutToSeven) {
  std::vector<PartSpec> parts;
  std::string out;
  for (int i = 1; i <= 12; i++) {
    parts.push_back(placed_part(int16_t(i), 0, "R", "ABCDEFG", "SINGLE"));
    // The number is put after the prefix and the whole is cut to eight characters, so 10, 11 and
    // 12 each show only their 1.
    out += part_line("R", ("ABCDEFG" + std::to_string(i)).substr(0, 8).c_str(), 0);
  }
  // No part is named Q, so the symbol draws the number 13 from the counter the parts used. None of
  // its digits fit, and the fourth message reports the cut.
  parts.push_back(placed_part(20, 0, "Q", "ABCDEFG", "VCC1"));
  out += power_line("Q", "ABCDEFG");
  Numbered n = renumber(parts);
  EXPECT_EQ(n.out, out);
  EXPECT_EQ(n.references.back(), "ABCDEFG");
  EXPECT_EQ(n.err,
            "Reference cut to \"ABCDEFG1\".\nReference cut to \"ABCDEFG1\".\nReference cut to \"ABCDEFG1\".\n"
            "Reference cut to \"ABCDEFG\".\n");
  // The device and library name of a power symbol are not touched.
  EXPECT_EQ(n.records.back(), [&] {
    Bytes b = fixture::part_record(parts.back());
    // The reference had seven characters before too, so the whole record must come out as it went
    // in.
    b[32] = 7;
    return b;
  }());
}

// A part name or prefix is what its field reads: a length byte above the
// room reads as the room, and the bytes after the length are not part of
// it. The power symbol takes the part's number all the same.
TEST(ReftallyNumbering, NumberPowerSymbolsNamesAndPrefixesAsTheirFieldsRead) {
  struct Case {
    const char* what;
    const char* name;
    const char* power_reference;
    void (*damage)(Bytes*);  // of the part's record (the first) or the symbol's (the second)
  };
  const size_t part = 38, symbol = 38 + 60;
  const Case cases[] = {
      {"a part name's length byte above the room", "NAME-OF-NINETEEN-19", "U",
       [](Bytes* b) { (*b)[part + part_name_field] = 200; }},
      {"bytes after a short part name", "AB", "U",
       [](Bytes* b) { std::memcpy(b->data() + part + part_name_field + 3, "CDEFGHIJKL", 10); }},
      {"bytes after a part name of 8 characters", "ABCDEFGH", "U",
       [](Bytes* b) { std::memcpy(b->data() + symbol + part_name_field + 9, "IJKLMNOPQRS", 11); }},
      {"bytes after the symbol's prefix", "X", "U",
       [](Bytes* b) { std::memcpy(b->data() + symbol + part_reference_field + 2, "77ZZ", 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Numbered n = renumber({placed_part(1, 0, c.name, "U", "SINGLE"), placed_part(2, 0, c.name, c.power_reference, "VCC1")},
                          false, c.damage);
    EXPECT_EQ(n.out, part_line(c.name, "U1", 0) + power_line(c.name, "U1"));
    EXPECT_EQ(n.references, (std::vector<std::string>{"U1", "U1"}));
  }
}

}  // namespace
