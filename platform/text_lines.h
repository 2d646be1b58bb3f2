// Reading a text file the way DOS text mode does: carriage returns are
// dropped wherever they stand, a Ctrl-Z byte ends the text, and a line is
// read in pieces of at most 127 characters, its line feed included.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformFile;

struct TextReader {
  PlatformFile* file;      // read from here when not null
  const uint8_t* data;     // else from these bytes
  size_t size;
  size_t position;
  bool ended;              // end of text, Ctrl-Z or a read error seen
  bool failed;             // a read of the file failed: the text is not whole
  uint8_t chunk[4096];     // read-ahead from the file
  size_t chunk_length;
  size_t chunk_position;
};

void text_reader_from_file(TextReader* reader, PlatformFile* file);
void text_reader_from_bytes(TextReader* reader, const uint8_t* data, size_t size);

// Reads the next piece of at most capacity - 1 characters, up to and
// including a line feed, and ends it with a NUL. Returns the number of
// characters stored (a piece may hold NUL bytes of the file), or 0 when
// nothing is left to read: at the end of the text, or after a read error,
// which sets failed (what was read before the error stands; nothing of the
// failed read is given).
size_t text_read_line(TextReader* reader, char* line, size_t capacity);
