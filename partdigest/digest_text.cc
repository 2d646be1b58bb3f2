#include "partdigest/digest_text.h"

#include "partdigest/digest_tables.h"
#include "shared/definition_records.h"
#include "shared/library_file.h"
#include "shared/output.h"

static const char* const type_words[] = {"-", "C", "N", "NC", "S"};
static const char side_letters[] = "LTRB";
static const char too_many_patterns[] = "Too many PTNs.\n";

const char* pin_type_word(uint8_t type) { return type_words[type]; }

char pin_side_letter(uint8_t side) { return side_letters[side]; }

uint32_t shown_name_length(const uint8_t* counted) {
  uint8_t length = counted[0];
  for (uint32_t i = 1; i <= length; i++) {
    uint8_t c = counted[i];
    if ((c & ~pin_name_mark) == 0) return (c & pin_name_mark) ? i : i - 1;
  }
  return length;
}

void pattern_label(uint16_t library_index, uint16_t pattern_index, char* label) {
  label[0] = char('A' + library_index);
  decimal_text(int16_t(pattern_index), label + 1);
}

void emit_counted_text(const uint8_t* counted, Sink* out) {
  uint32_t shown = shown_name_length(counted);
  for (uint32_t i = 1; i <= shown; i++) {
    uint8_t c = counted[i];
    if (c & pin_name_mark) sink_char(out, '\\');
    c = uint8_t(c & ~pin_name_mark);
    if (c != 0) sink_char(out, char(c));
  }
}

bool pattern_dot(const LibraryImage* image, const PatternView* pattern, uint32_t row, uint32_t column) {
  const uint8_t* rows = image->block + pattern->at + pattern_head_size;
  return (rows[row * pattern->row_bytes + column / 8] & (0x80 >> (column % 8))) != 0;
}

void emit_pattern(const LibrarySet* libraries, uint16_t library_index, uint16_t pattern_index, Sink* out) {
  const LibraryImage* image = &libraries->images[library_index];
  PatternView pattern = pattern_at(image, library_pattern_at(image, pattern_index));
  char label[32];
  pattern_label(library_index, pattern_index, label);
  sink_text(out, "\n{     label        X   Y  }\n");
  sink_text(out, "#PTN  ");
  sink_text_left(out, label, 10);
  sink_text(out, "  ");
  sink_number_right(out, uint16_t(pattern.width - 1) / 10, 2, ' ');
  sink_text(out, "  ");
  sink_number_right(out, uint16_t(pattern.height - 1) / 10, 2, ' ');
  sink_text(out, "\n");
  const uint8_t* rows = image->block + pattern.at + pattern_head_size;
  for (uint32_t r = 0; r < pattern.height; r++) {
    sink_text(out, "{");
    sink_number_right(out, long(r), 3, '0');
    sink_text(out, "}  ");
    const uint8_t* byte = rows + r * pattern.row_bytes;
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
  sink_char(out, side_letters[pin.side]);
  sink_number_left(out, pin.position, 3);
  sink_text(out, "   ");
  for (uint32_t d = 0; d < def->devices; d++) {
    uint16_t number = library_u16(image, pin.numbers + 2 * d);
    if (number & pin_number_flag) sink_text(out, "-");
    sink_number_left(out, number & pin_number_mask, 3);
    sink_text(out, " ");
  }
  sink_text(out, "  ");
  sink_text(out, type_words[pin.type]);
  sink_text(out, "      ");
  if (pin.name != no_pin_name) emit_counted_text(image->block + library_text_at(image, pin.name), out);
  sink_text(out, "\n");
}

int check_definition(const LibrarySet* libraries, PatternSeen* patterns, uint16_t library_index,
                     uint16_t part_index, CheckedDefinition* checked, Sink* err) {
  const LibraryImage* image = &libraries->images[library_index];
  checked->def = definition_at(image, library_definition_at(image, part_index));
  checked->pattern_new = false;
  if (!definition_inside(image, &checked->def)) {
    library_data_error(image, err);
    return emit_data_error;
  }
  if (checked->def.pattern == no_pattern) return emit_done;
  int entered = enter_pattern(patterns, library_index, checked->def.pattern);
  if (entered == pattern_table_full) {
    sink_message(err, too_many_patterns, "");
    return emit_too_many_patterns;
  }
  checked->pattern_new = entered == pattern_entered;
  return emit_done;
}

int emit_definition(const LibrarySet* libraries, PatternSeen* patterns, const char* name, uint16_t library_index,
                    uint16_t part_index, Sink* out, Sink* err) {
  CheckedDefinition checked;
  int result = check_definition(libraries, patterns, library_index, part_index, &checked, err);
  if (result != emit_done) return result;
  if (checked.pattern_new) emit_pattern(libraries, library_index, checked.def.pattern, out);
  const LibraryImage* image = &libraries->images[library_index];
  const DefinitionView& def = checked.def;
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
    char label[32];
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
  return emit_done;
}

void emit_equivalence(const char* name, const char* earlier_name, Sink* out) {
  sink_text(out, "#EQU ");
  sink_text(out, name);
  sink_text(out, " ");
  sink_text(out, earlier_name);
  sink_text(out, "\n");
}
