#include "reftally/power_search.h"

#include <algorithm>
#include <cstring>

#include "reftally/collect.h"
#include "shared/hash_table.h"

void power_search_carve(BlockCarver* carver, PowerSearch* search, size_t records, size_t power) {
  carve_table(carver, &search->part_index, &search->key_parts, records);
  search->part_first = carve<int32_t>(carver, records);
  search->part_count = carve<int32_t>(carver, records);
  search->part_key = carve<int32_t>(carver, records);
  search->part_hashes = carve<uint32_t>(carver, records);
  search->part_numbers = carve<int16_t>(carver, records);
  search->part_maxima = carve<int16_t>(carver, records);
  carve_table(carver, &search->power_index, &search->power_keys, power);
  search->power_last = carve<int16_t>(carver, power);
}

uint32_t name_hash(const uint8_t* record) {
  const uint8_t* field = record + part_name_field;
  return hash_bytes(field + 1, counted_length(field, part_name_room));
}

// The hash of a part name (by its hash), a prefix and a scope.
static uint32_t key_hash(uint32_t name, const char* prefix, uint16_t scope) {
  return hash_end(hash_step(hash_step(name, text_hash(prefix)), scope));
}

// The key of the record's part name (whose hash is name), the prefix and the
// scope in the table: its index, or -1 with *free_slot where it would go.
static int find_key(const WideTable* table, const ReferenceKey* keys, const uint8_t* record,
                    uint32_t name, const char* prefix, uint16_t scope, uint32_t* free_slot) {
  auto same = [&](uint32_t i) {
    return keys[i].scope == scope && std::strcmp(keys[i].prefix, prefix) == 0 &&
           compare_counted(keys[i].record + part_name_field, record + part_name_field, part_name_room) == 0;
  };
  return wide_find(table, key_hash(name, prefix, scope), same, free_slot);
}

// The key entered when new (*added then says so); -1 when the table is
// full, which the lists cannot make it.
static int enter_key(WideTable* table, ReferenceKey* keys, const uint8_t* record, uint32_t name,
                     const char* prefix, uint16_t scope, bool* added) {
  uint32_t free_slot = 0;
  int found = find_key(table, keys, record, name, prefix, scope, &free_slot);
  *added = found < 0;
  if (found >= 0) return found;
  found = int(table->count);
  if (!wide_add(table, free_slot, uint32_t(found))) return -1;
  keys[found].record = record;
  std::strcpy(keys[found].prefix, prefix);
  keys[found].scope = scope;
  return found;
}

// A name hash's place in the filter, from its top bits: its lower bits are
// those of a product's middle, which names differing only in their last
// bytes share.
static uint64_t filter_bit(uint32_t name) { return uint64_t(1) << (name >> 26); }
static uint32_t filter_word(uint32_t name) { return (name >> 20) % power_name_filter_words; }

bool file_part_keys(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets) {
  PowerSearch* search = state->power_search;
  std::memset(search->power_names, 0, sizeof search->power_names);
  for (int32_t i = 0; i < lists->power_count; i++) {
    uint32_t name = name_hash(lists->power[i]);
    search->power_names[filter_word(name)] |= filter_bit(name);
  }
  bool own_sheet = sheets->step != 0;
  SheetCursor cursor = sheet_cursor(sheets, true);
  char prefix[part_reference_room + 1];
  for (int32_t j = 0; j < lists->part_count; j++) {
    search->part_key[j] = -1;
    uint32_t name = search->part_hashes[j];
    if (!(search->power_names[filter_word(name)] & filter_bit(name))) continue;
    int sheet = sheet_of(&cursor, j);
    // A kept number above the largest is no number a power symbol takes.
    long number = record_number(state, lists->parts[j], prefix);
    search->part_numbers[j] = int16_t(number > largest_number ? 0 : number);
    bool added = false;
    int key = enter_key(&search->part_index, search->key_parts, lists->parts[j], name, prefix,
                        uint16_t(own_sheet ? sheet + 1 : 0), &added);
    if (key < 0) return false;
    if (added) search->part_count[key] = 0;
    search->part_key[j] = key;
    search->part_count[key]++;
  }
  // part_first first holds where each key's entries end; placing them from
  // the last back brings it to where they begin.
  int32_t end = 0;
  for (uint32_t key = 0; key < search->part_index.count; key++) {
    end += search->part_count[key];
    search->part_first[key] = end;
  }
  for (int32_t j = lists->part_count - 1; j >= 0; j--)
    if (search->part_key[j] >= 0)
      search->part_maxima[--search->part_first[search->part_key[j]]] = search->part_numbers[j];
  for (uint32_t key = 0; key < search->part_index.count; key++) {
    int16_t* maxima = search->part_maxima + search->part_first[key];
    for (int32_t i = 1; i < search->part_count[key]; i++) maxima[i] = std::max(maxima[i], maxima[i - 1]);
  }
  return true;
}

// The number of the first part of the key (in PartList order) whose number
// is above earlier; 0 when there is none.
static int16_t first_part_above(const PowerSearch* search, int key, int16_t earlier) {
  if (key < 0) return 0;
  const int16_t* maxima = search->part_maxima + search->part_first[key];
  int32_t low = 0, high = search->part_count[key];
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (maxima[middle] > earlier)
      high = middle;
    else
      low = middle + 1;
  }
  return low < search->part_count[key] ? maxima[low] : 0;
}

int16_t power_number_found(const PowerSearch* search, const uint8_t* record, uint32_t name, const char* prefix,
                           uint16_t scope) {
  uint32_t free_slot = 0;
  int earlier_key = find_key(&search->power_index, search->power_keys, record, name, prefix, scope, &free_slot);
  int16_t earlier = earlier_key >= 0 ? search->power_last[earlier_key] : 0;
  int part_key = find_key(&search->part_index, search->key_parts, record, name, prefix, scope, &free_slot);
  return first_part_above(search, part_key, earlier);
}

bool power_number_taken(PowerSearch* search, const uint8_t* record, uint32_t name, const char* prefix,
                        uint16_t scope, long now) {
  bool added = false;
  int key = enter_key(&search->power_index, search->power_keys, record, name, prefix, scope, &added);
  if (key < 0) return false;
  search->power_last[key] = int16_t(std::min(now, largest_number));
  return true;
}
