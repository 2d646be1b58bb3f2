#include "shared/name_index.h"

#include <cstring>

#include "shared/definition_records.h"
#include "shared/library_file.h"
#include "shared/schematic_file.h"

static_assert(query_capacity >= 2 * (schematic_capacity / part_record_size),
              "room for the name of every PartRecord, and for as many queries besides");
static_assert(longest_query <= library_block_padding,
              "the 17 bytes of a name read whole stay inside its block and padding");

// The pass tries each name by one of filter_size flags, chosen by its hash.
constexpr uint32_t filter_size = 65536;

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

// The bytes of a word below its lowest 0 byte, whose high bit is the lowest
// bit of zeros (not 0): the mask reaches into that byte, which holds 0.
static inline uint64_t below_zero(uint64_t word, uint64_t zeros) { return word & (zeros ^ (zeros - 1)); }

// The name ended by a 0 byte at bytes, read as a key; 17 bytes are read (a
// library block is followed by 0 bytes, a query is copied into 24). False
// for a name longer than 16 bytes. The work is the same for every name of
// up to 7 bytes, and for every longer one.
static inline bool read_key(const uint8_t* bytes, NameKey* key) {
  uint64_t first = load_word(bytes);
  if (uint64_t zeros = zero_bytes(first)) {
    *key = NameKey{{below_zero(first, zeros), 0}};
    return true;
  }
  uint64_t second = load_word(bytes + 8);
  if (uint64_t zeros = zero_bytes(second)) {
    *key = NameKey{{first, below_zero(second, zeros)}};
    return true;
  }
  if (bytes[16] != 0) return false;
  *key = NameKey{{first, second}};
  return true;
}

// Both words in one multiplication: the second, 0 for a name of up to 8
// bytes, turned so that its bytes do not fall on the first's.
static inline uint64_t key_product(const NameKey* key) {
  uint64_t second = key->word[1];
  return hash_step(0, key->word[0] ^ (second << 29 | second >> 35));
}

static inline uint32_t key_hash(const NameKey* key) { return hash_end(key_product(key)); }

// The filter's flag of a key: the top bits of its hash.
static inline uint32_t filter_flag(uint64_t product) { return uint32_t(product >> 48); }

static inline bool same_key(const NameKey* a, const NameKey* b) {
  return a->word[0] == b->word[0] && a->word[1] == b->word[1];
}

void name_index_start(NameIndex* index, const LibrarySet* set) {
  index->set = set;
  index->generation = set->generation;
  index->pending = 0;
  index->table.count = 0;
}

// Makes the table ready for use: answers of an earlier generation of the set
// are dropped, and an empty table's slots cleared.
static void make_current(NameIndex* index) {
  if (index->generation != index->set->generation) {
    index->generation = index->set->generation;
    index->table.count = 0;
  }
  if (index->table.count == 0) {
    table_start(&index->table);  // its slots may hold anything
    index->pending = 0;
  }
}

// The entry of the key, or -1 with *free_slot where it would go.
static int entry_of(const NameIndex* index, const NameKey* key, uint32_t hash, uint32_t* free_slot) {
  auto same = [&](uint32_t entry) { return same_key(&index->answers[entry].key, key); };
  return table_find(&index->table, hash, same, free_slot);
}

// The entry of the key, added as a pending query when new; a full table
// starts afresh first.
static uint32_t entry_for(NameIndex* index, const NameKey* key) {
  uint32_t hash = key_hash(key), free_slot = 0;
  int entry = entry_of(index, key, hash, &free_slot);
  if (entry >= 0) return uint32_t(entry);
  if (index->table.count == query_capacity) {
    table_start(&index->table);
    index->pending = 0;
    entry_of(index, key, hash, &free_slot);
  }
  uint32_t added = index->table.count;
  table_add(&index->table, free_slot, added);
  index->answers[added] = QueryAnswer{*key, query_pending, 0, 0};
  index->pending++;
  return added;
}

