// Test fixture builder: turns short C++ descriptions into the bytes of ZT
// schematic data files, library files and ZT.CFG texts, so tests can say
// what a file holds instead of carrying opaque binary blobs.
//
// Byte layouts (all numbers little-endian):
//
// Schematic data file: records back to back from offset 0. Byte 0 of each
// record is its type, which gives its size: 0,1 -> 6; 2,3,4 -> 10; 5,6 -> 18;
// 7 -> 38; 8,9 -> 60; 10..15 are not valid; 16..255 carry their own total
// size in the word at offset 10 (0 is not valid). The first record also holds
// the file ID at file offsets 2..21: "ZT DATA FILE $0000\x1A" (or "$0001")
// and a 0 byte. We write it as a type 7 record unless told otherwise.
//
// Part record (type 8, 60 bytes):
//    0 type           1 unused          2 pos1 (int16)    4 pos2 (int16)
//    6..10 unused    11 device
//   12 part name      20-byte field: length byte, then up to 19 bytes
//   32 reference      12-byte field: length byte, then up to 11 bytes
//   44 library name   16-byte field, NUL terminated unless all 16 are used
//
// Library file:
//    0 "LIB FOR ZT000\x1A"  14 a 0 byte  15 unused  16 part count N
//   18,22,26,30,34,38  section references (offset word + unused word) for:
//       name index, definition offset table, definition section,
//       pattern table, pattern section, text section
//   name index:       N x 4 bytes, name offset into the text section + 2 unused
//   definition table: N x u16, definition offset into the definition section
//                     (aliases share an offset)
//   definition:       0 Xsize  1 Ysize  2 devices D  3..5 unused
//                     6 REF text offset  8 pattern index (0xFFFF none)
//                     10 pin count (bits 0-11; 12-15 unused)
//                     12 pins, each 4 + 2*D bytes: attributes word, name
//                     offset (0xFFFF none), D pin number words
//   pattern table:    6-byte entries, offset into the pattern section + 4 unused
//   pattern:          u16 width W, u16 height H, H rows of (W+7)/8 bytes,
//                     dot c at bit 7-(c%8) of byte c/8
//   text section:     part names and REF texts 0-terminated; pin names as a
//                     length byte followed by that many bytes
// The builder writes: header, name index, definition table, pattern table,
// text section, definition section, pattern section. Readers must not rely
// on that order; tests move sections around through LibraryLayout.
//
// ZT.CFG is plain text, one setting per line, ';' starts a comment.

#ifndef ZT_TESTS_TEST_IMAGES_H
#define ZT_TESTS_TEST_IMAGES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- schematic

constexpr size_t part_record_size = 60;
constexpr size_t part_pos1 = 2;
constexpr size_t part_pos2 = 4;
constexpr size_t part_device = 11;
constexpr size_t part_name_field = 12;       // 20 bytes
constexpr size_t part_reference_field = 32;  // 12 bytes
constexpr size_t part_lib_name_field = 44;   // 16 bytes
constexpr size_t part_name_field_size = 20;
constexpr size_t part_reference_field_size = 12;
constexpr size_t part_lib_name_field_size = 16;

constexpr size_t header_record_size = 38;  // type 7
constexpr size_t file_id_offset = 2;
constexpr size_t file_id_size = 20;        // 19 ID bytes + a 0 byte
constexpr size_t record_size_word = 10;    // for types 16..255

struct PartSpec {
  int16_t pos1 = 0, pos2 = 0;
  uint8_t device = 0;
  std::string part_name;      // counted text; length byte = size() unless part_name_len >= 0
  std::string reference;      // counted text; length byte = size() unless reference_len >= 0
  std::string lib_part_name;  // NUL-padded into 16 bytes; exactly 16 chars leaves no NUL
  int part_name_len = -1;     // override the length byte; bytes still come from part_name
  int reference_len = -1;
  uint8_t type = 8;           // 9 makes a same-sized record that is not a part
  uint8_t unused_fill = 0;    // bytes 1, 6..10 and the room after the counted texts
};

// Exactly 60 bytes. Texts longer than their field are cut to fit; the length
// byte still says the full length (capped at 255) unless overridden, which
// gives an overlong-text record for free.
Bytes part_record(const PartSpec& p);

// The 20 file ID bytes for variant 0 ("$0000") or 1 ("$0001"); other values
// give "$000<digit>" with the digit taken modulo 10.
Bytes file_id(int id_variant = 0);

// The first record of a schematic. Type 7 gives 38 bytes, 8 or 9 give 60;
// all bytes but the type and the ID are 0. Any other type gives just the 22
// bytes up to the end of the ID, so the record sizes no longer line up.
Bytes header_record(int id_variant = 0, uint8_t type = 7);

// A record that is not a part. Types 0..9 get their fixed size; types 10..15
// get 12 bytes; types 16..255 get size_word bytes (at least 12) with
// size_word stored at offset 10. Every byte after the type (other than the
// size word) is plain_fill(offset).
Bytes plain_record(uint8_t type, uint16_t size_word = 0);
uint8_t plain_fill(size_t offset);  // 0xA5, 0xA6, ... starting at offset 1

// A placed part at (pos1, pos2) with its part name, reference and library
// part name, every other field as by default.
PartSpec placed_part(int16_t pos1, int16_t pos2, const std::string& part_name, const std::string& reference,
                     const std::string& lib_part_name);

