// The old-to-new list of a renumbering: what each filed record held before
// (its reference and device), beside what the numbering decided for it (its
// outcome). It gives the --changes file (CSV).
#pragma once

#include <cstdint>
#include <string>

#include "reftally/collect.h"
#include "shared/schematic_file.h"

struct DesignSheets;
struct NumberingOutcomes;
struct LineSink;
struct Sink;

struct ChangeEntry {
  char old_reference[part_reference_room + 1];
  uint8_t old_device;
};

// One entry per record of the PartList and of the PowerList, in their order,
// with room for the lists' capacities (change_list_carve).
struct ChangeList {
  ChangeEntry* parts;
  ChangeEntry* power;
};

struct BlockCarver;
void change_list_carve(BlockCarver* carver, ChangeList* changes, const SymbolLists* lists);

// Takes down what each filed record holds now, before it is renumbered.
void change_list_start(ChangeList* changes, const SymbolLists* lists);

// The list as CSV text (RFC 4180, CR LF line ends), written to out as it is
// made, a row at a time: a header row, then one row per PartList record and
// one per PowerList record, in order (the order of the report), each with
// its old values and its outcome. Where the design's sheets are named, each
// row ends with its sheet's name, in a column "sheet".
void changes_csv(const ChangeList* changes, const SymbolLists* lists, const NumberingOutcomes* outcomes,
                 const DesignSheets* sheets, Sink* out);

// The fields of a CSV row, each followed by its comma, and the row's end
// (its last comma becomes CR LF): a field is quoted only where it holds a
// comma, a double quote, CR or LF, and its bytes stand as they are. The
// --bom list is written with these too.
void csv_field(LineSink* row, const char* field, size_t length);
void csv_text(LineSink* row, const char* field);
void csv_number(LineSink* row, long value);
// One field of count texts of the lengths given, a blank between two.
void csv_words(LineSink* row, const char* const* words, const size_t* lengths, int32_t count);
void csv_row_end(LineSink* row);
