// The schematic data file (.ZT2): a flat run of records, the first at offset
// 0, each directly after the one before. Byte 0 of a record is its type,
// which fixes its size:
//   0, 1 -> 6 bytes    2, 3, 4 -> 10    5, 6 -> 18    7 -> 38    8, 9 -> 60
//   10 to 15 -> invalid    16 to 255 -> the 16-bit word at offset 10
// The first record carries the file ID at file offsets 2 to 21:
// "ZT DATA FILE $0000" or "ZT DATA FILE $0001", the byte 0x1A and a 0 byte.
// A PartRecord (type 8, 60 bytes) is a placed part or power symbol:
//    2 pos1 (signed 16)   4 pos2 (signed 16)   11 device (unsigned 8)
//   12 part_name: length byte and up to 19 characters (20-byte room)
//   32 reference: length byte and up to 11 characters (12-byte room)
//   44 lib_part_name: 16 bytes, text ended by a 0 byte
// All numbers are little-endian. A file is held whole in the SchematicImage
// and its records are used where they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "shared/output.h"

// Asks the compiler to inline a function of a hot pass over records
// wherever it is called, where its own judgement would call it instead.
#if defined(__GNUC__)
#define ZT_ALWAYS_INLINE __attribute__((always_inline))
#else
#define ZT_ALWAYS_INLINE
#endif

struct FileStamp;
struct Replacement;

constexpr size_t schematic_capacity = 65520;
constexpr uint8_t part_record_type = 8;
constexpr size_t part_record_size = 60;
constexpr size_t part_pos1 = 2;
constexpr size_t part_pos2 = 4;
constexpr size_t part_device = 11;
constexpr size_t part_name_field = 12;
constexpr size_t part_name_room = 19;
constexpr size_t part_reference_field = 32;
constexpr size_t part_reference_room = 11;
constexpr size_t part_lib_name_field = 44;
constexpr size_t part_lib_name_room = 16;

struct SchematicImage {
  uint8_t buffer[schematic_capacity];  // bytes past byte_count are 0
  uint16_t byte_count;
};

// A list of PartRecords that lie in one block from base on, as a run files
// them: each entry is a record's offset from base, 4 bytes where a pointer
// would take 8. Whoever carves the block sees that it reaches no further
// than record_list_reach from base.
struct RecordList {
  uint8_t* base;
  uint32_t* entries;
};
constexpr uint64_t record_list_reach = uint64_t(1) << 32;

// The record of entry i.
inline uint8_t* list_record(RecordList list, int32_t i) { return list.base + list.entries[i]; }

// The records of a list stand in position order, scattered over their
// images: a pass over them asks for the one it will come to a few entries
// on (entry i of count), so that it is at hand when the pass gets there.
constexpr int32_t prefetch_distance = 16;

inline void prefetch_list_record(RecordList list, int32_t i, int32_t count) {
#if defined(__GNUC__)
  if (i >= count) return;
  const uint8_t* record = list_record(list, i);
  __builtin_prefetch(record);
  __builtin_prefetch(record + part_record_size - 1);
#else
  (void)list, (void)i, (void)count;
#endif
}

// The list from entry first on.
inline RecordList list_from(RecordList list, int32_t first) { return RecordList{list.base, list.entries + first}; }

// The size of the record at offset in the image, 0 for an invalid one. A
// size word that reaches past the data read is taken with 0 for the bytes
// that are not there.
uint16_t record_size(const SchematicImage* image, size_t offset);

// Sets the image to the given bytes (at most schematic_capacity), the rest 0.
void schematic_from_bytes(SchematicImage* image, const uint8_t* data, size_t size);

// Reads the named file whole into the image and checks its ID. Returns 1, or
// 0 after a message on err: "Can not open", "File too large" (longer than
// the image holds; nothing is read), "Read error" (a read of the file
// failed) or "File header ID error". The last is the one message that does
// not name the file: id_error, where given, tells it apart. read_as, where
// given, gets the stamp of the file as it was read.
int read_schematic(SchematicImage* image, const char* name, Sink* err, bool* id_error = nullptr,
                   FileStamp* read_as = nullptr);

// Writes the image's records into the destination pinned when the run
// checked its files (platform_replace_pin; null when it was refused): the
// replacement with every record written, for the caller to commit
// (commit_outputs, shared/run_files.h), or null after "Can not create" or
// "Write error" on err (the pinned handle is then let go).
Replacement* write_schematic_pending(const SchematicImage* image, Replacement* pinned, const char* name, Sink* err);

// After msg_header_id_error or msg_data_error, which name no file: the file's
// name (msg_in_file), then msg_file_empty where the file was empty.
void schematic_failure_hints(const SchematicImage* image, const char* name, Sink* err);

// The record walk that every pass over the image follows.
struct RecordWalk {
  size_t position;
  size_t left;
};

