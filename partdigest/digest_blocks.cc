#include "partdigest/digest_blocks.h"

#include <cstring>

#include "shared/library_file.h"
#include "shared/messages.h"
#include "shared/output.h"

int check_definition(const LibrarySet* libraries, PatternSeen* patterns, uint16_t library_index,
                     uint16_t part_index, CheckedDefinition* checked, Sink* err) {
  const LibraryImage* image = &libraries->images[library_index];
  checked->def = definition_at(image, library_definition_at(image, part_index));
  checked->pattern_new = false;
  if (!definition_inside(image, &checked->def)) {
    library_data_error(image, err);
    return emit_data_error;
  }
  if (checked->def.pattern == no_pattern) return emit_done;
  int entered = enter_pattern(patterns, library_index, checked->def.pattern);
  if (entered == pattern_table_full) {
    sink_message(err, msg_too_many_patterns, "");
    return emit_too_many_patterns;
  }
  checked->pattern_new = entered == pattern_entered;
  return emit_done;
}

void pattern_label(uint16_t library_index, uint16_t pattern_index, char* label) {
  label[0] = char('A' + library_index);
  decimal_text(int16_t(pattern_index), label + 1);
}

uint32_t shown_name_length(const uint8_t* counted) {
  uint8_t length = counted[0];
  for (uint32_t i = 1; i <= length; i++) {
    uint8_t c = counted[i];
    if ((c & ~pin_name_mark) == 0) return (c & pin_name_mark) ? i : i - 1;
  }
  return length;
}

bool pattern_dot(const LibraryImage* image, const PatternView* pattern, uint32_t row, uint32_t column) {
  const uint8_t* rows = image->block + pattern->at + pattern_head_size;
  return (rows[row * pattern->row_bytes + column / 8] & (0x80 >> (column % 8))) != 0;
}

void sink_latin1(Sink* out, const uint8_t* text, size_t length) {
  size_t plain = 0;  // runs of 7-bit bytes go out as they are
  for (size_t i = 0; i < length; i++) {
    uint8_t c = text[i];
    if (c < 0x80) continue;
    sink_bytes(out, reinterpret_cast<const char*>(text + plain), i - plain);
    const char pair[2] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    sink_bytes(out, pair, 2);
    plain = i + 1;
  }
  sink_bytes(out, reinterpret_cast<const char*>(text + plain), length - plain);
}

void block_list_start(BlockList* list) {
  list->count = 0;
  list->missing.count = 0;
  table_start(&list->missing.by_name);
  list->unlisted_missing = 0;
}

static void copy_name(char* into, const char* name) {
  std::strncpy(into, name, seen_name_room - 1);
  into[seen_name_room - 1] = '\0';
}

// The next block of the list. The capacity holds every block the tables let
// through; null only for a caller that empties its tables between blocks.
static ListedBlock* listed(BlockList* list, int kind) {
  if (list->count == block_list_capacity) return nullptr;
  ListedBlock* block = &list->blocks[list->count++];
  std::memset(block, 0, sizeof *block);
  block->kind = uint8_t(kind);
  return block;
}

void list_definition(BlockList* list, const CheckedDefinition* checked, const char* name, uint16_t library_index,
                     uint16_t part_index) {
  if (checked->pattern_new) {
    if (ListedBlock* block = listed(list, block_pattern)) {
      block->library = library_index;
      block->index = checked->def.pattern;
    }
  }
  if (ListedBlock* block = listed(list, block_definition)) {
    block->library = library_index;
    block->index = part_index;
    copy_name(block->name, name);
  }
}

void list_equivalence(BlockList* list, const char* name, const char* earlier_name) {
  int definition = list->count - 1;
  while (definition >= 0 && (list->blocks[definition].kind != block_definition ||
                             std::strcmp(list->blocks[definition].name, earlier_name) != 0))
    definition--;
  if (ListedBlock* block = listed(list, block_equivalence)) {
    block->index = uint16_t(definition);
    copy_name(block->name, name);
    copy_name(block->earlier, earlier_name);
  }
}

void list_not_found(BlockList* list, const char* name) {
  switch (enter_missing(&list->missing, name)) {
    case missing_entered:
      if (ListedBlock* block = listed(list, block_not_found)) copy_name(block->name, name);
      break;
    case missing_table_full:
      list->unlisted_missing++;
      break;
    default:
      break;
  }
}

int next_equivalence(const BlockList* list, int definition, int after) {
  for (int i = after + 1; i < list->count; i++) {
    const ListedBlock* block = &list->blocks[i];
    if (block->kind == block_equivalence && block->index == definition) return i;
  }
  return -1;
}

void walk_blocks(BlockWalk* walk, const BlockWriter* writer) {
  walk->written = 0;
  writer->begin(walk);
  for (int i = 0; i < walk->list->count; i++) {
    const ListedBlock* block = &walk->list->blocks[i];
    switch (block->kind) {
      case block_pattern:
        writer->pattern(walk, block);
        break;
      case block_definition:
        writer->definition(walk, block);
        break;
      case block_equivalence:
        writer->equivalence(walk, block);
        break;
      default:
        writer->not_found(walk, block);
        break;
    }
  }
  writer->end(walk);
}

const LibraryImage* image_of(const BlockWalk* walk, const ListedBlock* block) {
  return &walk->libraries->images[block->library];
}

DefinitionView definition_of(const BlockWalk* walk, const ListedBlock* block) {
  const LibraryImage* image = image_of(walk, block);
  return definition_at(image, library_definition_at(image, block->index));
}

PatternView pattern_of(const BlockWalk* walk, const ListedBlock* block) {
  const LibraryImage* image = image_of(walk, block);
  return pattern_at(image, library_pattern_at(image, block->index));
}
