#include "partdigest/digest_tables.h"

#include <cstring>

// The hash of a name as an entry holds it (at most seen_name_room - 1
// characters), so that equal entry names hash alike.
static uint32_t name_hash(const char* name) {
  size_t length = 0;
  while (length < size_t(seen_name_room - 1) && name[length]) length++;
  return hash_bytes(name, length);
}

// Copies a name as an entry holds it.
static void copy_entry_name(char* into, const char* name) {
  size_t length = 0;
  while (length < size_t(seen_name_room - 1) && name[length]) length++;
  std::memcpy(into, name, length);
  // length is at most seen_name_room - 1, so the NUL always fits.
  into[length] = '\0';
}

int enter_definition(DefinitionSeen* seen, const char* name, uint16_t library, uint16_t definition_offset,
                     char* earlier_name, int* earlier_entry) {
  uint32_t name_slot = 0;
  auto same_name = [&](uint32_t i) { return std::strcmp(seen->entries[i].name, name) == 0; };
  if (table_find(&seen->by_name, name_hash(name), same_name, &name_slot) >= 0) return definition_known;
  if (seen->count == definition_seen_capacity) return definition_table_full;
  if (!table_add(&seen->by_name, name_slot, uint32_t(seen->count))) return definition_table_full;
  DefinitionEntry* entry = &seen->entries[seen->count++];
  copy_entry_name(entry->name, name);
  entry->library = library;
  entry->definition_offset = definition_offset;
  // The pair table keeps the first entry of each library and offset.
  uint32_t pair_slot = 0;
  auto same_pair = [&](uint32_t i) {
    return seen->entries[i].library == library && seen->entries[i].definition_offset == definition_offset;
  };
  int earlier = table_find(&seen->by_pair, library_place_hash(library, definition_offset), same_pair, &pair_slot);
  if (earlier >= 0) {
    std::memcpy(earlier_name, seen->entries[earlier].name, seen_name_room);
    if (earlier_entry) *earlier_entry = earlier;
    return definition_equivalent;
  }
  table_add(&seen->by_pair, pair_slot, uint32_t(seen->count - 1));
  return definition_new;
}

int enter_pattern(PatternSeen* seen, uint16_t library, uint16_t pattern) {
  for (int i = 0; i < seen->count; i++)
    if (seen->entries[i].library == library && seen->entries[i].pattern == pattern) return pattern_known;
  if (seen->count == pattern_seen_capacity) return pattern_table_full;
  seen->entries[seen->count++] = PatternEntryPair{library, pattern};
  return pattern_entered;
}

int enter_missing(MissingSeen* seen, const char* name) {
  uint32_t slot = 0;
  auto same_name = [&](uint32_t i) { return std::strcmp(seen->names[i], name) == 0; };
  if (table_find(&seen->by_name, name_hash(name), same_name, &slot) >= 0) return missing_known;
  // The count is tested first, so a full table is never added to.
  if (seen->count == missing_seen_capacity || !table_add(&seen->by_name, slot, uint32_t(seen->count)))
    return missing_table_full;
  copy_entry_name(seen->names[seen->count++], name);
  return missing_entered;
}
