// The parts list of a numbered design (the --bom file, CSV) and the checks
// of its packages: a package that holds two different parts, a device
// beyond its part's devices per package.
//
// Both work on the members of the design: the ordinary parts that the
// numbering numbered, kept or reported with "Not find", in position order
// over the design (sheet by sheet). A package is the members not reported
// with "Not find" that carry one reference text; its part is that of its
// first member. A row of the list is the packages of one part (part_name and
// lib_part_name), or the members of one part reported with "Not find".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "reftally/design.h"
#include "reftally/duplicates.h"
#include "reftally/numbering.h"

struct BlockCarver;
struct Sink;

// The devices met among members, a bit each: whether a device was met
// before, marking it met.
struct DevicesSeen {
  uint64_t bits[256 / 64];
};
inline bool device_met_before(DevicesSeen* seen, uint8_t device) {
  uint64_t bit = uint64_t(1) << (device % 64);
  bool before = (seen->bits[device / 64] & bit) != 0;
  seen->bits[device / 64] |= bit;
  return before;
}

// One member, as the run leaves it: what its PartList entry and its outcome
// say (member_of).
struct BomMember {
  const uint8_t* record;  // its PartRecord: part_name, reference and lib_part_name as the run writes them
  uint8_t device;         // as the report shows it
  uint8_t devices;        // its part's devices per package (0 when not found)
  bool not_found;         // reported with "Not find"
};

// A member's reference as the report shows it: its record's, as a text up
// to a NUL in 12 bytes (outcome_reference). Read from the record where it
// is needed, so that no array by member holds it.
struct BomReference {
  char text[part_reference_room + 1];
};

// A package, or a member reported with "Not find" standing alone: its
// members in position order (first, then member_next), and the words of
// their reference as the texts are filed by, in the 12 bytes that can be
// other than 0 (group_words).
struct BomGroup {
  int32_t first;
  int32_t last;
  uint8_t reference[12];
};

inline ReferenceWords group_words(const BomGroup* group) {
  ReferenceWords words = {0, 0};
  std::memcpy(&words.low, group->reference, 8);
  std::memcpy(&words.high, group->reference + 8, 4);  // the word's first 4 bytes in memory; the rest are 0
  return words;
}

// A group as the list places it, once the list is made: the row it goes
// to, the next group of that row in reference order, its first member's
// reference's length, the sheet its first member stands on, and whether
// the digits of that reference begin with a 0.
struct BomGroupPlace {
  int32_t row;
  int32_t next_in_row;
  int32_t reference_length;
  int32_t sheet;
  bool zero_led;
};

// A reference text the members carry, in the order of the first member
// that carries it: the last member met that carries it (the members of a
// text linked back from it, member_same_text), and a group of its, which
// holds its words: its package, or, while only members reported with
// "Not find" carry it, the complement (~) of the first of theirs.
struct BomText {
  int32_t last_member;
  int32_t group;
};

inline int32_t text_group(const BomText* text) { return text->group < 0 ? ~text->group : text->group; }

// A group's reference's place in reference order (its prefix, then its
// number), to sort by.
struct BomOrder {
  uint64_t key[2];
};

// The words a row holds its part's names in.
constexpr size_t bom_part_words = 5;

struct BomRow {
  int32_t first_member;  // the member that gives its part_name and lib_part_name
  uint8_t name_length, lib_length;  // theirs, up to a NUL
  bool not_found;
  bool quoted;  // whether its names or its references hold a byte that a CSV field quotes
  int32_t quantity;
  int32_t devices_used;
  int32_t first_group, last_group;  // in reference order
  uint64_t part_words[bom_part_words];  // its names, each byte 0xFF from their ends on (part_words_of)
};

// The members and the working room, for member_capacity entries: the caller
// gives the PartList's member_count entries (records and outcomes, whose
// sheets design tells), in position order; a member is an entry the
// numbering numbered, kept or reported with "Not find" (bom_is_member), and
// is known by its entry's place. Then bom_group_packages groups them, and
// bom_csv makes the list, each once: their tables take the carved room as
// it comes, zeroed.
struct BillOfMaterials {
  int32_t member_count;
  int32_t member_capacity;
  RecordList records;
  const Outcome* outcomes;
  const DesignSheets* design;
  int32_t* member_next;       // the next member of its group, -1 at the end
  int32_t* member_same_text;  // the member before it that carries its text, -1 for the first
  int32_t* row_sheets;        // the sheets of the row being written
  BomGroup* groups;
  int32_t group_count;
  BomGroupPlace* places;  // by group
  BomText* texts;
  int32_t text_count;
  uint32_t* text_slots;  // the texts by their words
  BomRow* rows;
  int32_t row_count;
  uint32_t* row_slots;  // the rows by part
  BomOrder* group_keys;    // by group
  BomOrder* prefix_keys;   // the prefixes of the groups' keys, each once, as they are met
  int32_t* prefix_start;   // where the groups of each begin in reference order
  bool* prefix_zero_led;   // whether the digits of a reference of each begin with a 0
  int32_t* prefix_order;   // the prefixes in reference order
  int32_t* group_order;    // the groups in reference order, once the list is made
  int32_t* order_room;     // the sort's second array
  int32_t* row_order;      // the rows in order, once the list is made: in the sort's room
  const char** words;  // the texts of one field of a row, and their lengths
  size_t* word_lengths;
  BomReference* row_references;  // the references of a row written a field at a time
};

inline bool bom_kind_is_member(uint8_t kind) {
  return kind == outcome_numbered || kind == outcome_kept || kind == outcome_not_found;
}

inline bool bom_is_member(const BillOfMaterials* bom, int32_t m) { return bom_kind_is_member(bom->outcomes[m].kind); }

inline BomMember member_of(const BillOfMaterials* bom, int32_t m) {
  const Outcome* outcome = &bom->outcomes[m];
  return BomMember{list_record(bom->records, m), outcome->device, outcome->devices,
                   outcome->kind == outcome_not_found};
}

inline void bom_reference(const BillOfMaterials* bom, int32_t m, BomReference* reference) {
  outcome_reference(list_record(bom->records, m), reference->text);
}

// Carves the room for capacity members out of a block (shared/driver_support,
// the run's arena).
void bom_carve(BillOfMaterials* bom, BlockCarver* carver, int32_t capacity);

// Gives back the pages of what only the review reads (the texts, the
// members' links by text, the texts' table), once it is done: the list
// does not read them, and the prefixes' table starts again in cleared
// slots.
void bom_release_review(BillOfMaterials* bom);

// Puts the members into packages (and those not found into groups of their
// own), each package in the order of its first member, and files the
// reference texts they carry.
void bom_group_packages(BillOfMaterials* bom);

// The check lines on err, one per package and fault, in the order of the
// packages' first members: msg_package_different_parts for the first member
// after the first whose part differs from the first's (the lib_part_names
// where they differ, else the part_names), then msg_device_beyond_part for
// the first member whose device is the devices per package of the
// package's part or more. Returns the number of lines.
int bom_report_checks(const BillOfMaterials* bom, Sink* err);

// The list as CSV, written to out a row at a time (the --changes list's
// quoting and line ends): a header row, then one row per part in the order
// of the rows' first references. sheet_names (null for a schematic alone)
// adds the column "sheets": the names of the sheets its members stand on.
// After bom_group_packages.
void bom_csv(BillOfMaterials* bom, const char* const* sheet_names, Sink* out);