inline void walk_start(RecordWalk* walk, const SchematicImage* image) {
  walk->position = 0;
  walk->left = image->byte_count;
}
// msg_data_error on err, when err is not null: the walk met a record of
// size 0 or one larger than the bytes left.
void walk_failed(Sink* err);

// Steps to the next record: 1 with its offset and size, 0 when no bytes are
// left, -1 for a record of size 0 or one larger than the bytes left, after
// msg_data_error on err (when err is not null). Every pass steps through
// every record, so the step is inline, and a PartRecord's size is known
// without asking record_size.
inline int walk_next(RecordWalk* walk, const SchematicImage* image, size_t* offset, uint16_t* size, Sink* err) {
  if (walk->left == 0) return 0;
  uint16_t record = image->buffer[walk->position] == part_record_type ? uint16_t(part_record_size)
                                                                     : record_size(image, walk->position);
  if (record == 0 || record > walk->left) {
    walk->left = 0;
    walk_failed(err);
    return -1;
  }
  *offset = walk->position;
  *size = record;
  walk->position += record;
  walk->left -= record;
  return 1;
}

// CountedText fields of a PartRecord. A length byte larger than the room
// reads as the room.
inline size_t counted_length(const uint8_t* field, size_t room) { return field[0] > room ? room : field[0]; }
// Copies the text out and ends it with a NUL; text has room + 1 bytes.
void counted_to_text(const uint8_t* field, size_t room, char* text);
// The same for a field whose whole room is at hand, as in a record, into
// a text of room + 1 bytes: the room is copied at a fixed size, with no
// call, and the text ended at its length (the bytes after its end then
// hold the room's, and the last byte 0, so that every byte of the text is
// set and it can be read a word at a time).
template <size_t Size>
inline void counted_to_text(const uint8_t* field, char (&text)[Size]) {
  std::memcpy(text, field + 1, Size - 1);
  text[Size - 1] = '\0';
  text[counted_length(field, Size - 1)] = '\0';
}
// Texts read a word at a time: 8 bytes as one word, the first in its low
// byte on a little-endian machine.
constexpr uint64_t word_ones = 0x0101010101010101u, word_highs = 0x8080808080808080u;

// The high bit of each byte of the word below value (1 to 128), and possibly
// of bytes above the lowest such byte, never below it (a byte's borrow
// reaches only the bytes above it): 0 where no byte is below value. The
// lowest mark is the lowest such byte. A byte equal to c is a byte below 1
// of the word ^ word_ones * c.
inline uint64_t word_bytes_below(uint64_t word, uint8_t value) {
  return (word - word_ones * value) & ~word & word_highs;
}

// The high bit of each 0 byte of the word, and possibly of bytes above the
// lowest 0 byte, never below it.
inline uint64_t name_zero_bytes(uint64_t word) { return word_bytes_below(word, 1); }

// The bytes of a word below its lowest 0 byte, whose high bit is the lowest
// bit of zeros (not 0): the mask reaches into that byte, which holds 0.
inline uint64_t name_below_zero(uint64_t word, uint64_t zeros) { return word & (zeros ^ (zeros - 1)); }

// The length of a text of at most room bytes, up to its first 0 byte: byte
// by byte below 8, else, on a little-endian machine, 8 bytes at a time, the last 8 read where they end
// (over bytes that held no 0), the lowest byte the zero test marks being
// the first 0 byte (it may mark a byte above a 0 as well, never one below).
inline size_t text_length_within(const char* text, size_t room) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (room >= 8) {
    uint64_t word, zeros;
    for (size_t i = 0; i + 8 < room; i += 8) {
      std::memcpy(&word, text + i, 8);
      if ((zeros = name_zero_bytes(word)) != 0) return i + size_t(__builtin_ctzll(zeros)) / 8;
    }
    std::memcpy(&word, text + room - 8, 8);
    if ((zeros = name_zero_bytes(word)) != 0) return room - 8 + size_t(__builtin_ctzll(zeros)) / 8;
    return room;
  }
#endif
  for (size_t i = 0; i < room; i++)
    if (text[i] == 0) return i;
  return room;
}

// Stores a NUL-terminated text: its characters after the length byte, then
// its length; the rest of the field keeps its bytes.
void text_to_counted(const char* text, uint8_t* field);
// 0 when equal; else the difference of the lengths, or of the first
// differing pair of bytes taken as signed 8-bit values.
int16_t compare_counted(const uint8_t* a, const uint8_t* b, size_t room);

// A position word of a record (little-endian, signed).
inline int16_t part_position(const uint8_t* record, size_t field) {
  return int16_t(uint16_t(record[field] | record[field + 1] << 8));
}
// The lib_part_name as a NUL-terminated text; text has 17 bytes.
void lib_name_to_text(const uint8_t* record, char* text);

// Library part names are matched, printed and written back with the letters
// a to z upper-cased; every other byte stays as it is.
inline uint8_t lib_name_upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }
// Upper-cases the record's own lib_part_name, up to its first 0 byte.
void lib_name_upper_case(uint8_t* record);
