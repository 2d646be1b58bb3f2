// References that two ordinary parts share after numbering.
#pragma once

#include <cstdint>

#include "reftally/collect.h"
#include "shared/hash_table.h"

struct BlockCarver;
struct NumberingOutcomes;
struct Sink;

// The check's working room, each table with room for the PartList's
// capacity (duplicate_order_carve): the reference texts met, each with the
// first part that carries it and whether two parts carry it with one
// device, and the texts with a device met, each with a part that carries
// them.
struct DuplicateOrder {
  WideTable texts;
  int32_t* text_first;
  uint8_t* text_shared;
  WideTable pairs;
  int32_t* pair_part;
};

void duplicate_order_carve(BlockCarver* carver, DuplicateOrder* room, const SymbolLists* lists);

// Writes msg_duplicate_reference on err once for each reference text
// that two ordinary parts carry with the same device index after numbering
// (those numbered, kept or not found; not those passed over), in the order in
// which the text first appears in the PartList. References are compared as
// the report shows them, up to a NUL byte. Power symbols share numbers with
// parts by design and are not looked at. Returns the count of such texts.
// Runs once on a room.
int report_duplicate_references(const SymbolLists* lists, const NumberingOutcomes* outcomes,
                                DuplicateOrder* room, Sink* err);
