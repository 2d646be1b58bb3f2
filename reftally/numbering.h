// Handing out references: each ordinary part gets its old prefix and the
// next number of that prefix, multi-device parts share the number of a
// package until it is full, and power symbols take the numbers of the parts
// with their part name and prefix, or else a fresh number.
#pragma once

#include <cstdint>

#include "reftally/collect.h"
#include "reftally/design.h"
#include "shared/hash_table.h"
#include "shared/name_index.h"
#include "shared/schematic_file.h"

struct Sink;

// The room of a numbering, from the lists' room: each record brings at most
// one prefix and opens at most one package, and copies at most one prefix
// and one part text, with their terminators, to the pool; under --keep a
// record may copy its prefix and part text once more, for the numbers and
// packages it keeps.
constexpr size_t pool_bytes_per_record = 2 * (part_reference_room + 1 + part_name_room + 1);
constexpr int part_reference_cut = 8;
constexpr int power_reference_cut = 7;

// Counters and packages belong to a scope: 0 for a schematic alone and a
// design numbered as one, the sheet's place (1 for the first) where each
// sheet has its own range.
struct PrefixCounter {
  const char* prefix;
  uint16_t last_number;
  uint16_t scope;
};

struct PackageSlot {
  const char* part_text;
  uint16_t number;
  uint16_t devices;
  uint16_t last_device;
  uint16_t scope;
};

// The largest number a reference can carry and be read back.
constexpr long largest_number = 32767;

// Under --keep: a number a prefix has taken (a numbered record carries it),
// and a package that ordinary parts of a part name and prefix carry, with
// the devices they carry (one bit each).
struct TakenNumber {
  const char* prefix;
  uint16_t number;
};

constexpr int device_capacity = 256;  // a device index is one byte

struct KeptPackage {
  const char* part_text;
  const char* prefix;
  uint16_t number;
  uint16_t scope;
  uint16_t lowest_free;  // the lowest device that none of its parts carries
  int32_t group;         // its part text, prefix and scope, in groups
  uint8_t carried[device_capacity / 8];
};

// The packages of one part text, prefix and scope, linked by kept_next in
// number order (once take_kept_numbers has put them so): first is the
// lowest; every package before open has no free device below open_devices
// (0: not known); last_new is the package handed out last, after which the
// next one handed out goes, since the numbers of a prefix only grow.
struct KeptGroup {
  int32_t first;
  int32_t open;
  int32_t last_new;
  uint16_t open_devices;
};

// The tables of --keep, obtained only for it: taken_index finds a prefix and
// number, kept_index a package by its part text, prefix, scope and number,
// group_index the group of a part text, prefix and scope; kept_order is the
// room for putting each group in number order.
struct KeepTables {
  TakenNumber* taken;
  int32_t taken_count;
  WideTable taken_index;
  KeptPackage* kept;
  int32_t kept_count;
  WideTable kept_index;
  KeptGroup* groups;
  int32_t group_count;
  WideTable group_index;
  int32_t* kept_next;
  int32_t* kept_order;
  bool ordered;  // the groups are in number order
};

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

// Hash tables find a prefix's counter and the packages of a part text
// without going through the whole table: prefix_index holds the counters,
// package_index the first package of each part text, and package_next links
// each package to the next one of its part text (-1 at the end), so that
// they are met in table order. The arrays are obtained by
// numbering_reserve for the room of the lists; a state so obtained is
// empty.
struct NumberingState {
  void* block;  // every array below, and those of the outcomes and of --keep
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
  NameTicket* name_tickets;  // the ticket of each PartList entry's library part name
  int32_t names_expected;    // the entries whose names were handed to the lookup
  PowerSearch power_search;
  // The scope new counters and packages go to, and the number a new
  // counter starts after.
  uint16_t scope;
  uint16_t scope_base;
  // --keep: references that carry a number stay, and numbers are the lowest
  // a prefix has not taken (null: every reference is numbered).
  KeepTables* keep;
};

// What the numbering decided for one entry of a list, put down where it
// decides it: the one place that says what became of a record.
enum OutcomeKind : uint8_t {
  outcome_not_reached = 0,  // no pass came to it (no ordinary part, or a stop)
  outcome_numbered = 1,     // given a new reference and device
  outcome_passed_over = 2,  // an empty reference: left as it was
  outcome_not_found = 3,    // no library part, or 0 devices: reference and device kept
  outcome_kept = 4,         // under --keep: it carries a number, and keeps it and its device
};

