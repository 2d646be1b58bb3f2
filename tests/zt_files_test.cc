// Checks that the fixture builder lays out bytes where the file readers will
// look for them. Expected values are written out by hand, not derived from
// the builder's own constants.

#include "fixtures/zt_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using fixture::Bytes;

// Copies byte by byte, so embedded zeros and 0x1A survive. Reading stops at the end of the buffer,
// so a record that is too short gives a shorter string and a failed comparison, not an
// out-of-range read.
std::string text_at(const Bytes& b, size_t at, size_t len) {
  std::string s;
  for (size_t i = 0; i < len && at + i < b.size(); ++i)
    s += static_cast<char>(b[at + i]);
  return s;
}

// The fill value 0xEE differs from zero and from the field values, so a byte left unwritten by any
// field can be told from one that was set.
TEST(ZtFiles, FixtureSchematicPartRecordFields) {
  fixture::PartSpec p;
  p.pos1 = -2;
  p.pos2 = 0x1234;
  p.device = 3;
  p.part_name = "74LS00";
  p.reference = "U12";
  p.lib_part_name = "7400";
  p.unused_fill = 0xEE;
  Bytes b = fixture::part_record(p);
  ASSERT_EQ(b.size(), 60u);
  EXPECT_EQ(b[0], 8);
  EXPECT_EQ(b[1], 0xEE);
  // Words are stored low byte first: -2 is 0xFFFE in 16 bits, giving FE then FF.
  EXPECT_EQ(b[2], 0xFE);
  EXPECT_EQ(b[3], 0xFF);
  EXPECT_EQ(b[4], 0x34);
  EXPECT_EQ(b[5], 0x12);
  for (size_t i = 6; i <= 10; ++i) EXPECT_EQ(b[i], 0xEE) << i;
  EXPECT_EQ(b[11], 3);
  EXPECT_EQ(b[12], 6);
  EXPECT_EQ(text_at(b, 13, 6), "74LS00");
  // The name has a length byte at 12 and 19 bytes of room from 13 to 31. Six characters end at 18,
  // so 19 and 31 are the first and last unused bytes, and both must hold the fill.
  EXPECT_EQ(b[19], 0xEE);
  EXPECT_EQ(b[31], 0xEE);
  EXPECT_EQ(b[32], 3);
  EXPECT_EQ(text_at(b, 33, 3), "U12");
  EXPECT_EQ(b[36], 0xEE);
  EXPECT_EQ(b[43], 0xEE);
  EXPECT_EQ(text_at(b, 44, 4), "7400");
  // The library part name is padded with zeros up to its 16 bytes, not with the fill value, unlike
  // the two length-prefixed names.
  for (size_t i = 48; i < 60; ++i) EXPECT_EQ(b[i], 0) << i;
}

TEST(ZtFiles, FixtureSchematicPartRecordDamage) {
  fixture::PartSpec p;
  p.part_name = std::string(25, 'N');      // longer than the 19-byte room
  p.reference = "R1";
  p.reference_len = 11;                    // claims more than is there
  p.lib_part_name = "ABCDEFGHIJKLMNOP";    // exactly 16: no terminator
  p.type = 9;
  Bytes b = fixture::part_record(p);
  ASSERT_EQ(b.size(), 60u);
  EXPECT_EQ(b[0], 9);
  // The length byte keeps the full 25 while only 19 characters are stored. The check of byte 32
  // below shows that the surplus does not spill into the reference's length.
  EXPECT_EQ(b[12], 25);
  EXPECT_EQ(text_at(b, 13, 19), std::string(19, 'N'));
  EXPECT_EQ(b[32], 11);
  EXPECT_EQ(text_at(b, 33, 2), "R1");
  EXPECT_EQ(b[35], 0);
  EXPECT_EQ(text_at(b, 44, 16), "ABCDEFGHIJKLMNOP");
}

TEST(ZtFiles, FixtureSchematicHeaderCarriesFileId) {
  // Eighteen visible characters plus 0x1A make 19, and the appended zero makes the 20 bytes
  // compared at offset 2.
  const std::string id0 = std::string("ZT DATA FILE $0000\x1A", 19) + '\0';
  const std::string id1 = std::string("ZT DATA FILE $0001\x1A", 19) + '\0';
  struct Case { int variant; uint8_t type; size_t size; const std::string& id; };
  // The variant selects only the id text and the type selects only the size: 38 bytes for type 7,
  // 60 for types 8 and 9.
  const Case cases[] = {{0, 7, 38, id0}, {1, 7, 38, id1}, {0, 8, 60, id0}, {1, 9, 60, id1}};
  for (const Case& c : cases) {
    Bytes b = fixture::header_record(c.variant, c.type);
    ASSERT_EQ(b.size(), c.size) << int(c.type);
    EXPECT_EQ(b[0], c.type);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(text_at(b, 2, 20), c.id);
    for (size_t i = 22; i < b.size(); ++i) EXPECT_EQ(b[i], 0) << i;
  }

  fixture::SchematicSpec s;
  s.id_variant = 1;
  s.records = {fixture::plain_record(0), fixture::plain_record(3)};
  Bytes file = fixture::schematic(s);
  // A 38-byte header is followed directly by the type 0 record of 6 bytes and the type 3 record of
  // 10, so the records start at 38 and 44.
  ASSERT_EQ(file.size(), 38u + 6 + 10);
  EXPECT_EQ(text_at(file, 2, 20), id1);
  EXPECT_EQ(file[38], 0);
  EXPECT_EQ(file[44], 3);
}

