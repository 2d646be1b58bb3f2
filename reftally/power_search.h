// The power symbols' search: the numbers a power symbol may take, found by
// its key (a part name, a prefix and a scope) among the parts and the power
// symbols before it.
#pragma once

#include <cstdint>

#include "reftally/numbering_state.h"

// The power symbol pass finds numbers by key: a part name, a prefix (of a
// reference as it stands, split) and a scope (the sheet where each sheet has
// its own range, else 0). A ReferenceKey is one such key, filed in a hash
// table; record is a record that carries it, whose part name is compared.
struct ReferenceKey {
  const uint8_t* record;
  char prefix[part_reference_room + 1];
  uint16_t scope;
};

// The parts of each key (key_parts), in PartList order, side by side in
// part_maxima from part_first for part_count entries: each the largest
// number among its key's parts up to it, so that the first part whose
// number is above a value is found by halving. Only the parts whose part
// name may be a power symbol's are filed: power_names holds a bit for the
// name hash of every power symbol, and a part whose name hash sets none is
// never looked for. And the number of the last power symbol numbered of
// each key (power_keys, power_last). A zeroed search is empty.
constexpr uint32_t power_name_filter_words = 64;

struct PowerSearch {
  uint64_t power_names[power_name_filter_words];
  WideTable part_index;
  ReferenceKey* key_parts;
  int32_t* part_first;
  int32_t* part_count;
  uint32_t* part_hashes;  // the hash of each PartList entry's part name (expect_part_names)
  int32_t* part_key;      // the key of each PartList entry (-1: not filed)
  int16_t* part_numbers;  // and its number
  int16_t* part_maxima;
  WideTable power_index;
  ReferenceKey* power_keys;
  int16_t* power_last;
};

// Carves a search for records entries of the PartList and power of the
// PowerList.
void power_search_carve(BlockCarver* carver, PowerSearch* search, size_t records, size_t power);

// The hash of a record's part name.
uint32_t name_hash(const uint8_t* record);

// Files under its key, in PartList order, with the running largest number of
// its key, every part whose part name may be a power symbol's (the filter
// of the power symbols' name hashes lets the others by); false when the
// keys cannot be held. Under --keep a number above the largest is taken by
// no power symbol.
bool file_part_keys(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets);

// The number a power symbol of the record's part name (whose hash is name),
// the prefix and the scope takes from what stands before it: the first part
// of its key, in PartList order, whose number is above that of the nearest
// power symbol before it with the key; 0 when there is none.
int16_t power_number_found(const PowerSearch* search, const uint8_t* record, uint32_t name, const char* prefix,
                           uint16_t scope);

// Puts down the number that a power symbol of the key now carries, for the
// ones after it (a number above the largest as above every part's); false
// when the keys cannot be held, which the lists cannot make happen.
bool power_number_taken(PowerSearch* search, const uint8_t* record, uint32_t name, const char* prefix,
                        uint16_t scope, long now);
