#include "shared/library_file.h"

#include <cstdlib>
#include <cstring>
#include <string>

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

void library_set_start(LibrarySet* set) {
  set->count = 0;
  set->list_library_parts = true;
}

void library_set_reset(LibrarySet* set) {
  for (int i = 0; i < set->count; i++) std::free(set->images[i].block);
  set->count = 0;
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

// A text starting at offset ends inside the block exactly when some 0 byte
// stands at or after offset, that is, before the end of the last one.
bool library_holds_text(const LibraryImage* image, uint32_t offset) { return offset < image->text_limit; }

static uint32_t find_text_limit(const uint8_t* block, uint32_t length) {
  while (length > 0 && block[length - 1] != 0) length--;
  return length;
}

void library_data_error(const LibraryImage* image, Sink* err) {
  sink_text(err, "Library data error. ");
  sink_text(err, image->file_name);
  sink_text(err, "\n");
}

// Each message goes out in one write, and the listing in few: the loader's
// stream may be an unbuffered standard error.
static void message_with_name(Sink* sink, const char* before, const char* name, const char* after) {
  std::string line = before;
  line += name;
  line += after;
  sink_bytes(sink, line.data(), line.size());
}

// Names are hashed 8 bytes at a time: each chunk holds the next bytes of
// the name, the first in its low byte, and 0 past the name's end.
static const uint64_t hash_multiplier = 0x9E3779B97F4A7C15u;

static inline uint64_t hash_chunk(uint64_t hash, uint64_t chunk) {
  hash = (hash ^ chunk) * hash_multiplier;
  return hash ^ (hash >> 32);
}

static inline uint64_t hash_finish(uint64_t hash, size_t length) { return (hash ^ length) * hash_multiplier; }

static inline uint64_t chunk_at(const uint8_t* bytes, size_t count) {
  uint64_t chunk = 0;
  for (size_t k = 0; k < count; k++) chunk |= uint64_t(bytes[k]) << (8 * k);
  return chunk;
}

// The hash of the length bytes of a name.
static uint64_t hash_query(const uint8_t* query, size_t length) {
  uint64_t hash = 0;
  for (size_t i = 0; i < length; i += 8) {
    size_t count = length - i < 8 ? length - i : 8;
    hash = hash_chunk(hash, chunk_at(query + i, count));
  }
  return hash_finish(hash, length);
}

// Queries come from lib_part_name fields, at most 16 bytes: stored names
// longer than that are left out of the index, and a longer query (none of
// the programs asks one) is answered by a scan.
static const size_t longest_query = 16;

// Whether the stored name, ended by a 0 byte, is the length bytes of text
// (none of them 0).
static bool same_name(const uint8_t* stored, const uint8_t* text, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (stored[i] != text[i]) return false;
  return stored[length] == 0;
}

static const uint8_t* name_of(const LibraryImage* image, uint32_t part) {
  return image->block + library_name_at(image, uint16_t(part));
}

// A hash picks a table slot by its upper bits and a filter entry by 15
// bits below them.
static inline uint32_t filter_entry(uint64_t hash) { return uint32_t(hash) >> (32 - name_filter_bits); }
static inline uint32_t first_slot(uint64_t hash, uint32_t slot_mask) { return uint32_t(hash >> 32) & slot_mask; }

// Checks that every part's name index entry, definition offset entry and
// name lie inside the file of library lib and, in the same pass, indexes the
// parts in part order, so that a name stored twice keeps its first part
// index. False at the first part outside; the table is then not used, and a
// filter bit set on the way costs a later lookup no more than a look into a
// table.
static bool index_parts(LibrarySet* set, uint16_t lib) {
  const LibraryImage* image = &set->images[lib];
  NameIndex* index = &set->names[lib];
  uint16_t filter_bit = uint16_t(1u << lib);
  if (lib == 0) std::memset(set->name_filter, 0, sizeof set->name_filter);  // the first library empties it
  uint32_t count = image->part_count;
  uint32_t names = image->section[section_name_index];
  // The entries lie in order, so all are inside when the last part's are;
  // then the count is at most 16,384 and the table has room for it.
  if (count > 0) {
    if (!library_holds(image, names + (count - 1) * name_entry_size, 2)) return false;
    if (!library_holds(image, image->section[section_definition_table] + (count - 1) * definition_entry_size, 2))
      return false;
  }
  uint32_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  uint32_t mask = slots - 1;
  index->slot_mask = mask;
  uint16_t* table = index->slots;
  std::memset(table, 0, slots * sizeof table[0]);
  const uint8_t* block = image->block;
  const uint8_t* entries = count > 0 ? block + names : block;
  uint32_t text = image->section[section_text];
  for (uint32_t part = 0; part < count; part++) {
    uint32_t at = text + uint32_t(entries[part * name_entry_size] | entries[part * name_entry_size + 1] << 8);
    if (!library_holds_text(image, at)) return false;
    size_t length = 0;
    while (length <= longest_query && block[at + length]) length++;
    if (length > longest_query) continue;
    uint64_t hash = hash_query(block + at, length);
    set->name_filter[filter_entry(hash)] |= filter_bit;
    for (uint32_t slot = first_slot(hash, mask);; slot = (slot + 1) & mask) {
      uint32_t entry = table[slot];
      if (entry == 0) {
        table[slot] = uint16_t(part + 1);
        break;
      }
      const uint8_t* other = entries + (entry - 1) * name_entry_size;  // an earlier part, inside
      if (same_name(block + text + uint32_t(other[0] | other[1] << 8), block + at, length)) break;
    }
  }
  return true;
}

// Checks the block taken over in image and lists its parts; 1 when it joins the set.
static int accept_block(LibrarySet* set, LibraryImage* image, const LoaderStreams* streams) {
  if (image->length < library_id_size || std::memcmp(image->block, library_id, library_id_size) != 0) {
    message_with_name(streams->loader, "Library ID error. ", image->file_name, "\n");
    return 0;
  }
  image->text_limit = find_text_limit(image->block, image->length);
  bool inside = image->length >= library_header_size;
  if (inside) {
    image->part_count = library_u16(image, part_count_offset);
    for (int s = 0; s < section_count; s++)
      image->section[s] = library_u16(image, section_table_offset + uint32_t(s) * section_reference_size);
    inside = index_parts(set, set->count);
  }
  if (!inside) {
    message_with_name(streams->loader, "Library format error. ", image->file_name, "\n");
    return 0;
  }
  if (set->list_library_parts) {
    // The lines go out in pieces of some 4 KB: nothing else is written
    // between them.
    std::string lines;
    for (uint32_t i = 0; i < image->part_count; i++) {
      char number[24];
      size_t digits = decimal_text(long(i + 1), number);
      lines.append(number, digits);
      if (digits < 3) lines.append(3 - digits, ' ');  // "%-3d"
      lines += "   ";
      lines += reinterpret_cast<const char*>(name_of(image, i));
      lines += '\n';
      if (lines.size() >= 4096 || i + 1 == image->part_count) {
        sink_bytes(streams->loader, lines.data(), lines.size());
        lines.clear();
      }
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
  size_t name_length = std::strlen(file_name);
  if (name_length > sizeof image->file_name - 1) name_length = sizeof image->file_name - 1;
  std::memcpy(image->file_name, file_name, name_length);
  image->file_name[name_length] = '\0';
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
  uint8_t beyond;
  bool longer = got == length && platform_read(file, &beyond, 1) != 0;  // it changed under the read
  platform_close(file);
  if (got != length || longer) {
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

int find_part(LibrarySet* set, uint8_t* query, size_t capacity, PartRef* found) {
  size_t length = 0;
  while (length < capacity && query[length]) length++;
  if (length == 0) return 0;
  for (size_t i = 0; i < length; i++)
    if (query[i] >= 'a' && query[i] <= 'z') query[i] = uint8_t(query[i] - 'a' + 'A');
  if (length > longest_query) {
    for (uint16_t lib = 0; lib < set->count; lib++) {
      const LibraryImage* image = &set->images[lib];
      for (uint32_t part = 0; part < image->part_count; part++) {
        if (!same_name(name_of(image, part), query, length)) continue;
        found->library = lib;
        found->part = uint16_t(part);
        return 1;
      }
    }
    return 0;
  }
  uint64_t hash = hash_query(query, length);
  uint32_t candidates = set->name_filter[filter_entry(hash)] & ((1u << set->count) - 1);
  for (; candidates; candidates &= candidates - 1) {
    uint16_t lib = uint16_t(__builtin_ctz(candidates));  // the earliest library first
    const NameIndex* index = &set->names[lib];
    const LibraryImage* image = &set->images[lib];
    for (uint32_t slot = first_slot(hash, index->slot_mask); uint16_t entry = index->slots[slot];
         slot = (slot + 1) & index->slot_mask) {
      if (same_name(name_of(image, entry - 1u), query, length)) {
        found->library = lib;
        found->part = uint16_t(entry - 1u);
        return 1;
      }
    }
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
