#include "shared/name_index.h"

#include <cstring>

#include "shared/library_file.h"
#include "shared/schematic_file.h"

static_assert(query_capacity >= 2 * (schematic_capacity / part_record_size),
              "room for the name of every PartRecord, and for as many queries besides");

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
// (a library block is followed by 0 bytes, a query is copied into 24).
// False for a name longer than 16 bytes.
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

// The first four bytes of a name ended by a 0 byte, those from its end on
// taken as 0, as the low word of its key holds them.
static inline uint32_t first_bytes(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  uint32_t zeros = (word - 0x01010101u) & ~word & 0x80808080u;
  return zeros ? word & ((zeros ^ (zeros - 1)) >> 8) : word;
}

// One of 65,536 bits for a name's first four bytes.
static inline uint32_t beginning_bit(uint32_t first) { return (first * 0x9E3779B1u) >> 16; }

static inline uint32_t key_hash(const NameKey* key) {
  uint64_t hash = hash_step(0, key->word[0]);
  if (key->length > 8) hash = hash_step(hash, key->word[1]);
  return hash_end(hash);
}

static inline bool same_key(const NameKey* a, const NameKey* b) {
  return a->word[0] == b->word[0] && a->word[1] == b->word[1] && a->length == b->length;
}

void library_set_expect(LibrarySet* set, const SchematicImage* image) { set->index.expected = image; }

void name_index_start(NameIndex* index) {
  index->expected = nullptr;
  index->table.count = 0;
}

void name_index_forget(NameIndex* index) { index->table.count = 0; }

// The entry of the key, or -1 with *free_slot where it would go.
static int entry_of(const NameIndex* index, const NameKey* key, uint32_t hash, uint32_t* free_slot) {
  auto same = [&](uint32_t entry) { return same_key(&index->answers[entry].key, key); };
  return table_find(&index->table, hash, same, free_slot);
}

// Adds the key as a pending query; -1 when the table is full.
static int add_pending(NameIndex* index, const NameKey* key, uint32_t free_slot) {
  uint32_t entry = index->table.count;
  if (!table_add(&index->table, free_slot, entry)) return -1;
  index->answers[entry] = QueryAnswer{*key, query_pending, 0, 0};
  return int(entry);
}

static inline uint8_t upper_case(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// A lib_part_name field as find_part takes it: up to its first 0 byte, a to z
// upper-cased, in a 24-byte buffer of which the rest is 0.
static size_t field_text(const uint8_t* field, uint8_t* text) {
  std::memset(text, 0, 24);
  size_t length = 0;
  while (length < part_lib_name_room && field[length]) {
    text[length] = upper_case(field[length]);
    length++;
  }
  return length;
}

// Adds the name of every PartRecord of the expected image that is not in the
// table yet, while there is room; the number added.
static uint32_t gather_expected(NameIndex* index) {
  const SchematicImage* image = index->expected;
  if (!image) return 0;
  uint32_t added = 0;
  RecordWalk walk;
  walk_start(&walk, image);
  size_t offset;
  uint16_t size;
  while (walk_next(&walk, image, &offset, &size, nullptr) == 1) {
    const uint8_t* record = image->buffer + offset;
    if (record[0] != part_record_type) continue;
    uint8_t text[24];
    if (field_text(record + part_lib_name_field, text) == 0) continue;
    NameKey key = {};
    read_key(text, &key);
    uint32_t hash = key_hash(&key), free_slot = 0;
    if (entry_of(index, &key, hash, &free_slot) >= 0) continue;
    if (add_pending(index, &key, free_slot) < 0) break;
    added++;
  }
  return added;
}

// One pass over every name of the set in load order and part order; each
// pending query takes the first name equal to it, and those that meet none
// are missing.
//
// Most names of the set begin otherwise than every query, so a name is
// first tried by its first four bytes, those past its terminator taken as
// 0 as the key holds them: only a name whose beginning hashes to a bit that
// some pending query's beginning set is read whole and looked up.
static void answer_pending(const LibrarySet* set, NameIndex* index, uint32_t pending) {
  uint64_t beginnings[65536 / 64] = {};
  for (uint32_t i = 0; i < index->table.count; i++) {
    if (index->answers[i].state != query_pending) continue;
    uint32_t bit = beginning_bit(uint32_t(index->answers[i].key.word[0]));
    beginnings[bit >> 6] |= uint64_t(1) << (bit & 63);
  }
  for (uint16_t lib = 0; lib < set->count && pending > 0; lib++) {
    const LibraryImage* image = &set->images[lib];
    const uint8_t* block = image->block;
    const uint8_t* entries = block + image->section[section_name_index];
    uint32_t text = image->section[section_text];
    for (uint32_t part = 0; part < image->part_count; part++) {
      const uint8_t* entry = entries + part * library_name_entry_size;  // inside, as checked at load
      const uint8_t* name = block + text + uint32_t(entry[0] | entry[1] << 8);
      uint32_t bit = beginning_bit(first_bytes(name));
      if (!(beginnings[bit >> 6] >> (bit & 63) & 1)) continue;
      NameKey key;
      if (!read_key(name, &key)) continue;
      uint32_t free_slot = 0;
      int found = entry_of(index, &key, key_hash(&key), &free_slot);
      if (found < 0 || index->answers[found].state != query_pending) continue;
      index->answers[found] = QueryAnswer{key, query_found, lib, uint16_t(part)};
      if (--pending == 0) return;
    }
  }
  for (uint32_t i = 0; i < index->table.count; i++)
    if (index->answers[i].state == query_pending) index->answers[i].state = query_missing;
}

// A query of more than 16 bytes, by a scan.
static int scan_for(const LibrarySet* set, const uint8_t* query, size_t length, PartRef* found) {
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

int find_part(LibrarySet* set, uint8_t* query, size_t capacity, PartRef* found) {
  size_t length = 0;
  for (; length < capacity && query[length]; length++) query[length] = upper_case(query[length]);
  if (length == 0) return 0;
  if (length > longest_query) return scan_for(set, query, length, found);
  uint8_t text[24] = {};
  std::memcpy(text, query, length);
  NameIndex* index = &set->index;
  if (index->table.count == 0) table_start(&index->table);  // its slots may hold anything
  NameKey key = {};
  read_key(text, &key);
  uint32_t hash = key_hash(&key), free_slot = 0;
  int entry = entry_of(index, &key, hash, &free_slot);
  if (entry < 0) {
    if (index->table.count == query_capacity) {  // full: start afresh
      table_start(&index->table);
      entry_of(index, &key, hash, &free_slot);
    }
    entry = add_pending(index, &key, free_slot);
    answer_pending(set, index, 1 + gather_expected(index));
  }
  const QueryAnswer* answer = &index->answers[entry];
  if (answer->state != query_found) return 0;
  found->library = answer->library;
  found->part = answer->part;
  return 1;
}
