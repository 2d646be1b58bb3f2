#include "partdigest/digest_forms.h"

#include <cstring>
#include <new>

#include "partdigest/digest_html.h"
#include "partdigest/digest_json.h"
#include "partdigest/digest_text.h"
#include "shared/driver_support.h"
#include "shared/output.h"

static const char memory_message[] = "Memory allocation error.";

void digest_form_start(DigestForm* form, DigestFormat format) {
  form->format = format;
  form->count = 0;
}

static ListedBlock* listed(DigestForm* form, int kind) {
  if (form->count == block_list_capacity) return nullptr;  // cannot happen: see the capacity
  ListedBlock* block = &form->blocks[form->count++];
  std::memset(block, 0, sizeof *block);
  block->kind = uint8_t(kind);
  return block;
}

static void copy_name(char* into, const char* name) {
  std::strncpy(into, name, seen_name_room - 1);
  into[seen_name_room - 1] = '\0';
}

int digest_definition(DigestForm* form, const LibrarySet* libraries, PatternSeen* patterns, const char* name,
                      uint16_t library_index, uint16_t part_index, Sink* out, Sink* err) {
  if (form->format == digest_format_text)
    return emit_definition(libraries, patterns, name, library_index, part_index, out, err);
  CheckedDefinition checked;
  int result = check_definition(libraries, patterns, library_index, part_index, &checked, err);
  if (result != emit_done) return result;
  if (checked.pattern_new) {
    if (ListedBlock* block = listed(form, block_pattern)) {
      block->library = library_index;
      block->index = checked.def.pattern;
    }
  }
  if (ListedBlock* block = listed(form, block_definition)) {
    block->library = library_index;
    block->index = part_index;
    copy_name(block->name, name);
  }
  return emit_done;
}

void digest_equivalence(DigestForm* form, const char* name, const char* earlier_name, Sink* out) {
  if (form->format == digest_format_text) {
    emit_equivalence(name, earlier_name, out);
    return;
  }
  if (ListedBlock* block = listed(form, block_equivalence)) {
    copy_name(block->name, name);
    copy_name(block->earlier, earlier_name);
  }
}

int digest_finish(const DigestForm* form, const LibrarySet* libraries, int status, Sink* out, Sink* err) {
  if (form->format == digest_format_text || status != 0) return status;
  std::string document;
  try {
    if (form->format == digest_format_json)
      digest_json(form, libraries, &document);
    else
      digest_html(form, libraries, &document);
  } catch (const std::bad_alloc&) {  // the library and std::string report no memory only so
    sink_message(err, memory_message, "");
    return status_failure;
  }
  sink_bytes(out, document.data(), document.size());
  return status;
}

void append_latin1(std::string* out, const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) {
    uint8_t c = uint8_t(text[i]);
    if (c < 0x80) {
      out->push_back(char(c));
    } else {
      out->push_back(char(0xC0 | (c >> 6)));
      out->push_back(char(0x80 | (c & 0x3F)));
    }
  }
}

void append_latin1(std::string* out, const char* text) { append_latin1(out, text, std::strlen(text)); }