struct Outcome {
  uint8_t kind;  // OutcomeKind
  bool cut;      // numbered, and the new reference cut to its room
  uint8_t device;  // the device index the record carries afterwards
  // The reference the record carries afterwards, as a text (as the report
  // and the list show it: up to a NUL byte).
  char reference[part_reference_room + 1];
};

// One outcome per entry of the PartList and of the PowerList, in their order,
// with room for the lists' capacities (numbering_reserve).
struct NumberingOutcomes {
  Outcome* parts;
  Outcome* power;
};

// Obtains the arrays of a state, its outcomes and, where keep is not null,
// the tables of --keep (which the state then uses), each with room for what lists of the lists'
// capacities can bring, all empty; false when there is not enough memory.
// numbering_release gives them back (each record is then zeroed); either
// takes null for keep.
bool numbering_reserve(NumberingState* state, NumberingOutcomes* outcomes, KeepTables* keep,
                       const SymbolLists* lists);
void numbering_release(NumberingState* state, NumberingOutcomes* outcomes, KeepTables* keep);

// Cuts the number off the end of the text, leaving the prefix; the first
// character always stays. Returns the number modulo 65536 as a signed
// 16-bit value, 0 when there is none, -1 for an empty text.
int16_t split_reference(char* text);

// The copy's place in the pool, or null when it does not fit.
const char* copy_to_pool(NumberingState* state, const char* text);
// The next number of the prefix, 1 for a new one; 0 when it cannot be kept.
uint16_t next_number(NumberingState* state, const char* prefix);
// The number and device index of a multi-device part (devices >= 2).
void assign_package_slot(NumberingState* state, const char* part_text, const char* prefix, uint16_t devices,
                         uint16_t* number, uint16_t* device);

// Hands the lookup the library part names of the PartList's entries from the
// first not handed yet up to end, keeping each one's ticket, and takes the
// hash of each one's part name for the power symbol pass: a design's driver
// does so for each sheet as soon as it is collected, while its records are
// at hand, and number_parts for any entries left.
void expect_part_names(NumberingState* state, const SymbolLists* lists, NameIndex* lookup, int32_t end);

// Renumbers the PartList in order, with "PART:" and "Not find" lines on out;
// the library part name of each part it numbers, keeps or does not find is
// upper-cased in the image. It puts down each entry's outcome in
// outcomes->parts. Where the design's sheets are named, a "SHEET:" line
// stands before the first line of each sheet; where it is bounded, a number
// above the largest stops the pass with its message on err, and so does a
// number handed out above a sheet's range. Returns 1, or 0 after such a stop
// or "Library data error" on err (the entries from it on are then put down
// as not reached).
int number_parts(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                 NameIndex* lookup, NumberingOutcomes* outcomes, Sink* out, Sink* err);
// Numbers the PowerList in order, with "POWER_SYMBOL:" lines on out, and puts
// down each entry's outcome in outcomes->power; with sheets as number_parts,
// and where each sheet has its range, a power symbol looks for numbers on
// its own sheet only. Returns 1, or 0 after a stop. Runs once on a state
// (the keys it files are not emptied again), after number_parts has gone
// through the same lists (it files the parts by the hashes of their part
// names that expect_part_names took).
int number_power_symbols(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                         NumberingOutcomes* outcomes, Sink* out, Sink* err);

// Before the passes, under --keep: the numbers and packages the numbered
// records carry. False when the tables cannot hold them, which lists that
// the state was reserved for cannot make happen.
bool take_kept_numbers(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets);

// The numbering of a run: every outcome starts as not reached; when the
// PartList holds a part, number_parts and then number_power_symbols run (a
// schematic or design without ordinary parts is left as it is, power
// symbols too). Returns 0 when a pass stopped, else 1.
int number_symbols(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                   NameIndex* lookup, NumberingOutcomes* outcomes, Sink* out, Sink* err);

// The entries whose outcome is a problem line of the report: parts not
// found, and references cut (of parts and power symbols).
int outcome_problem_count(const NumberingOutcomes* outcomes, const SymbolLists* lists);
