#include "partdigest/digest_forms.h"

#include "partdigest/digest_html.h"
#include "partdigest/digest_json.h"
#include "partdigest/digest_kicad.h"
#include "partdigest/digest_text.h"
#include "shared/driver_support.h"
#include "shared/messages.h"
#include "shared/output.h"

const char* const digest_format_names[digest_format_count] = {"text", "json", "html", "kicad"};

// The writer of each document form; the text form has none, the scan
// writes it.
static const BlockWriter* const document_writers[digest_format_count] = {nullptr, &json_writer, &html_writer,
                                                                         &kicad_writer};

void digest_form_start(DigestForm* form, DigestFormat format, const LibrarySet* libraries) {
  form->format = format;
  block_list_start(&form->list, form->block_storage, block_list_capacity, libraries);
}

int digest_definition(DigestForm* form, const LibrarySet* libraries, PatternSeen* patterns, const char* name,
                      uint16_t library_index, uint16_t part_index, int entry, Sink* out, Sink* err) {
  if (form->format == digest_format_text)
    return emit_definition(libraries, patterns, name, library_index, part_index, out, err);
  CheckedDefinition checked;
  int result = check_definition(libraries, patterns, library_index, part_index, &checked, err);
  if (result != emit_done) return result;
  list_definition(&form->list, &checked, library_index, part_index);
  form->definition_blocks[entry] = form->list.count - 1;
  return result;
}

void digest_equivalence(DigestForm* form, const char* name, const char* earlier_name, int earlier_entry,
                        uint16_t name_library, uint16_t name_part, Sink* out) {
  if (form->format == digest_format_text)
    emit_equivalence(name, earlier_name, out);
  else
    list_equivalence(&form->list, name_library, name_part, form->definition_blocks[earlier_entry]);
}

void digest_not_found(DigestForm* form, const char* name) {
  if (form->format != digest_format_text) list_not_found(&form->list, name);
}

bool digest_document(const BlockList* list, const LibrarySet* libraries, DigestFormat format,
                     const char* const* sources, int source_count, Sink* out) {
  LineSink buffer;  // the writers' many small pieces go out in larger writes
  line_start(&buffer, out);
  BlockWalk walk = {list, libraries, sources, source_count, &buffer.sink, 0, nullptr};
  bool written = walk_blocks(&walk, document_writers[format]);
  line_end(&buffer);
  return written;
}

int digest_finish(DigestForm* form, const LibrarySet* libraries, const char* const* sources, int source_count,
                  int status, Sink* out, Sink* err) {
  if (form->format == digest_format_text || status != 0) return status;
  if (digest_document(&form->list, libraries, form->format, sources, source_count, out)) return 0;
  sink_message(err, msg_memory_allocation, nullptr);
  return status_failure;
}
