#include "shared/name_index.h"

#include <algorithm>
#include <cstring>

#include "shared/definition_records.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/schematic_file.h"

static_assert(query_capacity >= 2 * (schematic_capacity / part_record_size),
              "room for the name of every PartRecord, and for as many queries besides");
static_assert(longest_query <= library_block_padding,
              "the 17 bytes of a name read whole stay inside its block and padding");

// The pass tries each name by one of filter_size places, chosen by the hash
// of its head: its first bytes, as many as the shortest pending query has
// and its 0 byte (8 at most), read as they stand. Every name equal to a
// pending query has that query's head; a shorter name, whose head reaches
// past its 0 byte, equals no pending query, whatever place its head leads
// to. Where the shortest query is so short that its head would be shorter
// than shortest_head, a name's head is its first word's bytes below its
// first 0 byte instead. A place holds 0 where no pending query has it, the
// tag of the one pending query that has it (odd: more bits of the same
// hash), or filter_several where more have it, for as long as the pass
// lasts.
constexpr uint32_t filter_size = 65536;
constexpr uint8_t filter_several = 2;

struct NameFilter {
  uint64_t head;  // the mask of the head's bytes in a first word
  uint8_t places[filter_size];
};

struct FilterSpot {
  uint32_t place;
  uint8_t tag;
};

// The place of a first word and its tag: the top 16 bits of its product and
// the 7 below them, made odd (never 0 or filter_several).
static inline FilterSpot filter_spot(uint64_t first) {
  uint64_t product = hash_step(0, first);
  return FilterSpot{uint32_t(product >> 48), uint8_t(product >> 40 | 1)};
}


void name_index_start(NameIndex* index, const LibrarySet* set) {
  index->set = set;
  index->generation = set->generation;
  index->pending = 0;
  index->grown = false;
  index->start = 0;
  wide_start(&index->table, query_capacity, index->own_slots);
  index->answers = index->own_answers;
}

void name_index_release(NameIndex* index) {
  if (index->grown) {
    free_blocks(index->table.slots);
    free_blocks(index->answers);
  }
  index->grown = false;
  index->pending = 0;
  index->start++;  // no ticket of the room given back holds
  wide_start(&index->table, query_capacity, index->own_slots);
  index->answers = index->own_answers;
}

// Starts the table afresh for the set's generation: its answers dropped and
// its slots cleared.
static void start_afresh(NameIndex* index) {
  index->generation = index->set->generation;
  index->table.count = 0;
  wide_clear(&index->table);  // its slots may hold anything
  index->pending = 0;
  index->start++;
}

// Makes the table ready for use: answers of an earlier generation of the set
// are dropped, and an empty table's slots cleared.
static inline void make_current(NameIndex* index) {
  if (index->generation != index->set->generation || index->table.count == 0) start_afresh(index);
}

// The entry of the key, or -1 with *free_slot where it would go.
static inline int entry_of(const NameIndex* index, const NameKey* key, uint32_t hash, uint32_t* free_slot) {
  auto same = [&](uint32_t entry) { return same_name_key(&index->answers[entry].key, key); };
  return wide_find(&index->table, hash, same, free_slot);
}

// Moves the queries into a room of four times as many, each keeping its
// entry and answer; false, and nothing changed, when there is not enough
// memory. Four times: a design's names fill the index's own room after a
// few sheets, and a room twice as large would soon be filled, moved and
// given back again.
static bool grow(NameIndex* index) {
  const uint32_t count = index->table.count, capacity = 4 * index->table.capacity;
  if (index->table.capacity > (1u << 28)) return false;  // its slots, twice the new room, still counted in 32 bits
  uint32_t* slots = allocate_blocks<uint32_t>(wide_slot_count(capacity));
  QueryAnswer* answers = allocate_blocks<QueryAnswer>(capacity);
  if (!slots || !answers) {
    free_blocks(slots);
    free_blocks(answers);
    return false;
  }
  std::memcpy(answers, index->answers, count * sizeof *answers);
  if (index->grown) {
    free_blocks(index->table.slots);
    free_blocks(index->answers);
  }
  wide_start(&index->table, capacity, slots);
  index->answers = answers;
  index->grown = true;
  for (uint32_t entry = 0; entry < count; entry++) {
    uint32_t free_slot = 0;
    slots_find(slots, index->table.slot_count, name_key_hash(&answers[entry].key), [](uint32_t) { return false; },
               &free_slot);
    wide_add(&index->table, free_slot, entry);
  }
  return true;
}