// RefTally's report lines for a part and a power symbol, as it writes them.
std::string part_line(const char* part_name, const char* reference, int device);
std::string power_line(const char* part_name, const char* reference);

struct SchematicSpec {
  int id_variant = 0;
  std::vector<Bytes> records;  // after the header record
};
Bytes schematic(const SchematicSpec& s);  // header record + records
Bytes schematic_of_parts(const std::vector<PartSpec>& parts);

// ------------------------------------------------------------------ library

constexpr size_t lib_header_size = 42;
constexpr size_t lib_part_count = 16;
constexpr size_t lib_name_index_ref = 18;
constexpr size_t lib_def_table_ref = 22;
constexpr size_t lib_def_section_ref = 26;
constexpr size_t lib_pattern_table_ref = 30;
constexpr size_t lib_pattern_section_ref = 34;
constexpr size_t lib_text_section_ref = 38;

constexpr size_t def_xsize = 0;
constexpr size_t def_ysize = 1;
constexpr size_t def_devices = 2;
constexpr size_t def_ref_text = 6;
constexpr size_t def_pattern = 8;
constexpr size_t def_pin_count = 10;
constexpr size_t def_pins = 12;
constexpr size_t name_index_entry_size = 4;
constexpr size_t pattern_table_entry_size = 6;

constexpr uint16_t no_pattern = 0xFFFF;
constexpr uint16_t no_pin_name = 0xFFFF;

struct PinSpec {
  uint16_t attributes = 0;
  bool has_name = true;
  std::string name;               // counted text; bytes may have bit 7 set
  int name_len = -1;              // override the length byte
  std::vector<uint16_t> numbers;  // D words; missing ones are 0, extra ones dropped
};

// Pin attribute word from its parts (position 0..255, side 0..3, type 0..3).
uint16_t pin_attributes(uint8_t position, unsigned side, unsigned type,
                        bool s_flag = false);

// A pin with a name and one number per device, at a position on a side
// (0 left, 1 top, 2 right, 3 bottom), of a type (0 "-", 1 "C", 2 "N", 3 "NC").
PinSpec named_pin(uint8_t position, unsigned side, unsigned type, const std::string& name,
                  std::vector<uint16_t> numbers);

struct PatternSpec {
  uint16_t width = 0, height = 0;
  // Rows drawn with '*' for a dot and anything else for a blank, packed MSB
  // first. Characters past the width land in the row's padding bits, up to
  // the end of its last byte. Missing rows are blank.
  std::vector<std::string> rows;
  // Used when rows is empty: the H*R row bytes as given, zero padded or cut.
  Bytes raw_rows;
};

struct DefinitionSpec {
  uint8_t xsize = 0, ysize = 0, devices = 1;
  std::string ref = "U";
  uint16_t pattern = no_pattern;
  std::vector<PinSpec> pins;
  // ORed into bits 12-15 of the pin count word; pass it already shifted,
  // e.g. 0x3000. Lower bits are ignored.
  uint16_t pin_count_high_bits = 0;
};

struct LibPartSpec {
  std::string name;
  DefinitionSpec def;
  // >= 0: share the definition of that part (following chains); def is then
  // ignored. An index that leads nowhere (out of range or a cycle) falls
  // back to writing def.
  int alias_of = -1;
};

// A library part with a definition of its own.
LibPartSpec defined_part(const std::string& name, uint8_t xsize, uint8_t ysize, uint8_t devices,
                         const std::string& ref, uint16_t pattern, std::vector<PinSpec> pins);

struct LibrarySpec {
  std::vector<LibPartSpec> parts;
  std::vector<PatternSpec> patterns;
  int part_count = -1;  // override N in the header; the tables keep parts.size() entries
};

// Where the builder put things, for damaging a copy. Values are kept at full
// width; the file itself stores only their low 16 bits, so a value above
// 0xFFFF here means the library was too big to be written faithfully.
struct LibraryLayout {
  uint32_t name_index = 0, def_table = 0, def_section = 0, pattern_table = 0,
           pattern_section = 0, text_section = 0;
  std::vector<uint32_t> name_offsets;     // per part, relative to text section
  std::vector<uint32_t> def_offsets;      // per part, relative to def section
  std::vector<uint32_t> pattern_offsets;  // per pattern, relative to pattern section
};

Bytes library(const LibrarySpec& plan, LibraryLayout* layout = nullptr);

// Size in bytes of one written definition (12 + pins * (4 + 2 * devices)).
size_t definition_size(const DefinitionSpec& def);

// ------------------------------------------------------------------- config

std::string config(const std::vector<std::string>& lines);  // each line + "\n"

// ---------------------------------------------------------- damage and files

Bytes cut(Bytes b, size_t keep);                    // first keep bytes (all if fewer)
void put_u16(Bytes& b, size_t offset, uint16_t v);  // grows b with zeros if needed
void put_u8(Bytes& b, size_t offset, uint8_t v);
uint16_t get_u16(const Bytes& b, size_t offset);    // bytes past the end read as 0
uint8_t get_u8(const Bytes& b, size_t offset);
void append(Bytes& b, const Bytes& more);
Bytes bytes_of(const std::string& s);

bool write_file(const std::string& path, const Bytes& b);
bool write_file(const std::string& path, const std::string& text);
Bytes read_file(const std::string& path);  // empty if missing

}  // namespace fixture

#endif  // ZT_TESTS_TEST_IMAGES_H
