// The library file (.LIB), held whole in one block. Little-endian throughout.
// Header, 42 bytes:
//    0  "LIB FOR ZT000" and the byte 0x1A, then a 0 byte (15 bytes of ID)
//   16  part count N
//   18  six 4-byte section references, of which bytes 0-1 hold the section's
//       offset from the start of the file, in this order: name index,
//       definition offset table, definition section, pattern table, pattern
//       section, text section.
// Name index: N entries of 4 bytes, bytes 0-1 the offset of the part's name
// (ended by a 0 byte) in the text section. Definition offset table: N words,
// the offset of the part's definition in the definition section; parts that
// share an offset are names of one definition. Pattern table: 6-byte entries,
// bytes 0-1 the offset of a pattern in the pattern section.
// Part i is entry i of both the name index and the definition offset table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/files.h"

struct Sink;

constexpr int library_capacity = 16;
constexpr size_t library_header_size = 42;
constexpr size_t library_id_size = 15;
constexpr uint32_t library_max_length = 65535;
constexpr uint32_t library_name_entry_size = 4;
constexpr uint32_t library_definition_entry_size = 2;
// The listing of a library's parts writes a name of more than this many
// characters cut to its first 32. The lookup finds no name of more than 15,
// so only a damaged library has such a name, and the cut keeps its listing
// within some 40 bytes a part (16,372 names that all point at one text of
// 65 KB would otherwise list a gigabyte).
constexpr size_t library_listed_name_length = 32;

enum LibrarySection {
  section_name_index,
  section_definition_table,
  section_definitions,
  section_pattern_table,
  section_patterns,
  section_text,
  section_count
};

// A library's block holds its length bytes and then library_block_padding
// bytes of 0, never part of the file, so that the first 17 bytes of any name
// can be read whole.
constexpr uint32_t library_block_padding = 16;
// The blocks of a set lie side by side in one room, each in a slot of
// library_slot_size bytes, the room of the longest library and its padding.
constexpr size_t library_slot_size = 65552;
static_assert(library_slot_size >= library_max_length + library_block_padding, "a slot holds every library");
struct LibrarySlot {
  uint8_t bytes[library_slot_size];
};

struct LibraryImage {
  uint8_t* block;
  uint32_t length;
  uint32_t section[section_count];  // offsets in the block, never wrapped
  uint16_t part_count;
  uint32_t text_limit;               // 1 past the block's last 0 byte, 0 when it has none
  char file_name[136];               // the name as opened, for messages
  FileKey key;                       // the file it was read from; unknown for bytes given in memory
};

// The blocks sit in one room obtained at the first load, for all of
// library_capacity: a room of its own from the system, which goes back to it
// whole when the blocks are released, where blocks obtained one by one could
// stay with the process.
struct LibrarySet {
  LibraryImage images[library_capacity];
  LibrarySlot* room;  // null until a library is loaded
  uint16_t count;
  bool list_library_parts;
  uint32_t generation;  // changes with every library loaded and every reset
};

struct PartRef {
  uint16_t library;
  uint16_t part;
};

// Where the loader's lines go: loader for its progress, listing and most
// messages, output for msg_too_many_libraries; alloc_line_end tells whether
// the allocation message is msg_library_memory_line or msg_library_memory.
// The message of a failed load is written again to loader_copy (after
// loader) or output_copy (after output) where that is not null: a program
// that writes it on standard output copies it to standard error, so that a
// user who sent the output to a file still sees why the run failed.
struct LoaderStreams {
  Sink* loader;
  Sink* output;
  bool alloc_line_end;
  Sink* loader_copy = nullptr;
  Sink* output_copy = nullptr;
};

// Makes a set in fresh memory empty, with listing switched on.
void library_set_start(LibrarySet* set);
// Empties the set and frees its blocks; listing is switched on, and the
// generation moves on.
void library_set_reset(LibrarySet* set);
// Frees the blocks and keeps the records: each image keeps its file name and
// key (the names of the files read, for the checks of what the run writes)
// and holds no bytes and no parts, so that every offset read in it lies
// outside. The generation stays: a lookup's answers made from the bytes
// before still stand, and a name not answered then is found nowhere.
void library_set_release_blocks(LibrarySet* set);

// Loads base_name + ".LIB" and appends it. Returns 1, or 0 after a message:
// too many libraries, "Can not open", "Library file too large", "Memory
// allocation error", "Read error", "Library ID error", or "Library format
// error" (a header, name index entry, definition offset entry or part name
// outside the file; checked before any listing line).
int load_library(LibrarySet* set, const char* base_name, const LoaderStreams* streams);

// The same checks and listing on bytes already in memory, under file_name;
// the "Reading" line is written first. The bytes are copied.
int load_library_bytes(LibrarySet* set, const char* file_name, const uint8_t* data, size_t size,
                       const LoaderStreams* streams);

// find_part and devices_per_package, the lookups by name, are in
// shared/name_index.h, above the set.

// The 8 bytes at bytes as one little-endian word, the first in its low
// byte, on any machine; the caller sees to it that they lie inside the block
// and its padding.
inline uint64_t library_word(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Reading a loaded library. A word or byte outside the block reads as 0; the
// checked readers say whether a range lies inside.
// Inline, as every pass over a library's parts reads them.
inline uint8_t library_u8(const LibraryImage* image, uint32_t offset) {
  return offset < image->length ? image->block[offset] : 0;
}
inline uint16_t library_u16(const LibraryImage* image, uint32_t offset) {
  if (uint64_t(offset) + 2 <= image->length) return uint16_t(image->block[offset] | image->block[offset + 1] << 8);
  return uint16_t(library_u8(image, offset) | library_u8(image, offset + 1) << 8);
}
bool library_holds(const LibraryImage* image, uint32_t offset, uint32_t size);
// Block offset of part i's name, of its definition, of text t.
inline uint32_t library_name_at(const LibraryImage* image, uint16_t part) {
  return image->section[section_text] +
         library_u16(image, image->section[section_name_index] + part * library_name_entry_size);
}
inline uint16_t library_definition_offset(const LibraryImage* image, uint16_t part) {
  return library_u16(image, image->section[section_definition_table] + part * library_definition_entry_size);
}
uint32_t library_definition_at(const LibraryImage* image, uint16_t part);
uint32_t library_text_at(const LibraryImage* image, uint16_t text);
// Block offset of the pattern entry k and of pattern k's record.
uint32_t library_pattern_entry_at(const LibraryImage* image, uint16_t pattern);
uint32_t library_pattern_at(const LibraryImage* image, uint16_t pattern);
// Whether a text ended by a 0 byte starts at offset and ends inside.
bool library_holds_text(const LibraryImage* image, uint32_t offset);
// msg_library_data_error with the library's name.
void library_data_error(const LibraryImage* image, Sink* err);
