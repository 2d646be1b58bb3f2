#include "shared/library_file.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "shared/output.h"

static const char library_id[library_id_size] = "LIB FOR ZT000\x1A";  // and its 0 byte
static const uint32_t part_count_offset = 16;
static const uint32_t section_table_offset = 18;
static const uint32_t section_reference_size = 4;
static const uint32_t name_entry_size = 4;
static const uint32_t definition_entry_size = 2;
static const uint32_t pattern_entry_size = 6;
static const uint32_t devices_offset = 2;

void library_set_reset(LibrarySet* set) {
  for (int i = 0; i < set->count; i++) std::free(set->images[i].block);
  set->count = 0;
  set->indexed_count = 0;
  set->list_library_parts = true;
}

bool library_holds(const LibraryImage* image, uint32_t offset, uint32_t size) {
  return offset <= image->length && size <= image->length - offset;
}

uint8_t library_u8(const LibraryImage* image, uint32_t offset) {
  return offset < image->length ? image->block[offset] : 0;
}

uint16_t library_u16(const LibraryImage* image, uint32_t offset) {
  return uint16_t(library_u8(image, offset) | library_u8(image, offset + 1) << 8);
}

uint32_t library_name_at(const LibraryImage* image, uint16_t part) {
  return image->section[section_text] +
         library_u16(image, image->section[section_name_index] + part * name_entry_size);
}

uint16_t library_definition_offset(const LibraryImage* image, uint16_t part) {
  return library_u16(image, image->section[section_definition_table] + part * definition_entry_size);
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

bool library_holds_text(const LibraryImage* image, uint32_t offset) {
  if (offset >= image->length) return false;
  return std::memchr(image->block + offset, 0, image->length - offset) != nullptr;
}

void library_data_error(const LibraryImage* image, Sink* err) {
  sink_text(err, "Library data error. ");
  sink_text(err, image->file_name);
  sink_text(err, "\n");
}

static void message_with_name(Sink* sink, const char* before, const char* name, const char* after) {
  sink_text(sink, before);
  sink_text(sink, name);
  sink_text(sink, after);
}

// Every part's name index entry, definition offset entry and name inside the file.
static bool parts_inside(const LibraryImage* image) {
  for (uint32_t i = 0; i < image->part_count; i++) {
    if (!library_holds(image, image->section[section_name_index] + i * name_entry_size, 2)) return false;
    if (!library_holds(image, image->section[section_definition_table] + i * definition_entry_size, 2))
      return false;
    if (!library_holds_text(image, library_name_at(image, uint16_t(i)))) return false;
  }
  return true;
}

// Checks the block taken over in image and lists its parts; 1 when it joins the set.
static int accept_block(LibrarySet* set, LibraryImage* image, const LoaderStreams* streams) {
  if (image->length < library_id_size || std::memcmp(image->block, library_id, library_id_size) != 0) {
    message_with_name(streams->loader, "Library ID error. ", image->file_name, "\n");
    return 0;
  }
  bool inside = image->length >= library_header_size;
  if (inside) {
    image->part_count = library_u16(image, part_count_offset);
    for (int s = 0; s < section_count; s++)
      image->section[s] = library_u16(image, section_table_offset + uint32_t(s) * section_reference_size);
    inside = parts_inside(image);
  }
  if (!inside) {
    message_with_name(streams->loader, "Library format error. ", image->file_name, "\n");
    return 0;
  }
  if (set->list_library_parts) {
    for (uint32_t i = 0; i < image->part_count; i++) {
      sink_number_left(streams->loader, long(i + 1), 3);
      sink_text(streams->loader, "   ");
      sink_text(streams->loader, reinterpret_cast<const char*>(image->block + library_name_at(image, uint16_t(i))));
      sink_text(streams->loader, "\n");
    }
  }
  set->count++;
  return 1;
}

// Claims the next image slot with a block of length bytes; null after the
// allocation message.
static LibraryImage* start_image(LibrarySet* set, const char* file_name, uint32_t length,
                                 const LoaderStreams* streams) {
  LibraryImage* image = &set->images[set->count];
  *image = LibraryImage{};
  std::strncpy(image->file_name, file_name, sizeof image->file_name - 1);
  image->length = length;
  image->block = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (!image->block) {
    sink_text(streams->loader, "Memory allocation error");
    if (streams->alloc_line_end) sink_text(streams->loader, "\n");
    return nullptr;
  }
  return image;
}

static int finish_image(LibrarySet* set, LibraryImage* image, const LoaderStreams* streams) {
  if (accept_block(set, image, streams)) return 1;
  std::free(image->block);
  *image = LibraryImage{};
  return 0;
}

static bool too_many(const LibrarySet* set, const LoaderStreams* streams) {
  if (set->count < library_capacity) return false;
  sink_text(streams->output, "Library files too many.\n");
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
    message_with_name(streams->loader, "Can not open \"", file_name, "\".\n");
    return 0;
  }
  uint64_t length = platform_file_length(file);
  if (length > library_max_length) {
    platform_close(file);
    message_with_name(streams->loader, "Library file too large. ", file_name, "\n");
    return 0;
  }
  LibraryImage* image = start_image(set, file_name, uint32_t(length), streams);
  if (!image) {
    platform_close(file);
    return 0;
  }
  message_with_name(streams->loader, "Reading  ", file_name, "  ...\n");
  size_t got = length ? platform_read(file, image->block, size_t(length)) : 0;
  platform_close(file);
  if (got != length) {
    message_with_name(streams->loader, "Read error ", file_name, ".\n");
    std::free(image->block);
    *image = LibraryImage{};
    return 0;
  }
  return finish_image(set, image, streams);
}