// Adds the key, which the probe of hash did not find, as a pending query
// in free_slot; a full table grows first (or, without memory for that,
// starts afresh).
static uint32_t add_query(NameIndex* index, const NameKey* key, uint32_t hash, uint32_t free_slot) {
  if (index->table.count == index->table.capacity) {
    if (!grow(index)) {
      wide_clear(&index->table);
      index->pending = 0;
      index->start++;
    }
    entry_of(index, key, hash, &free_slot);
  }
  uint32_t added = index->table.count;
  wide_add(&index->table, free_slot, added);
  index->answers[added] = QueryAnswer{*key, query_pending, false, 0, 0, 0};
  index->pending++;
  return added;
}

// The entry of the key, added as a pending query when new.
static inline uint32_t entry_for(NameIndex* index, const NameKey* key) {
  uint32_t hash = name_key_hash(key), free_slot = 0;
  int entry = entry_of(index, key, hash, &free_slot);
  return entry >= 0 ? uint32_t(entry) : add_query(index, key, hash, free_slot);
}

enum FieldQuery { query_empty, query_short, query_long };

// The query of a field of capacity bytes, up to its first 0 byte, as a
// key with a to z upper-cased: query_short, or query_empty, or query_long
// (more than 16 bytes, no key). A field of 16 bytes or more (a
// lib_part_name) is read as its first two words, the bytes past the first 0
// masked off; a shorter one is copied up to its first 0 byte into words that
// are 0 past it.
static inline FieldQuery field_key(const uint8_t* field, size_t capacity, NameKey* key) {
  if (capacity >= longest_query) {
    bool ends = name_ends_within(library_word(field), library_word(field + 8), key);
    if (key->word[0] == 0) return query_empty;
    if (!ends && capacity > longest_query && field[longest_query]) return query_long;
  } else {
    uint8_t copy[longest_query] = {};
    size_t length = 0;
    while (length < capacity && field[length]) {
      copy[length] = field[length];
      length++;
    }
    if (length == 0) return query_empty;
    *key = NameKey{{library_word(copy), library_word(copy + 8)}};
  }
  key->word[0] = name_upper_word(key->word[0]);
  if (key->word[1]) key->word[1] = name_upper_word(key->word[1]);  // 0 for a name of up to 8 bytes
  return query_short;
}

// The ticket of a query's key, which is added when new.
static inline NameTicket expect_key(NameIndex* index, const NameKey* key) {
  make_current(index);
  uint32_t entry = entry_for(index, key);
  return NameTicket{entry + 1, index->start};
}

NameTicket name_index_expect(NameIndex* index, const uint8_t* name, size_t capacity) {
  NameKey key;
  if (field_key(name, capacity, &key) != query_short) return NameTicket{0, 0};
  return expect_key(index, &key);
}

void name_index_expect_records(NameIndex* index, RecordList records, int32_t count, uint32_t* entries) {
  if (count <= 0) return;
  make_current(index);  // once: no library is loaded while the names are handed over
  const uint32_t start = index->start;
  for (int32_t i = 0; i < count; i++) {
    uint8_t* record = list_record(records, i);
    entries[i] = 0;
    // An empty reference: the text's length or its first byte is 0.
    if (record[part_reference_field] == 0 || record[part_reference_field + 1] == 0) continue;
    NameKey key;
    upper_case_name_field(record + part_lib_name_field, &key);
    if (key.word[0] != 0) entries[i] = entry_for(index, &key) + 1;  // an empty name is not kept
  }
  // Only a full index that cannot grow starts afresh here; the entries
  // handed before it would name queries it no longer holds.
  if (index->start != start) std::memset(entries, 0, size_t(count) * sizeof *entries);
}

