// The tables that make each definition and each pattern appear once in the
// digest. A zeroed table (value-initialized, or in a working block) is empty.
#pragma once

#include <cstdint>

#include "shared/hash_table.h"
#include "shared/schematic_file.h"

// Room for every placed part of a schematic that fits the image; a digest of
// several schematics can need more.
constexpr int definition_seen_capacity = 1100;
static_assert(definition_seen_capacity >= schematic_capacity / part_record_size, "an entry for every PartRecord");
constexpr int pattern_seen_capacity = 256;
constexpr int seen_name_room = 17;  // 16 characters and a NUL

struct DefinitionEntry {
  char name[seen_name_room];
  uint16_t library;
  uint16_t definition_offset;
};

// Two hash tables find entries without going through the whole table: by
// name, and by library and definition offset (the first entry of each
// pair).
struct DefinitionSeen {
  DefinitionEntry entries[definition_seen_capacity];
  int16_t count;
  HashTable<definition_seen_capacity> by_name;
  HashTable<definition_seen_capacity> by_pair;
};

struct PatternEntryPair {
  uint16_t library;
  uint16_t pattern;
};

struct PatternSeen {
  PatternEntryPair entries[pattern_seen_capacity];
  int16_t count;
};

// The distinct names no library holds, in the order they were first met,
// for the documents' lists of them; the scan reports every record that
// carries one whatever this table holds.
constexpr int missing_seen_capacity = definition_seen_capacity;

struct MissingSeen {
  char names[missing_seen_capacity][seen_name_room];
  int16_t count;
  HashTable<missing_seen_capacity> by_name;
};

enum DefinitionResult {
  definition_known = 0,
  definition_equivalent = 1,
  definition_new = 2,
  definition_table_full = 3,
};
enum PatternResult { pattern_table_full = 0, pattern_known = 1, pattern_entered = 2 };
enum MissingResult { missing_table_full = 0, missing_known = 1, missing_entered = 2 };

// The hash of a place in a library: the library's index and an offset in
// it (a definition's or a pattern's), as hash_bytes takes their 4 bytes,
// low byte first.
inline uint32_t library_place_hash(uint16_t library, uint16_t offset) {
  return hash_end(hash_step(0, uint64_t(library) | uint64_t(offset) << 16));
}

// definition_known when the name was entered before; else enters it and
// gives definition_equivalent with the earlier entry's name in earlier_name
// (17 bytes), and its index in earlier_entry when given, when one has the
// same library and definition offset, or
// definition_new. A new name that finds the table full gives
// definition_table_full and is not entered (only several schematics in one
// run can fill it).
int enter_definition(DefinitionSeen* seen, const char* name, uint16_t library, uint16_t definition_offset,
                     char* earlier_name, int* earlier_entry = nullptr);
// pattern_known, pattern_entered, or pattern_table_full (nothing entered).
int enter_pattern(PatternSeen* seen, uint16_t library, uint16_t pattern);
// missing_known, missing_entered, or missing_table_full (nothing entered).
int enter_missing(MissingSeen* seen, const char* name);
