#include "partdigest/digest_tables.h"

#include <cstring>

static const uint32_t slot_mask = definition_slot_count - 1;

// FNV-1a over the name as an entry holds it (at most seen_name_room - 1
// characters), so that equal entry names hash alike.
static uint32_t name_hash(const char* name) {
  uint32_t hash = 2166136261u;
  for (int i = 0; i < seen_name_room - 1 && name[i]; i++) hash = (hash ^ uint8_t(name[i])) * 16777619u;
  return hash ^ (hash >> 16);
}

static uint32_t pair_hash(uint16_t library, uint16_t definition_offset) {
  uint32_t hash = (uint32_t(library) << 16 | definition_offset) * 2654435761u;
  return hash ^ (hash >> 16);
}

void definition_seen_reset(DefinitionSeen* seen) {
  seen->count = 0;
  std::memset(seen->name_slots, 0, sizeof seen->name_slots);
  std::memset(seen->pair_slots, 0, sizeof seen->pair_slots);
}

int enter_definition(DefinitionSeen* seen, const char* name, uint16_t library, uint16_t definition_offset,
                     char* earlier_name) {
  uint32_t name_slot = name_hash(name) & slot_mask;
  for (; seen->name_slots[name_slot]; name_slot = (name_slot + 1) & slot_mask)
    if (std::strcmp(seen->entries[seen->name_slots[name_slot] - 1].name, name) == 0) return definition_known;
  if (seen->count == definition_seen_capacity) return definition_table_full;
  DefinitionEntry* entry = &seen->entries[seen->count++];
  size_t length = 0;
  while (length < size_t(seen_name_room - 1) && name[length]) length++;
  std::memcpy(entry->name, name, length);
  entry->name[length] = '\0';
  entry->library = library;
  entry->definition_offset = definition_offset;
  seen->name_slots[name_slot] = seen->count;
  // The pair table keeps the first entry of each library and offset.
  uint32_t pair_slot = pair_hash(library, definition_offset) & slot_mask;
  for (; seen->pair_slots[pair_slot]; pair_slot = (pair_slot + 1) & slot_mask) {
    const DefinitionEntry* earlier = &seen->entries[seen->pair_slots[pair_slot] - 1];
    if (earlier->library == library && earlier->definition_offset == definition_offset) {
      std::memcpy(earlier_name, earlier->name, seen_name_room);
      return definition_equivalent;
    }
  }
  seen->pair_slots[pair_slot] = seen->count;
  return definition_new;
}

int enter_pattern(PatternSeen* seen, uint16_t library, uint16_t pattern) {
  for (int i = 0; i < seen->count; i++)
    if (seen->entries[i].library == library && seen->entries[i].pattern == pattern) return pattern_known;
  if (seen->count == pattern_seen_capacity) return pattern_table_full;
  seen->entries[seen->count++] = PatternEntryPair{library, pattern};
  return pattern_entered;
}
