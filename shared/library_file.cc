#include "shared/library_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "shared/messages.h"
#include "shared/output.h"

#if defined(__SANITIZE_ADDRESS__)
#define LIBRARY_SLOT_FENCES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LIBRARY_SLOT_FENCES 1
#endif
#endif
#if defined(LIBRARY_SLOT_FENCES)
#include <sanitizer/asan_interface.h>
#endif

static const char library_id[library_id_size] = "LIB FOR ZT000\x1A";  // and its 0 byte
static const uint32_t part_count_offset = 16;
static const uint32_t section_table_offset = 18;
static const uint32_t section_reference_size = 4;
static const uint32_t pattern_entry_size = 6;

void library_set_start(LibrarySet* set) {
  set->room = nullptr;
  set->count = 0;
  set->list_library_parts = true;
  set->generation = 0;
}

void library_set_reset(LibrarySet* set) {
  std::free(set->room);
  uint32_t next = set->generation + 1;
  library_set_start(set);
  set->generation = next;
}

void library_set_release_blocks(LibrarySet* set) {
  std::free(set->room);
  set->room = nullptr;
  for (int i = 0; i < set->count; i++) {
    LibraryImage* image = &set->images[i];
    image->block = nullptr;
    image->length = 0;
    std::memset(image->section, 0, sizeof image->section);
    image->part_count = 0;
    image->text_limit = 0;
  }
}

bool library_holds(const LibraryImage* image, uint32_t offset, uint32_t size) {
  return offset <= image->length && size <= image->length - offset;
}

uint32_t library_definition_at(const LibraryImage* image, uint16_t part) {
  return image->section[section_definitions] + library_definition_offset(image, part);
}

uint32_t library_text_at(const LibraryImage* image, uint16_t text) {
  return image->section[section_text] + text;
}

uint32_t library_pattern_entry_at(const LibraryImage* image, uint16_t pattern) {
  return image->section[section_pattern_table] + uint32_t(pattern) * pattern_entry_size;
}

uint32_t library_pattern_at(const LibraryImage* image, uint16_t pattern) {
  return image->section[section_patterns] + library_u16(image, library_pattern_entry_at(image, pattern));
}

// A text starting at offset ends inside the block exactly when some 0 byte
// stands at or after offset, that is, before the end of the last one.
bool library_holds_text(const LibraryImage* image, uint32_t offset) { return offset < image->text_limit; }

static uint32_t find_text_limit(const uint8_t* block, uint32_t length) {
  while (length > 0 && block[length - 1] != 0) length--;
  return length;
}

void library_data_error(const LibraryImage* image, Sink* err) {
  sink_message(err, msg_library_data_error, image->file_name);
}

// Whether every part's name index entry, definition offset entry and name
// lie inside the image.
static bool parts_inside(const LibraryImage* image) {
  uint32_t count = image->part_count;
  if (count == 0) return true;
  // The entries lie in order, so all are inside when the last part's are.
  uint32_t names = image->section[section_name_index];
  if (!library_holds(image, names + (count - 1) * library_name_entry_size, 2)) return false;
  if (!library_holds(image, image->section[section_definition_table] + (count - 1) * library_definition_entry_size, 2))
    return false;
  // A name lies inside when its offset in the text section is below room.
  uint32_t text = image->section[section_text];
  if (text >= image->text_limit) return false;
  uint32_t room = image->text_limit - text;
  if (room > 0xFFFF) return true;  // every 16-bit offset is below it; the lanes below take a room of 16 bits
  // Four entries at a time, in two words, each holding the offsets of two
  // in the low halves of its 32-bit lanes: an offset plus 0x10000 - room
  // sets its lane's bit 16 exactly when it is room or more, and no lane
  // carries into the next. The last entry's upper bytes may lie past the
  // file, in the block's padding; they are masked off.
  const uint64_t lane_offsets = 0x0000FFFF0000FFFFu, lane_bits = 0x0001000000010000u;
  const uint64_t adders = (0x10000 - room) * 0x0000000100000001u;
  const uint8_t* entry = image->block + names;
  uint64_t over = 0;
  uint32_t part = 0;
  for (; part + 4 <= count; part += 4, entry += 4 * library_name_entry_size)
    over |= ((library_word(entry) & lane_offsets) + adders) | ((library_word(entry + 8) & lane_offsets) + adders);
  for (; part < count; part++, entry += library_name_entry_size)
    if (uint32_t(entry[0] | entry[1] << 8) >= room) return false;
  return (over & lane_bits) == 0;
}

// The message of a load that failed, and its copy.
static void load_failed(const LoaderStreams* streams, const char* format, const char* file_name) {
  sink_message(streams->loader, format, file_name);
  if (streams->loader_copy) sink_message(streams->loader_copy, format, file_name);
}

