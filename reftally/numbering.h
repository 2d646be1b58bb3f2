// Handing out references: each ordinary part gets its old prefix and the
// next number of that prefix, multi-device parts share the number of a
// package until it is full, and power symbols take the numbers of the parts
// with their part name and prefix, or else a fresh number. What a driver
// calls, and the outcomes it reads; the numbering's own records are its
// own (numbering_state.h).
#pragma once

#include <cstdint>

#include "reftally/design.h"
#include "shared/schematic_file.h"

struct BlockCarver;
struct NameIndex;
struct NumberingState;
struct Sink;
struct SymbolLists;

// What the numbering decided for one entry of a list, put down where it
// decides it: the one place that says what became of a record.
enum OutcomeKind : uint8_t {
  outcome_not_reached = 0,  // no pass came to it (no ordinary part, or a stop)
  outcome_numbered = 1,     // given a new reference and device
  outcome_passed_over = 2,  // an empty reference: left as it was
  outcome_not_found = 3,    // no library part, or 0 devices: reference and device kept
  outcome_kept = 4,         // under --keep: it carries a number, and keeps it and its device
};

// The reference the record carries afterwards is its own (outcome_reference).
struct Outcome {
  uint8_t kind;  // OutcomeKind
  bool cut;      // numbered, and the new reference cut to its room
  uint8_t device;  // the device index the record carries afterwards
  uint8_t devices;  // its part's devices per package where it was looked up (not found: 0)
};

// The reference a record of a list carries once its outcome is put down, as
// a text (as the report and the lists show it: up to its first NUL byte):
// the record's reference field, which nothing changes after that.
inline void outcome_reference(const uint8_t* record, char (&text)[part_reference_room + 1]) {
  counted_to_text(record + part_reference_field, text);
}

// One outcome per entry of the PartList and of the PowerList, in their order,
// with room for the lists' capacities (numbering_reserve).
struct NumberingOutcomes {
  Outcome* parts;
  Outcome* power;
};

// Carves a numbering, its outcomes and, with keep, the tables of --keep,
// each with room for what lists of the lists' capacities can bring, all
// empty: the numbering, or null while the carver measures.
NumberingState* numbering_carve(BlockCarver* carver, const SymbolLists* lists, bool keep,
                                NumberingOutcomes* outcomes);

// Hands the lookup the library part names of the PartList's entries from the
// first not handed yet up to end, keeping each one's ticket, and
// upper-cases the library part name of each entry with a reference, as the
// numbering asks for it (name_index_expect_records): a design's driver
// does so for each sheet as soon as it is collected, while its records are
// at hand, and the numbering for any entries left.
void expect_part_names(NumberingState* state, const SymbolLists* lists, NameIndex* lookup, int32_t end);

// The numbering of a run over the design its lists hold: every outcome
// starts as not reached; when the PartList holds a part, the parts pass and
// then the power symbols' pass run (a design without ordinary parts is left
// as it is, power symbols too), with their report lines on out; under
// --keep, the numbers the records carry are taken down first. False when a
// pass stopped (its message on err).
bool number_symbols(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                    NameIndex* lookup, NumberingOutcomes* outcomes, Sink* out, Sink* err);

// The entries whose outcome is a problem line of the report: parts not
// found, and references cut (of parts and power symbols).
int outcome_problem_count(const NumberingOutcomes* outcomes, const SymbolLists* lists);
