#include "partdigest/digest_json.h"

#include <cstring>

#include "shared/definition_records.h"
#include "shared/library_file.h"
#include "shared/output.h"

// A string of bytes: quote and backslash escaped, bytes 0x80 to 0xFF as
// U+0080 to U+00FF, and the control bytes 0x00 to 0x1F, which a JSON
// string cannot hold as they are, as the symbols Unicode has for them,
// U+2400 to U+241F: three bytes each where an escape would take six, and no
// byte of a file reads as one of them, so nothing is lost.
static void json_string(Sink* out, const uint8_t* text, size_t length) {
  sink_char(out, '"');
  size_t plain = 0;
  for (size_t i = 0; i < length; i++) {
    uint8_t c = text[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    sink_latin1(out, text + plain, i - plain);
    if (c >= 0x20) {
      const char escaped[2] = {'\\', char(c)};
      sink_bytes(out, escaped, 2);
    } else {
      const char symbol[3] = {char(0xE2), char(0x90), char(0x80 | c)};  // U+2400 + c in UTF-8
      sink_bytes(out, symbol, 3);
    }
    plain = i + 1;
  }
  sink_latin1(out, text + plain, length - plain);
  sink_char(out, '"');
}

// For text ended by a zero byte; counted names go to the overload with a length.
static void json_string(Sink* out, const char* text) {
  json_string(out, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// ,"key": before a value.
static void key(Sink* out, const char* name) {
  sink_text(out, ",\"");
  sink_text(out, name);
  sink_text(out, "\":");
}

static void number_field(Sink* out, const char* name, long value) {
  key(out, name);
  sink_number(out, value);
}

// Each block on lines of its own, after the separator from the one before.
static void block_head(BlockWalk* walk, const char* kind) {
  // The comma hangs on walk->written being 0 at the first block; json_begin does not set it.
  // "kind" is written by hand because key() would put a comma straight after the brace.
  sink_text(walk->out, walk->written++ ? ",\n{\"kind\":\"" : "\n{\"kind\":\"");
  sink_text(walk->out, kind);
  sink_char(walk->out, '"');
}

static bool json_begin(BlockWalk* walk) {
  Sink* out = walk->out;
  sink_text(out, "{\"libraries\":[");
  for (uint16_t i = 0; i < walk->libraries->count; i++) {
    sink_text(out, i ? ",\n{\"index\":" : "\n{\"index\":");
    sink_number(out, i);
    key(out, "name");
    json_string(out, walk->libraries->images[i].file_name);
    sink_char(out, '}');
  }
  sink_text(out, "],\n\"blocks\":[");
  return true;
}

static void json_end(BlockWalk* walk) { sink_text(walk->out, "\n]}\n"); }

static void json_pattern(BlockWalk* walk, const ListedBlock* block) {
  Sink* out = walk->out;
  const LibraryImage* image = image_of(walk, block);
  PatternView pattern = pattern_of(walk, block);
  char label[pattern_label_room];
  pattern_label(block->library, uint16_t(block->index), label);
  block_head(walk, "pattern");
  number_field(out, "library", block->library);
  number_field(out, "index", block->index);
  key(out, "label");
  json_string(out, label);
  number_field(out, "width", pattern.width);
  number_field(out, "height", pattern.height);
  key(out, "rows");
  sink_char(out, '[');
  // Rows are written in pieces of up to 256 dots, so the width is not bound by the buffer: 600
  // dots go out as 256, 256 and 88.
  char dots[256];
  for (uint32_t r = 0; r < pattern.height; r++) {
    sink_text(out, r ? ",\n\"" : "\n\"");
    for (uint32_t c = 0; c < pattern.width; c += sizeof dots) {
      uint32_t piece = pattern.width - c < sizeof dots ? pattern.width - c : uint32_t(sizeof dots);
      for (uint32_t k = 0; k < piece; k++) dots[k] = pattern_dot(image, &pattern, r, c + k) ? '*' : '.';
      sink_bytes(out, dots, piece);
    }
    sink_char(out, '"');
  }
  sink_text(out, "]}");
}

// The name as the digest shows it, marks cleared, and the positions of the
// marked characters.
static void pin_name(Sink* out, const uint8_t* counted) {
  uint32_t shown = shown_name_length(counted);
  uint8_t name[256];
  // The characters start at counted[1], hence the shift by one.
  for (uint32_t i = 1; i <= shown; i++) name[i - 1] = uint8_t(counted[i] & ~pin_name_mark);
  key(out, "name");
  json_string(out, name, shown);
  key(out, "marked");
  sink_char(out, '[');
  bool first = true;
  for (uint32_t i = 1; i <= shown; i++) {
    if (!(counted[i] & pin_name_mark)) continue;
    if (!first) sink_char(out, ',');
    // Positions count from 0. Each byte becomes one character once the JSON is parsed, so they
    // index the parsed name directly, even where a byte was escaped: a mark on the second
    // character gives 1.
    sink_number(out, long(i - 1));
    first = false;
  }
  sink_char(out, ']');
}

static void pin_line(Sink* out, const LibraryImage* image, const DefinitionView* def, uint32_t j) {
  PinView view = pin_at(image, def, j);
  const char side[2] = {pin_side_letter(view.side), '\0'};
  sink_text(out, "{\"side\":");
  json_string(out, side);
  number_field(out, "position", view.position);
  key(out, "type");
  json_string(out, pin_type_word(view.type));
  // no_pin_name stands for no text at all, so it is tested before the name is looked up. Both keys
  // are still written, giving every pin the same set of fields.
  if (view.name == no_pin_name)
    sink_text(out, ",\"name\":null,\"marked\":[]");
  else
    pin_name(out, image->block + library_text_at(image, view.name));
  key(out, "numbers");
  sink_char(out, '[');
  for (uint32_t d = 0; d < def->devices; d++) {
    if (d) sink_char(out, ',');
    // One 16-bit word per device, two bytes apart; the flag is masked off here and reported under
    // "flagged". Without devices both arrays are empty.
    sink_number(out, library_u16(image, view.numbers + 2 * d) & pin_number_mask);
  }
  sink_char(out, ']');
  key(out, "flagged");
  sink_char(out, '[');
  bool first = true;
  for (uint32_t d = 0; d < def->devices; d++) {
    if (!(library_u16(image, view.numbers + 2 * d) & pin_number_flag)) continue;
    if (!first) sink_char(out, ',');
    // The device's index from 0, not its pin number: flags on the second and fourth devices give
    // [1,3], which index "numbers".
    sink_number(out, long(d));
    first = false;
  }
  sink_text(out, "]}");
}

static void json_definition(BlockWalk* walk, const ListedBlock* block) {
  Sink* out = walk->out;
  const LibraryImage* image = image_of(walk, block);
  DefinitionView def = definition_of(walk, block);
  block_head(walk, "definition");
  key(out, "name");
  json_string(out, block_name(walk->list, block));
  number_field(out, "library", block->library);
  number_field(out, "xsize", def.xsize);
  number_field(out, "ysize", def.ysize);
  number_field(out, "devices_per_package", def.devices);
  key(out, "ref");
  // Read up to its zero byte, unlike the pin names, which are counted.
  json_string(out, reinterpret_cast<const char*>(image->block + library_text_at(image, def.ref_text)));
  key(out, "pattern");
  if (def.pattern == no_pattern) {
    sink_text(out, "null");
  } else {
    char label[pattern_label_room];
    // Built from library and pattern index just as json_pattern builds "label", so a reader can
    // match the two strings.
    pattern_label(block->library, def.pattern, label);
    json_string(out, label);
  }
  key(out, "pins");
  sink_char(out, '[');
  for (uint32_t j = 0; j < def.pin_count; j++) {
    sink_text(out, j ? ",\n" : "\n");
    pin_line(out, image, &def, j);
  }
  sink_text(out, "]}");
}

static void json_equivalence(BlockWalk* walk, const ListedBlock* block) {
  block_head(walk, "equivalence");
  key(walk->out, "name");
  json_string(walk->out, block_name(walk->list, block));
  key(walk->out, "equals");
  json_string(walk->out, earlier_name(walk->list, block));
  sink_char(walk->out, '}');
}

// The document holds the digest only; a name not found is the scan's message.
static void json_not_found(BlockWalk*, const ListedBlock*) {}

const BlockWriter json_writer = {json_begin, json_pattern, json_definition, json_equivalence, json_not_found,
                                 json_end,   nullptr};
