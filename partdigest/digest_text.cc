#include "partdigest/digest_text.h"

#include <cstring>

#include "shared/definition_records.h"
#include "shared/library_file.h"
#include "shared/output.h"

void emit_counted_text(const uint8_t* counted, Sink* out) {
  uint32_t shown = shown_name_length(counted);
  // Byte 0 is not part of the text, so the characters run from 1 to shown inclusive.
  for (uint32_t i = 1; i <= shown; i++) {
    uint8_t c = counted[i];
    if (c & pin_name_mark) sink_char(out, '\\');
    c = uint8_t(c & ~pin_name_mark);
    if (c != 0) sink_char(out, char(c));
  }
}

void emit_pattern(const LibrarySet* libraries, uint16_t library_index, uint16_t pattern_index, Sink* out) {
  const LibraryImage* image = &libraries->images[library_index];
  PatternView pattern = pattern_at(image, library_pattern_at(image, pattern_index));
  char label[pattern_label_room];
  pattern_label(library_index, pattern_index, label);
  sink_text(out, "\n{     label        X   Y  }\n");
  sink_text(out, "#PTN  ");
  sink_text_left(out, label, 10);
  sink_text(out, "  ");
  // Dots are counted but the distance between the outer ones is wanted: 21 dots span 20 steps,
  // which is 2 units of 10 dots.
  sink_number_right(out, uint16_t(pattern.width - 1) / 10, 2, ' ');
  sink_text(out, "  ");
  sink_number_right(out, uint16_t(pattern.height - 1) / 10, 2, ' ');
  sink_text(out, "\n");
  const uint8_t* rows = image->block + pattern.at + pattern_head_size;
  for (uint32_t r = 0; r < pattern.height; r++) {
    sink_text(out, "{");
    sink_number_right(out, long(r), 3, '0');
    sink_text(out, "}  ");
    // Each row starts afresh at a multiple of row_bytes, so unused bits at the end of a row are
    // skipped.
    const uint8_t* byte = rows + r * pattern.row_bytes;
    // The leftmost dot is the top bit; in a row 10 dots wide, the ninth dot is the top bit of the
    // second byte.
    uint8_t mask = 0x80;
    for (uint32_t c = 0; c < pattern.width; c++) {
      sink_char(out, (*byte & mask) ? '*' : '.');
      mask = uint8_t(mask >> 1);
      if (mask == 0) {
        byte++;
        mask = 0x80;
      }
    }
    sink_text(out, "\n");
  }
  sink_text(out, "#PTNEND\n\n");
}

static void emit_pin(const LibraryImage* image, const DefinitionView* def, uint32_t j, Sink* out) {
  PinView pin = pin_at(image, def, j);
  sink_text(out, "     ");
  sink_char(out, pin_side_letter(pin.side));
  sink_number_left(out, pin.position, 3);
  sink_text(out, "   ");
  for (uint32_t d = 0; d < def->devices; d++) {
    // A pin has one 16-bit number per device of the package, stored one after another.
    uint16_t number = library_u16(image, pin.numbers + 2 * d);
    // The flag shares the word with the number, so it is shown as "-" and masked off before
    // printing.
    if (number & pin_number_flag) sink_text(out, "-");
    sink_number_left(out, number & pin_number_mask, 3);
    sink_text(out, " ");
  }
  sink_text(out, "  ");
  sink_text(out, pin_type_word(pin.type));
  sink_text(out, "      ");
  if (pin.name != no_pin_name) emit_counted_text(image->block + library_text_at(image, pin.name), out);
  sink_text(out, "\n");
}

// The definition block of def, a definition of image (library_index) that
// passed the data checks, under name.
static void definition_block(const LibraryImage* image, const DefinitionView& def, const char* name,
                             uint16_t library_index, Sink* out) {
  sink_text(out, "\n#DEF  ");
  sink_text(out, name);
  sink_text(out, "\n   { Xsize   Ysize   Devices_per_Package  }\n");
  sink_text(out, "      ");
  sink_number_left(out, def.xsize, 2);
  sink_text(out, "      ");
  sink_number_left(out, def.ysize, 2);
  sink_text(out, "        ");
  sink_number_left(out, def.devices, 2);
  sink_text(out, "\n      REF     ");
  sink_text(out, reinterpret_cast<const char*>(image->block + library_text_at(image, def.ref_text)));
  sink_text(out, "\n");
  if (def.pattern != no_pattern) {
    char label[pattern_label_room];
    pattern_label(library_index, def.pattern, label);
    sink_text(out, "      PTN     ");
    sink_text(out, label);
    sink_text(out, "\n");
  }
  sink_text(out, "   { Pos    No. ");
  for (uint32_t d = 1; d < def.devices; d++) sink_text(out, "    ");
  sink_text(out, " Type    Name}\n");
  for (uint32_t j = 0; j < def.pin_count; j++) emit_pin(image, &def, j, out);
  sink_text(out, "#DEFEND\n\n");
}

int emit_definition(const LibrarySet* libraries, PatternSeen* patterns, const char* name, uint16_t library_index,
                    uint16_t part_index, Sink* out, Sink* err) {
  CheckedDefinition checked;
  int result = check_definition(libraries, patterns, library_index, part_index, &checked, err);
  if (result != emit_done) return result;
  if (checked.pattern_new) emit_pattern(libraries, library_index, checked.def.pattern, out);
  definition_block(&libraries->images[library_index], checked.def, name, library_index, out);
  return result;
}

// "#EQU NAME EARLIER\n", put together in the line's buffer where it has
// room for all of it.
static void text_equivalence_line(LineSink* out, const char* name, size_t length, const char* earlier,
                                  size_t earlier_length) {
  size_t size = 5 + length + 1 + earlier_length + 1;
  if (char* at = line_reserve(out, size)) {
    std::memcpy(at, "#EQU ", 5);
    std::memcpy(at + 5, name, length);
    at[5 + length] = ' ';
    std::memcpy(at + 6 + length, earlier, earlier_length);
    at[size - 1] = '\n';
    return;
  }
  line_put(out, "#EQU ", 5);
  line_put(out, name, length);
  line_put_char(out, ' ');
  line_put(out, earlier, earlier_length);
  line_put_char(out, '\n');
}

static bool text_begin(BlockWalk*) { return true; }

static void text_pattern(BlockWalk* walk, const ListedBlock* block) {
  emit_pattern(walk->libraries, block->library, uint16_t(block->index), walk->out);
}

static void text_definition(BlockWalk* walk, const ListedBlock* block) {
  definition_block(image_of(walk, block), definition_of(walk, block), block_name(walk->list, block), block->library,
                   walk->out);
}

static void text_equivalence(BlockWalk* walk, const ListedBlock* block) {
  const char* name = block_name(walk->list, block);
  const char* earlier = earlier_name(walk->list, block);
  LineSink line;
  line_start(&line, walk->out);
  text_equivalence_line(&line, name, std::strlen(name), earlier, std::strlen(earlier));
  line_end(&line);
}

// A name not found has its line from the scan.
static void text_not_found(BlockWalk*, const ListedBlock*) {}
static void text_end(BlockWalk*) {}

const BlockWriter text_writer = {text_begin,       text_pattern,   text_definition,      text_equivalence,
                                 text_not_found,   text_end,       text_equivalence_line};
