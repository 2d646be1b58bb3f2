// A digest of whole libraries: every part name of every library of the set,
// in load order and part order, digested as if one schematic used each name
// once. A name met before writes nothing (the lookup would find its first
// place), and a further name of a definition written before is one of its
// equivalents.
//
// The set is indexed once: each name's first place, and for each library
// and definition offset the first name that reaches it, in tables sized for
// the set's names (up to 16 libraries of 65,535 bytes, about 175,000 names),
// and for each part whether its name is met there first, and its
// definition. The digest then goes through the parts again, with no lookup
// per name; the text form is written as it goes, a document form lists its
// blocks (names referred to by their place, never copied) and is written
// once the list is whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "partdigest/digest_forms.h"
#include "shared/hash_table.h"

struct LibrarySet;
struct Sink;

// A definition, by the first name that reaches it: its library and part,
// where that name stands in its library's block (which a library of at most
// 65,535 bytes lets 16 bits hold) and its length, the definition's offset,
// and the list index of its block in a document.
struct AllDefinition {
  uint16_t library;
  uint16_t part;
  uint16_t name_at;
  uint16_t offset;
  uint32_t block;
  uint8_t length;
};

// What the index keeps of each part of the set, in load and part order: 0
// for a name met before or that no lookup finds, else the number of its
// definition + 1 (below 2^24) and its name's length in the top byte. Four
// bytes a part, as the pages an index touches are much of its time.
constexpr uint32_t all_length_shift = 24;

constexpr uint32_t all_pattern_bytes = 65536 / 8;  // a bit per pattern index
// The text form's many short lines reach standard output in pieces of
// nearly this size, large enough for it to write them as they are, with no
// copy of its own.
constexpr size_t all_output_room = 2 * 65536;

struct AllDigest {
  const LibrarySet* libraries;
  uint32_t count;        // distinct names a lookup finds
  uint32_t definitions;  // of which print a definition
  uint32_t* codes;       // per part
  AllDefinition* defined;
  WideTable by_name;      // each name's first place, with bits of its hash (name_place)
  WideTable by_pair;      // each library and definition offset: its definition
  uint8_t* patterns_met;  // all_pattern_bytes per library
  char* output_room;      // the text form's lines, gathered into all_output_room bytes
  void* memory;           // what the index took, in one block
  void* document_memory;  // the list's storage
};

// Indexes the set (with a to z in no name: no lookup finds such a name,
// nor an empty one or one longer than a schematic's name field). 0 when
// the memory for it cannot be had.
int all_index(AllDigest* all, const LibrarySet* libraries);
enum AllResult { all_done = 0, all_no_memory = 1, all_data_error = 2 };

// The digest in form (started, with its own storage, which a document form
// leaves for storage sized for the set): all_done; all_no_memory; or
// all_data_error after "Library data error" on err, with the text form's
// blocks before it written.
int all_digest(AllDigest* all, DigestForm* form, Sink* out, Sink* err);
void all_free(AllDigest* all);
