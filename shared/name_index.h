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
// In the pass every name of the set costs the same whatever it holds: its
// first word is read, cut to the head that the shortest pending query has
// (its bytes and its 0 byte; a name's bytes below its first 0 byte where
// that head would be short), and hashed; the name is read whole (at most
// 17 bytes, in two words and a byte) and looked up in the pending queries
// only when a query still pending has a head of the same hash (the same 16
// bits of place and 7 of tag, or a place that several share); a name met
// again after its query is answered is passed over like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/hash_table.h"
#include "shared/library_file.h"
#include "shared/schematic_file.h"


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

// The key of a name whose first 16 bytes are the two words: true when they
// hold its end (a 0 byte), else false with the words as they are, for a
// name of exactly 16 bytes or a longer one. The work is the same for every
// name of up to 7 bytes, and for every longer one.
inline bool name_ends_within(uint64_t first, uint64_t second, NameKey* key) {
  if (uint64_t zeros = name_zero_bytes(first)) {
    *key = NameKey{{name_below_zero(first, zeros), 0}};
    return true;
  }
  if (uint64_t zeros = name_zero_bytes(second)) {
    *key = NameKey{{first, name_below_zero(second, zeros)}};
    return true;
  }
  *key = NameKey{{first, second}};
  return false;
}

// The name ended by a 0 byte at bytes, read as a key; 17 bytes are read (a
// library block is followed by 0 bytes). False for a name longer than 16
// bytes.
inline bool read_name_key(const uint8_t* bytes, NameKey* key) {
  return name_ends_within(library_word(bytes), library_word(bytes + 8), key) || bytes[longest_query] == 0;
}

// Both words in one multiplication: the second, 0 for a name of up to 8
// bytes, turned so that its bytes do not fall on the first's.
inline uint64_t name_key_product(const NameKey* key) {
  uint64_t second = key->word[1];
  return hash_step(0, key->word[0] ^ (second << 29 | second >> 35));
}

inline uint32_t name_key_hash(const NameKey* key) { return hash_end(name_key_product(key)); }

inline bool same_name_key(const NameKey* a, const NameKey* b) {
  return a->word[0] == b->word[0] && a->word[1] == b->word[1];
}

// Upper-cases the bytes a to z of a key word, as lib_name_upper does one
// byte: a byte's low seven bits reach
// 0x80 when added to 0x80 - 'a' exactly when they are 'a' or above, and
// when added to 0x80 - 'z' - 1 exactly when they are above 'z'; no sum
// carries into the next byte. A byte of 0x80 or above is left alone.
inline uint64_t name_upper_word(uint64_t word) {
  const uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  uint64_t low = word & ~highs;
  uint64_t from_a = low + (0x80 - 'a') * ones, above_z = low + (0x80 - 'z' - 1) * ones;
  uint64_t lower = from_a & ~above_z & ~word & highs;
  return word ^ lower >> 2;  // 0x80 >> 2 is the bit between a and A
}

// Stores a word as library_word reads it: its low byte first.
inline void put_library_word(uint8_t* bytes, uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  std::memcpy(bytes, &word, sizeof word);
}

// Upper-cases the name of a lib_part_name field where it stands, as
// lib_name_upper_case does (the bytes from its first 0 byte on keep what
// they hold), and gives its key, upper-cased as a lookup takes it: taken
// as two words, in each of which only the name's bytes change.
inline void upper_case_name_field(uint8_t* field, NameKey* key) {
  static_assert(part_lib_name_room == longest_query, "the field is two words");
  uint64_t first = library_word(field), second = library_word(field + 8);
  NameKey name;
  name_ends_within(first, second, &name);
  key->word[0] = name_upper_word(name.word[0]);
  key->word[1] = name_upper_word(name.word[1]);  // 0 stays 0
  put_library_word(field, first ^ name.word[0] ^ key->word[0]);
  put_library_word(field + 8, second ^ name.word[1] ^ key->word[1]);
}

enum QueryState : uint8_t { query_pending, query_found, query_missing };

// A query's answer, and once they are read (by the pass that finds the
// part, or by devices_per_package where the pass could not), the devices per
// package of the part found (0, read, for a name missing).
struct QueryAnswer {
  NameKey key;
  uint8_t state;
  bool devices_read;
  uint8_t devices;
  uint16_t library;
  uint16_t part;
};

