// The old-to-new list of a renumbering: what each filed record held before
// (its reference and device), beside what the numbering decided for it (its
// outcome). It gives the --changes file (CSV).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "reftally/collect.h"
#include "shared/schematic_file.h"

struct DesignSheets;
struct NumberingOutcomes;
struct LineSink;
struct Sink;

// What each record of the PartList and of the PowerList held before, in
// their order, packed, as the list reads them back one after the other: a
// byte of the old device (its high 4 bits; a device of 15 or more puts 15
// there and follows in a byte of its own) and of the length of the old
// reference (its low 4 bits: the length byte, at most the room), then the
// reference's bytes. Most references are a few bytes long, so that the list
// keeps some 5 bytes a record instead of the field's 12 and the device.
// Room for the lists' capacities (change_list_carve).
struct ChangeList {
  uint8_t* parts;
  uint8_t* power;
};

struct BlockCarver;
void change_list_carve(BlockCarver* carver, ChangeList* changes, const SymbolLists* lists);

// Takes down what each filed record holds now, before it is renumbered.
void change_list_start(ChangeList* changes, const SymbolLists* lists);

// The list as CSV text (RFC 4180, CR LF line ends), written to out as it is
// made, a buffer of rows at a time: a header row, then one row per PartList record and
// one per PowerList record, in order (the order of the report), each with
// its old values and its outcome. Where the design's sheets are named, each
// row ends with its sheet's name, in a column "sheet".
void changes_csv(const ChangeList* changes, const SymbolLists* lists, const NumberingOutcomes* outcomes,
                 const DesignSheets* sheets, Sink* out);

// The fields of a CSV row, each followed by its comma, and the row's end
// (its last comma becomes CR LF): a field is quoted only where it holds a
// comma, a double quote, CR or LF, and its bytes stand as they are. The
// --bom list is written with these too.
void csv_field(LineSink* row, const char* field, size_t length);
void csv_number(LineSink* row, long value);
// One field of count texts of the lengths given, a blank between two.
void csv_words(LineSink* row, const char* const* words, const size_t* lengths, int32_t count);
void csv_row_end(LineSink* row);

// The high bit of each byte of a word that is a comma, a double quote, CR
// or LF (and possibly of bytes above such a byte, never below it): each of
// the four compared with all its bytes at once, a byte that matches leaving
// a 0 byte.
inline uint64_t csv_quoting_bytes(uint64_t word) {
  return name_zero_bytes(word ^ (word_ones * ',')) | name_zero_bytes(word ^ (word_ones * '"')) |
         name_zero_bytes(word ^ (word_ones * '\r')) | name_zero_bytes(word ^ (word_ones * '\n'));
}

// Whether a word holds a comma, a double quote, CR or LF. All four lie below
// '-': a first test finds whether any byte does (it may mark the byte above
// such a byte as well, but never a word without one), and only such a word
// is looked at for the four.
inline bool csv_quoted_in(uint64_t word) {
  return word_bytes_below(word, '-') != 0 && csv_quoting_bytes(word) != 0;
}

// Copies a field's bytes to out (room for length bytes) and tells whether
// it asks for quotes: 8 bytes at a time, the last 8 read and written where
// they end (over bytes done already); a field shorter than 8 as two
// overlapping halves of 4, or byte by byte below 4. Zero bytes that fill a
// short word never match.
ZT_ALWAYS_INLINE
inline bool csv_copy_unless_quoted(char* out, const char* field, size_t length) {
  uint64_t word;
  bool quoted = false;
  if (length >= 8) {
    for (size_t i = 0; i + 8 < length; i += 8) {
      std::memcpy(&word, field + i, 8);
      std::memcpy(out + i, &word, 8);
      quoted |= csv_quoted_in(word);
    }
    std::memcpy(&word, field + length - 8, 8);
    std::memcpy(out + length - 8, &word, 8);
    quoted |= csv_quoted_in(word);
  } else if (length >= 4) {
    uint32_t low, high;
    std::memcpy(&low, field, 4);
    std::memcpy(&high, field + length - 4, 4);
    std::memcpy(out, &low, 4);
    std::memcpy(out + length - 4, &high, 4);
    quoted = csv_quoted_in(low | uint64_t(high) << 32);
  } else {
    word = 0;
    for (size_t i = 0; i < length; i++) {
      out[i] = field[i];
      word = word << 8 | static_cast<unsigned char>(field[i]);
    }
    quoted = csv_quoted_in(word);
  }
  return quoted;
}

// The bytes below '-' that ask for quotes (a comma, a double quote, CR and
// LF), each as the bit of its value.
constexpr uint64_t csv_quoting_set = uint64_t(1) << ',' | uint64_t(1) << '"' | uint64_t(1) << '\r' | uint64_t(1) << '\n';

// Copies the room bytes of a text (8 or more) to out whole, 8 at a time, the
// last 8 read and written where they end, and gives the text's length: up
// to limit or its first NUL, whichever comes first; -1 where the text holds
// a comma, a double quote, CR or LF (the caller then writes it quoted).
// Each of those lies below '-', as NUL does: one test finds the first such
// byte of 8 (the lowest byte it marks); mostly it is the text's NUL or lies
// past its end. Another ('#', a blank, '+') is looked past: 0x40 put into
// it in the word lifts it above '-', and the word is tested again.
ZT_ALWAYS_INLINE
inline long csv_copy_text(char* out, const char* text, size_t room, size_t limit) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Unrolled: each caller's room is a constant (at most 32 bytes), so each
  // word's place is fixed and the loop's count and bounds go away.
#pragma GCC unroll 4
  for (size_t i = 0; i < room; i += 8) {
    size_t at = i + 8 <= room ? i : room - 8;  // over bytes that held none of the five
    uint64_t word;
    std::memcpy(&word, text + at, 8);
    std::memcpy(out + at, &word, 8);
    for (uint64_t marks; (marks = word_bytes_below(word, '-')) != 0;) {
      unsigned shift = unsigned(__builtin_ctzll(marks)) & ~7u;  // to the lowest byte marked
      size_t first = at + shift / 8;
      if (first >= limit) return long(limit);
      unsigned byte = unsigned(word >> shift) & 0xFF;
      if (byte == 0) return long(first);
      if (csv_quoting_set >> byte & 1) return -1;
      word |= uint64_t(0x40) << shift;
    }
    if (at + 8 >= room) return long(limit);
  }
  return long(limit);  // not reached: the last 8 bytes end at room
#else
  (void)out, (void)text, (void)room, (void)limit;
  return -1;
#endif
}