// A field as a lookup takes it: up to its first 0 byte, a to z upper-cased,
// in a 24-byte buffer of which the rest is 0; its length.
static size_t field_text(const uint8_t* field, size_t capacity, uint8_t* text) {
  std::memset(text, 0, 24);
  size_t length = 0;
  while (length < capacity && field[length]) {
    if (length < longest_query) text[length] = lib_name_upper(field[length]);
    length++;
  }
  return length;
}

void name_index_expect(NameIndex* index, const uint8_t* name, size_t capacity) {
  uint8_t text[24];
  size_t length = field_text(name, capacity, text);
  if (length == 0 || length > longest_query) return;
  make_current(index);
  NameKey key;
  read_key(text, &key);
  entry_for(index, &key);
}

// One pass over every name of the set in load order and part order; each
// pending query takes the first name equal to it, and those that meet none
// are missing. A name is read whole and hashed; only one whose hash sets a
// bit that some pending query's hash set is looked up.
static void answer_pending(NameIndex* index) {
  uint8_t filter[filter_size] = {};
  for (uint32_t i = 0; i < index->table.count; i++)
    if (index->answers[i].state == query_pending) filter[filter_flag(key_product(&index->answers[i].key))] = 1;
  const LibrarySet* set = index->set;
  for (uint16_t lib = 0; lib < set->count && index->pending > 0; lib++) {
    const LibraryImage* image = &set->images[lib];
    const uint8_t* const texts = image->block + image->section[section_text];
    const uint8_t* const entries = image->block + image->section[section_name_index];
    const uint32_t count = image->part_count;
    for (uint32_t part = 0; part < count; part++) {
      const uint8_t* entry = entries + part * library_name_entry_size;  // inside, as checked at load
      NameKey key;
      if (!read_key(texts + (entry[0] | entry[1] << 8), &key)) continue;
      uint64_t product = key_product(&key);
      if (!filter[filter_flag(product)]) continue;
      uint32_t free_slot = 0;
      int found = entry_of(index, &key, hash_end(product), &free_slot);
      if (found < 0 || index->answers[found].state != query_pending) continue;
      index->answers[found] = QueryAnswer{key, query_found, lib, uint16_t(part)};
      if (--index->pending == 0) return;
    }
  }
  for (uint32_t i = 0; i < index->table.count; i++)
    if (index->answers[i].state == query_pending) index->answers[i].state = query_missing;
  index->pending = 0;
}

// A query of more than 16 bytes, by a scan; the query is upper-cased as it
// is compared.
static int scan_for(const LibrarySet* set, const uint8_t* query, size_t length, PartRef* found) {
  for (uint16_t lib = 0; lib < set->count; lib++) {
    const LibraryImage* image = &set->images[lib];
    for (uint32_t part = 0; part < image->part_count; part++) {
      const uint8_t* stored = image->block + library_name_at(image, uint16_t(part));
      size_t k = 0;
      while (k < length && stored[k] == lib_name_upper(query[k])) k++;  // stops at the stored name's 0 byte
      if (k < length || stored[length] != 0) continue;
      found->library = lib;
      found->part = uint16_t(part);
      return 1;
    }
  }
  return 0;
}

int find_part(NameIndex* index, const uint8_t* query, size_t capacity, PartRef* found) {
  uint8_t text[24];
  size_t length = field_text(query, capacity, text);
  if (length == 0) return 0;
  if (length > longest_query) return scan_for(index->set, query, length, found);
  make_current(index);
  NameKey key;
  read_key(text, &key);
  uint32_t entry = entry_for(index, &key);
  if (index->answers[entry].state == query_pending) answer_pending(index);
  const QueryAnswer* answer = &index->answers[entry];
  if (answer->state != query_found) return 0;
  found->library = answer->library;
  found->part = answer->part;
  return 1;
}

int devices_per_package(NameIndex* index, const uint8_t* name, size_t capacity, Sink* err) {
  PartRef ref;
  if (!find_part(index, name, capacity, &ref)) return 0;
  const LibraryImage* image = &index->set->images[ref.library];
  uint32_t at = library_definition_at(image, ref.part);
  if (!library_holds(image, at + definition_devices_field, 1)) {
    library_data_error(image, err);
    return -1;
  }
  return definition_at(image, at).devices;
}
