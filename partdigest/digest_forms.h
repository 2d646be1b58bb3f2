// The three forms of the digest: the text, written block by block as the scan
// meets the parts, and the JSON and HTML documents, for which the scan only
// lists the blocks in the same order; the document is built from that list
// once the scan has ended well, and written in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "partdigest/digest_tables.h"

struct LibrarySet;
struct PatternSeen;
struct Sink;

enum DigestFormat { digest_format_text = 0, digest_format_json = 1, digest_format_html = 2, digest_format_count = 3 };

enum BlockKind { block_pattern, block_definition, block_equivalence };

struct ListedBlock {
  uint8_t kind;
  uint16_t library;               // pattern, definition: library index
  uint16_t index;                 // pattern: pattern index; definition: part index
  char name[seen_name_room];      // definition, equivalence
  char earlier[seen_name_room];   // equivalence: the name of the definition written before
};

// Every block is a new entry of the definition or the pattern table, so the
// list never holds more than both tables together.
constexpr int block_list_capacity = definition_seen_capacity + pattern_seen_capacity;

struct DigestForm {
  DigestFormat format;
  int count;
  ListedBlock blocks[block_list_capacity];
};

// Chooses the form; the list starts empty.
void digest_form_start(DigestForm* form, DigestFormat format);

// The definition block of a name entered as new (after the block of its
// pattern when that is new), with the results of emit_definition.
int digest_definition(DigestForm* form, const LibrarySet* libraries, PatternSeen* patterns, const char* name,
                      uint16_t library_index, uint16_t part_index, Sink* out, Sink* err);
// The equivalence line of a further name of a definition written before.
void digest_equivalence(DigestForm* form, const char* name, const char* earlier_name, Sink* out);

// Ends the digest with the scan's exit status: a JSON or HTML document is
// written whole when the status is 0, and nothing of it otherwise. Returns
// the run's status (255 after "Memory allocation error." when the document
// could not be built).
int digest_finish(const DigestForm* form, const LibrarySet* libraries, int status, Sink* out, Sink* err);

// Bytes of a library or schematic text as UTF-8: 0x80 to 0xFF become U+0080
// to U+00FF, so that nothing is lost.
void append_latin1(std::string* out, const char* text, size_t length);
void append_latin1(std::string* out, const char* text);
