// The forms of the digest and what the scan hands them. The text form is
// written block by block as the scan meets the parts. For a document (JSON,
// HTML, a KiCad symbol library) the scan only lists the blocks; every check and every failure
// happens while it lists, and once it has ended well the list is walked and
// the document written as it is walked, block by block: a run that fails
// writes none of it, and no document is held in memory.
#pragma once

#include <cstdint>

#include "partdigest/digest_blocks.h"

struct LibrarySet;
struct PatternSeen;
struct Sink;

enum DigestFormat {
  digest_format_text = 0,
  digest_format_json = 1,
  digest_format_html = 2,
  digest_format_kicad = 3,
  digest_format_count = 4
};

// The name of each form, as --format takes it.
extern const char* const digest_format_names[digest_format_count];

// A document's list of a schematic digest, in storage of its own: a digest
// of whole libraries brings storage sized for them.
struct DigestForm {
  DigestFormat format;
  BlockList list;
  ListedBlock block_storage[block_list_capacity];
  uint32_t definition_blocks[definition_seen_capacity];  // per entry of the definitions seen: its block
};

// Chooses the form; the list starts empty, in the form's own storage, its
// names read from libraries.
void digest_form_start(DigestForm* form, DigestFormat format, const LibrarySet* libraries);

// The definition block of a name entered as new, as entry entry of the
// definitions seen (after the block of its pattern when that is new), with
// the results of emit_definition.
int digest_definition(DigestForm* form, const LibrarySet* libraries, PatternSeen* patterns, const char* name,
                      uint16_t library_index, uint16_t part_index, int entry, Sink* out, Sink* err);
// The equivalence line of a further name of the definition written before
// as entry earlier_entry, whose name is earlier_name; the name is the one
// stored for part name_part of library name_library.
void digest_equivalence(DigestForm* form, const char* name, const char* earlier_name, int earlier_entry,
                        uint16_t name_library, uint16_t name_part, Sink* out);
// A name no library holds (its "Not found" line is the scan's).
void digest_not_found(DigestForm* form, const char* name);

// Ends the digest with the scan's exit status: a document is written when
// the status is 0, and nothing of it otherwise. sources are the
// schematics' names as given. Returns the status: 255 after
// msg_memory_allocation on err, and no document, when the writer found no
// memory for its state.
int digest_finish(DigestForm* form, const LibrarySet* libraries, const char* const* sources,
                  int source_count, int status, Sink* out, Sink* err);

// Writes the document of a list in one of the document forms (not the
// text form, which has no writer of its own: the scan writes it); false,
// and nothing written, when the writer found no memory for its state.
bool digest_document(const BlockList* list, const LibrarySet* libraries, DigestFormat format,
                     const char* const* sources, int source_count, Sink* out);
