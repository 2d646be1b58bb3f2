// Filing the placed parts of a schematic for renumbering: ordinary parts in
// the PartList, power symbols in the PowerList, both in position order.
#pragma once

#include <cstdint>

#include "shared/schematic_file.h"

struct Sink;

// A design of several sheets files the sheets one after the other into one
// pair of lists, each sheet's part in position order; the lists have room
// for the records of as many full images as the design has sheets. One
// image holds at most sheet_record_capacity PartRecords, and a sheet files
// at most sheet_power_capacity power symbols.
constexpr int sheet_record_capacity = 1092;
constexpr int sheet_power_capacity = 1024;
static_assert(sheet_power_capacity <= sheet_record_capacity, "the sort's room holds either list");

// The records are used where they stand in their images, which lie in one
// block from the lists' base on: both lists keep each record as its offset
// from there (list_record reads an entry). The arrays are carved by
// symbol_lists_carve for a number of sheets; a zeroed record holds none.
struct SymbolLists {
  RecordList parts;
  int32_t part_count;
  int32_t part_capacity;
  RecordList power;
  int32_t power_count;
  int32_t power_capacity;
  // The sort's working room, for either list of one image.
  uint32_t* sorted;
};

struct BlockCarver;

// Carves room for the records of sheet_count full images, the lists empty
// (the capacities are set while the carver measures too), their entries
// offsets from base, where the images lie within record_list_reach; a
// count below 1, or one whose records a list cannot count, fails the
// carver.
void symbol_lists_carve(BlockCarver* carver, SymbolLists* lists, int32_t sheet_count, uint8_t* base);

enum PowerKind { kind_ordinary = 0, kind_bare_supply = 1, kind_power_symbol = 2 };

// 1 for a name that is exactly a supply name (VCC, VDD, GND, VEE, VSS), 2 for
// one that begins with a supply name and goes on, else 0.
int classify_power_name(const char* name);

// Walks the image and files every PartRecord after those the lists hold
// already (none for a schematic alone). Returns the count of ordinary parts
// the image added, or -1 after a data error (the PartList is then empty).
// Power symbols beyond the image's sheet_power_capacity get "Too many
// POWER_SYMBOL." on out.
int16_t collect_symbols(SymbolLists* lists, SchematicImage* image, Sink* out, Sink* err);

// Negative, 0 or positive as record a stands before, at or after b: by pos1,
// then pos2.
int compare_position(const uint8_t* a, const uint8_t* b);

// Puts both lists in position order from the entries given on (those that
// one image added); records at one position keep their file order.
void sort_symbols(SymbolLists* lists, int32_t first_part = 0, int32_t first_power = 0);
