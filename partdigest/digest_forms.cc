#include "partdigest/digest_forms.h"

#include <cstring>

#include "partdigest/digest_html.h"
#include "partdigest/digest_json.h"
#include "partdigest/digest_kicad.h"
#include "partdigest/digest_text.h"
#include "shared/driver_support.h"
#include "shared/messages.h"
#include "shared/output.h"

// In the order of DigestFormat, whose values index this table and document_writers alike.
const char* const digest_format_names[digest_format_count] = {"text", "json", "html", "kicad"};

// The writer of each form.
static const BlockWriter* const form_writers[digest_format_count] = {&text_writer, &json_writer, &html_writer,
                                                                     &kicad_writer};

void digest_form_start(DigestForm* form, DigestFormat format, const LibrarySet* libraries) {
  form->format = format;
  form->writer = form_writers[format];
  form->streams = form->writer->equivalence_line != nullptr;
  block_list_start(&form->list, form->block_storage, block_list_capacity, libraries);
}

uint32_t form_definition(DigestForm* form, const CheckedDefinition* checked, uint16_t library_index,
                         uint16_t part_index, Sink* out) {
  uint32_t before = form->list.count;
  list_definition(&form->list, checked, library_index, part_index);
  if (!form->streams) return form->list.count - 1;
  BlockWalk walk = {&form->list, form->list.libraries, nullptr, 0, out, 0, nullptr};
  for (uint32_t i = before; i < form->list.count; i++) write_block(&walk, form->writer, &form->list.blocks[i]);
  form->list.count = before;
  return 0;
}

uint32_t form_list_capacity(const DigestForm* form, uint32_t names, uint32_t definitions) {
  // A block per name and one per pattern, which is at most one per
  // definition.
  return form->streams ? 0 : names + definitions;
}

int digest_definition(DigestForm* form, const LibrarySet* libraries, PatternSeen* patterns, uint16_t library_index,
                      uint16_t part_index, int entry, Sink* out, Sink* err) {
  CheckedDefinition checked;
  int result = check_definition(libraries, patterns, library_index, part_index, &checked, err);
  if (result == emit_done)
    form->definition_blocks[entry] = form_definition(form, &checked, library_index, part_index, out);
  return result;
}

void digest_equivalence(DigestForm* form, const char* name, const char* earlier_name, int earlier_entry,
                        uint16_t name_library, uint16_t name_part, Sink* out) {
  EquivalentName equivalent = {name,        std::strlen(name), earlier_name, std::strlen(earlier_name),
                               name_library, name_part,        form->definition_blocks[earlier_entry]};
  LineSink line;  // the line goes out in one write
  line_start(&line, out);
  form_equivalence(form, &equivalent, &line);
  line_end(&line);
}

void digest_not_found(DigestForm* form, const char* name) {
  if (!form->streams) list_not_found(&form->list, name);
}

bool digest_document(const BlockList* list, const LibrarySet* libraries, DigestFormat format,
                     const char* const* sources, int source_count, Sink* out) {
  LineSink buffer;  // the writers' many small pieces go out in larger writes
  line_start(&buffer, out);
  BlockWalk walk = {list, libraries, sources, source_count, &buffer.sink, 0, nullptr};
  bool written = walk_blocks(&walk, form_writers[format]);
  line_end(&buffer);
  return written;
}

int digest_finish(DigestForm* form, const LibrarySet* libraries, const char* const* sources, int source_count,
                  int status, Sink* out, Sink* err) {
  if (form->streams || status != 0) return status;
  if (digest_document(&form->list, libraries, form->format, sources, source_count, out)) return 0;
  sink_message(err, msg_memory_allocation, nullptr);
  return status_failure;
}
