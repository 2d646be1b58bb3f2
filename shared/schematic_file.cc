#include "shared/schematic_file.h"

#include <cstring>

#include "platform/files.h"
#include "shared/messages.h"
#include "shared/name_index.h"
#include "shared/output.h"

static const uint16_t fixed_sizes[10] = {6, 6, 10, 10, 10, 18, 18, 38, 60, 60};
static const char id_0000[] = "ZT DATA FILE $0000\x1A";
static const char id_0001[] = "ZT DATA FILE $0001\x1A";
static const size_t id_offset = 2;
static const size_t id_size = 20;  // 19 characters and the 0 byte
static const size_t size_word_offset = 10;


// Types 0 to 9 have fixed sizes and types from 16 on carry theirs in a word at offset 10, low byte
// first: 2C 01 is 300. Types 10 to 15 give 0, which walk_next takes as damage. Bytes of the word
// past the image's end count as 0.
uint16_t record_size(const SchematicImage* image, size_t offset) {
  uint8_t type = image->buffer[offset];
  if (type <= 9) return fixed_sizes[type];
  if (type < 16) return 0;
  size_t low = offset + size_word_offset;
  uint16_t value = 0;
  if (low < image->byte_count) value = image->buffer[low];
  if (low + 1 < image->byte_count) value = uint16_t(value | image->buffer[low + 1] << 8);
  return value;
}

// Data beyond the capacity is cut off without a message. The rest of the buffer is cleared so that
// nothing of an earlier image remains.
void schematic_from_bytes(SchematicImage* image, const uint8_t* data, size_t size) {
  if (size > schematic_capacity) size = schematic_capacity;
  if (size) std::memcpy(image->buffer, data, size);  // data may be null when size is 0
  std::memset(image->buffer + size, 0, schematic_capacity - size);
  image->byte_count = uint16_t(size);
}

static bool id_matches(const SchematicImage* image) {
  // Both the offset and the identifier must fit, so an image under 22 bytes is refused before the
  // comparison.
  if (image->byte_count < id_offset + id_size) return false;
  const uint8_t* id = image->buffer + id_offset;
  return std::memcmp(id, id_0000, id_size) == 0 || std::memcmp(id, id_0001, id_size) == 0;
}

int read_schematic(SchematicImage* image, const char* name, Sink* err, bool* id_error, FileStamp* read_as) {
  if (id_error) *id_error = false;
  PlatformFile* file = platform_open_read(name);
  if (!file) {
    sink_message(err, msg_cannot_open, name);
    return 0;
  }
  if (read_as) platform_open_stamp(file, read_as);
  // The limit holds on the bytes read as well as on the length told: one
  // byte more than the image holds is a file too large.
  bool larger = platform_file_length(file) > schematic_capacity;
  size_t count = 0;
  bool read_failed = false;
  if (!larger) {
    count = platform_read(file, image->buffer, schematic_capacity);
    uint8_t beyond;
    larger = count == schematic_capacity && platform_read(file, &beyond, 1) != 0;
    read_failed = platform_read_failed(file) != 0;
  }
  platform_close(file);
  if (larger) {
    sink_message(err, msg_file_too_large, name);
    return 0;
  }
  if (read_failed) {
    sink_message(err, msg_read_error, name);
    return 0;
  }
  std::memset(image->buffer + count, 0, schematic_capacity - count);
  image->byte_count = uint16_t(count);
  if (id_matches(image)) return 1;
  sink_message(err, msg_header_id_error, nullptr);
  if (id_error) *id_error = true;
  return 0;
}

void schematic_failure_hints(const SchematicImage* image, const char* name, Sink* err) {
  sink_message(err, msg_in_file, name);
  if (image->byte_count == 0) sink_message(err, msg_file_empty, nullptr);
}

Replacement* write_schematic_pending(const SchematicImage* image, Replacement* pinned, const char* name, Sink* err) {
  Replacement* file = pinned;
  if (file && !platform_replace_start(file)) {
    platform_replace_abort(file);
    file = nullptr;
  }
  if (!file) {
    sink_message(err, msg_cannot_create, name);
    return nullptr;
  }
  // Only a walked image is written; a damaged one is never half-copied.
  // The records of a walked image lie end to end over all of its bytes,
  // which then go out in one write, straight from the image.
  RecordWalk walk;
  walk_start(&walk, image);
  size_t offset;
  uint16_t size;
  int step;
  while ((step = walk_next(&walk, image, &offset, &size, nullptr)) == 1) {
  }
  if (step == 0 && platform_replace_write(file, image->buffer, image->byte_count)) return file;
  platform_replace_abort(file);
  sink_message(err, msg_write_error, name);
  return nullptr;
}

void walk_failed(Sink* err) {
  if (err) sink_message(err, msg_data_error, nullptr);
}

// The text needs room + 1 bytes, for a full field and the 0 byte.
void counted_to_text(const uint8_t* field, size_t room, char* text) {
  size_t length = counted_length(field, room);
  std::memcpy(text, field + 1, length);
  text[length] = '\0';
}

// The text is not measured against the field: the caller must pass one that fits, of at most 255
// characters, as the count is one byte.
void text_to_counted(const char* text, uint8_t* field) {
  size_t length = std::strlen(text);
  std::memcpy(field + 1, text, length);
  field[0] = uint8_t(length);
}

// Length decides first, so "B" comes before "AA". Equal lengths compare as signed bytes, which
// puts 0x80 and above before the ASCII letters.
int16_t compare_counted(const uint8_t* a, const uint8_t* b, size_t room) {
  size_t length_a = counted_length(a, room);
  size_t length_b = counted_length(b, room);
  if (length_a != length_b) return int16_t(int(length_a) - int(length_b));
  for (size_t i = 1; i <= length_a; i++)
    if (a[i] != b[i]) return int16_t(int(int8_t(a[i])) - int(int8_t(b[i])));
  return 0;
}

// The whole field at a fixed size, then a 0 byte: the text ends at the
// field's first 0 byte, or after its 16 bytes.
void lib_name_to_text(const uint8_t* record, char* text) {
  std::memcpy(text, record + part_lib_name_field, part_lib_name_room);
  text[part_lib_name_room] = '\0';
}

void lib_name_upper_case(uint8_t* record) {
  NameKey key;
  upper_case_name_field(record + part_lib_name_field, &key);
}
