// Finding a part by its name in the library set: the earliest library and
// the lowest part index holding a name equal byte for byte to the query, as
// a scan in load order, then part order, finds it.
//
// Only what can be asked is indexed. The names asked are those of the
// PartRecords of one schematic image, at most 1,092 of them, each at most 16
// bytes: the set is told of that image (library_set_expect), and the first
// lookup that finds no answer ready gathers every name of the image not yet
// answered, together with its own query, into a small table and answers
// them all in one pass over the libraries' names in load order and part
// order, each taking the first name equal to it. A query the image does not
// hold is answered the same way, in a pass of its own. Loading a library
// drops the answers. A query of more than 16 bytes (none of the programs
// asks one) is answered by a scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/hash_table.h"

struct LibrarySet;
struct PartRef;
struct SchematicImage;

constexpr size_t longest_query = 16;
// Every PartRecord name of an image and as many queries besides.
constexpr uint32_t query_capacity = 2200;

// A name of at most 16 bytes as a key: its bytes in two little-endian
// words, 0 past its end, and its length.
struct NameKey {
  uint64_t word[2];
  uint32_t length;
};

enum QueryState : uint8_t { query_pending, query_found, query_missing };

struct QueryAnswer {
  NameKey key;
  uint8_t state;
  uint16_t library;
  uint16_t part;
};

struct NameIndex {
  const SchematicImage* expected;  // whose PartRecords ask, or null
  HashTable<query_capacity> table;  // the queries seen; its slots are cleared when it is next used empty
  QueryAnswer answers[query_capacity];
};

// The image whose PartRecords' names the set will be asked (null: none).
void library_set_expect(LibrarySet* set, const SchematicImage* image);

// Empties the index, whatever its memory held, and forgets the image.
void name_index_start(NameIndex* index);
// Drops the answers (the libraries changed); the image stays.
void name_index_forget(NameIndex* index);

// Upper-cases the query (a to z, within its field of capacity bytes, up to
// its first 0 byte) and looks it up: 1 and the PartRef of the earliest
// library and lowest part index holding exactly that name, else 0 with found
// untouched. An empty query is never found.
int find_part(LibrarySet* set, uint8_t* query, size_t capacity, PartRef* found);
