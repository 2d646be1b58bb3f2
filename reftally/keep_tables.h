// The tables of --keep: the numbers the numbered records carry, and the
// packages they fill, so that what is handed out takes the lowest free
// number of a prefix and the lowest free device of a kept package.
#pragma once

#include <cstdint>

#include "reftally/numbering_state.h"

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
  uint32_t group_hash;   // the hash its group is found by
  uint32_t hash;         // the hash it is found by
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

// The tables of --keep, carved only for it: taken_index finds a prefix and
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

// Carves the tables with room for records entries, all empty.
void keep_tables_carve(BlockCarver* carver, KeepTables* keep, size_t records);

// Before the passes: the numbers and packages the numbered records carry (a
// number above largest_number is kept as it stands and files nothing).
// False when the tables cannot hold them, which lists that the state was
// carved for cannot make happen.
bool take_kept_numbers(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets);

// Whether a numbered record carries the prefix and number.
bool is_taken(const NumberingState* state, const char* prefix, uint16_t number);

// Puts down that a part of the part text carries the prefix, number and
// device in the state's scope; false when the tables are full.
bool carry_device(NumberingState* state, const char* part_text, const char* prefix, uint16_t number,
                  uint8_t device);

// A part of devices per package: the lowest free device (below devices) of
// the kept package with the lowest number that has one, in the state's
// scope, taken; false when none has.
bool free_kept_device(NumberingState* state, const char* part_text, const char* prefix, int devices,
                      uint16_t* number, uint16_t* device);
