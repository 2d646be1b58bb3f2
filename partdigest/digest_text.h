// The digest text of one library definition ("#DEF" to "#DEFEND") and of one
// bitmap pattern ("#PTN" to "#PTNEND"), written as the scan meets them: the
// text form's writer, which its form calls for each block as it is listed.
#pragma once

#include <cstdint>

#include "partdigest/digest_blocks.h"

struct LibrarySet;
struct Sink;
struct PatternSeen;

// Writes the pattern block first when the definition's pattern is new, then
// the definition block of part part_index of library library_index under
// name. Before anything is written: emit_data_error after
// msg_library_data_error on err when the definition reaches outside its
// library, or emit_too_many_patterns after msg_too_many_patterns on err.
int emit_definition(const LibrarySet* libraries, PatternSeen* patterns, const char* name, uint16_t library_index,
                    uint16_t part_index, Sink* out, Sink* err);
// The pattern block of a pattern already checked to lie inside its library.
void emit_pattern(const LibrarySet* libraries, uint16_t library_index, uint16_t pattern_index, Sink* out);
// A pin name with each marked character as "\" and the character without
// its mark, up to the first 0 byte.
void emit_counted_text(const uint8_t* counted, Sink* out);

// The text form as a writer of blocks, which streams: it writes nothing
// before the first block nor after the last, and nothing for a name not
// found (the scan writes its line); a further name of a definition is
// "#EQU NAME EARLIER".
extern const BlockWriter text_writer;
