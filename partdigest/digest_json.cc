#include "partdigest/digest_json.h"

#include <nlohmann/json.hpp>

#include "partdigest/digest_forms.h"
#include "partdigest/digest_text.h"
#include "shared/definition_records.h"
#include "shared/library_file.h"

using Json = nlohmann::ordered_json;

static std::string utf8(const char* text) {
  std::string converted;
  append_latin1(&converted, text);
  return converted;
}

static Json pattern_json(const LibrarySet* libraries, const ListedBlock* block) {
  const LibraryImage* image = &libraries->images[block->library];
  PatternView pattern = pattern_at(image, library_pattern_at(image, block->index));
  char label[32];
  pattern_label(block->library, block->index, label);
  Json rows = Json::array();
  std::string row;
  for (uint32_t r = 0; r < pattern.height; r++) {
    row.clear();
    for (uint32_t c = 0; c < pattern.width; c++) row.push_back(pattern_dot(image, &pattern, r, c) ? '*' : '.');
    rows.push_back(row);
  }
  return Json{{"kind", "pattern"},   {"library", block->library}, {"index", block->index}, {"label", label},
              {"width", pattern.width}, {"height", pattern.height}, {"rows", std::move(rows)}};
}

// The name as the digest shows it, marks cleared, and the positions of the
// marked characters.
static void pin_name_json(const uint8_t* counted, Json* pin) {
  uint32_t shown = shown_name_length(counted);
  std::string name;
  Json marked = Json::array();
  for (uint32_t i = 1; i <= shown; i++) {
    uint8_t c = counted[i];
    if (c & pin_name_mark) marked.push_back(i - 1);
    name.push_back(char(c & ~pin_name_mark));
  }
  (*pin)["name"] = name;
  (*pin)["marked"] = std::move(marked);
}

static Json pin_json(const LibraryImage* image, const DefinitionView* def, uint32_t j) {
  PinView view = pin_at(image, def, j);
  char side[2] = {pin_side_letter(view.side), '\0'};
  Json pin = {{"side", side}, {"position", view.position}, {"type", pin_type_word(view.type)}};
  if (view.name == no_pin_name) {
    pin["name"] = nullptr;
    pin["marked"] = Json::array();
  } else {
    pin_name_json(image->block + library_text_at(image, view.name), &pin);
  }
  Json numbers = Json::array();
  for (uint32_t d = 0; d < def->devices; d++) {
    uint16_t word = library_u16(image, view.numbers + 2 * d);
    numbers.push_back(Json{{"number", word & pin_number_mask}, {"flag", (word & pin_number_flag) != 0}});
  }
  pin["numbers"] = std::move(numbers);
  return pin;
}

static Json definition_json(const LibrarySet* libraries, const ListedBlock* block) {
  const LibraryImage* image = &libraries->images[block->library];
  DefinitionView def = definition_at(image, library_definition_at(image, block->index));
  Json pattern = nullptr;
  if (def.pattern != no_pattern) {
    char label[32];
    pattern_label(block->library, def.pattern, label);
    pattern = label;
  }
  Json pins = Json::array();
  for (uint32_t j = 0; j < def.pin_count; j++) pins.push_back(pin_json(image, &def, j));
  const char* ref = reinterpret_cast<const char*>(image->block + library_text_at(image, def.ref_text));
  return Json{{"kind", "definition"},
              {"name", utf8(block->name)},
              {"library", block->library},
              {"xsize", def.xsize},
              {"ysize", def.ysize},
              {"devices_per_package", def.devices},
              {"ref", utf8(ref)},
              {"pattern", std::move(pattern)},
              {"pins", std::move(pins)}};
}

void digest_json(const DigestForm* form, const LibrarySet* libraries, std::string* document) {
  Json loaded = Json::array();
  for (uint16_t i = 0; i < libraries->count; i++)
    loaded.push_back(Json{{"index", i}, {"name", utf8(libraries->images[i].file_name)}});
  Json blocks = Json::array();
  for (int i = 0; i < form->count; i++) {
    const ListedBlock* block = &form->blocks[i];
    switch (block->kind) {
      case block_pattern:
        blocks.push_back(pattern_json(libraries, block));
        break;
      case block_definition:
        blocks.push_back(definition_json(libraries, block));
        break;
      default:
        blocks.push_back(Json{{"kind", "equivalence"}, {"name", utf8(block->name)}, {"equals", utf8(block->earlier)}});
        break;
    }
  }
  Json digest = {{"libraries", std::move(loaded)}, {"blocks", std::move(blocks)}};
  // Every text went through append_latin1 or is 7-bit, so the dump meets no
  // invalid UTF-8; replace keeps it from ever throwing on one.
  *document = digest.dump(1, ' ', false, Json::error_handler_t::replace);
  document->push_back('\n');
}