// The devices per package of part of the library, where its definition's
// byte lies inside the library.
static bool read_devices(const LibraryImage* image, uint16_t part, uint8_t* devices) {
  uint32_t at = library_definition_at(image, part);
  if (!library_holds(image, at + definition_devices_field, 1)) return false;
  *devices = library_u8(image, at + definition_devices_field);
  return true;
}

// A name of the pass that its first word's place lets through, of part in
// library lib, whose text starts at name: read whole, a pending query equal
// to it takes it, and the place lets that word by once no other query has
// it. True when no query is pending any more.
static bool take_name(NameIndex* index, NameFilter* filter, const uint8_t* name, uint16_t lib, uint32_t part) {
  NameKey key;
  if (!read_name_key(name, &key)) return false;
  uint32_t free_slot = 0;
  int found = entry_of(index, &key, name_key_hash(&key), &free_slot);
  if (found < 0 || index->answers[found].state != query_pending) return false;
  QueryAnswer* answer = &index->answers[found];
  *answer = QueryAnswer{key, query_found, false, 0, lib, uint16_t(part)};
  // Its devices, read while the library is at hand; where the byte lies
  // outside, the lookup that asks for them says so.
  answer->devices_read = read_devices(&index->set->images[lib], uint16_t(part), &answer->devices);
  FilterSpot spot = filter_spot(key.word[0] & filter->head);
  if (filter->places[spot.place] == spot.tag) filter->places[spot.place] = 0;
  return --index->pending == 0;
}

// Tries one name of the pass, whose text starts at name: only its first
// word is read, cut to its head (ByHead) or else to the bytes below its
// first 0 byte, and hashed, and the name is taken further only when its
// place holds that word's tag or several queries, so that a name met again
// once its query is answered costs no more than any other.
template <bool ByHead>
static inline bool try_name(NameIndex* index, NameFilter* filter, const uint8_t* name, uint16_t lib,
                            uint32_t part) {
  uint64_t first = library_word(name);
  if (ByHead)
    first &= filter->head;
  else if (uint64_t zeros = name_zero_bytes(first))
    first = name_below_zero(first, zeros);
  FilterSpot spot = filter_spot(first);
  uint8_t held = filter->places[spot.place];
  if (held == 0 || (held != spot.tag && held != filter_several)) return false;
  return take_name(index, filter, name, lib, part);
}

// Every name of the set in load order and part order, tried; true as soon
// as no query is pending. The names of a library are tried two at a time,
// one loop step for both.
template <bool ByHead>
static bool try_every_name(NameIndex* index, NameFilter* filter) {
  const LibrarySet* set = index->set;
  for (uint16_t lib = 0; lib < set->count && index->pending > 0; lib++) {
    const LibraryImage* image = &set->images[lib];
    const uint8_t* const texts = image->block + image->section[section_text];
    const uint8_t* entry = image->block + image->section[section_name_index];  // inside, as checked at load
    const uint32_t count = image->part_count;
    uint32_t part = 0;
    for (; part + 2 <= count; part += 2, entry += 2 * library_name_entry_size) {
      if (try_name<ByHead>(index, filter, texts + (entry[0] | entry[1] << 8), lib, part)) return true;
      const uint8_t* second = entry + library_name_entry_size;
      if (try_name<ByHead>(index, filter, texts + (second[0] | second[1] << 8), lib, part + 1)) return true;
    }
    if (part < count && try_name<ByHead>(index, filter, texts + (entry[0] | entry[1] << 8), lib, part)) return true;
  }
  return index->pending == 0;
}

// A head of fewer bytes would let too many names of one family through
// (those of "74LS" and more); below it the names are cut at their 0 byte.
constexpr int shortest_head = 6;

