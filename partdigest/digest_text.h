// The digest text of one library definition ("#DEF" to "#DEFEND") and of one
// bitmap pattern ("#PTN" to "#PTNEND").
#pragma once

#include <cstdint>

#include "shared/definition_records.h"

struct LibraryImage;
struct LibrarySet;
struct Sink;
struct PatternSeen;

enum EmitResult { emit_done = 1, emit_too_many_patterns = 0, emit_data_error = -1 };

// A definition that passed the data checks, and whether its pattern is new
// to the digest (entered in the pattern table just now).
struct CheckedDefinition {
  DefinitionView def;
  bool pattern_new;
};

// The checks every form of the digest makes before it writes anything of a
// definition: emit_data_error after "Library data error" on err when the
// definition reaches outside its library; else enters its pattern in
// patterns and gives emit_done, or emit_too_many_patterns after "Too many
// PTNs.\n" on err.
int check_definition(const LibrarySet* libraries, PatternSeen* patterns, uint16_t library_index,
                     uint16_t part_index, CheckedDefinition* checked, Sink* err);
// Writes the pattern block first when the definition's pattern is new, then
// the definition block of part part_index of library library_index under
// name. Before anything is written: emit_data_error after "Library data
// error" on err when the definition reaches outside its library, or
// emit_too_many_patterns after "Too many PTNs.\n" on err.
int emit_definition(const LibrarySet* libraries, PatternSeen* patterns, const char* name, uint16_t library_index,
                    uint16_t part_index, Sink* out, Sink* err);
// The pattern block of a pattern already checked to lie inside its library.
void emit_pattern(const LibrarySet* libraries, uint16_t library_index, uint16_t pattern_index, Sink* out);
// "A" plus the library index, then the pattern index; label has 32 bytes.
void pattern_label(uint16_t library_index, uint16_t pattern_index, char* label);
// A pin name with each marked character as "\" and the character without
// its mark, up to the first 0 byte.
void emit_counted_text(const uint8_t* counted, Sink* out);
// "#EQU %s %s\n": a further name of a definition written before.
void emit_equivalence(const char* name, const char* earlier_name, Sink* out);

// What the digest shows of pins, for every form of it.
const char* pin_type_word(uint8_t type);
char pin_side_letter(uint8_t side);
constexpr uint16_t pin_number_flag = 0x8000;
constexpr uint16_t pin_number_mask = 0x7FFF;
constexpr uint8_t pin_name_mark = 0x80;
// How many characters of a pin name (a CountedText) the digest shows: up to
// the first character that is 0 once its mark is cleared, that one included
// when it is marked (its backslash is shown).
uint32_t shown_name_length(const uint8_t* counted);
// Whether dot column of row row of a pattern checked to lie inside its
// library is set.
bool pattern_dot(const LibraryImage* image, const PatternView* pattern, uint32_t row, uint32_t column);
