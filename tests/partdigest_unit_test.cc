// PartDigest's tables and text blocks, driven directly: the two "seen"
// tables, the pattern label, the escaped pin name, and the pattern and
// definition blocks written into a string, checked against the digest text
// written out here line by line, and the text form's writer streamed and
// walked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "partdigest/digest_forms.h"
#include "partdigest/digest_tables.h"
#include "partdigest/digest_text.h"
#include "shared/library_file.h"
#include "shared/output.h"

namespace {

using fixture::Bytes;

// ------------------------------------------------------------------ tables

TEST(PartdigestUnit, PartDigestDefinitionSeenResultsFollowNameThenLibraryAndOffset) {
  // The result says what the caller must write. 2 is a definition not seen before, 1 is a new name
  // for a known definition, and 0 is a name already dealt with. For 1, the name under which the
  // definition was first entered is copied out for the #EQU line.
  struct Row {
    const char* name;
    uint16_t library;
    uint16_t offset;
    int result;
    const char* earlier;  // expected in the earlier-name buffer for result 1
  };
  // The rows share one table, so each depends on those before it. The name is compared first:
  // "7400" with library 1 and offset 24 gives 0 although that pair was never entered. Then the
  // pair decides: "74HC00" finds (0, 0) and gets "7400", not the later "74LS00". Names are
  // compared whole and with case, up to 16 characters.
  const Row rows[] = {
      {"7400", 0, 0, 2, ""},
      {"7400", 0, 0, 0, ""},            // the same name again
      {"74LS00", 0, 0, 1, "7400"},      // another name of the same definition
      {"74HC00", 0, 0, 1, "7400"},      // the first name of the pair, not the latest
      {"74LS00", 0, 0, 0, ""},
      {"R", 1, 0, 2, ""},               // the same offset in another library
      {"RES", 1, 0, 1, "R"},
      {"7404", 0, 24, 2, ""},
      {"7400", 1, 24, 0, ""},           // a known name, whatever its library and offset
      {"r", 1, 0, 1, "R"},              // case counts: another name
      {"ABCDEFGHIJKLMNOP", 2, 7, 2, ""},
      {"ABCDEFGHIJKLMNO", 2, 7, 1, "ABCDEFGHIJKLMNOP"},  // a prefix is another name
  };
  std::unique_ptr<DefinitionSeen> seen(new DefinitionSeen());
  // Follows what count should be: a new name is stored for both result 1 and result 2, and a
  // result of 0 stores nothing.
  int entered = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.library) + " " + std::to_string(row.offset));
    // The buffer has to take the longest stored name, 16 characters, and its 0 byte. It is
    // compared for result 1 alone, so the other rows say nothing about what it holds.
    char earlier[seen_name_room] = "untouched";
    EXPECT_EQ(row.result, enter_definition(seen.get(), row.name, row.library, row.offset, earlier));
    if (row.result == 1) {
      EXPECT_STREQ(row.earlier, earlier);
    }
    if (row.result != 0) entered++;
    EXPECT_EQ(entered, seen->count);
  }
}

// The figure 1092 is 65520 / 60, counted as if the whole file were part records. The header takes
// some of that room, so the table needs no more entries than this for one schematic.
TEST(PartdigestUnit, PartDigestDefinitionSeenHoldsEveryPartOfAFullSchematic) {
  // 65520 bytes hold at most 1092 PartRecords; each may name a definition of its own.
  std::unique_ptr<DefinitionSeen> seen(new DefinitionSeen());
  // The offset i differs each time, so no two pairs are equal and each call must give 2, whatever
  // library i % 16 gives.
  for (int i = 0; i < 1092; i++) {
    char name[16];
    std::snprintf(name, sizeof name, "PART%d", i);
    char earlier[seen_name_room];
    ASSERT_EQ(2, enter_definition(seen.get(), name, uint16_t(i % 16), uint16_t(i), earlier)) << name;
  }
  EXPECT_EQ(1092, seen->count);
  char earlier[seen_name_room] = "";
  // The name is found although (0, 0) belongs to PART0, because the name is looked at before the
  // pair.
  EXPECT_EQ(0, enter_definition(seen.get(), "PART1091", 0, 0, earlier));
  // 1091 % 16 is 3, so (3, 1091) is the pair of the last part entered. It must be found at the far
  // end of the table, and ALIAS then becomes a further entry beyond the 1092.
  EXPECT_EQ(1, enter_definition(seen.get(), "ALIAS", 3, 1091, earlier));
  EXPECT_STREQ("PART1091", earlier);
}

