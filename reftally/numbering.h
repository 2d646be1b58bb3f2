// Handing out references: each ordinary part gets its old prefix and the
// next number of that prefix, multi-device parts share the number of a
// package until it is full, and power symbols take the numbers of the parts
// with their part name and prefix, or else a fresh number.
#pragma once

#include <cstdint>

struct LibrarySet;
struct Sink;
struct SymbolLists;

// Room for every prefix and package of a schematic that fits the image.
constexpr int prefix_capacity = 1100;
constexpr int package_capacity = 1100;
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
// without going through the whole table: prefix_slots hold a counter index
// + 1, package_slots the index + 1 of the first package of a part text, and
// package_next links each package to the next one of its part text (-1 at
// the end), so that they are met in table order.
constexpr int numbering_slot_count = 4096;

struct NumberingState {
  char pool[string_pool_capacity];
  uint32_t pool_used;
  PrefixCounter prefixes[prefix_capacity];
  int16_t prefix_count;
  PackageSlot packages[package_capacity];
  int16_t package_count;
  int16_t prefix_slots[numbering_slot_count];
  int16_t package_slots[numbering_slot_count];
  int16_t package_next[package_capacity];
};

void numbering_reset(NumberingState* state);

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

// Renumbers the PartList in order, with "PART:" and "Not find" lines on out.
// Returns 1, or 0 after "Library data error" on err.
int number_parts(NumberingState* state, const SymbolLists* lists, LibrarySet* libraries, Sink* out, Sink* err);
// Numbers the PowerList in order, with "POWER_SYMBOL:" lines on out.
void number_power_symbols(NumberingState* state, const SymbolLists* lists, Sink* out, Sink* err);