// The queries sit in the index's own room for query_capacity of them; when
// more are asked at once, the index grows into a room of four times as
// many, and so on, keeping every answer (where memory runs out it starts
// afresh instead, dropping the answers it holds).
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

// Answers now, in the one pass, every name still pending, instead of at the
// next lookup that finds no answer ready. True when the index then holds an
// answer for each of its names that stands for the set as it is (of its
// generation; none starts afresh at the next use): its lookups of those
// names, and its tickets while they hold, read the libraries no more but for
// the devices of a part that lie outside its library, which are looked for
// again and found outside again, as they are in a released set.
bool name_index_answer_all(NameIndex* index);

// A name is asked as a field of capacity bytes, all of them readable (a
// lib_part_name of 16): the name is its bytes up to its first 0 byte. A
// field of at least 16 bytes is read as words, its first 16 bytes (and the
// 17th where the field is longer and they hold no 0).

// A name that will be asked (a field of capacity bytes, up to its first 0
// byte, a to z upper-cased as find_part takes it): it is answered with the
// next lookup that finds no answer ready. Empty and overlong names are not
// kept.
NameTicket name_index_expect(NameIndex* index, const uint8_t* name, size_t capacity);

// name_index_expect for the lib_part_name of each of count PartRecords that
// will be looked up, those with a reference (one whose reference is empty
// is passed over, and its entry is 0), whose tickets' entries go to
// entries: all of them hold for the index's start as it stands on return (a
// ticket is NameTicket{entry, start}). Each name handed over is upper-cased
// in its record (upper_case_name_field). Where the index starts afresh
// while they are handed over (no memory to grow), every entry of the call
// is put down as 0, a name not kept: it is then looked up by its name.
void name_index_expect_records(NameIndex* index, RecordList records, int32_t count, uint32_t* entries);

// Looks the query up (within its field of capacity bytes, up to its first 0
// byte, a to z matched as A to Z; the query is only read): 1 and the PartRef
// of the earliest library and lowest part index holding exactly that name,
// else 0 with found untouched. An empty query is never found.
int find_part(NameIndex* index, const uint8_t* query, size_t capacity, PartRef* found);

// devices_per_package for the name whose ticket name_index_expect gave, by
// its entry where the ticket still holds (the name's field is then not read
// again), else by the name as devices_per_package has it.
int name_index_devices_asked(NameIndex* index, NameTicket ticket, const uint8_t* name, size_t capacity, Sink* err);

// The answers that the tickets of one start read without a call, as the
// index stands: none (a count of 0) where those tickets no longer hold. A
// caller that asks for many keeps them, and takes them again after any
// call that asks the index (which may answer, grow or start afresh).
struct NameAnswers {
  const QueryAnswer* answers;
  uint32_t count;
};

inline NameAnswers name_index_answers(const NameIndex* index, uint32_t start) {
  if (start != index->start || index->generation != index->set->generation) return NameAnswers{nullptr, 0};
  return NameAnswers{index->answers, index->table.count};
}

// Whether a ticket names an entry of the index as it stands, for the set's
// generation (a ticket of entry 0, a name not kept, never does).
inline bool name_ticket_holds(const NameIndex* index, NameTicket ticket) {
  return ticket.entry - 1 < name_index_answers(index, ticket.start).count;
}

// The devices per package that the answer of a ticket's entry knows (once
// the pass has run and the part's devices are read, or the name is
// missing), or -1 where the index must be asked (name_index_devices_asked).
inline int name_answers_devices(NameAnswers known, uint32_t entry) {
  if (entry - 1 >= known.count) return -1;  // entry 0, a name not kept, too
  const QueryAnswer* answer = &known.answers[entry - 1];
  return answer->devices_read ? answer->devices : -1;
}

// name_index_devices_asked, without a call where the ticket's answer is
// known: the path of nearly every part of a design.
inline int name_index_devices(NameIndex* index, NameTicket ticket, const uint8_t* name, size_t capacity, Sink* err) {
  int devices = name_answers_devices(name_index_answers(index, ticket.start), ticket.entry);
  return devices >= 0 ? devices : name_index_devices_asked(index, ticket, name, capacity, err);
}

// The devices per package of the named part's definition, 0 when the name is
// not found (looked up as by find_part). -1 after msg_library_data_error
// on err when the byte lies outside the library.
int devices_per_package(NameIndex* index, const uint8_t* name, size_t capacity, Sink* err);