TEST(PartdigestUnit, PartDigestPatternSeenPairsAreEnteredOnceAndTheTableHolds256) {
  // The results differ from those of enter_definition. Here 2 means newly entered, so the pattern
  // must be written, 1 means already written, and 0 means that the table is full and the pair was
  // refused.
  std::unique_ptr<PatternSeen> seen(new PatternSeen());
  EXPECT_EQ(2, enter_pattern(seen.get(), 0, 0));
  EXPECT_EQ(1, enter_pattern(seen.get(), 0, 0));
  EXPECT_EQ(2, enter_pattern(seen.get(), 1, 0));  // the same index in another library
  EXPECT_EQ(2, enter_pattern(seen.get(), 0, 1));
  EXPECT_EQ(1, enter_pattern(seen.get(), 1, 0));
  EXPECT_EQ(3, seen->count);
  // Three pairs are in the table, and k from 0 to 252 adds 253 more, which makes 256. Library 15
  // has not been used above, so none of them is a repeat.
  for (uint16_t k = 0; k < 253; k++) ASSERT_EQ(2, enter_pattern(seen.get(), 15, k)) << k;
  EXPECT_EQ(256, seen->count);
  EXPECT_EQ(0, enter_pattern(seen.get(), 15, 300));  // the 257th pair
  EXPECT_EQ(256, seen->count);
  EXPECT_EQ(0, enter_pattern(seen.get(), 15, 300));  // and it was not entered
  EXPECT_EQ(1, enter_pattern(seen.get(), 0, 1));     // known pairs still answer when full
  // The pair entered last, in the 256th place, so the search must cover the table to its end.
  EXPECT_EQ(1, enter_pattern(seen.get(), 15, 252));
  EXPECT_EQ(256, seen->count);
}

// ------------------------------------------------------- label and pin name

TEST(PartdigestUnit, PartDigestPatternLabelLibraryLetterThenSignedIndex) {
  struct Row {
    uint16_t library, pattern;
    const char* label;
  };
  // The letter is 'A' plus the library index. The pattern index is printed as a signed 16-bit
  // number, so 0x8000 becomes -32768. That label, C-32768, is seven characters long and with its 0
  // byte needs a buffer of eight.
  const Row rows[] = {
      {0, 0, "A0"},      {1, 12, "B12"},        {15, 0, "P0"},
      {3, 1000, "D1000"}, {0, 32767, "A32767"}, {2, 0x8000, "C-32768"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    char label[pattern_label_room];
    // Filled without a 0 byte, so the end of the string that the comparison finds must have been
    // written by pattern_label.
    std::memset(label, 'x', sizeof label);
    pattern_label(row.library, row.pattern, label);
    EXPECT_STREQ(row.label, label);
  }
}

TEST(PartdigestUnit, PartDigestCountedTextMarkedCharactersAndEnds) {
  struct Row {
    const char* what;
    Bytes counted;  // length byte and characters
    std::string written;
  };
  // A byte with its top bit set is written as a backslash and the byte without that bit: 0xC3
  // gives \C. A 0 byte ends the text before the count does. For 0x80 the backslash is already out
  // when the remainder turns out to be 0, which leaves "A\". 0xDC is a marked backslash, so after
  // a plain one it makes three in a row.
  std::vector<Row> rows = {
      {"plain", {3, 'V', 'C', 'C'}, "VCC"},
      {"empty", {0, 'X'}, ""},
      {"only the counted characters", {2, 'A', 'B', 'C'}, "AB"},
      {"all marked", {3, 0xC3, 0xCC, 0xCB}, "\\C\\L\\K"},
      {"mixed", {4, 'A', 0xAF, 'B', 0xFF}, "A\\/B\\\x7F"},
      {"a 0 byte ends it", {5, 'A', 'B', 0, 'C', 'D'}, "AB"},
      {"0x80 writes its backslash and ends it", {4, 'A', 0x80, 'B', 'C'}, "A\\"},
      {"a backslash itself is plain", {2, '\\', 0xDC}, "\\\\\\"},
  };
  // 255 is the largest count that the length byte can hold.
  Row longest{"length byte 255, written whole", {255}, ""};
  for (int i = 0; i < 255; i++) {
    longest.counted.push_back(uint8_t('a' + i % 26));
    longest.written += char('a' + i % 26);
  }
  rows.push_back(longest);
  // A marked character takes two characters of output, so the written text can be longer than 255
  // although the count cannot.
  Row marked{"200 marked characters, 400 written", {200}, ""};
  for (int i = 0; i < 200; i++) {
    marked.counted.push_back(uint8_t(0x80 | ('0' + i % 10)));
    marked.written += '\\';
    marked.written += char('0' + i % 10);
  }
  rows.push_back(marked);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string out;
    Sink sink = string_sink(&out);
    // The function is given a pointer and no size; it relies on the length byte. The array must
    // therefore really hold the bytes it announces, which the emit_definition tests further down
    // show being checked before text is written.
    emit_counted_text(row.counted.data(), &sink);
    EXPECT_EQ(row.written, out);
  }
}

// --------------------------------------------------------------- the blocks

