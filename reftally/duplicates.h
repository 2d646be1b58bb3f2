// References that two ordinary parts share after numbering.
#pragma once

#include <cstdint>
#include <cstring>

#include "shared/hash_table.h"
#include "shared/schematic_file.h"

struct Sink;

// A reference as the report shows it (up to its first NUL, at most 11
// bytes), in the 12 bytes of an outcome's text, as two words with every byte
// from the NUL on 0: equal words are equal texts, and the words are the key
// the one hash function takes (on a little-endian machine the bytes in
// memory order, as hash_bytes reads them).
struct ReferenceWords {
  uint64_t low;
  uint64_t high;
};

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The words of the 12 bytes low (the first 8) and high (the other 4, its
// bytes from 12 on 0) hold, up to their first 0 byte, and their length
// then: the zero test's lowest mark is the first 0 byte, the bytes below it
// stay; the high word's test always marks one.
inline ReferenceWords reference_words_of(uint64_t low, uint64_t high, long* length) {
  if (uint64_t zeros = name_zero_bytes(low)) {
    *length = __builtin_ctzll(zeros) / 8;
    return ReferenceWords{name_below_zero(low, zeros), 0};
  }
  uint64_t zeros = name_zero_bytes(high);
  *length = 8 + __builtin_ctzll(zeros) / 8;
  return ReferenceWords{low, name_below_zero(high, zeros)};
}
#endif

inline ReferenceWords reference_words(const char* text) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t low;
  uint32_t high = 0;
  std::memcpy(&low, text, 8);
  std::memcpy(&high, text + 8, 4);
  long length;
  return reference_words_of(low, high, &length);
#else
  ReferenceWords words = {0, 0};
  uint8_t bytes[16] = {};
  for (size_t i = 0; i < 12 && text[i]; i++) bytes[i] = uint8_t(text[i]);
  std::memcpy(&words.low, bytes, 8);
  std::memcpy(&words.high, bytes + 8, 8);
  return words;
#endif
}

inline bool same_words(ReferenceWords a, ReferenceWords b) { return a.low == b.low && a.high == b.high; }

inline uint32_t words_hash(ReferenceWords words) { return hash_end(hash_step(hash_step(0, words.low), words.high)); }

struct BillOfMaterials;

// Writes msg_duplicate_reference on err once for each reference text
// that two ordinary parts carry with the same device index after numbering
// (those numbered, kept or not found; not those passed over: the members
// of the packages' checks), in the order in which the text first appears in
// the PartList. References are compared as the report shows them, up to a
// NUL byte. Power symbols share numbers with parts by design and are not
// looked at. Returns the count of such texts. Over the texts that
// bom_group_packages filed.
int report_duplicate_references(const BillOfMaterials* bom, Sink* err);
