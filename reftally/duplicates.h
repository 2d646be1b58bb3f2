// References that two ordinary parts share after numbering.
#pragma once

#include <cstdint>

#include "reftally/collect.h"

struct NumberingOutcomes;
struct Sink;

// Writes msg_duplicate_reference on err once for each reference text
// that two ordinary parts carry with the same device index after numbering
// (those numbered, kept or not found; not those passed over), in the order in
// which the text first appears in the PartList. References are compared as
// the report shows them, up to a NUL byte. Power symbols share numbers with
// parts by design and are not looked at. Returns the count of such texts.
// The check's working room: the parts ordered, and the first of each shared
// text, each with room for the PartList's capacity (duplicate_order_carve).
struct DuplicateOrder {
  int32_t* order;
  int32_t* firsts;
};

struct BlockCarver;
void duplicate_order_carve(BlockCarver* carver, DuplicateOrder* room, const SymbolLists* lists);

int report_duplicate_references(const SymbolLists* lists, const NumberingOutcomes* outcomes,
                                DuplicateOrder* room, Sink* err);
