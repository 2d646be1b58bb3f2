/*
 * Serves a text in pieces from one of two sources, a file read a chunk at a time or an array of
 * bytes. text_read_line draws on next_raw_byte, whose -1 stands for an end and for a failed read
 * alike; only failed tells them apart. Once ended is set, later calls store nothing.
 */
#include "platform/text_lines.h"

#include "platform/files.h"

static const uint8_t ctrl_z = 0x1A;

void text_reader_from_file(TextReader* reader, PlatformFile* file) {
  *reader = TextReader{};
  reader->file = file;
}

void text_reader_from_bytes(TextReader* reader, const uint8_t* data, size_t size) {
  *reader = TextReader{};
  reader->data = data;
  reader->size = size;
}

// The next raw byte, or -1 at the end of the bytes or on a read error.
static int next_raw_byte(TextReader* reader) {
  if (reader->file) {
    if (reader->chunk_position == reader->chunk_length) {
      reader->chunk_length = platform_read(reader->file, reader->chunk, sizeof reader->chunk);
      reader->chunk_position = 0;
      if (platform_read_failed(reader->file)) {
        reader->failed = true;
        reader->chunk_length = 0;
      }
      if (reader->chunk_length == 0) return -1;
    }
    return reader->chunk[reader->chunk_position++];
  }
  if (reader->position == reader->size) return -1;
  return reader->data[reader->position++];
}

size_t text_read_line(TextReader* reader, char* line, size_t capacity) {
  size_t count = 0;
  // One place is kept for the NUL: capacity 128 gives at most 127 characters, and capacity 1 reads
  // nothing.
  while (!reader->ended && count + 1 < capacity) {
    int c = next_raw_byte(reader);
    if (c < 0 || c == ctrl_z) {
      reader->ended = true;
      break;
    }
    if (c == '\r') continue;
    line[count++] = char(c);
    if (c == '\n') break;
  }
  if (capacity > 0) line[count] = '\0';
  return count;
}