TEST(ZtFiles, FixtureSchematicPlainRecordSizes) {
  struct Case { uint8_t type; uint16_t word; size_t size; };
  // Below 16 the type alone fixes the size. From 16 up the word gives it, but never less than 12,
  // since the word itself occupies bytes 10 and 11: {200, 5} still yields 12 bytes while storing
  // 5.
  const Case cases[] = {
      {0, 0, 6},    {1, 0, 6},   {2, 0, 10},   {4, 0, 10},  {5, 0, 18},
      {6, 0, 18},   {7, 0, 38},  {9, 0, 60},   {10, 0, 12}, {15, 0, 12},
      {16, 40, 40}, {255, 12, 12}, {16, 0, 12}, {200, 5, 12}, {17, 300, 300},
  };
  for (const Case& c : cases) {
    Bytes b = fixture::plain_record(c.type, c.word);
    ASSERT_EQ(b.size(), c.size) << int(c.type) << "/" << c.word;
    EXPECT_EQ(b[0], c.type);
    EXPECT_EQ(b[1], 0xA5);
    EXPECT_EQ(b[2], 0xA6);
    // Shorter types have as few as 6 bytes, so reading bytes 10 and 11 is valid only under this
    // condition.
    if (c.type >= 16) {
      EXPECT_EQ(b[10], c.word & 0xFF);
      EXPECT_EQ(b[11], c.word >> 8);
    }
  }
}

// Builds a small library and walks it the way a reader would: from the
// header's section references through the tables to the bytes themselves.
TEST(ZtFiles, FixtureLibraryOffsetsLeadToContent) {
  fixture::LibrarySpec plan;
  fixture::LibPartSpec a;
  a.name = "7400";
  a.def.xsize = 4;
  a.def.ysize = 6;
  a.def.devices = 2;
  a.def.ref = "IC";
  a.def.pattern = 0;
  a.def.pin_count_high_bits = 0x5000;
  fixture::PinSpec p1;
  p1.attributes = 0xC305;
  p1.name = std::string("A\x80", 2);
  p1.numbers = {1, 0x8004, 99};  // third word dropped: only 2 devices
  fixture::PinSpec p2;
  p2.has_name = false;
  p2.numbers = {7};
  a.def.pins = {p1, p2};
  fixture::LibPartSpec b;
  b.name = "74LS00";
  b.alias_of = 0;
  plan.parts = {a, b};
  fixture::PatternSpec pat;
  pat.width = 10;
  pat.height = 2;
  pat.rows = {"*........*", ".*.........*"};  // second row sets a padding bit
  plan.patterns = {pat};

  fixture::LibraryLayout lay;
  Bytes f = fixture::library(plan, &lay);

  EXPECT_EQ(text_at(f, 0, 15), std::string("LIB FOR ZT000\x1A\0", 15));
  EXPECT_EQ(fixture::get_u16(f, 16), 2);
  // Six four-byte section references run from 18 to 41, which puts the end of the header at 42.
  const uint16_t name_index = fixture::get_u16(f, 18);
  const uint16_t def_table = fixture::get_u16(f, 22);
  const uint16_t def_section = fixture::get_u16(f, 26);
  const uint16_t pattern_table = fixture::get_u16(f, 30);
  const uint16_t pattern_section = fixture::get_u16(f, 34);
  const uint16_t text = fixture::get_u16(f, 38);
  for (size_t ref = 18; ref < 42; ref += 4) EXPECT_EQ(fixture::get_u16(f, ref + 2), 0);

  // Written order: header, name index, def table, pattern table, text, defs, patterns.
  EXPECT_EQ(name_index, 42);
  EXPECT_EQ(def_table, 42 + 2 * 4);
  EXPECT_EQ(pattern_table, 42 + 8 + 2 * 2);
  // The pattern table takes 6 bytes, three words, although there is one pattern; the two spare
  // entries are checked as zero below.
  EXPECT_EQ(text, 42 + 8 + 4 + 6);
  EXPECT_EQ(lay.def_section, def_section);
  EXPECT_EQ(lay.pattern_section, pattern_section);
  EXPECT_EQ(lay.text_section, text);

  // Name offsets count from the start of the text section. The explicit length 5 keeps the
  // terminating zero in the comparison.
  EXPECT_EQ(text_at(f, text + fixture::get_u16(f, name_index), 5), std::string("7400\0", 5));
  EXPECT_EQ(text_at(f, text + fixture::get_u16(f, name_index + 4), 7),
            std::string("74LS00\0", 7));

  // The alias shares the one definition.
  ASSERT_EQ(fixture::get_u16(f, def_table), fixture::get_u16(f, def_table + 2));
  const size_t d = def_section + fixture::get_u16(f, def_table);
  EXPECT_EQ(f[d + 0], 4);
  EXPECT_EQ(f[d + 1], 6);
  EXPECT_EQ(f[d + 2], 2);
  EXPECT_EQ(text_at(f, text + fixture::get_u16(f, d + 6), 3), std::string("IC\0", 3));
  EXPECT_EQ(fixture::get_u16(f, d + 8), 0);
  // The pin count of 2 shares its word with the requested high bits: 0x5000 | 2.
  EXPECT_EQ(fixture::get_u16(f, d + 10), 0x5002);
  // Pins are 4 + 2*2 = 8 bytes each.
  EXPECT_EQ(fixture::get_u16(f, d + 12), 0xC305);
  // The pin name is stored with a leading length byte. The literal is split because A is a hex
  // digit and would otherwise be read as part of the \x02 escape.
  EXPECT_EQ(text_at(f, text + fixture::get_u16(f, d + 14), 3), std::string("\x02" "A\x80", 3));
  EXPECT_EQ(fixture::get_u16(f, d + 16), 1);
  EXPECT_EQ(fixture::get_u16(f, d + 18), 0x8004);
  EXPECT_EQ(fixture::get_u16(f, d + 20), 0);
  // A pin without a name gets 0xFFFF in place of a text offset, and its missing second number is
  // written as 0.
  EXPECT_EQ(fixture::get_u16(f, d + 22), 0xFFFF);
  EXPECT_EQ(fixture::get_u16(f, d + 24), 7);
  EXPECT_EQ(fixture::get_u16(f, d + 26), 0);
  // A 12-byte definition head plus two 8-byte pins gives 28.
  EXPECT_EQ(pattern_section, d + 28);  // only one definition written

  const size_t p = pattern_section + fixture::get_u16(f, pattern_table);
  EXPECT_EQ(fixture::get_u16(f, pattern_table + 2), 0);
  EXPECT_EQ(fixture::get_u16(f, pattern_table + 4), 0);
  EXPECT_EQ(fixture::get_u16(f, p), 10);
  EXPECT_EQ(fixture::get_u16(f, p + 2), 2);
  const Bytes rows(f.begin() + p + 4, f.end());
  // Ten columns need two bytes per row, leftmost column in the highest bit. Columns 0 and 9 give
  // 80 40; columns 1 and 11 give 40 10, so the mark beyond the width is kept.
  EXPECT_EQ(rows, (Bytes{0x80, 0x40, 0x40, 0x10}));
}