int load_library_bytes(LibrarySet* set, const char* file_name, const uint8_t* data, size_t size,
                       const LoaderStreams* streams) {
  if (too_many(set, streams)) return 0;
  if (size > library_max_length) {
    message_with_name(streams->loader, "Library file too large. ", file_name, "\n");
    return 0;
  }
  LibraryImage* image = start_image(set, file_name, uint32_t(size), streams);
  if (!image) return 0;
  message_with_name(streams->loader, "Reading  ", file_name, "  ...\n");
  if (size) std::memcpy(image->block, data, size);
  return finish_image(set, image, streams);
}

static uint32_t hash_name(const uint8_t* name, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; i++) hash = (hash ^ name[i]) * 16777619u;
  return hash;
}

static const uint8_t* part_name(const LibrarySet* set, uint32_t entry, size_t* length) {
  const LibraryImage* image = &set->images[(entry - 1) >> 16];
  const uint8_t* name = image->block + library_name_at(image, uint16_t((entry - 1) & 0xFFFF));
  *length = std::strlen(reinterpret_cast<const char*>(name));
  return name;
}

// Adds every part of the libraries not yet indexed; an earlier entry of the
// same name keeps its place, so lookups give the first in load and part order.
static void extend_index(LibrarySet* set) {
  if (set->indexed_count == 0) std::memset(set->name_slots, 0, sizeof set->name_slots);
  for (uint32_t lib = set->indexed_count; lib < set->count; lib++) {
    const LibraryImage* image = &set->images[lib];
    for (uint32_t part = 0; part < image->part_count; part++) {
      uint32_t entry = (lib << 16 | part) + 1;
      size_t length;
      const uint8_t* name = part_name(set, entry, &length);
      uint32_t slot = hash_name(name, length) & (name_index_slots - 1);
      while (set->name_slots[slot]) {
        size_t other_length;
        const uint8_t* other = part_name(set, set->name_slots[slot], &other_length);
        if (other_length == length && std::memcmp(other, name, length) == 0) break;
        slot = (slot + 1) & (name_index_slots - 1);
      }
      if (!set->name_slots[slot]) set->name_slots[slot] = entry;
    }
  }
  set->indexed_count = set->count;
}

int find_part(LibrarySet* set, uint8_t* query, size_t capacity, PartRef* found) {
  size_t length = 0;
  while (length < capacity && query[length]) length++;
  if (length == 0) return 0;
  for (size_t i = 0; i < length; i++)
    if (query[i] >= 'a' && query[i] <= 'z') query[i] = uint8_t(query[i] - 'a' + 'A');
  if (set->indexed_count != set->count) extend_index(set);
  uint32_t slot = hash_name(query, length) & (name_index_slots - 1);
  while (uint32_t entry = set->name_slots[slot]) {
    size_t other_length;
    const uint8_t* other = part_name(set, entry, &other_length);
    if (other_length == length && std::memcmp(other, query, length) == 0) {
      found->library = uint16_t((entry - 1) >> 16);
      found->part = uint16_t((entry - 1) & 0xFFFF);
      return 1;
    }
    slot = (slot + 1) & (name_index_slots - 1);
  }
  return 0;
}

int devices_per_package(LibrarySet* set, uint8_t* name, size_t capacity, Sink* err) {
  PartRef ref;
  if (!find_part(set, name, capacity, &ref)) return 0;
  const LibraryImage* image = &set->images[ref.library];
  uint32_t devices = library_definition_at(image, ref.part) + devices_offset;
  if (!library_holds(image, devices, 1)) {
    library_data_error(image, err);
    return -1;
  }
  return image->block[devices];
}
