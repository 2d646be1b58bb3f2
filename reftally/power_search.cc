#include "reftally/power_search.h"

#include <algorithm>
#include <cstring>

#include "reftally/collect.h"
#include "shared/hash_table.h"

// The entries and slots of a table with room for records, which
// file_part_keys starts for the parts it looks at.
template <class Entry>
static void carve_unstarted(BlockCarver* carver, WideTable* table, Entry** entries, size_t records) {
  *entries = carve<Entry>(carver, records);
  table->slots = carve<uint32_t>(carver, wide_slot_count(uint32_t(records)));
}

void power_search_carve(BlockCarver* carver, PowerSearch* search, size_t records, size_t power) {
  carve_unstarted(carver, &search->name_index, &search->owners, records);
  search->owner_of = carve<int32_t>(carver, power);
  carve_unstarted(carver, &search->key_index, &search->keys, records);
  search->part_first = carve<int32_t>(carver, records);
  search->part_count = carve<int32_t>(carver, records);
  search->power_last = carve<int16_t>(carver, records);
  search->filed_key = carve<int32_t>(carver, records);
  search->filed_number = carve<int16_t>(carver, records);
  search->part_maxima = carve<int16_t>(carver, records);
  search->found_entry = -1;
}

// A word that every part_name field reading as the record's part name
// gives: the name's last 8 characters (all of a shorter one, 0 above it),
// mixed with its length. Names of one family differ most in their last
// characters.
static inline uint32_t name_print(const uint8_t* record) {
  const uint8_t* field = record + part_name_field;
  size_t length = counted_length(field, part_name_room);
  // The 8 bytes that end the name lie in the record even for a short
  // name; the bytes before a short one are shifted out, in two steps
  // since a shift by 64 is not defined.
  uint64_t last;
  std::memcpy(&last, field + 1 + length - 8, 8);
  unsigned shift = unsigned(8 - std::min<size_t>(length, 8)) * 4;
  return hash_end(hash_step(length, last >> shift >> shift));
}

static bool name_print_set(const uint64_t* prints, uint32_t print) {
  print >>= 32 - power_name_print_bits;
  return prints[print / 64] >> (print % 64) & 1;
}

static void mark_name_print(uint64_t* prints, uint32_t print) {
  print >>= 32 - power_name_print_bits;
  prints[print / 64] |= uint64_t(1) << (print % 64);
}

// The owner of a record's part name within a scope: the name's characters,
// 8 to a word, 0 past its end, with its length and the scope in the last
// word above the 3 characters it holds. The words of a part_name field
// lie in the record whatever its length.
static PowerOwner owner_of_record(const uint8_t* record, uint16_t scope) {
  const uint8_t* field = record + part_name_field;
  size_t length = counted_length(field, part_name_room);
  uint64_t words[3];
  std::memcpy(words, field + 1, sizeof words);
  PowerOwner owner;
  owner.name[0] = low_bytes(words[0], std::min<size_t>(length, 8));
  owner.name[1] = low_bytes(words[1], length > 8 ? std::min<size_t>(length - 8, 8) : 0);
  owner.name[2] = low_bytes(words[2], length > 16 ? length - 16 : 0) | uint64_t(scope) << 24 | uint64_t(length) << 56;
  return owner;
}

// The owner's index, or -1 with *free_slot where it would go.
static int find_owner(const PowerSearch* search, const PowerOwner& owner, uint32_t* free_slot) {
  uint32_t hash = hash_end(hash_step(hash_step(hash_step(0, owner.name[0]), owner.name[1]), owner.name[2]));
  auto same = [&](uint32_t i) {
    const PowerOwner& other = search->owners[i];
    return other.name[0] == owner.name[0] && other.name[1] == owner.name[1] && other.name[2] == owner.name[2];
  };
  return wide_find(&search->name_index, hash, same, free_slot);
}

// The key of an owner and the prefix that the first length characters of
// a reference field make (length at most part_reference_room).
static PowerKey power_key(int32_t owner, const uint8_t* field, size_t length) {
  uint64_t low;
  uint32_t high;
  std::memcpy(&low, field, 8);
  std::memcpy(&high, field + 8, 4);
  PowerKey key;
  key.low = (low_bytes(low, std::min<size_t>(length + 1, 8)) & ~uint64_t(0xFF)) | length;
  key.high = low_bytes(high, length > 7 ? length - 7 : 0) | uint64_t(uint32_t(owner)) << 32;
  return key;
}

static bool same_key(const PowerKey& a, const PowerKey& b) { return a.low == b.low && a.high == b.high; }

// The key's index in the table, or -1 with *free_slot where it would go.
static int find_key(const PowerSearch* search, const PowerKey& key, uint32_t* free_slot) {
  auto same = [&](uint32_t i) { return same_key(search->keys[i], key); };
  return wide_find(&search->key_index, hash_end(hash_step(hash_step(0, key.low), key.high)), same, free_slot);
}

