// References that two ordinary parts share after numbering.
#pragma once

struct ChangeList;
struct Sink;
struct SymbolLists;

// Writes "Duplicate reference \"%s\".\n" on err once for each reference text
// that two ordinary parts (renumbered or not found; not those with an empty
// reference) carry with the same device index, in the order in which the
// text first appears in the PartList. Power symbols share numbers with
// parts by design and are not looked at. Returns the count of such texts.
int report_duplicate_references(const SymbolLists* lists, const ChangeList* changes, Sink* err);
