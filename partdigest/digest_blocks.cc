#include "partdigest/digest_blocks.h"

#include <cstring>

#include "shared/library_file.h"
#include "shared/messages.h"
#include "shared/output.h"

// The view is filled in before it is checked, so after emit_data_error checked->def must not be
// followed into the library. pattern_new is cleared here because check_definition sets it only
// once it has entered a pattern.
int check_definition_data(const LibrarySet* libraries, uint16_t library_index, uint16_t part_index,
                          CheckedDefinition* checked, Sink* err) {
  const LibraryImage* image = &libraries->images[library_index];
  checked->def = definition_at(image, library_definition_at(image, part_index));
  checked->pattern_new = false;
  if (!definition_inside(image, &checked->def)) {
    library_data_error(image, err);
    return emit_data_error;
  }
  return emit_done;
}

int check_definition(const LibrarySet* libraries, PatternSeen* patterns, uint16_t library_index,
                     uint16_t part_index, CheckedDefinition* checked, Sink* err) {
  int result = check_definition_data(libraries, library_index, part_index, checked, err);
  // Stopping here keeps a definition that failed the data check from leaving an entry in the
  // pattern table.
  if (result != emit_done) return result;
  if (checked->def.pattern == no_pattern) return emit_done;
  int entered = enter_pattern(patterns, library_index, checked->def.pattern);
  if (entered == pattern_table_full) {
    sink_message(err, msg_too_many_patterns, "");
    return emit_too_many_patterns;
  }
  // False for a pattern entered earlier, which is how list_definition knows not to list it a
  // second time.
  checked->pattern_new = entered == pattern_entered;
  return emit_done;
}

// Library 2 with pattern 17 gives C17.
void pattern_label(uint16_t library_index, uint16_t pattern_index, char* label) {
  label[0] = char('A' + library_index);
  decimal_text(int16_t(pattern_index), label + 1);
}

// i starts past the count byte, so it is also the number of characters up to and including
// counted[i]. With a length of 3 and the bytes C, a marked 0 and K the result is 2; with an
// unmarked 0 in the middle it is 1.
uint32_t shown_name_length(const uint8_t* counted) {
  uint8_t length = counted[0];
  for (uint32_t i = 1; i <= length; i++) {
    uint8_t c = counted[i];
    if ((c & ~pin_name_mark) == 0) return (c & pin_name_mark) ? i : i - 1;
  }
  return length;
}

// The leftmost dot is the highest bit: column 10 is byte 1 of its row under the mask 0x20. Nothing
// here compares row and column with the pattern's size, so callers keep them below height and
// width.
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
    // The two top bits go into the first byte and the six low bits into the second: 0xE9 gives
    // 0xC3 0xA9.
    const char pair[2] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
    sink_bytes(out, pair, 2);
    plain = i + 1;
  }
  sink_bytes(out, reinterpret_cast<const char*>(text + plain), length - plain);
}

void block_list_start(BlockList* list, ListedBlock* storage, uint32_t capacity, const LibrarySet* libraries) {
  list->count = 0;
  list->capacity = capacity;
  list->blocks = storage;
  list->libraries = libraries;
  list->missing.count = 0;
  table_start(&list->missing.by_name);
  list->unlisted_missing = 0;
}

// The next block of the list. The capacity holds every block the tables let
// through; null only for a caller that empties its tables between blocks.
static ListedBlock* listed(BlockList* list, int kind) {
  if (list->count == list->capacity) return nullptr;
  ListedBlock* block = &list->blocks[list->count++];
  // block_list_start leaves the storage uncleared, and 0 in next and index has to mean no link.
  // That works as a mark because an equivalence block stands after its definition, so its list
  // index is at least 1.
  std::memset(block, 0, sizeof *block);
  block->kind = uint8_t(kind);
  return block;
}

void list_definition(BlockList* list, const CheckedDefinition* checked, uint16_t library_index,
                     uint16_t part_index) {
  if (checked->pattern_new) {
    if (ListedBlock* block = listed(list, block_pattern)) {
      block->library = library_index;
      block->index = checked->def.pattern;
    }
  }
  if (ListedBlock* block = listed(list, block_definition)) {
    block->library = library_index;
    block->part = part_index;
  }
}

// definition must be the index of a definition block already in the list. When the list is full,
// nothing is added and the chain stays as it was.
void list_equivalence(BlockList* list, uint16_t name_library, uint16_t name_part, uint32_t definition) {
  ListedBlock* block = listed(list, block_equivalence);
  if (!block) return;
  uint32_t here = list->count - 1;
  block->library = name_library;
  block->part = name_part;
  block->index = definition;
  // Appended to its definition's chain of equivalence blocks.
  ListedBlock* head = &list->blocks[definition];
  // A definition at 4 whose equivalences land at 7 and 9: the first sets its next and index to 7;
  // the second finds the tail at 7, sets that block's next to 9 and the definition's index to 9.
  // Keeping the last place in index spares a walk along the chain.
  ListedBlock* tail = head->index ? &list->blocks[head->index] : head;
  tail->next = here;
  head->index = here;
}

void list_not_found(BlockList* list, const char* name) {
  // Read before the name is entered, while count is still the place a new name takes; block_name
  // later uses it to index missing.names.
  int16_t entry = list->missing.count;
  switch (enter_missing(&list->missing, name)) {
    case missing_entered:
      if (ListedBlock* block = listed(list, block_not_found)) block->index = uint32_t(entry);
      break;
    case missing_table_full:
      // The name could not be stored, so a repeat of it is counted again.
      list->unlisted_missing++;
      break;
    default:
      break;
  }
}

long next_equivalence(const BlockList* list, uint32_t after) {
  if (after >= list->count) return -1;
  uint32_t next = list->blocks[after].next;
  return next ? long(next) : -1;
}

const char* block_name(const BlockList* list, const ListedBlock* block) {
  switch (block->kind) {
    case block_definition:
    case block_equivalence: {
      const LibraryImage* image = &list->libraries->images[block->library];
      return reinterpret_cast<const char*>(image->block + library_name_at(image, block->part));
    }
    case block_not_found:
      return list->missing.names[block->index];
    default:
      return "";
  }
}

// Only for an equivalence block: in a definition block index leads to its last equivalence
// instead.
const char* earlier_name(const BlockList* list, const ListedBlock* block) {
  return block_name(list, &list->blocks[block->index]);
}

bool walk_blocks(BlockWalk* walk, const BlockWriter* writer) {
  walk->written = 0;
  walk->state = nullptr;
  if (!writer->begin(walk)) return false;
  for (uint32_t i = 0; i < walk->list->count; i++) write_block(walk, writer, &walk->list->blocks[i]);
  writer->end(walk);
  return true;
}

const LibraryImage* image_of(const BlockWalk* walk, const ListedBlock* block) {
  return &walk->libraries->images[block->library];
}

// The view is built again without a check, relying on the one made before the block was listed.
DefinitionView definition_of(const BlockWalk* walk, const ListedBlock* block) {
  const LibraryImage* image = image_of(walk, block);
  return definition_at(image, library_definition_at(image, block->part));
}

PatternView pattern_of(const BlockWalk* walk, const ListedBlock* block) {
  const LibraryImage* image = image_of(walk, block);
  return pattern_at(image, library_pattern_at(image, block->index));
}
