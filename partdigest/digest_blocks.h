// What every form of the digest shares: the checks a definition passes
// before any form writes it, what the digest shows of pins and patterns, and
// the list of blocks a document is written from, with the walk that hands
// each block to a form's writer.
//
// The scan lists the blocks (each a few names and indices into the loaded
// libraries, so the list is bounded by the digest tables) and reports every
// failure while it lists; only a scan that ended well is walked. A writer
// is a set of free functions, one per kind of block, each writing its block
// to the sink as it is called: nothing of a document is held in memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "partdigest/digest_tables.h"
#include "shared/definition_records.h"

struct LibraryImage;
struct LibrarySet;
struct LineSink;
struct Sink;

enum EmitResult { emit_done = 1, emit_too_many_patterns = 0, emit_data_error = -1 };

// A definition that passed the data checks, and whether its pattern is new
// to the digest (entered in the pattern table just now).
struct CheckedDefinition {
  DefinitionView def;
  bool pattern_new;
};

// The checks every form of the digest makes before it writes anything of a
// definition: emit_data_error after "Library data error" on err when the
// definition reaches outside its library; else enters its pattern in
// patterns and gives emit_done, or emit_too_many_patterns after "Too many
// PTNs.\n" on err.
int check_definition(const LibrarySet* libraries, PatternSeen* patterns, uint16_t library_index,
                     uint16_t part_index, CheckedDefinition* checked, Sink* err);
// The data check alone: emit_data_error after "Library data error" on err,
// else emit_done with the definition in checked (its pattern not new).
int check_definition_data(const LibrarySet* libraries, uint16_t library_index, uint16_t part_index,
                          CheckedDefinition* checked, Sink* err);

// "A" plus the library index, then the pattern index.
constexpr size_t pattern_label_room = 32;
void pattern_label(uint16_t library_index, uint16_t pattern_index, char* label);
// How many characters of a pin name (a CountedText) the digest shows: up to
// the first character that is 0 once its mark is cleared, that one included
// when it is marked (its backslash is shown).
uint32_t shown_name_length(const uint8_t* counted);
// Whether dot column of row row of a pattern checked to lie inside its
// library is set.
bool pattern_dot(const LibraryImage* image, const PatternView* pattern, uint32_t row, uint32_t column);
// The bytes of a library or schematic text as UTF-8: 0x80 to 0xFF become
// U+0080 to U+00FF, so that nothing is lost.
void sink_latin1(Sink* out, const uint8_t* text, size_t length);

enum BlockKind { block_pattern, block_definition, block_equivalence, block_not_found };

// A block names what it shows by its place in the libraries, never by a
// copy: a name that a library holds is the name stored for a part, which is
// what the lookup matched.
struct ListedBlock {
  uint8_t kind;
  uint16_t library;  // pattern, definition: its library; equivalence: the library of its name
  uint16_t part;     // definition: its part index; equivalence: the part index of its name
  uint32_t index;    // pattern: pattern index; equivalence: list index of its definition block;
                     // definition: list index of its last equivalence block (0: none);
                     // not found: index in the table of names not found
  uint32_t next;     // definition, equivalence: list index of the next equivalence block of
                     // the same definition (0: none)
};

// Every block but a name not found is a new entry of the definition or the
// pattern table; each name not found is listed once. So the list of a
// schematic digest never holds more than the three tables together.
constexpr uint32_t block_list_capacity =
    uint32_t(definition_seen_capacity + pattern_seen_capacity + missing_seen_capacity);

struct BlockList {
  uint32_t count;
  uint32_t capacity;
  ListedBlock* blocks;           // capacity blocks, the owner's storage
  const LibrarySet* libraries;   // where the blocks' names are read
  MissingSeen missing;
  int unlisted_missing;  // records whose name is not found, beyond the table of names not found
};

// Empties the list and ties it to its storage and to the libraries its
// blocks name.
void block_list_start(BlockList* list, ListedBlock* storage, uint32_t capacity, const LibrarySet* libraries);
// The blocks of a checked definition (its pattern's first, when new), under
// the name stored for part part_index of library library_index.
void list_definition(BlockList* list, const CheckedDefinition* checked, uint16_t library_index,
                     uint16_t part_index);
// A further name of the definition block at list index definition: the name
// stored for part name_part of library name_library.
void list_equivalence(BlockList* list, uint16_t name_library, uint16_t name_part, uint32_t definition);
// A name no library holds: listed the first time it is met.
void list_not_found(BlockList* list, const char* name);
// The list index of the equivalence block that follows after (a definition
// block, or one of its equivalence blocks) among those naming that
// definition, by the link each keeps, or -1.
long next_equivalence(const BlockList* list, uint32_t after);
// The name a block shows (0-terminated; empty for a pattern block), and the
// name of the definition block an equivalence names.
const char* block_name(const BlockList* list, const ListedBlock* block);
const char* earlier_name(const BlockList* list, const ListedBlock* block);

// One walk of a list: what it reads, where it writes, a count a writer may
// keep of what it wrote (for its separators), and the state of a writer
// that needs more, its own: its begin makes it, its end lets it go.
struct BlockWalk {
  const BlockList* list;
  const LibrarySet* libraries;
  const char* const* sources;  // the schematics' names as given (none: a digest of whole libraries)
  int source_count;
  Sink* out;
  int written;
  void* state;
};

// A form of the digest. Walking a list: begin first, and when it holds
// (false: the writer found no memory for its state, and wrote nothing), one
// call per block in list order, then end.
//
// A writer that streams (the text form) keeps no state: it is handed each
// block as soon as the scan lists it, with no begin or end, and writes the
// line of a further name of a definition from the two names the scan has at
// hand, the further name and the one the definition was written under,
// with their lengths, through equivalence_line (which its equivalence
// calls as well). A document's writer has no equivalence_line.
struct BlockWriter {
  bool (*begin)(BlockWalk* walk);
  void (*pattern)(BlockWalk* walk, const ListedBlock* block);
  void (*definition)(BlockWalk* walk, const ListedBlock* block);
  void (*equivalence)(BlockWalk* walk, const ListedBlock* block);
  void (*not_found)(BlockWalk* walk, const ListedBlock* block);
  void (*end)(BlockWalk* walk);
  void (*equivalence_line)(LineSink* out, const char* name, size_t length, const char* earlier,
                           size_t earlier_length);
};

// false when the writer's begin did not hold.
bool walk_blocks(BlockWalk* walk, const BlockWriter* writer);
// The one call of the writer for block, by its kind.
inline void write_block(BlockWalk* walk, const BlockWriter* writer, const ListedBlock* block) {
  switch (block->kind) {
    case block_pattern:
      return writer->pattern(walk, block);
    case block_definition:
      return writer->definition(walk, block);
    case block_equivalence:
      return writer->equivalence(walk, block);
    default:
      return writer->not_found(walk, block);
  }
}

// What a writer reads of a block: its library, its definition, its
// pattern.
const LibraryImage* image_of(const BlockWalk* walk, const ListedBlock* block);
DefinitionView definition_of(const BlockWalk* walk, const ListedBlock* block);
PatternView pattern_of(const BlockWalk* walk, const ListedBlock* block);
