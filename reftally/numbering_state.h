// The numbering's own records, shared by its passes (numbering.cc), the
// tables of --keep (keep_tables.cc) and the power symbols' search
// (power_search.cc); nothing outside the numbering includes it but its
// tests.
#pragma once

#include <cstdint>

#include "reftally/collect.h"
#include "reftally/design.h"
#include "reftally/numbering.h"
#include "shared/driver_support.h"
#include "shared/hash_table.h"
#include "shared/name_index.h"
#include "shared/schematic_file.h"

struct KeepTables;
struct PowerSearch;

// The room of a numbering, from the lists' room: each record brings at most
// one prefix and opens at most one package; the pool holds --keep's copies
// of prefixes and part texts, with their terminators, for the numbers and
// packages it keeps (at most a prefix, then a part text and a prefix, for
// each record).
constexpr size_t pool_bytes_per_record = 2 * (part_reference_room + 1 + part_name_room + 1);
constexpr int part_reference_cut = 8;
constexpr int power_reference_cut = 7;

// A record's part name and reference as texts, ended by a NUL.
using PartText = char[part_name_room + 1];
using ReferenceText = char[part_reference_room + 1];

// Counters and packages belong to a scope: 0 for a design numbered as one
// (a plain run's too), the sheet's place (1 for the first) where each
// sheet has its own range.

// Each is keyed by its text's words (text_words) and its scope, so that a
// lookup compares words, never texts.
struct PrefixCounter {
  uint64_t prefix[2];
  uint16_t last_number;
  uint16_t scope;
};

struct PackageSlot {
  uint64_t part_text[3];
  uint16_t number;
  uint16_t devices;
  uint16_t last_device;
  uint16_t scope;
};

// Hash tables find a prefix's counter and the packages of a part text
// without going through the whole table: prefix_index holds the counters,
// package_index the first package of each part text, and package_next links
// each package to the next one of its part text (-1 at the end), so that
// they are met in table order. The arrays are carved by numbering_carve
// for the room of the lists; a state so carved is empty.
struct NumberingState {
  char* pool;
  size_t pool_capacity;
  size_t pool_used;
  PrefixCounter* prefixes;
  int32_t prefix_count;
  int32_t prefix_capacity;
  PackageSlot* packages;
  int32_t package_count;
  int32_t package_capacity;
  WideTable prefix_index;
  WideTable package_index;
  int32_t* package_next;
  // The ticket of each PartList entry's library part name: its entry, all
  // of them for the lookup's start names_start (0 for a name not kept).
  uint32_t* name_entries;
  uint32_t names_start;
  int32_t names_expected;  // the entries whose names were handed to the lookup
  PowerSearch* power_search;
  // The scope new counters and packages go to, and the number a new
  // counter starts after.
  uint16_t scope;
  uint16_t scope_base;
  // --keep: references that carry a number stay, and numbers are the lowest
  // a prefix has not taken (null: every reference is numbered).
  KeepTables* keep;
};

// Cuts the number off the end of the text, leaving the prefix; the first
// character always stays. Returns the number modulo 65536 as a signed
// 16-bit value, 0 when there is none, -1 for an empty text.
int16_t split_reference(char* text);

// The prefix and number of a record's reference as it now stands: under
// --keep the number read in full, every digit counting, any value above
// largest_number given as largest_number + 1 (such a number is kept as it
// stands and is no number the numbering hands out); else by
// split_reference's arithmetic. -1 for an empty reference. prefix_length,
// where given, gets the prefix's length.
long record_number(const NumberingState* state, const uint8_t* record, char* prefix,
                   size_t* prefix_length = nullptr);

// The first kept bytes of a word, the rest 0 (kept at most 8); the shift
// is made in two steps since a shift by 64 is not defined.
inline uint64_t low_bytes(uint64_t word, size_t kept) {
  unsigned shift = unsigned(8 - kept) * 4;
  return word & (~uint64_t(0) >> shift >> shift);
}

// The hash of a terminated text.
uint32_t text_hash(const char* text);

// The entries of a table of capacity entries and its slots; the table
// starts small, and its owner grows it (wide_grow) when an add leaves it
// a quarter full (wide_must_grow).
template <class Entry>
void carve_table(BlockCarver* carver, WideTable* table, Entry** entries, size_t capacity) {
  *entries = carve<Entry>(carver, capacity);
  wide_start_small(table, uint32_t(capacity), carve<uint32_t>(carver, wide_slot_count(uint32_t(capacity))));
}

// The copy's place in the pool, or null when it does not fit.
const char* copy_to_pool(NumberingState* state, const char* text);
// The next number of the prefix, 1 for a new one; 0 when it cannot be kept.
uint16_t next_number(NumberingState* state, const ReferenceText& prefix);
// The number and device index of a multi-device part (devices >= 2).
void assign_package_slot(NumberingState* state, const PartText& part_text, const ReferenceText& prefix,
                         uint16_t devices, uint16_t* number, uint16_t* device);

// Renumbers the PartList in order, with "PART:" and "Not find" lines on out;
// the library part name of each part with a reference (each it numbers,
// keeps or does not find) is upper-cased in the image as it is handed to
// the lookup (expect_part_names). It puts down each entry's outcome in
// outcomes->parts. Where the design's sheets are named, a "SHEET:" line
// stands before the first line of each sheet; where it is bounded, a number
// above the largest stops the pass with its message on err, and so does a
// number handed out above a sheet's range. False after such a
// stop or "Library data error" on err (the entries from it on are then put
// down as not reached).
bool number_parts(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                  NameIndex* lookup, NumberingOutcomes* outcomes, Sink* out, Sink* err);
// Numbers the PowerList in order, with "POWER_SYMBOL:" lines on out, and puts
// down each entry's outcome in outcomes->power; with sheets as number_parts,
// and where each sheet has its range, a power symbol looks for numbers on
// its own sheet only. False after a stop. Runs once on a state
// (the keys it files are not emptied again), after number_parts has gone
// through the same lists.
bool number_power_symbols(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                          NumberingOutcomes* outcomes, Sink* out, Sink* err);
