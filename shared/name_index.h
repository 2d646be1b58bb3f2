// Finding a part by its name in the library set. Each library, as it joins
// the set, gets a hash table of its part indexes in which a name stored twice
// keeps its lowest part index; a lookup asks the libraries' tables in load
// order. That gives exactly what a scan in load order, then part order,
// gives: the earliest library and the lowest part index holding a name
// equal byte for byte to the query.
//
// Queries come from lib_part_name fields, at most 16 bytes: stored names
// longer than that are left out of the tables, and a longer query (none of
// the programs asks one) is answered by a scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/hash_table.h"

struct LibraryImage;
struct LibrarySet;
struct PartRef;

constexpr size_t longest_query = 16;
// 4-byte name index entries inside 65,535 bytes: at most 16,384 parts.
constexpr uint32_t library_part_capacity = 16384;

struct NameIndex {
  HashTable<library_part_capacity> parts;  // part indexes
  uint16_t tags[library_part_capacity];    // 16 bits of each indexed part's hash, to pass over others quickly
};

// Checks that every part's name index entry, definition offset entry and
// name lie inside the image and, in the same pass, indexes its parts. False
// at the first part outside; the index is then of no use.
bool name_index_build(NameIndex* index, const LibraryImage* image);

// Upper-cases the query (a to z, within its field of capacity bytes, up to
// its first 0 byte) and looks it up: 1 and the PartRef of the earliest
// library and lowest part index holding exactly that name, else 0 with found
// untouched. An empty query is never found.
int find_part(LibrarySet* set, uint8_t* query, size_t capacity, PartRef* found);
