// Filing the placed parts of a schematic for renumbering: ordinary parts in
// the PartList, power symbols in the PowerList, both in position order.
#pragma once

#include <cstdint>

struct SchematicImage;
struct Sink;

constexpr int part_list_capacity = 16380;
constexpr int power_list_capacity = 1024;

// The records are used where they stand in the image.
struct SymbolLists {
  uint8_t* parts[part_list_capacity];
  int16_t part_count;
  uint8_t* power[power_list_capacity];
  int16_t power_count;
};

enum PowerKind { kind_ordinary = 0, kind_bare_supply = 1, kind_power_symbol = 2 };

// 1 for a name that is exactly a supply name (VCC, VDD, GND, VEE, VSS), 2 for
// one that begins with a supply name and goes on, else 0.
int classify_power_name(const char* name);

// Walks the image and files every PartRecord. Returns the PartList count, or
// -1 after a data error (the PartList is then empty). Power symbols beyond
// the PowerList's room get "Too many POWER_SYMBOL." on out.
int16_t collect_symbols(SymbolLists* lists, SchematicImage* image, Sink* out, Sink* err);

// Negative, 0 or positive as record a stands before, at or after b: by pos1,
// then pos2.
int compare_position(const uint8_t* a, const uint8_t* b);

// Puts both lists in position order; records at one position keep their
// file order.
void sort_symbols(SymbolLists* lists);
