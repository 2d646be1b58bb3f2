// ZT.CFG: the editor's configuration file, read as text. Letter case does
// not matter, a TAB counts as a blank, ";" starts a comment, and the first
// word of a line is its keyword:
//   LIB name        loads the library file name + ".LIB"
//   LIB_PRINT_INH   no part listing for the libraries loaded after it
// Every other line is passed over. A line longer than 127 characters is read
// in pieces of 127, each handled as a line of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct LibrarySet;
struct LoaderStreams;
struct Sink;
struct TextReader;

constexpr char config_file_name[] = "ZT.CFG";
constexpr size_t config_line_capacity = 128;  // 127 characters and a NUL
// The longest ZT.CFG read; a longer one is refused before any library is
// loaded, as a library or a schematic of more than 64 KB is.
constexpr uint64_t config_max_length = 65535;

// Upper-cases a to z and turns TABs into blanks, up to a line feed or ";",
// where the line is ended.
void normalize_line(char* line);
// Skips blanks and copies the next word into word (room for the whole
// text). Returns the position just after it, or null with an empty word when
// no word is left.
const char* next_token(const char* position, char* word);
// The index of the first entry equal to word, or -1.
int keyword_index(const char* word, const char* const* table, int count);

// Handles every line of the reader: 1 at the end of the text (or where a
// read of it failed, which the reader's failed tells), 0 when a load failed
// (the lines below are not read).
int read_config_lines(TextReader* reader, LibrarySet* set, const LoaderStreams* streams);

// Opens "ZT.CFG" and handles its lines; 0 after msg_cannot_open,
// msg_file_too_large (longer than config_max_length) or msg_read_error on
// err, or when a library could not be loaded.
int read_config(LibrarySet* set, const LoaderStreams* streams, Sink* err);