// A LibrarySet filled from fixture bytes, as load_library would fill it.
class Libraries {
 public:
  // The set is reset before the first library goes in and once more in the destructor, before the
  // unique_ptr deletes it.
  Libraries() : set_(new LibrarySet()) { library_set_reset(set_.get()); }
  ~Libraries() { library_set_reset(set_.get()); }
  // Libraries are numbered in the order of the calls: the first is index 0 and gets label letter
  // A, the third is index 2 and gets C. The ASSERT leaves this method alone, not the test that
  // called it, so a test goes on after a failed load.
  void add(const char* file_name, const Bytes& bytes) {
    std::string messages;
    Sink sink = string_sink(&messages);
    // Both streams write into the same string, so whatever the loader says appears in the failure
    // text of the ASSERT.
    LoaderStreams streams = {&sink, &sink, false};
    set_->list_library_parts = false;
    ASSERT_EQ(1, load_library_bytes(set_.get(), file_name, bytes.data(), bytes.size(), &streams)) << messages;
  }
  // The set stays owned by this object; the pointer is good for as long as the object lives.
  LibrarySet* get() { return set_.get(); }

 private:
  std::unique_ptr<LibrarySet> set_;
};

// What one emit_definition call gave back. The result is 1 when the block was written, 0 when the
// pattern table had no room, and -1 when the library data reaches outside the file.
struct Emitted {
  int result;
  std::string out;
  std::string err;
};

// The strings are new for each call, so a test sees the output of that call alone, while patterns
// carries over from call to call. name is the text printed after #DEF; part is what selects the
// definition.
Emitted emit(LibrarySet* libraries, PatternSeen* patterns, const char* name, uint16_t library, uint16_t part) {
  Emitted e;
  Sink out = string_sink(&e.out);
  Sink err = string_sink(&e.err);
  e.result = emit_definition(libraries, patterns, name, library, part, &out, &err);
  return e;
}

fixture::PinSpec pin(uint16_t attributes, const std::string& name, std::vector<uint16_t> numbers) {
  fixture::PinSpec p;
  p.attributes = attributes;
  p.name = name;
  p.numbers = std::move(numbers);
  return p;
}

// Differs from a pin named "": there the name exists and has length 0, here has_name says that
// there is none. Both leave the Name column empty.
fixture::PinSpec unnamed_pin(uint16_t attributes, std::vector<uint16_t> numbers) {
  fixture::PinSpec p = pin(attributes, "", std::move(numbers));
  p.has_name = false;
  return p;
}


// Takes the rows in packed form. Each row starts on a new byte and the top bit is the leftmost
// dot, so 0xF0 reads "****....", and 0xA0 in a pattern three dots wide reads "*.*".
fixture::PatternSpec raw_pattern(uint16_t width, uint16_t height, Bytes rows) {
  fixture::PatternSpec p;
  p.width = width;
  p.height = height;
  p.raw_rows = std::move(rows);
  return p;
}

// Attribute words, bit by bit: 0-7 position, 8-9 side, 12 "S", 14-15 type;
// bits 10, 11 and 13 are not read.
fixture::LibrarySpec gates_library() {
  // Parts by index: NAND 0, MUX 1, TP 2, BLANK 3. For example, 0xC105 has type 3 (NC), side 1 (T)
  // and position 5. 0xF001 has type 3 too, but bit 12 wins and the type shown is S. In a pin
  // number the top bit is a minus sign and the rest the value: 0x8005 is -5 and 0x8000 is "-0".
  fixture::LibrarySpec lib;
  lib.patterns = {raw_pattern(8, 2, {0xF0, 0x81})};
  fixture::LibPartSpec nand = fixture::defined_part("NAND", 255, 3, 1, "U", 0,
                                   {pin(0x0203, "Y", {3}),                  // R, 3, "-"
                                    pin(0xF001, "\xC3\xCC\xCB", {0x8005}),  // S bit over type 3
                                    unnamed_pin(0xC105, {14}),              // T, 5, "NC"
                                    pin(0x4300, "CLK", {0x7FFF}),           // B, 0, "C"
                                    pin(0x80FF, "A\xC2", {0x8000}),         // L, 255, "N"
                                    pin(0x2C07, "", {7})});                 // unread bits only
  // Sets the upper bits stored along with the pin count. The block must still list exactly six
  // pins, so those bits may not be taken as part of the count.
  nand.def.pin_count_high_bits = 0xF000;
  lib.parts.push_back(nand);
  // Three devices, so each pin has three numbers. With no_pattern the block has no PTN line and
  // the pattern table is not used.
  lib.parts.push_back(fixture::defined_part("MUX", 2, 10, 3, "IC", fixture::no_pattern,
                           {pin(0x0102, "IN", {1, 0x8002, 13}), unnamed_pin(0x8300, {100, 0xFFFF, 0})}));
  lib.parts.push_back(fixture::defined_part("TP", 1, 1, 0, "TP", fixture::no_pattern, {pin(0x0000, "A", {})}));
  // The barest part: no pins, and an empty reference that leaves "REF" followed by spaces.
  lib.parts.push_back(fixture::defined_part("BLANK", 0, 0, 1, "", fixture::no_pattern, {}));
  return lib;
}

