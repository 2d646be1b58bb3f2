#include "partdigest/digest_tables.h"

#include <cstring>

int enter_definition(DefinitionSeen* seen, const char* name, uint16_t library, uint16_t definition_offset,
                     char* earlier_name) {
  for (int i = 0; i < seen->count; i++)
    if (std::strcmp(seen->entries[i].name, name) == 0) return definition_known;
  if (seen->count == definition_seen_capacity) return definition_known;  // cannot happen: room for every part
  DefinitionEntry* entry = &seen->entries[seen->count++];
  std::strncpy(entry->name, name, seen_name_room - 1);
  entry->name[seen_name_room - 1] = '\0';
  entry->library = library;
  entry->definition_offset = definition_offset;
  for (int i = 0; i < seen->count - 1; i++) {
    const DefinitionEntry* earlier = &seen->entries[i];
    if (earlier->library == library && earlier->definition_offset == definition_offset) {
      std::memcpy(earlier_name, earlier->name, seen_name_room);
      return definition_equivalent;
    }
  }
  return definition_new;
}

int enter_pattern(PatternSeen* seen, uint16_t library, uint16_t pattern) {
  for (int i = 0; i < seen->count; i++)
    if (seen->entries[i].library == library && seen->entries[i].pattern == pattern) return pattern_known;
  if (seen->count == pattern_seen_capacity) return pattern_table_full;
  seen->entries[seen->count++] = PatternEntryPair{library, pattern};
  return pattern_entered;
}