TEST(ZtFiles, FixtureLibraryRawRowsAndPartCountOverride) {
  fixture::LibrarySpec plan;
  plan.part_count = 7;
  fixture::PatternSpec pat;
  pat.width = 9;
  pat.height = 2;
  pat.raw_rows = {0xFF, 0x01, 0xAA};
  plan.patterns = {pat};
  Bytes f = fixture::library(plan);
  // The override replaces the real count, which is zero here as no parts were added.
  EXPECT_EQ(fixture::get_u16(f, 16), 7);
  const size_t p = fixture::get_u16(f, 34);
  // Width 9 rounds up to two bytes per row, so two rows take 4 bytes after the 4-byte width and
  // height. The three raw bytes are padded with one zero.
  ASSERT_EQ(f.size(), p + 4 + 4);
  EXPECT_EQ(Bytes(f.begin() + p + 4, f.end()), (Bytes{0xFF, 0x01, 0xAA, 0x00}));
}

TEST(ZtFiles, FixtureHelpersDamageAndFiles) {
  Bytes b = {1, 2, 3};
  // Writing past the end grows the buffer and zeroes the gap at index 3.
  fixture::put_u16(b, 4, 0xBEEF);
  EXPECT_EQ(b, (Bytes{1, 2, 3, 0, 0xEF, 0xBE}));
  // Only the low byte exists at offset 5; the missing high byte reads as 0.
  EXPECT_EQ(fixture::get_u16(b, 5), 0x00BE);
  EXPECT_EQ(fixture::cut(b, 2), (Bytes{1, 2}));
  EXPECT_EQ(fixture::cut(b, 100), b);
  EXPECT_EQ(fixture::config({"LIB TTL", "LIB_PRINT_INH ; off"}),
            "LIB TTL\nLIB_PRINT_INH ; off\n");

  const std::string path = testing::TempDir() + "fixture_selftest.bin";
  // These values would be altered or end the read early if a platform opened the file in text
  // mode.
  Bytes data = {0, 0x1A, 0xFF, '\n', '\r'};
  ASSERT_TRUE(fixture::write_file(path, data));
  EXPECT_EQ(fixture::read_file(path), data);
  std::remove(path.c_str());
  // A missing file reads as empty, so callers cannot tell it from a file of zero length.
  EXPECT_TRUE(fixture::read_file(path).empty());
}

}  // namespace
