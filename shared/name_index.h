// Finding a part by its name in a library set: the earliest library and the
// lowest part index holding a name equal byte for byte to the query with a
// to z upper-cased, as a scan in load order, then part order, finds it.
//
// The index sits above the set it reads and is told what will be asked:
// the caller hands it the names it is about to look up (name_index_expect),
// and the first lookup that finds no answer ready answers every name not
// answered yet, together with its own query, in one pass over the libraries'
// names in load order and part order, each taking the first name equal to
// it. A query not expected is answered the same way, in a pass of its own.
// The answers hold for one generation of the set: once a library is loaded
// or the set is reset, they are dropped at the next use. A query of more
// than 16 bytes (none of the programs asks one) is answered by a scan.
//
// In the pass every name of the set costs the same whatever it holds: it is
// read whole (at most 17 bytes, in two words and a byte), hashed, and looked
// up in the pending queries only when some query still pending has a hash
// with the same top 16 bits; a name met again after its query is answered
// is passed over like any other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shared/hash_table.h"

struct LibrarySet;
struct PartRef;
struct Sink;

constexpr size_t longest_query = 16;
// Every PartRecord name of an image and as many queries besides: the
// index's own room.
constexpr uint32_t query_capacity = 2200;

// A name of at most 16 bytes as a key: its bytes in two little-endian
// words, 0 past its end. A name holds no 0 byte, so the words alone tell
// its length.
struct NameKey {
  uint64_t word[2];
};

enum QueryState : uint8_t { query_pending, query_found, query_missing };

// A query's answer, and once devices_per_package has read them, the devices
// per package of the part found.
struct QueryAnswer {
  NameKey key;
  uint8_t state;
  bool devices_read;
  uint8_t devices;
  uint16_t library;
  uint16_t part;
};

// The queries sit in the index's own room for query_capacity of them; when
// more are asked at once, the index grows into a room of twice as many, and
// so on, keeping every answer (where memory runs out it starts afresh
// instead, dropping the answers it holds).
struct NameIndex {
  const LibrarySet* set;  // the libraries it answers from
  uint32_t generation;    // the set's generation the answers hold for
  uint32_t pending;       // entries still to answer
  WideTable table;        // the queries seen; its slots are cleared when it is next used empty
  QueryAnswer* answers;
  uint32_t own_slots[2 * query_capacity];
  QueryAnswer own_answers[query_capacity];
  bool grown;      // the room is obtained, not the index's own
  uint32_t start;  // how many times it started afresh
};

// What name_index_expect hands back: the query's entry (+ 1; 0 for a name
// not kept) in the index as it then stood, which holds until the index next
// starts afresh (start counts those).
struct NameTicket {
  uint32_t entry;
  uint32_t start;
};

// Empties the index, whatever its memory held, and ties it to the set with
// its own room. An index that grew is released (name_index_release) before
// it is started again, or the room it grew into is lost.
void name_index_start(NameIndex* index, const LibrarySet* set);

// Gives back the room an index grew into; it then holds its own room,
// empty.
void name_index_release(NameIndex* index);

// A name that will be asked (a field of capacity bytes, up to its first 0
// byte, a to z upper-cased as find_part takes it): it is answered with the
// next lookup that finds no answer ready. Empty and overlong names are not
// kept.
NameTicket name_index_expect(NameIndex* index, const uint8_t* name, size_t capacity);

// Looks the query up (within its field of capacity bytes, up to its first 0
// byte, a to z matched as A to Z; the query is only read): 1 and the PartRef
// of the earliest library and lowest part index holding exactly that name,
// else 0 with found untouched. An empty query is never found.
int find_part(NameIndex* index, const uint8_t* query, size_t capacity, PartRef* found);

// devices_per_package for the name whose ticket name_index_expect gave, by
// its entry where the ticket still holds (the name's field is then not read
// again), else by the name as devices_per_package has it.
int name_index_devices(NameIndex* index, NameTicket ticket, const uint8_t* name, size_t capacity, Sink* err);

// The devices per package of the named part's definition, 0 when the name is
// not found (looked up as by find_part). -1 after msg_library_data_error
// on err when the byte lies outside the library.
int devices_per_package(NameIndex* index, const uint8_t* name, size_t capacity, Sink* err);
