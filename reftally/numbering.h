// Handing out references: each ordinary part gets its old prefix and the
// next number of that prefix, multi-device parts share the number of a
// package until it is full, and power symbols take the numbers of the parts
// with their part name and prefix, or else a fresh number.
#pragma once

#include <cstdint>

#include "reftally/collect.h"
#include "shared/hash_table.h"
#include "shared/schematic_file.h"

struct NameIndex;
struct Sink;

// Room for every prefix and package of a schematic that fits the image.
constexpr int prefix_capacity = 1100;
constexpr int package_capacity = 1100;
static_assert(prefix_capacity >= schematic_capacity / part_record_size, "a prefix for every PartRecord");
static_assert(package_capacity >= schematic_capacity / part_record_size, "a package for every PartRecord");

constexpr uint32_t string_pool_capacity = 65520;
constexpr int part_reference_cut = 8;
constexpr int power_reference_cut = 7;

struct PrefixCounter {
  const char* prefix;
  uint16_t last_number;
};

struct PackageSlot {
  const char* part_text;
  uint16_t number;
  uint16_t devices;
  uint16_t last_device;
};

// Hash tables find a prefix's counter and the packages of a part text
// without going through the whole table: prefix_index holds the counters,
// package_index the first package of each part text, and package_next links
// each package to the next one of its part text (-1 at the end), so that
// they are met in table order. The power symbol pass groups the records by
// the hash of their part names (name_groups; group_hashes, the first part
// of each group and its last power symbol), links the parts of a group in
// PartList order (part_next) and the power symbols back in PowerList order
// (power_before), and compares the names of a group only. A zeroed state is
// empty.
// A group for every distinct part-name hash of the PartRecords of an image.
constexpr int name_group_capacity = 1100;
static_assert(name_group_capacity >= schematic_capacity / part_record_size, "a group for every PartRecord");

struct NumberingState {
  char pool[string_pool_capacity];
  uint32_t pool_used;
  PrefixCounter prefixes[prefix_capacity];
  int16_t prefix_count;
  PackageSlot packages[package_capacity];
  int16_t package_count;
  HashTable<prefix_capacity> prefix_index;
  HashTable<package_capacity> package_index;
  int16_t package_next[package_capacity];
  uint32_t name_hashes[part_list_capacity];
  uint32_t power_hashes[power_list_capacity];
  HashTable<name_group_capacity> name_groups;
  uint32_t group_hashes[name_group_capacity];
  int16_t group_first_part[name_group_capacity];
  int16_t group_last_part[name_group_capacity];
  int16_t group_last_power[name_group_capacity];
  int16_t part_next[part_list_capacity];
  int16_t power_before[power_list_capacity];
};

// Empties the state for another run.
void numbering_reset(NumberingState* state);

// What the numbering decided for one entry of a list, put down where it
// decides it: the one place that says what became of a record.
enum OutcomeKind : uint8_t {
  outcome_not_reached = 0,  // no pass came to it (no ordinary part, or a stop)
  outcome_numbered = 1,     // given a new reference and device
  outcome_passed_over = 2,  // an empty reference: left as it was
  outcome_not_found = 3,    // no library part, or 0 devices: reference and device kept
};

struct Outcome {
  uint8_t kind;  // OutcomeKind
  bool cut;      // numbered, and the new reference cut to its room
  uint8_t device;  // the device index the record carries afterwards
  // The reference the record carries afterwards, as a text (as the report
  // and the list show it: up to a NUL byte).
  char reference[part_reference_room + 1];
};

// One outcome per entry of the PartList and of the PowerList, in their order.
struct NumberingOutcomes {
  Outcome parts[part_list_capacity];
  Outcome power[power_list_capacity];
};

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

// Renumbers the PartList in order, with "PART:" and "Not find" lines on out;
// the library part name of each part it numbers or does not find is
// upper-cased in the image. It puts down each entry's outcome in
// outcomes->parts. Returns 1, or 0
// after "Library data error" on err (the entries after it are then not
// reached).
int number_parts(NumberingState* state, const SymbolLists* lists, NameIndex* lookup,
                 NumberingOutcomes* outcomes, Sink* out, Sink* err);
// Numbers the PowerList in order, with "POWER_SYMBOL:" lines on out, and puts
// down each entry's outcome in outcomes->power.
void number_power_symbols(NumberingState* state, const SymbolLists* lists, NumberingOutcomes* outcomes,
                          Sink* out, Sink* err);

// The numbering of a run: every outcome starts as not reached; when the
// PartList holds a part, number_parts and then number_power_symbols run (a
// schematic without ordinary parts is left as it is, power symbols too).
// Returns what number_parts returns, 1 when it does not run.
int number_symbols(NumberingState* state, const SymbolLists* lists, NameIndex* lookup,
                   NumberingOutcomes* outcomes, Sink* out, Sink* err);

// The entries whose outcome is a problem line of the report: parts not
// found, and references cut (of parts and power symbols).
int outcome_problem_count(const NumberingOutcomes* outcomes, const SymbolLists* lists);