// One pass over every name of the set; each pending query takes the first
// name equal to it, and those that meet none are missing.
static void answer_pending(NameIndex* index) {
  NameFilter filter_room;
  NameFilter* filter = &filter_room;
  std::memset(filter->places, 0, sizeof filter->places);
  // The head: the bytes of the shortest pending query's first word that
  // hold its characters, and one more for its 0 byte (a query is never
  // empty, and holds no 0 byte). A shorter name's first word is the
  // smaller, as the byte above its last is 0 where the longer one's is not.
  uint64_t shortest = ~uint64_t(0);
  for (uint32_t i = 0; i < index->table.count; i++)
    if (index->answers[i].state == query_pending) shortest = std::min(shortest, index->answers[i].key.word[0]);
  int head_bytes = 1;
  while (head_bytes < 8 && shortest >> (8 * head_bytes) != 0) head_bytes++;
  if (head_bytes < 8) head_bytes++;  // its 0 byte
  const bool by_head = head_bytes >= shortest_head;
  // A query's own first word ends at its 0 byte, which the head reaches.
  filter->head = !by_head || head_bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * head_bytes)) - 1;
  for (uint32_t i = 0; i < index->table.count; i++) {
    if (index->answers[i].state != query_pending) continue;
    FilterSpot spot = filter_spot(index->answers[i].key.word[0] & filter->head);
    uint8_t* held = &filter->places[spot.place];
    *held = *held == 0 ? spot.tag : filter_several;
  }
  if (by_head ? try_every_name<true>(index, filter) : try_every_name<false>(index, filter)) return;
  for (uint32_t i = 0; i < index->table.count; i++)
    if (index->answers[i].state == query_pending) {
      index->answers[i].state = query_missing;
      index->answers[i].devices_read = true;  // 0 devices
    }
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

bool name_index_answer_all(NameIndex* index) {
  if (index->generation != index->set->generation || index->table.count == 0) return false;
  if (index->pending > 0) answer_pending(index);
  return true;
}

// The lookup of find_part; *answer is the query's entry, or null for a query
// of more than 16 bytes (answered by a scan).
static int look_up(NameIndex* index, const uint8_t* query, size_t capacity, PartRef* found, QueryAnswer** answer) {
  *answer = nullptr;
  NameKey key;
  FieldQuery kind = field_key(query, capacity, &key);
  if (kind == query_empty) return 0;
  if (kind == query_long) {
    size_t length = longest_query + 1;
    while (length < capacity && query[length]) length++;
    return scan_for(index->set, query, length, found);
  }
  make_current(index);
  uint32_t entry = entry_for(index, &key);
  if (index->answers[entry].state == query_pending) answer_pending(index);
  *answer = &index->answers[entry];
  if ((*answer)->state != query_found) return 0;
  found->library = (*answer)->library;
  found->part = (*answer)->part;
  return 1;
}

int find_part(NameIndex* index, const uint8_t* query, size_t capacity, PartRef* found) {
  QueryAnswer* answer;
  return look_up(index, query, capacity, found, &answer);
}

// The devices per package of the part found (ref), read once per answer
// (none for a query answered by a scan).
static int devices_of(NameIndex* index, const PartRef* ref, QueryAnswer* answer, Sink* err) {
  if (answer && answer->devices_read) return answer->devices;
  const LibraryImage* image = &index->set->images[ref->library];
  uint8_t devices;
  if (!read_devices(image, ref->part, &devices)) {
    library_data_error(image, err);
    return -1;
  }
  if (answer) {
    answer->devices_read = true;
    answer->devices = devices;
  }
  return devices;
}

int devices_per_package(NameIndex* index, const uint8_t* name, size_t capacity, Sink* err) {
  PartRef ref;
  QueryAnswer* answer;
  if (!look_up(index, name, capacity, &ref, &answer)) return 0;
  return devices_of(index, &ref, answer, err);
}

int name_index_devices_asked(NameIndex* index, NameTicket ticket, const uint8_t* name, size_t capacity, Sink* err) {
  if (!name_ticket_holds(index, ticket)) return devices_per_package(index, name, capacity, err);
  QueryAnswer* answer = &index->answers[ticket.entry - 1];
  if (answer->state == query_pending) answer_pending(index);
  if (answer->state != query_found) return 0;
  PartRef ref = {answer->library, answer->part};
  return devices_of(index, &ref, answer, err);
}
