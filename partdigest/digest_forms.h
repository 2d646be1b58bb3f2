// The forms of the digest and what the scan hands them. The text form
// streams: each block is written by its writer as the scan meets its part.
// For a document (JSON, HTML, a KiCad symbol library) the scan only lists
// the blocks; every check and every failure happens while it lists, and
// once it has ended well the list is walked and the document written as it
// is walked, block by block: a run that fails writes none of it, and no
// document is held in memory.
#pragma once

#include <cstddef>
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

// A form of the digest: its writer, and whether it streams (the text form:
// each block written as soon as the scan lists it, and then forgotten) or
// is a document, written from the whole list once the scan has ended well.
// The list of a schematic digest is in storage of its own; a digest of
// whole libraries brings storage sized for them.
struct DigestForm {
  DigestFormat format;
  const BlockWriter* writer;
  bool streams;
  BlockList list;
  ListedBlock block_storage[block_list_capacity];
  uint32_t definition_blocks[definition_seen_capacity];  // per entry of the definitions seen: its block
};

// Chooses the form, the one place where a format decides how the digest is
// written; the list starts empty, in the form's own storage, its names read
// from libraries.
void digest_form_start(DigestForm* form, DigestFormat format, const LibrarySet* libraries);

// The blocks of a checked definition named by part part_index of library
// library_index (its pattern's first, when new): listed, or written on out
// at once by a form that streams. The list index of its definition block
// (0 for a form that streams, which keeps no block).
uint32_t form_definition(DigestForm* form, const CheckedDefinition* checked, uint16_t library_index,
                         uint16_t part_index, Sink* out);

// A further name of a definition met before, with both names as the scan
// has them: the name, stored for part part of library library, and the
// name the definition was written under; definition is the list index of
// the definition's block.
struct EquivalentName {
  const char* name;
  size_t length;
  const char* earlier;
  size_t earlier_length;
  uint16_t library;
  uint16_t part;
  uint32_t definition;
};

// Its line, written on out at once by a form that streams; else listed.
inline void form_equivalence(DigestForm* form, const EquivalentName* equivalent, LineSink* out) {
  if (form->streams)
    form->writer->equivalence_line(out, equivalent->name, equivalent->length, equivalent->earlier,
                                   equivalent->earlier_length);
  else
    list_equivalence(&form->list, equivalent->library, equivalent->part, equivalent->definition);
}

// The blocks the list must have room for in a digest of names distinct
// names and definitions definitions; 0 when the form's own storage serves
// (a form that streams keeps no block).
uint32_t form_list_capacity(const DigestForm* form, uint32_t names, uint32_t definitions);

// The blocks of a name entered as new, as entry entry of the definitions
// seen, after the checks of check_definition, with its results: the name
// is the one stored for part part_index of library library_index.
int digest_definition(DigestForm* form, const LibrarySet* libraries, PatternSeen* patterns, uint16_t library_index,
                      uint16_t part_index, int entry, Sink* out, Sink* err);
// A further name of the definition entered as entry earlier_entry, whose
// name is earlier_name; the name is the one stored for part name_part of
// library name_library.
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

// Writes the document of a list in one of the document forms; false, and
// nothing written, when the writer found no memory for its state.
bool digest_document(const BlockList* list, const LibrarySet* libraries, DigestFormat format,
                     const char* const* sources, int source_count, Sink* out);
