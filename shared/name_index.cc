#include "shared/name_index.h"

#include <cstring>

#include "shared/library_file.h"

static_assert((library_max_length - 2) / library_name_entry_size + 1 <= library_part_capacity,
              "a part index table has room for every part a library can hold");

// A name of at most 16 bytes as a key: its bytes in two little-endian words,
// 0 past its end, and its length.
struct NameKey {
  uint64_t word[2];
  uint32_t length;
};

static inline uint64_t load_word(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// The high bit of each 0 byte of the word, and possibly of bytes above the
// lowest 0 byte, never below it.
static inline uint64_t zero_bytes(uint64_t word) {
  return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u;
}

// The name ended by a 0 byte at bytes, read as a key; 17 bytes may be read
// (a library block is followed by 0 bytes, a query copied into 24). False
// for a name longer than 16 bytes.
static inline bool read_key(const uint8_t* bytes, NameKey* key) {
  uint64_t first = load_word(bytes), second = load_word(bytes + 8);
  if (uint64_t zeros = zero_bytes(first)) {
    // The bits below the lowest 0 byte's high bit, less that byte.
    *key = NameKey{{first & ((zeros ^ (zeros - 1)) >> 8), 0}, uint32_t(__builtin_ctzll(zeros)) >> 3};
    return true;
  }
  if (uint64_t zeros = zero_bytes(second)) {
    *key = NameKey{{first, second & ((zeros ^ (zeros - 1)) >> 8)}, 8 + (uint32_t(__builtin_ctzll(zeros)) >> 3)};
    return true;
  }
  if (bytes[16] != 0) return false;
  *key = NameKey{{first, second}, 16};
  return true;
}

static inline uint32_t key_hash(const NameKey* key) {
  uint64_t hash = hash_step(0, key->word[0]);
  if (key->length > 8) hash = hash_step(hash, key->word[1]);
  return hash_end(hash);
}

static inline bool same_key(const NameKey* a, const NameKey* b) {
  return a->length == b->length && a->word[0] == b->word[0] && a->word[1] == b->word[1];
}

static inline uint32_t load_u16(const uint8_t* bytes) { return uint32_t(bytes[0] | bytes[1] << 8); }

// Block offset of part's name, from its name index entry (inside).
static inline uint32_t name_offset(const LibraryImage* image, uint32_t part) {
  return image->section[section_text] +
         load_u16(image->block + image->section[section_name_index] + part * library_name_entry_size);
}

// Whether an indexed part, whose hash has the tag, has the key for its name.
static inline bool part_is(const NameIndex* index, const LibraryImage* image, uint32_t part, uint16_t tag,
                           const NameKey* key) {
  if (index->tags[part] != tag) return false;
  NameKey stored;
  return read_key(image->block + name_offset(image, part), &stored) && same_key(&stored, key);
}

bool name_index_build(NameIndex* index, const LibraryImage* image) {
  uint32_t count = image->part_count;
  // The entries lie in order, so all are inside when the last part's are;
  // then the count is at most library_part_capacity.
  if (count > 0) {
    if (!library_holds(image, image->section[section_name_index] + (count - 1) * library_name_entry_size, 2))
      return false;
    if (!library_holds(image, image->section[section_definition_table] + (count - 1) * library_definition_entry_size,
                       2))
      return false;
  }
  HashTable<library_part_capacity>* table = &index->parts;
  table_start(table, count);
  const uint8_t* block = image->block;
  const uint8_t* entries = block + image->section[section_name_index];
  uint32_t text = image->section[section_text];
  for (uint32_t part = 0; part < count; part++) {
    uint32_t at = text + load_u16(entries + part * library_name_entry_size);
    if (at >= image->text_limit) return false;  // no 0 byte ends the name inside
    NameKey key;
    if (!read_key(block + at, &key)) continue;
    uint32_t hash = key_hash(&key);
    uint16_t tag = uint16_t(hash);
    index->tags[part] = tag;
    uint32_t free_slot = 0;
    auto same = [&](uint32_t other) { return part_is(index, image, other, tag, &key); };
    if (table_find(table, hash, same, &free_slot) < 0) table_add(table, free_slot, part);
  }
  return true;
}

int find_part(LibrarySet* set, uint8_t* query, size_t capacity, PartRef* found) {
  size_t length = 0;
  while (length < capacity && query[length]) length++;
  if (length == 0) return 0;
  for (size_t i = 0; i < length; i++)
    if (query[i] >= 'a' && query[i] <= 'z') query[i] = uint8_t(query[i] - 'a' + 'A');
  if (length > longest_query) {
    for (uint16_t lib = 0; lib < set->count; lib++) {
      const LibraryImage* image = &set->images[lib];
      for (uint32_t part = 0; part < image->part_count; part++) {
        const uint8_t* stored = image->block + library_name_at(image, uint16_t(part));
        size_t k = 0;
        while (k < length && stored[k] == query[k]) k++;  // stops at the stored name's 0 byte
        if (k < length || stored[length] != 0) continue;
        found->library = lib;
        found->part = uint16_t(part);
        return 1;
      }
    }
    return 0;
  }
  uint8_t text[24] = {};
  std::memcpy(text, query, length);
  NameKey key = {};
  read_key(text, &key);
  uint32_t hash = key_hash(&key);
  uint16_t tag = uint16_t(hash);
  for (uint16_t lib = 0; lib < set->count; lib++) {
    const LibraryImage* image = &set->images[lib];
    uint32_t free_slot = 0;
    const NameIndex* index = &set->names[lib];
    auto same = [&](uint32_t part) { return part_is(index, image, part, tag, &key); };
    int part = table_find(&index->parts, hash, same, &free_slot);
    if (part >= 0) {
      found->library = lib;
      found->part = uint16_t(part);
      return 1;
    }
  }
  return 0;
}