// Files the parts whose part name and scope are those of a power symbol:
// first the prints of the power symbols' names, then the parts whose
// print is one of them (their owners, and their keys), then the power
// symbols whose print is one of those parts' (their owners). A power
// symbol of no owner is given none (-1): no part has its name. False when
// the keys cannot be held, which the lists cannot make happen.
bool file_part_keys(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets) {
  PowerSearch* search = state->power_search;
  search->found_entry = -1;
  // owner_of first holds each power symbol's print; lengths holds a bit
  // for the length of each power symbol's name, which a part's name must
  // have before its print is worth making.
  static_assert(part_name_room < 32, "a bit for each length");
  uint32_t lengths = 0;
  for (int32_t i = 0; i < lists->power_count; i++) {
    const uint8_t* record = list_record(lists->power, i);
    uint32_t print = name_print(record);
    mark_name_print(search->power_prints, print);
    search->owner_of[i] = int32_t(print);
    lengths |= uint32_t(1) << counted_length(record + part_name_field, part_name_room);
  }
  // The parts whose print is a power symbol's, in PartList order, wait in
  // filed_key; each brings at most one owner and one key, and the tables
  // start for that many.
  int32_t printed = 0;
  for (int32_t j = 0, parts = lists->part_count; j < parts; j++) {
    prefetch_list_record(lists->parts, j + prefetch_distance, parts);
    const uint8_t* record = list_record(lists->parts, j);
    if (!(lengths >> counted_length(record + part_name_field, part_name_room) & 1)) continue;
    uint32_t print = name_print(record);
    if (!name_print_set(search->power_prints, print)) continue;
    mark_name_print(search->part_prints, print);
    search->filed_key[printed++] = j;
  }
  wide_start(&search->name_index, uint32_t(printed), search->name_index.slots);
  wide_start(&search->key_index, uint32_t(printed), search->key_index.slots);
  SheetCursor cursor = sheet_cursor(sheets, true);
  char prefix[part_reference_room + 1];
  int32_t filed = 0;
  for (int32_t p = 0; p < printed; p++) {
    int32_t j = search->filed_key[p];
    const uint8_t* record = list_record(lists->parts, j);
    uint16_t scope = uint16_t(sheets->step != 0 ? sheet_of(&cursor, j) + 1 : 0);
    PowerOwner name = owner_of_record(record, scope);
    uint32_t free_slot = 0;
    int owner = find_owner(search, name, &free_slot);
    if (owner < 0) {
      owner = int(search->name_index.count);
      if (!wide_add(&search->name_index, free_slot, uint32_t(owner))) return false;
      search->owners[owner] = name;
    }
    // A kept number above the largest is no number a power symbol takes.
    size_t prefix_length;
    long number = record_number(state, record, prefix, &prefix_length);
    PowerKey key = power_key(owner, record + part_reference_field, prefix_length);
    int k = find_key(search, key, &free_slot);
    if (k < 0) {
      k = int(search->key_index.count);
      if (!wide_add(&search->key_index, free_slot, uint32_t(k))) return false;
      search->keys[k] = key;
      search->part_count[k] = 0;
      search->power_last[k] = 0;
    }
    search->part_count[k]++;
    // filed does not pass p: the entry it writes was read.
    search->filed_key[filed] = k;
    search->filed_number[filed] = int16_t(number > largest_number ? 0 : number);
    filed++;
  }
  // part_first first holds where each key's entries end; placing them from
  // the last back brings it to where they begin.
  int32_t end = 0;
  for (uint32_t k = 0; k < search->key_index.count; k++) {
    end += search->part_count[k];
    search->part_first[k] = end;
  }
  for (int32_t f = filed - 1; f >= 0; f--)
    search->part_maxima[--search->part_first[search->filed_key[f]]] = search->filed_number[f];
  for (uint32_t k = 0; k < search->key_index.count; k++) {
    int16_t* maxima = search->part_maxima + search->part_first[k];
    for (int32_t i = 1; i < search->part_count[k]; i++) maxima[i] = std::max(maxima[i], maxima[i - 1]);
  }
  SheetCursor power_cursor = sheet_cursor(sheets, false);
  for (int32_t i = 0; i < lists->power_count; i++) {
    const uint8_t* record = list_record(lists->power, i);
    uint32_t print = uint32_t(search->owner_of[i]);
    search->owner_of[i] = -1;
    if (!name_print_set(search->part_prints, print)) continue;
    uint16_t scope = uint16_t(sheets->step != 0 ? sheet_of(&power_cursor, i) + 1 : 0);
    uint32_t free_slot = 0;
    search->owner_of[i] = find_owner(search, owner_of_record(record, scope), &free_slot);
  }
  return true;
}

// The number of the first part of key k (in PartList order) whose number
// is above earlier; 0 when there is none.
static int16_t first_part_above(const PowerSearch* search, int k, int16_t earlier) {
  const int16_t* maxima = search->part_maxima + search->part_first[k];
  int32_t low = 0, high = search->part_count[k];
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (maxima[middle] > earlier)
      high = middle;
    else
      low = middle + 1;
  }
  return low < search->part_count[k] ? maxima[low] : 0;
}

int16_t power_number_found(PowerSearch* search, int32_t i, const uint8_t* record, size_t prefix_length) {
  search->found_entry = -1;
  int32_t owner = search->owner_of[i];
  if (owner < 0) return 0;
  PowerKey key = power_key(owner, record + part_reference_field, prefix_length);
  uint32_t free_slot = 0;
  int k = find_key(search, key, &free_slot);
  search->found = key;
  search->found_key = k;
  search->found_entry = i;
  if (k < 0) return 0;
  return first_part_above(search, k, search->power_last[k]);
}

void power_number_taken(NumberingState* state, int32_t i, const uint8_t* record) {
  PowerSearch* search = state->power_search;
  int32_t owner = search->owner_of[i];
  if (owner < 0) return;
  char prefix[part_reference_room + 1];
  size_t prefix_length;
  long now = record_number(state, record, prefix, &prefix_length);
  PowerKey key = power_key(owner, record + part_reference_field, prefix_length);
  // Most often the key is the one just looked for.
  int k;
  if (search->found_entry == i && same_key(key, search->found)) {
    k = search->found_key;
  } else {
    uint32_t free_slot = 0;
    k = find_key(search, key, &free_slot);
  }
  search->found_entry = -1;
  if (k >= 0) search->power_last[k] = int16_t(std::min(now, largest_number));
}
