// The power symbols' search: the numbers a power symbol may take, found by
// its key (a part name, a prefix and a scope) among the parts and the power
// symbols before it.
#pragma once

#include <cstdint>

#include "reftally/numbering_state.h"

// The power symbol pass finds numbers by key: a part name within a scope
// (the sheet where each sheet has its own range, else 0), and a prefix (of
// a reference as it stands, split). Only the parts whose part name may be
// a power symbol's are looked at: those whose print (a word that equal
// names share) is one of the power symbols' names' (power_prints holds a
// bit for each). Each part name and scope among them has an owner (the
// name and scope as words), its place in owners (filed in name_index); the
// PowerList entries whose print is one of those parts' (part_prints) are
// given theirs in owner_of, the others -1, since no part has their name.
//
// A PowerKey is an owner and a prefix: the prefix's length and characters
// as they stand at the start of a reference field, the bytes after it 0.
// Only the parts' keys are filed (key_index, keys): a key no part has
// gives a power symbol no number, whatever the power symbols before it
// took. Each key's parts, in PartList order, lie side by side in
// part_maxima from part_first for part_count entries, each the largest
// number among its key's parts up to it, so that the first part whose
// number is above a value is found by halving; power_last holds the number
// of the last power symbol numbered of the key. The filed parts wait in
// filed_key (their places, then their keys) and filed_number until they
// are put in place. Every array has the room of the lists; the tables
// start for the parts looked at, so that only that much of their room is
// touched. A zeroed search is empty.
constexpr uint32_t power_name_print_bits = 16;

struct PowerKey {
  uint64_t low;   // the length byte and the first 7 characters
  uint64_t high;  // the characters from the 8th on, and the owner above them
};

struct PowerOwner {
  uint64_t name[3];
};

struct PowerSearch {
  uint64_t power_prints[(uint32_t(1) << power_name_print_bits) / 64];
  uint64_t part_prints[(uint32_t(1) << power_name_print_bits) / 64];
  WideTable name_index;
  PowerOwner* owners;
  int32_t* owner_of;  // the owner of each PowerList entry
  WideTable key_index;
  PowerKey* keys;
  int32_t* part_first;
  int32_t* part_count;
  int16_t* power_last;
  int32_t* filed_key;
  int16_t* filed_number;
  int16_t* part_maxima;
  // The key the last power_number_found looked for, and the entry it was
  // asked for (-1: none), with its index (-1: not filed), for the
  // power_number_taken that follows.
  PowerKey found;
  int32_t found_key;
  int32_t found_entry;
};

// Carves a search for records entries of the PartList and power of the
// PowerList.
void power_search_carve(BlockCarver* carver, PowerSearch* search, size_t records, size_t power);

// Files under its key, in PartList order, with the running largest number
// of its key, every part whose part name and scope may be a power
// symbol's, and gives each PowerList entry its owner; false when the keys
// cannot be held, which the lists cannot make happen. Under --keep a
// number above the largest is taken by no power symbol. Runs once on a
// search.
bool file_part_keys(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets);

// The number PowerList entry i (record, whose reference split leaves a
// prefix of prefix_length characters) takes from what stands before it:
// the first part of its key, in PartList order, whose number is above that
// of the nearest power symbol before it with the key; 0 when there is none.
int16_t power_number_found(PowerSearch* search, int32_t i, const uint8_t* record, size_t prefix_length);

// Puts down the number that PowerList entry i (record) now carries, split
// from its reference as it now stands, for the ones after it (a number
// above the largest as above every part's).
void power_number_taken(NumberingState* state, int32_t i, const uint8_t* record);
