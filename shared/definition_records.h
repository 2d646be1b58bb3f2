// The records behind a library's offset tables, read where they stand.
// PartDefinition, 12 + P x (4 + 2 x D) bytes:
//    0 Xsize   1 Ysize   2 devices per package D   (3 to 5 not read)
//    6 REF text offset (text section, ended by a 0 byte)
//    8 pattern index (0xFFFF: none)   10 bits 0-11: pin count P
//   12 P pin entries: attributes word, pin name offset (0xFFFF: none), and
//      D pin number words (bits 0-14 the number, bit 15 a flag)
// Pin attributes: bits 0-7 position, 8-9 side ("LTRB"), bit 12 type "S",
// else bits 14-15 type "-", "C", "N", "NC".
// PatternRecord: width W, height H, then H rows of (W + 7) / 8 bytes, the
// first dot of each byte in bit 7. Pin names are a length byte and that many
// characters, bit 7 of each a mark.
#pragma once

#include <cstdint>

struct LibraryImage;

constexpr uint16_t no_pattern = 0xFFFF;

// The side of the body a pin stands on, and the letter the digest writes
// for it.
enum PinSide : uint8_t { pin_left, pin_top, pin_right, pin_bottom, pin_side_count };
constexpr char pin_side_letters[pin_side_count + 1] = "LTRB";

// A pin's type, and the word the digest writes for it: clock and negated
// are two flags (bits 14 and 15 of the attributes), S the bit 12 that
// stands above both.
enum PinType : uint8_t { pin_plain, pin_clock, pin_negated, pin_negated_clock, pin_type_s, pin_type_count };
constexpr const char* pin_type_words[pin_type_count] = {"-", "C", "N", "NC", "S"};

inline char pin_side_letter(uint8_t side) { return pin_side_letters[side]; }
inline const char* pin_type_word(uint8_t type) { return pin_type_words[type]; }

// A pin number word: the number, and a flag the digest shows as "-".
constexpr uint16_t pin_number_flag = 0x8000;
constexpr uint16_t pin_number_mask = 0x7FFF;
// A character of a pin name (a CountedText) with its mark.
constexpr uint8_t pin_name_mark = 0x80;
constexpr uint16_t no_pin_name = 0xFFFF;
constexpr uint32_t definition_head_size = 12;
// Where the fields of a PartDefinition's head stand.
constexpr uint32_t definition_xsize_field = 0;
constexpr uint32_t definition_ysize_field = 1;
constexpr uint32_t definition_devices_field = 2;
constexpr uint32_t definition_ref_field = 6;
constexpr uint32_t definition_pattern_field = 8;
constexpr uint32_t definition_pin_count_field = 10;
// Where the fields of a pin entry and of a PatternRecord's head stand.
constexpr uint32_t pin_attributes_field = 0;
constexpr uint32_t pin_name_field = 2;
constexpr uint32_t pattern_width_field = 0;
constexpr uint32_t pattern_height_field = 2;
constexpr uint32_t pattern_head_size = 4;

struct DefinitionView {
  uint32_t at;  // block offset of the definition
  uint8_t xsize, ysize, devices;
  uint16_t ref_text;
  uint16_t pattern;
  uint16_t pin_count;
  uint32_t pin_size;  // 4 + 2 x D
};

struct PinView {
  uint8_t position;
  uint8_t side;       // a PinSide
  uint8_t type;       // a PinType
  uint16_t name;      // text offset, or no_pin_name
  uint32_t numbers;   // block offset of the D pin number words
};

struct PatternView {
  uint32_t at;
  uint16_t width, height;
  uint32_t row_bytes;  // (W + 7) / 8
};

// Fields of the definition at a block offset; bytes outside read as 0.
DefinitionView definition_at(const LibraryImage* image, uint32_t at);
PinView pin_at(const LibraryImage* image, const DefinitionView* def, uint32_t pin);
PatternView pattern_at(const LibraryImage* image, uint32_t at);

// Whether the whole definition lies inside the library: its head and pins,
// its REF text, every pin name, and when it has one, its pattern table entry
// and its whole pattern record.
bool definition_inside(const LibraryImage* image, const DefinitionView* def);
