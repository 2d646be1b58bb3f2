// The old-to-new list of a renumbering: what each filed record held before
// (its reference and device), and what happened to it (not found, reference
// cut), followed from the report and the messages as the numbering writes
// them. It gives the --changes file (CSV), and the counts that --strict
// looks at.
#pragma once

#include <cstdint>
#include <string>

#include "reftally/collect.h"
#include "shared/schematic_file.h"

struct NameIndex;
struct NumberingState;
struct Sink;

enum ChangeNote { note_none = 0, note_not_found = 1, note_cut = 2 };

struct ChangeEntry {
  char old_reference[part_reference_room + 1];
  uint8_t old_device;
  uint8_t note;  // ChangeNote
};

// One entry per record of the PartList and of the PowerList, in their order.
struct ChangeList {
  ChangeEntry parts[part_list_capacity];
  ChangeEntry power[power_list_capacity];
  int not_found_count;
  int cut_count;
};

// Takes down what each filed record holds now, before it is renumbered.
void change_list_start(ChangeList* changes, const SymbolLists* lists);

// Runs number_parts and number_power_symbols, their output passed on to out
// and err unchanged, and notes for each record whether it was not found
// ("Not find") or its reference cut ("Reference cut to"). Returns what
// number_parts returns (0 after "Library data error"; the power symbols are
// then not numbered).
int number_with_notes(ChangeList* changes, NumberingState* state, const SymbolLists* lists, NameIndex* lookup,
                      Sink* out, Sink* err);

// The list as CSV text (RFC 4180, CR LF line ends): a header row, then one
// row per PartList record and one per PowerList record, in order.
void changes_csv(const ChangeList* changes, const SymbolLists* lists, std::string* text);
