// The one table behind every keyed lookup of the programs: open addressing
// with linear probing over an array of slots, each 0 (empty) or the
// index + 1 of an entry that the owner keeps in an array of its own. The
// owner says which entry a slot names and when two keys are the same; the
// table only finds slots. Entries are only added, never taken out.
//
// A table is at most half full, so every probe ends at an empty slot. A
// zeroed table is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The one hash function: a key is taken 8 bytes at a time, the first byte
// of each chunk in its low byte and 0 past the key's end; each chunk is
// mixed in by a multiplication, and the hash is the upper half of the last
// product. Keys of one table either have a fixed length or hold no 0 byte,
// so the length need not be mixed in.
constexpr uint64_t hash_multiplier = 0x9E3779B97F4A7C15u;

inline uint64_t hash_step(uint64_t hash, uint64_t chunk) { return (hash ^ chunk) * hash_multiplier; }

inline uint32_t hash_end(uint64_t hash) { return uint32_t(hash >> 32); }

// The hash of length bytes.
uint32_t hash_bytes(const void* key, size_t length);

enum TableResult { table_full = 0, table_added = 1 };

template <uint32_t Capacity>
struct HashTable {
  static constexpr uint32_t slot_count = 2 * Capacity;
  static_assert(Capacity > 0, "a table holds something");
  static_assert(slot_count >= 2 * Capacity, "at most half full: every probe meets an empty slot");
  static_assert(Capacity < 65535, "an entry index + 1 fits a slot");

  uint32_t count;  // entries added
  uint16_t slots[slot_count];
};

// Empties the table, whatever its memory held.
template <uint32_t Capacity>
inline void table_start(HashTable<Capacity>* table) {
  table->count = 0;
  std::memset(table->slots, 0, sizeof table->slots);
}

// Where the probe of hash over slot_count slots starts: the hash's place
// among them, in the order of the hashes.
inline uint32_t slot_home(uint32_t hash, uint32_t slot_count) { return uint32_t((uint64_t(hash) * slot_count) >> 32); }

// Follows the probe of hash over slot_count slots: the index of the first
// entry for which same(index) holds, or -1 with *free_slot set to the empty
// slot where the probe ended, the slot an add takes.
template <class Slot, class Same>
inline int slots_find(const Slot* slots, uint32_t slot_count, uint32_t hash, Same same, uint32_t* free_slot) {
  uint32_t slot = slot_home(hash, slot_count);
  for (;;) {
    uint32_t entry = slots[slot];
    if (entry == 0) {
      *free_slot = slot;
      return -1;
    }
    if (same(entry - 1)) return int(entry - 1);
    if (++slot == slot_count) slot = 0;
  }
}

template <uint32_t Capacity, class Same>
inline int table_find(const HashTable<Capacity>* table, uint32_t hash, Same same, uint32_t* free_slot) {
  return slots_find(table->slots, HashTable<Capacity>::slot_count, hash, same, free_slot);
}

// Puts entry (below 65,535) at the free slot of a table_find that found
// nothing, with no entry added since; table_full, and nothing added, when
// the table holds Capacity entries.
template <uint32_t Capacity>
inline int table_add(HashTable<Capacity>* table, uint32_t free_slot, uint32_t entry) {
  if (table->count == Capacity) return table_full;
  table->slots[free_slot] = uint16_t(entry + 1);
  table->count++;
  return table_added;
}

// The same table over slots its owner provides, for a capacity known only
// at run time (up to 2^30 entries): slot_count = wide_slot_count(capacity)
// 32-bit slots, zeroed.
struct WideTable {
  uint32_t capacity;
  uint32_t count;
  uint32_t slot_count;
  uint32_t* slots;
};

inline uint32_t wide_slot_count(uint32_t capacity) { return 2 * (capacity ? capacity : 1); }

// Ties a table to zeroed slots (wide_slot_count(capacity) of them).
inline void wide_start(WideTable* table, uint32_t capacity, uint32_t* slots) {
  table->capacity = capacity;
  table->count = 0;
  table->slot_count = wide_slot_count(capacity);
  table->slots = slots;
}

// Empties the table, whatever its slots held.
inline void wide_clear(WideTable* table) {
  table->count = 0;
  std::memset(table->slots, 0, size_t(table->slot_count) * sizeof *table->slots);
}

template <class Same>
inline int wide_find(const WideTable* table, uint32_t hash, Same same, uint32_t* free_slot) {
  return slots_find(table->slots, table->slot_count, hash, same, free_slot);
}

inline int wide_add(WideTable* table, uint32_t free_slot, uint32_t entry) {
  if (table->count == table->capacity) return table_full;
  table->slots[free_slot] = entry + 1;
  table->count++;
  return table_added;
}

// A table that starts small and grows in place: of its zeroed slots
// (wide_slot_count(capacity) of them) it uses the first wide_first_slots,
// and twice as many each time it grows, so that the pages it touches
// follow the entries it holds, not its capacity. Grown to all its slots it
// is the table wide_start makes, and holds as much.
constexpr uint32_t wide_first_slots = 4096;  // four pages of slots

inline void wide_start_small(WideTable* table, uint32_t capacity, uint32_t* slots) {
  wide_start(table, capacity, slots);
  if (table->slot_count > wide_first_slots) table->slot_count = wide_first_slots;
}

// After an add: whether the table, short of all its slots, is a quarter
// full, and grows before the next find; so its probes stay about as short
// as in all the slots of a table that holds no more.
inline bool wide_must_grow(const WideTable* table) {
  return 4 * table->count >= table->slot_count && table->slot_count < wide_slot_count(table->capacity);
}

// Before any add to a table started small: the slots it uses for entries
// as many as it is told, so that it need not grow for them.
inline void wide_expect(WideTable* table, uint32_t entries) {
  uint32_t all = wide_slot_count(table->capacity);
  while (table->slot_count < all && 4 * uint64_t(entries) > table->slot_count)
    table->slot_count = table->slot_count < all / 2 ? 2 * table->slot_count : all;
}

// Doubles the slots the table uses (all of them at most) and puts each
// entry back where its hash, hash_of(entry), now leads, in the table's own
// slots. The entries are first gathered at the start, each marked as
// waiting (an entry + 1 is below 2^31); putting one back takes the first
// slot of its probe that is empty or holds a waiting entry, which then goes
// back in turn. The probe of a placed entry thus passes placed entries
// only, and emptying the slot of a waiting entry cuts no probe.
template <class HashOf>
void wide_grow(WideTable* table, HashOf hash_of) {
  constexpr uint32_t waiting = uint32_t(1) << 31;
  uint32_t* slots = table->slots;
  uint32_t held = 0;
  for (uint32_t i = 0; i < table->slot_count; i++) {
    uint32_t entry = slots[i];
    if (entry == 0) continue;
    slots[i] = 0;
    slots[held++] = entry | waiting;
  }
  uint32_t all = wide_slot_count(table->capacity);
  table->slot_count = table->slot_count < all / 2 ? 2 * table->slot_count : all;
  for (uint32_t k = 0; k < held; k++) {
    uint32_t entry = slots[k];
    if (!(entry & waiting)) continue;  // put back already, or placed here
    slots[k] = 0;
    entry &= ~waiting;
    for (;;) {
      uint32_t slot = slot_home(hash_of(entry - 1), table->slot_count);
      while (slots[slot] != 0 && !(slots[slot] & waiting))
        if (++slot == table->slot_count) slot = 0;
      uint32_t displaced = slots[slot];
      slots[slot] = entry;
      if (displaced == 0) break;
      entry = displaced & ~waiting;
    }
  }
}