TEST(PartdigestUnit, PartDigestDefinitionBlockOneDeviceWithItsPatternAndEveryPinForm) {
  Libraries libraries;
  libraries.add("GATES.LIB", fixture::library(gates_library()));
  std::unique_ptr<PatternSeen> patterns(new PatternSeen());
  Emitted e = emit(libraries.get(), patterns.get(), "NAND", 0, 0);
  EXPECT_EQ(1, e.result);
  EXPECT_EQ("", e.err);
  // The literals are split at the field borders. Sizes are padded to two characters, so 255 pushes
  // the rest one column to the right. A pin number is padded to three characters plus a space, and
  // a minus sign comes on top of that: "-5" takes five characters where "3" takes four. The type
  // is not padded either, so NC moves the name by one.
  EXPECT_EQ(
      "\n"
      "{     label        X   Y  }\n"
      "#PTN  " "A0        " "  " " 0" "  " " 0" "\n"
      "{000}  ****....\n"
      "{001}  *......*\n"
      "#PTNEND\n"
      "\n"
      "\n"
      "#DEF  NAND\n"
      "   { Xsize   Ysize   Devices_per_Package  }\n"
      "      255" "      3 " "        1 " "\n"
      "      REF     U\n"
      "      PTN     A0\n"
      "   { Pos    No.  Type    Name}\n"
      "     " "R" "3  " "   " "3   "  "  " "-"  "      " "Y" "\n"
      "     " "L" "1  " "   " "-5   " "  " "S"  "      " "\\C\\L\\K" "\n"
      "     " "T" "5  " "   " "14  "  "  " "NC" "      " "\n"
      "     " "B" "0  " "   " "32767 " "  " "C" "      " "CLK" "\n"
      "     " "L" "255" "   " "-0   " "  " "N"  "      " "A\\B" "\n"
      "     " "L" "7  " "   " "7   "  "  " "-"  "      " "\n"
      "#DEFEND\n"
      "\n",
      e.out);
  // The pattern has been entered, so a later part of this library using it would be written
  // without the pattern block.
  EXPECT_EQ(1, patterns->count);
}

