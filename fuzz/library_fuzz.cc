// Property: for any library file, load_library_bytes either refuses it after
// its "Reading" line with one message, or takes it with every part name
// ending inside the file; find_part then gives exactly what a scan in part
// order gives for its query with only a to z upper-cased, and leaves the
// query as it was; devices_per_package
// gives the found definition's byte 2, or -1 after "Library data error"
// exactly when that byte lies outside the file; and emit_definition, which
// PartDigest prints every definition and pattern with, reads only inside the
// library and writes a whole "#DEF" block (after a "#PTN" block when its
// pattern is new) exactly when definition_inside holds, else nothing; the
// JSON and HTML forms take the same definitions with the same results, and
// their documents of them read only inside the library, the JSON one valid,
// the KiCad library whole with a symbol per definition.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "partdigest/digest_forms.h"
#include "partdigest/digest_tables.h"
#include "partdigest/digest_text.h"
#include "shared/definition_records.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"

namespace {

const char file_name[] = "FUZZ.LIB";
const size_t query_room = 16;  // a lib_part_name field
const uint32_t queried_parts = 16;
const size_t output_budget = size_t(1) << 20;
// JSON and HTML documents only of the smaller digests, for speed: a few
// blocks, and patterns of few dots.
const uint32_t documented_blocks = 16;
const uint64_t documented_dots = 1u << 14;

struct State {
  LibrarySet libraries;
  NameIndex lookup;  // reads libraries
  PatternSeen patterns;
  PatternSeen form_patterns;
  DigestForm form;
};

State* state() { return fuzz_state<State>(); }

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

uint8_t upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// One query of up to 16 bytes, as a lib_part_name field holds it.
void check_query(State* s, const uint8_t* bytes, size_t length) {
  uint8_t query[query_room] = {};
  if (length > query_room) length = query_room;
  std::memcpy(query, bytes, length);
  size_t text_length = 0;
  while (text_length < query_room && query[text_length]) text_length++;
  uint8_t expected_query[query_room];
  for (size_t i = 0; i < query_room; i++) expected_query[i] = i < text_length ? upper(query[i]) : query[i];

  uint16_t library = 0, part = 0;
  bool expected = scan_for_part(&s->libraries, expected_query, text_length, &library, &part);
  uint8_t lookup[query_room];
  std::memcpy(lookup, query, query_room);
  PartRef found = {0xFFFF, 0xFFFF};
  int result = find_part(&s->lookup, lookup, query_room, &found);
  FUZZ_CHECK(std::memcmp(lookup, query, query_room) == 0);  // only read
  FUZZ_CHECK(result == (expected ? 1 : 0));
  if (expected) FUZZ_CHECK(found.library == library && found.part == part);
  else FUZZ_CHECK(found.library == 0xFFFF && found.part == 0xFFFF);

  std::memcpy(lookup, query, query_room);
  std::string err;
  Sink err_sink = string_sink(&err);
  int devices = devices_per_package(&s->lookup, lookup, query_room, &err_sink);
  FUZZ_CHECK(std::memcmp(lookup, query, query_room) == 0);
  if (!expected) {
    FUZZ_CHECK(devices == 0 && err.empty());
    return;
  }
  const LibraryImage* image = &s->libraries.images[library];
  uint32_t at = library_definition_at(image, part) + 2;
  if (at < image->length) {
    FUZZ_CHECK(devices == image->block[at] && err.empty());
  } else {
    FUZZ_CHECK(devices == -1 && err == std::string("Library data error. ") + file_name + "\n");
  }
}

// Emits each distinct definition once, as PartDigest does, under its first name.
void check_definitions(State* s) {
  const LibraryImage* image = &s->libraries.images[0];
  s->patterns.count = 0;
  s->form_patterns.count = 0;
  digest_form_start(&s->form, digest_format_json, &s->libraries);
  int listed_definitions = 0;
  std::set<uint16_t> emitted;
  size_t written = 0;
  for (uint32_t i = 0; i < image->part_count && written < output_budget; i++) {
    uint16_t offset = library_definition_offset(image, uint16_t(i));
    if (!emitted.insert(offset).second) continue;
    char name[query_room + 1] = {};
    std::strncpy(name, reinterpret_cast<const char*>(image->block + library_name_at(image, uint16_t(i))),
                 query_room);
    DefinitionView def = definition_at(image, library_definition_at(image, uint16_t(i)));
    bool inside = definition_inside(image, &def);
    int patterns_before = s->patterns.count;

    EndsSink ends;
    Sink out = ends_sink(&ends);
    std::string err;
    Sink err_sink = string_sink(&err);
    int result = emit_definition(&s->libraries, &s->patterns, name, 0, uint16_t(i), &out, &err_sink);
    written += ends.count;
    std::string form_err;
    Sink form_err_sink = string_sink(&form_err);
    Sink none = null_sink();
    int listed = digest_definition(&s->form, &s->libraries, &s->form_patterns, 0, uint16_t(i),
                                   int(i % definition_seen_capacity), &none, &form_err_sink);
    FUZZ_CHECK(listed == result && form_err == err);
    if (listed == emit_too_many_patterns) s->form_patterns.count = 0;
    if (listed == emit_done) listed_definitions++;
    if (!inside) {
      FUZZ_CHECK(result == emit_data_error && ends.count == 0);
      FUZZ_CHECK(err == std::string("Library data error. ") + file_name + "\n");
      continue;
    }
    if (result == emit_too_many_patterns) {
      FUZZ_CHECK(patterns_before == pattern_seen_capacity && ends.count == 0 && err == "Too many PTNs.\n");
      s->patterns.count = 0;  // PartDigest stops here; the fuzzer goes on with a fresh table
      continue;
    }
    FUZZ_CHECK(result == emit_done && err.empty());
    bool new_pattern = s->patterns.count > patterns_before;
    FUZZ_CHECK(ends.head.compare(0, 7, new_pattern ? "\n{     " : "\n#DEF  ") == 0);
    FUZZ_CHECK(ends_with(ends.tail, "#DEFEND\n\n"));
  }
  int definition_blocks = 0;
  const BlockList* list = &s->form.list;
  for (uint32_t b = 0; b < list->count; b++) definition_blocks += list->blocks[b].kind == block_definition;
  if (list->count < block_list_capacity) FUZZ_CHECK(definition_blocks == listed_definitions);
  if (list->count > documented_blocks) return;
  uint64_t dots = 0;
  for (uint32_t b = 0; b < list->count; b++) {
    if (list->blocks[b].kind != block_pattern) continue;
    PatternView pattern = pattern_at(image, library_pattern_at(image, list->blocks[b].index));
    dots += uint64_t(pattern.width + 1) * (pattern.height + 1);
  }
  if (dots > documented_dots) return;
  std::string document;
  Sink document_sink = string_sink(&document);
  digest_document(list, &s->libraries, digest_format_json, nullptr, 0, &document_sink);
  FUZZ_CHECK(nlohmann::json::accept(document));
  document.clear();
  digest_document(list, &s->libraries, digest_format_html, nullptr, 0, &document_sink);
  FUZZ_CHECK(ends_with(document, "</body>\n</html>\n"));
  // The KiCad library of the same list: whole, one symbol per definition.
  document.clear();
  FUZZ_CHECK(digest_document(list, &s->libraries, digest_format_kicad, nullptr, 0, &document_sink));
  FUZZ_CHECK(document.compare(0, 18, "(kicad_symbol_lib ") == 0 && ends_with(document, "\n)\n"));
  int symbols = 0;  // of definitions: a derived one extends another, right after its quoted name
  const std::string opening = "\n  (symbol \"";
  for (size_t at = 0; (at = document.find(opening, at)) != std::string::npos;) {
    at += opening.size();
    while (at < document.size() && document[at] != '"') at += document[at] == '\\' ? 2 : 1;
    symbols += at >= document.size() || document.compare(at + 1, 10, " (extends ") != 0;
  }
  FUZZ_CHECK(symbols == definition_blocks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  State* s = state();
  library_set_reset(&s->libraries);
  name_index_release(&s->lookup);  // the room the run before may have grown into
  name_index_start(&s->lookup, &s->libraries);
  EndsSink loader_ends, output_ends;
  Sink loader = ends_sink(&loader_ends);
  Sink output = ends_sink(&output_ends);
  LoaderStreams streams = {&loader, &output, false};
  int loaded = load_library_bytes(&s->libraries, file_name, data, size, &streams);
  FUZZ_CHECK(output_ends.count == 0);
  if (size > library_max_length) {
    FUZZ_CHECK(!loaded && loader_ends.tail == std::string("Library file too large. ") + file_name + "\n");
    return 0;
  }
  const std::string reading = std::string("Reading  ") + file_name + "  ...\n";
  FUZZ_CHECK(loader_ends.head.compare(0, reading.size(), reading) == 0);
  if (!loaded) {
    FUZZ_CHECK(s->libraries.count == 0);
    FUZZ_CHECK(loader_ends.tail == reading + "Library ID error. " + file_name + "\n" ||
               loader_ends.tail == reading + "Library format error. " + file_name + "\n");
    return 0;
  }
  FUZZ_CHECK(s->libraries.count == 1);
  const LibraryImage* image = &s->libraries.images[0];
  for (uint32_t i = 0; i < image->part_count; i++)
    FUZZ_CHECK(library_holds_text(image, library_name_at(image, uint16_t(i))));

  // Names of the library itself, first and last parts, as written and in lower case.
  for (uint32_t n = 0; n < image->part_count && n < 2 * queried_parts; n++) {
    uint32_t i = n < queried_parts ? n : image->part_count - 1 - (n - queried_parts);
    const uint8_t* name = image->block + library_name_at(image, uint16_t(i));
    size_t length = strnlen(reinterpret_cast<const char*>(name), query_room);
    check_query(s, name, length);
    uint8_t lower[query_room];
    for (size_t k = 0; k < length; k++)
      lower[k] = name[k] >= 'A' && name[k] <= 'Z' ? uint8_t(name[k] - 'A' + 'a') : name[k];
    check_query(s, lower, length);
  }
  // And names taken from anywhere in the bytes.
  for (size_t at = library_header_size; at < size; at += 1 + size / 8) check_query(s, data + at, size - at);
  for (const std::string& name : fuzz_part_names())
    check_query(s, reinterpret_cast<const uint8_t*>(name.data()), name.size());

  check_definitions(s);
  return 0;
}