// Checks the block taken over in image and lists its parts; 1 when it joins the set.
static int accept_block(LibrarySet* set, LibraryImage* image, const LoaderStreams* streams) {
  if (image->length < library_id_size || std::memcmp(image->block, library_id, library_id_size) != 0) {
    load_failed(streams, msg_library_id_error, image->file_name);
    return 0;
  }
  image->text_limit = find_text_limit(image->block, image->length);
  bool inside = image->length >= library_header_size;
  if (inside) {
    image->part_count = library_u16(image, part_count_offset);
    for (int s = 0; s < section_count; s++)
      image->section[s] = library_u16(image, section_table_offset + uint32_t(s) * section_reference_size);
    inside = parts_inside(image);
  }
  if (!inside) {
    load_failed(streams, msg_library_format_error, image->file_name);
    return 0;
  }
  if (set->list_library_parts) {
    // The lines go out in pieces of the line builder's size: nothing else
    // is written between them.
    LineSink lines;
    line_start(&lines, streams->loader);
    for (uint32_t i = 0; i < image->part_count; i++) {
      char number[decimal_room];
      size_t digits = decimal_text(long(i + 1), number);
      line_put(&lines, number, digits);
      if (digits < 3) line_put(&lines, "  ", 3 - digits);  // "%-3d"
      line_put(&lines, "   ", 3);
      const char* name = reinterpret_cast<const char*>(image->block + library_name_at(image, uint16_t(i)));
      line_put(&lines, name, strnlen(name, library_listed_name_length));
      line_put(&lines, "\n", 1);
    }
    line_end(&lines);
  }
  set->count++;
  return 1;
}

// Under the address sanitizer the bytes of a slot past its block and padding
// are marked unreadable, so that a read beyond a block is caught as it would
// be at the end of a block obtained alone.
static void slot_fence(uint8_t* block, uint32_t length) {
#if defined(LIBRARY_SLOT_FENCES)
  size_t used = length + library_block_padding;
  ASAN_UNPOISON_MEMORY_REGION(block, library_slot_size);
  ASAN_POISON_MEMORY_REGION(block + used, library_slot_size - used);
#else
  (void)block, (void)length;
#endif
}

// Claims the next image slot with a block of length bytes; null after the
// allocation message.
static LibraryImage* start_image(LibrarySet* set, const char* file_name, uint32_t length,
                                 const LoaderStreams* streams) {
  LibraryImage* image = &set->images[set->count];
  *image = LibraryImage{};
  size_t name_length = std::strlen(file_name);
  if (name_length > sizeof image->file_name - 1) name_length = sizeof image->file_name - 1;
  std::memcpy(image->file_name, file_name, name_length);
  image->file_name[name_length] = '\0';
  image->length = length;
  if (!set->room) set->room = static_cast<LibrarySlot*>(std::malloc(library_capacity * sizeof(LibrarySlot)));
  if (!set->room) {
    load_failed(streams, streams->alloc_line_end ? msg_library_memory_line : msg_library_memory, nullptr);
    return nullptr;
  }
  image->block = set->room[set->count].bytes;
  slot_fence(image->block, length);
  std::memset(image->block + length, 0, library_block_padding);  // a slot used before holds its bytes
  return image;
}

static int finish_image(LibrarySet* set, LibraryImage* image, const LoaderStreams* streams) {
  if (accept_block(set, image, streams)) {
    set->generation++;  // a name missing so far may be in this library
    return 1;
  }
  *image = LibraryImage{};
  return 0;
}

static bool too_many(const LibrarySet* set, const LoaderStreams* streams) {
  if (set->count < library_capacity) return false;
  sink_message(streams->output, msg_too_many_libraries, nullptr);
  if (streams->output_copy) sink_message(streams->output_copy, msg_too_many_libraries, nullptr);
  return true;
}

int load_library(LibrarySet* set, const char* base_name, const LoaderStreams* streams) {
  if (too_many(set, streams)) return 0;
  char file_name[sizeof(LibraryImage{}.file_name)];
  size_t base_length = std::strlen(base_name);
  if (base_length > sizeof file_name - 5) base_length = sizeof file_name - 5;
  std::memcpy(file_name, base_name, base_length);
  std::memcpy(file_name + base_length, ".LIB", 5);

  PlatformFile* file = platform_open_read(file_name);
  if (!file) {
    load_failed(streams, msg_library_cannot_open, file_name);
    return 0;
  }
  uint64_t length = platform_file_length(file);
  if (length > library_max_length) {
    platform_close(file);
    load_failed(streams, msg_library_too_large, file_name);
    return 0;
  }
  LibraryImage* image = start_image(set, file_name, uint32_t(length), streams);
  if (!image) {
    platform_close(file);
    return 0;
  }
  platform_open_key(file, &image->key);
  sink_message(streams->loader, msg_library_reading, file_name);
  size_t got = length ? platform_read(file, image->block, size_t(length)) : 0;
  uint8_t beyond;
  bool longer = got == length && platform_read(file, &beyond, 1) != 0;  // it changed under the read
  platform_close(file);
  if (got != length || longer) {
    load_failed(streams, msg_library_read_error, file_name);
    *image = LibraryImage{};
    return 0;
  }
  return finish_image(set, image, streams);
}

int load_library_bytes(LibrarySet* set, const char* file_name, const uint8_t* data, size_t size,
                       const LoaderStreams* streams) {
  if (too_many(set, streams)) return 0;
  if (size > library_max_length) {
    load_failed(streams, msg_library_too_large, file_name);
    return 0;
  }
  LibraryImage* image = start_image(set, file_name, uint32_t(size), streams);
  if (!image) return 0;
  sink_message(streams->loader, msg_library_reading, file_name);
  if (size) std::memcpy(image->block, data, size);
  return finish_image(set, image, streams);
}