TEST(PartdigestUnit, PartDigestDefinitionBlockDeviceCountsShapeTheColumns) {
  Libraries libraries;
  libraries.add("GATES.LIB", fixture::library(gates_library()));
  std::unique_ptr<PatternSeen> patterns(new PatternSeen());
  struct Row {
    const char* name;
    uint16_t part;
    std::string text;
  };
  // MUX has two more devices than one, so its heading is wider by two groups of four columns. TP
  // has no devices and therefore no numbers, yet keeps the heading of a single device. 0xFFFF in
  // MUX shows as -32767, sign bit plus value, where two's complement would give -1.
  const Row rows[] = {
      {"MUX", 1,
       "\n"
       "#DEF  MUX\n"
       "   { Xsize   Ysize   Devices_per_Package  }\n"
       "      2 " "      10" "        3 " "\n"
       "      REF     IC\n"
       "   { Pos    No. " "    " "    " " Type    Name}\n"
       "     " "T" "2  " "   " "1   " "-2   " "13  " "  " "-" "      " "IN" "\n"
       "     " "B" "0  " "   " "100 " "-32767 " "0   " "  " "N" "      " "\n"
       "#DEFEND\n"
       "\n"},
      {"TP", 2,
       "\n"
       "#DEF  TP\n"
       "   { Xsize   Ysize   Devices_per_Package  }\n"
       "      1 " "      1 " "        0 " "\n"
       "      REF     TP\n"
       "   { Pos    No. " " Type    Name}\n"
       "     " "L" "0  " "   " "  " "-" "      " "A" "\n"
       "#DEFEND\n"
       "\n"},
      {"BLANK", 3,
       "\n"
       "#DEF  BLANK\n"
       "   { Xsize   Ysize   Devices_per_Package  }\n"
       "      0 " "      0 " "        1 " "\n"
       "      REF     \n"
       "   { Pos    No. " " Type    Name}\n"
       "#DEFEND\n"
       "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Emitted e = emit(libraries.get(), patterns.get(), row.name, 0, row.part);
    EXPECT_EQ(1, e.result);
    EXPECT_EQ("", e.err);
    EXPECT_EQ(row.text, e.out);
  }
  EXPECT_EQ(0, patterns->count);  // none of them has a pattern
}

TEST(PartdigestUnit, PartDigestDefinitionBlockPinNameOffsetZeroIsAName) {
  fixture::LibrarySpec plan;
  // The part name is the first text in the library, and its bytes also read as a counted text:
  // length 2, then "OK". That makes offset 0 point at a usable pin name.
  plan.parts.push_back(fixture::defined_part("\x02OK", 0, 0, 1, "U", fixture::no_pattern, {unnamed_pin(0x0000, {1})}));
  fixture::LibraryLayout layout;
  Bytes bytes = fixture::library(plan, &layout);
  // Points the name of the pin, built as unnamed, at offset 0. A reader that took 0 to mean "no
  // name" would leave the column empty.
  fixture::put_u16(bytes, layout.def_section + layout.def_offsets[0] + 12 + 2, 0);  // the part name's bytes
  Libraries libraries;
  libraries.add("ZERO.LIB", bytes);
  std::unique_ptr<PatternSeen> patterns(new PatternSeen());
  // The name passed in is "X", and "#DEF  X" is expected, which shows that the name stored in the
  // library is not what gets printed.
  Emitted e = emit(libraries.get(), patterns.get(), "X", 0, 0);
  EXPECT_EQ(
      "\n"
      "#DEF  X\n"
      "   { Xsize   Ysize   Devices_per_Package  }\n"
      "      0 " "      0 " "        1 " "\n"
      "      REF     U\n"
      "   { Pos    No.  Type    Name}\n"
      "     " "L" "0  " "   " "1   " "  " "-" "      " "OK" "\n"
      "#DEFEND\n"
      "\n",
      e.out);
}

// The block of a pattern 3 dots wide and 1 high, "*.*", under a label of
// two characters.
std::string short_pattern(const char* label) {
  return std::string("\n"
                     "{     label        X   Y  }\n"
                     "#PTN  ") + label + "        " "  " " 0" "  " " 0" "\n"
         "{000}  *.*\n"
         "#PTNEND\n"
         "\n";
}

// Expected block for a part with one device, size 0 by 0 and no pins. It begins at the blank line
// before #DEF, so a test can put a pattern block in front of it where one is due.
std::string short_definition(const char* name, const char* label) {
  return std::string("\n#DEF  ") + name +
         "\n"
         "   { Xsize   Ysize   Devices_per_Package  }\n"
         "      0 " "      0 " "        1 " "\n"
         "      REF     U\n"
         "      PTN     " + label + "\n"
         "   { Pos    No.  Type    Name}\n"
         "#DEFEND\n"
         "\n";
}

TEST(PartdigestUnit, PartDigestDefinitionBlockPatternBlockOnlyBeforeTheFirstUseInEachLibrary) {
  fixture::LibrarySpec plan;
  plan.patterns = {raw_pattern(3, 1, {0xA0})};
  plan.parts = {fixture::defined_part("G1", 0, 0, 1, "U", 0, {}), fixture::defined_part("G2", 0, 0, 1, "U", 0, {})};
  Bytes bytes = fixture::library(plan);
  Libraries libraries;
  libraries.add("ONE.LIB", bytes);
  libraries.add("TWO.LIB", bytes);
  libraries.add("THREE.LIB", bytes);
  std::unique_ptr<PatternSeen> patterns(new PatternSeen());

  const std::string block_a0 = short_pattern("A0");
  const std::string block_c0 = short_pattern("C0");
  Emitted first = emit(libraries.get(), patterns.get(), "G1", 0, 0);
  EXPECT_EQ(block_a0 + short_definition("G1", "A0"), first.out);
  Emitted second = emit(libraries.get(), patterns.get(), "G2", 0, 1);
  EXPECT_EQ(short_definition("G2", "A0"), second.out);
  Emitted third = emit(libraries.get(), patterns.get(), "G1", 2, 0);
  EXPECT_EQ(block_c0 + short_definition("G1", "C0"), third.out);
  EXPECT_EQ(2, patterns->count);
}

// The text form writes each block through its writer as the scan hands it
// over, an equivalence from the names the scan has; the same writer walking
// the list a document form makes of the same calls writes the same text.
TEST(PartdigestUnit, PartDigestTextWriterStreamedOrWalkedWritesTheSameText) {
  fixture::LibrarySpec plan;
  plan.patterns = {raw_pattern(3, 1, {0xA0})};
  plan.parts = {fixture::defined_part("G1", 0, 0, 1, "U", 0, {}), fixture::alias_part("GATE2", 0),
                fixture::defined_part("G3", 0, 0, 1, "U", 0, {})};
  Libraries libraries;
  libraries.add("ONE.LIB", fixture::library(plan));
  std::string streamed, walked, err;
  Sink err_sink = string_sink(&err);
  for (DigestFormat format : {digest_format_text, digest_format_json}) {
    std::unique_ptr<DigestForm> form(new DigestForm());
    std::unique_ptr<PatternSeen> patterns(new PatternSeen());
    digest_form_start(form.get(), format, libraries.get());
    Sink out = string_sink(&streamed);  // a document writes nothing while it lists
    ASSERT_EQ(emit_done, digest_definition(form.get(), libraries.get(), patterns.get(), 0, 0, 0, &out, &err_sink));
    digest_equivalence(form.get(), "GATE2", "G1", 0, 0, 1, &out);
    ASSERT_EQ(emit_done, digest_definition(form.get(), libraries.get(), patterns.get(), 0, 2, 1, &out, &err_sink));
    digest_equivalence(form.get(), "GATE2", "G3", 1, 0, 1, &out);
    if (format == digest_format_json) {
      EXPECT_EQ(5u, form->list.count);  // the pattern, two definitions, two equivalences
      Sink document = string_sink(&walked);
      ASSERT_TRUE(digest_document(&form->list, libraries.get(), digest_format_text, nullptr, 0, &document));
    }
  }
  const std::string text = short_pattern("A0") + short_definition("G1", "A0") + "#EQU GATE2 G1\n" +
                           short_definition("G3", "A0") + "#EQU GATE2 G3\n";
  EXPECT_EQ(text, streamed);
  EXPECT_EQ(text, walked);
  EXPECT_EQ("", err);
}

TEST(PartdigestUnit, PartDigestDefinitionBlockFullPatternTableStopsOnlyANewPattern) {
  fixture::LibrarySpec plan;
  plan.patterns = {raw_pattern(3, 1, {0xA0}), raw_pattern(3, 1, {0x40})};
  plan.parts = {fixture::defined_part("OLD", 0, 0, 1, "U", 0, {}), fixture::defined_part("NEW", 0, 0, 1, "U", 1, {}),
                fixture::defined_part("NONE", 0, 0, 1, "U", fixture::no_pattern, {})};
  Libraries libraries;
  libraries.add("LIB.LIB", fixture::library(plan));
  std::unique_ptr<PatternSeen> patterns(new PatternSeen());
  // Entered by hand, so OLD's pattern counts as written before. The 255 pairs of library 5, which
  // is not loaded, fill the rest; the table compares numbers and does not look at the libraries.
  ASSERT_EQ(2, enter_pattern(patterns.get(), 0, 0));
  for (uint16_t k = 1; k < 256; k++) ASSERT_EQ(2, enter_pattern(patterns.get(), 5, k));

  Emitted refused = emit(libraries.get(), patterns.get(), "NEW", 0, 1);
  // The pattern is entered before writing starts, so a refusal leaves the output empty, without
  // even a #DEF block. The message goes to the error sink.
  EXPECT_EQ(0, refused.result);
  EXPECT_EQ("", refused.out);
  EXPECT_EQ("Too many PTNs.\n", refused.err);

  Emitted known = emit(libraries.get(), patterns.get(), "OLD", 0, 0);
  // A known pattern needs no new place, so the full table does not stop this part.
  EXPECT_EQ(1, known.result);
  EXPECT_EQ(short_definition("OLD", "A0"), known.out);
  EXPECT_EQ("", known.err);

  Emitted none = emit(libraries.get(), patterns.get(), "NONE", 0, 2);
  // A part without a pattern does not ask the table, so it is written as well.
  EXPECT_EQ(1, none.result);
  EXPECT_EQ("", none.err);
  EXPECT_EQ(256, patterns->count);
}

// Rows of dots written through emit_pattern on its own.
TEST(PartdigestUnit, PartDigestPatternBlockDimensionsAndDots) {
  fixture::LibrarySpec plan;
  // W = 41: six bytes a row; dot 40 is bit 7 of the sixth byte, whose other bits are not read.
  Bytes wide(30 * 6, 0);
  // In the first row 0x80 sets dot 0, and 0x01 in the second byte sets dot 15. From 0xFF just the
  // top bit may be used, for dot 40; reading more would make the row longer than 41.
  const Bytes first_row = {0x80, 0x01, 0x00, 0x00, 0x00, 0xFF};
  std::copy(first_row.begin(), first_row.end(), wide.begin());
  plan.patterns = {raw_pattern(41, 30, wide),
                   raw_pattern(10, 2, {0xAA, 0x80, 0x01, 0x7F}),  // dots 8, 9: bits 7, 6 of byte 2
                   raw_pattern(0, 3, {}),
                   raw_pattern(12, 0, {})};
  Bytes bytes = fixture::library(plan);
  Libraries libraries;
  libraries.add("ONE.LIB", bytes);
  libraries.add("TWO.LIB", bytes);

  std::string wide_text =
      "\n"
      "{     label        X   Y  }\n"
      "#PTN  " "A0        " "  " " 4" "  " " 2" "\n"
      "{000}  " "*......." ".......*" "........" "........" "........" "*" "\n";
  // The first row was added above, so this covers 1 to 29. They are clear, and each prints all 41
  // dots.
  for (int r = 1; r < 30; r++) {
    char label[16];
    std::snprintf(label, sizeof label, "{0%02d}  ", r);
    wide_text += label + std::string(41, '.') + "\n";
  }
  wide_text += "#PTNEND\n\n";

  struct Row {
    uint16_t library, pattern;
    std::string text;
  };
  // The two numbers on the #PTN line are (size - 1) / 10 for width and height: 41 gives 4, 30
  // gives 2 and 10 gives 0. The subtraction is done in 16 bits without a sign, so size 0 becomes
  // 65535 and prints 6553. Width 0 still gives one empty line per row; height 0 gives no row
  // lines.
  const Row rows[] = {
      {0, 0, wide_text},
      {1, 1,
       "\n"
       "{     label        X   Y  }\n"
       "#PTN  " "B1        " "  " " 0" "  " " 0" "\n"
       "{000}  *.*.*.*.*.\n"
       "{001}  .......*.*\n"
       "#PTNEND\n"
       "\n"},
      {0, 2,
       "\n"
       "{     label        X   Y  }\n"
       "#PTN  " "A2        " "  " "6553" "  " " 0" "\n"
       "{000}  \n"
       "{001}  \n"
       "{002}  \n"
       "#PTNEND\n"
       "\n"},
      {0, 3,
       "\n"
       "{     label        X   Y  }\n"
       "#PTN  " "A3        " "  " " 1" "  " "6553" "\n"
       "#PTNEND\n"
       "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("library " + std::to_string(row.library) + " pattern " + std::to_string(row.pattern));
    std::string out;
    Sink sink = string_sink(&out);
    // Called directly, emit_pattern has no seen table to consult and simply writes the block,
    // whatever was written before.
    emit_pattern(libraries.get(), row.library, row.pattern, &sink);
    EXPECT_EQ(row.text, out);
  }
}

// -------------------------------------------------- definitions that do not fit

// One part with two named pins and a 9 x 2 pattern, which the builder puts
// last, so that the pattern record ends on the last byte of the file.
struct Damaged {
  Bytes bytes;
  fixture::LibraryLayout layout;
  uint32_t definition;  // file offset of the definition
  // The offset just after the last byte, so end() - 1 is the last byte itself. It grows when a row
  // appends to bytes.
  uint32_t end() const { return uint32_t(bytes.size()); }
  // Text fields in the library are 16 bits wide and count from the start of the text section; this
  // turns a file offset into that form.
  uint16_t text(uint32_t file_offset) const { return uint16_t(file_offset - layout.text_section); }
  // The head of a definition is 12 bytes. An entry is 8 bytes here because the part has two
  // devices: attributes, name offset and two numbers of 2 bytes each. For pin 1 this gives
  // definition + 22.
  uint32_t pin_name(int pin) const { return definition + 12 + uint32_t(pin) * 8 + 2; }
  // File offset of the pattern record: width in the first 2 bytes, height in the next 2, then the
  // rows. With 9 dots a row takes 2 bytes, so this record is 4 + 2 * 2 = 8 bytes long.
  uint32_t pattern() const { return layout.pattern_section + layout.pattern_offsets[0]; }
};

// Gives each row a library that is still whole, together with the offsets needed to change one
// field of it.
Damaged damage_base() {
  fixture::LibrarySpec plan;
  fixture::PatternSpec pattern;
  pattern.width = 9;
  pattern.height = 2;
  pattern.rows = {"*........", "........*"};
  plan.patterns = {pattern};
  plan.parts = {fixture::defined_part("P", 1, 2, 2, "U", 0, {pin(0x0001, "A", {1, 2}), pin(0x0002, "B", {3, 4})})};
  Damaged d;
  d.bytes = fixture::library(plan, &d.layout);
  // def_offsets count from the start of the definition section, so the two are added to get a file
  // offset.
  d.definition = d.layout.def_section + d.layout.def_offsets[0];
  return d;
}

// Expected text for the part from damage_base. The parameters are the two places that the rows
// move to the end of the file: the reference and the name of the second pin.
std::string damage_base_text(const std::string& ref, const std::string& second_pin_name) {
  return "\n"
         "{     label        X   Y  }\n"
         "#PTN  " "A0        " "  " " 0" "  " " 0" "\n"
         "{000}  *........\n"
         "{001}  ........*\n"
         "#PTNEND\n"
         "\n"
         "\n"
         "#DEF  P\n"
         "   { Xsize   Ysize   Devices_per_Package  }\n"
         "      1 " "      2 " "        2 " "\n"
         "      REF     " + ref + "\n"
         "      PTN     A0\n"
         "   { Pos    No.      Type    Name}\n"
         "     L1     1   2     -      A\n"
         "     L2     3   4     -      " + second_pin_name + "\n"
         "#DEFEND\n"
         "\n";
}

TEST(PartdigestUnit, PartDigestDataCheckRecordsEndingOnTheLastByteAreWritten) {
  struct Row {
    const char* what;
    void (*damage)(Damaged&);
    std::string text;
  };
  // These mark the inner side of the limit: data that ends exactly on the last byte is still
  // inside and must be written in full. The test after this one goes one step further.
  const Row rows[] = {
      {"the pattern record ends on the last byte", [](Damaged&) {}, damage_base_text("U", "B")},
      {"the REF text's 0 byte is the last byte",
       [](Damaged& d) {
         // Taken before the append, so it is the offset of the first new byte; afterwards end()
         // would already lie behind the text.
         uint32_t at = d.end();
         fixture::append(d.bytes, {'R', 'R', 0});
         // The reference offset is stored 6 bytes into the definition head.
         fixture::put_u16(d.bytes, d.definition + 6, d.text(at));
       },
       damage_base_text("RR", "B")},
      {"a pin name ends on the last byte",
       [](Damaged& d) {
         uint32_t at = d.end();
         // A pin name is a counted text without a 0 byte, so its last character can be the last
         // byte of the file.
         fixture::append(d.bytes, {2, 'Q', 'Z'});
         fixture::put_u16(d.bytes, d.pin_name(1), d.text(at));
       },
       damage_base_text("U", "QZ")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Damaged d = damage_base();
    row.damage(d);
    Libraries libraries;
    libraries.add("BAD.LIB", d.bytes);
    std::unique_ptr<PatternSeen> patterns(new PatternSeen());
    Emitted e = emit(libraries.get(), patterns.get(), "P", 0, 0);
    EXPECT_EQ(1, e.result);
    EXPECT_EQ("", e.err);
    EXPECT_EQ(row.text, e.out);
  }
}

TEST(PartdigestUnit, PartDigestDataCheckAnythingOutsideTheFileStopsBeforeAnyOutput) {
  struct Row {
    const char* what;
    void (*damage)(Damaged&);
  };
  // Most rows miss by as little as possible. A definition head is 12 bytes and starts 11 before
  // the end; a pattern head is 4 and starts 3 before it. Three rows of dots need 4 + 3 * 2 = 10
  // bytes, and width 17 needs 3 bytes a row, so 4 + 2 * 3 = 10, where the file has 8.
  const Row rows[] = {
      {"definition head cut by the end of the file",
       [](Damaged& d) {
         fixture::put_u16(d.bytes, d.layout.def_table, uint16_t(d.end() - 11 - d.layout.def_section));
       }},
      {"pin entries run past the end",  // three pins would end on the last byte
       [](Damaged& d) { fixture::put_u16(d.bytes, d.definition + 10, 4); }},
      {"REF text without a 0 byte before the end",
       [](Damaged& d) {
         // The last byte becomes 'X' and the reference starts on it, so the search for the closing
         // 0 byte reaches the end without finding one.
         fixture::put_u8(d.bytes, d.end() - 1, 'X');
         fixture::put_u16(d.bytes, d.definition + 6, d.text(d.end() - 1));
       }},
      {"REF text starting at the end", [](Damaged& d) { fixture::put_u16(d.bytes, d.definition + 6, d.text(d.end())); }},
      {"REF offset 0xFFFF does not wrap", [](Damaged& d) { fixture::put_u16(d.bytes, d.definition + 6, 0xFFFF); }},
      {"pin name length byte outside",
       [](Damaged& d) { fixture::put_u16(d.bytes, d.pin_name(1), d.text(d.end())); }},
      {"pin name characters past the end",
       [](Damaged& d) {
         // A length of 1 on the last byte: the length can be read, but its one character would lie
         // just after the file.
         fixture::put_u8(d.bytes, d.end() - 1, 1);
         fixture::put_u16(d.bytes, d.pin_name(1), d.text(d.end() - 1));
       }},
      {"pattern table entry outside the file", [](Damaged& d) { fixture::put_u16(d.bytes, d.definition + 8, 0x2000); }},
      {"pattern table entry cut by the end",
       [](Damaged& d) { fixture::put_u16(d.bytes, fixture::lib_pattern_table_ref, uint16_t(d.end() - 1)); }},
      {"pattern record head cut by the end",
       [](Damaged& d) {
         fixture::put_u16(d.bytes, d.layout.pattern_table, uint16_t(d.end() - 3 - d.layout.pattern_section));
       }},
      {"pattern rows past the end: one more row", [](Damaged& d) { fixture::put_u16(d.bytes, d.pattern() + 2, 3); }},
      {"pattern rows past the end: a wider row", [](Damaged& d) { fixture::put_u16(d.bytes, d.pattern(), 17); }},
      {"pattern of 65535 x 65535 dots",
       [](Damaged& d) {
         // A row of 65535 dots takes 8192 bytes, so the rows need 8192 * 65535 = 536862720 bytes.
         // The product must be computed in more than 16 bits to be compared with the file size.
         fixture::put_u16(d.bytes, d.pattern(), 0xFFFF);
         fixture::put_u16(d.bytes, d.pattern() + 2, 0xFFFF);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Damaged d = damage_base();
    row.damage(d);
    Libraries libraries;
    // Loading still succeeds with these bytes, so it falls to emit_definition to find the damage.
    libraries.add("BAD.LIB", d.bytes);
    std::unique_ptr<PatternSeen> patterns(new PatternSeen());
    Emitted e = emit(libraries.get(), patterns.get(), "P", 0, 0);
    EXPECT_EQ(-1, e.result);
    // Empty even where the damage is in the second pin or in the pattern rows: the whole
    // definition and its pattern are checked before the first character is written.
    EXPECT_EQ("", e.out);
    EXPECT_EQ("Library data error. BAD.LIB\n", e.err);
    EXPECT_EQ(0, patterns->count);  // checked before the pattern is entered
  }
}

}  // namespace
