#include "partdigest/digest_all.h"

#include <cstring>

#include "partdigest/digest_tables.h"
#include "partdigest/digest_text.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

// The key of a name a lookup can find: 1 to part_lib_name_room bytes, none
// of them a to z (a lookup upper-cases its query); false for any other. A
// block's padding lets the first 17 bytes of any name be read.
static bool findable_key(const uint8_t* name, NameKey* key) {
  if (!read_name_key(name, key) || key->word[0] == 0) return false;
  return name_upper_word(key->word[0]) == key->word[0] && name_upper_word(key->word[1]) == key->word[1];
}

// The length of a key's name: the bytes up to its highest one that is not
// 0 (a name holds no 0 byte).
static uint8_t key_length(const NameKey* key) {
  int word = key->word[1] ? 1 : 0;
  return uint8_t(8 * word + (71 - __builtin_clzll(key->word[word])) / 8);
}

static_assert(library_max_length <= 0xFFFF, "a place in a library's block fits 16 bits");

int all_index(AllDigest* all, const LibrarySet* libraries) {
  std::memset(all, 0, sizeof *all);
  all->libraries = libraries;
  uint32_t parts = 0;
  for (uint16_t l = 0; l < libraries->count; l++) parts += libraries->images[l].part_count;
  uint32_t* name_slots = nullptr;
  uint32_t* pair_slots = nullptr;
  all->memory = carve_block([&](BlockCarver* c) {
    all->entries = carve<AllEntry>(c, parts ? parts : 1);
    name_slots = carve<uint32_t>(c, wide_slot_count(parts));
    pair_slots = carve<uint32_t>(c, wide_slot_count(parts));
    all->patterns_met = carve<uint8_t>(c, size_t(all_pattern_bytes) * library_capacity);
    all->output_room = carve<char>(c, all_output_room);
  });
  if (!all->memory) return 0;
  wide_start(&all->by_name, parts, name_slots);
  wide_start(&all->by_pair, parts, pair_slots);
  for (uint16_t l = 0; l < libraries->count; l++) {
    const LibraryImage* image = &libraries->images[l];
    for (uint16_t p = 0; p < image->part_count; p++) {
      uint32_t at = library_name_at(image, p);
      NameKey key;
      if (!findable_key(image->block + at, &key)) continue;
      uint32_t hash = name_key_hash(&key);
      uint32_t slot = 0;
      auto same_name = [&](uint32_t i) {
        const AllEntry* e = &all->entries[i];
        NameKey other;
        return e->hash_bits == uint16_t(hash) &&
               read_name_key(libraries->images[e->library].block + e->name_at, &other) && same_name_key(&other, &key);
      };
      if (wide_find(&all->by_name, hash, same_name, &slot) >= 0) continue;  // met before
      uint32_t entry = all->count++;
      wide_add(&all->by_name, slot, entry);
      uint16_t offset = library_definition_offset(image, p);
      AllEntry* e = &all->entries[entry];
      *e = AllEntry{entry, uint16_t(at), l, p, offset, uint16_t(hash), key_length(&key)};
      auto same_pair = [&](uint32_t i) {
        const AllEntry* f = &all->entries[i];
        return f->library == l && f->definition_offset == offset;
      };
      int first = wide_find(&all->by_pair, library_place_hash(l, offset), same_pair, &slot);
      if (first >= 0) {
        e->first = uint32_t(first);
      } else {
        wide_add(&all->by_pair, slot, entry);
        all->definitions++;
      }
    }
  }
  return 1;
}

// Whether the pattern of library is met for the first time; marks it met.
static bool first_use(AllDigest* all, uint16_t library, uint16_t pattern) {
  uint8_t* byte = all->patterns_met + size_t(library) * all_pattern_bytes + pattern / 8;
  uint8_t bit = uint8_t(1u << (pattern % 8));
  bool first = (*byte & bit) == 0;
  *byte = uint8_t(*byte | bit);
  return first;
}

static const char* entry_name(const AllDigest* all, const AllEntry* e) {
  return reinterpret_cast<const char*>(all->libraries->images[e->library].block + e->name_at);
}

// "#EQU NAME FIRST\n", as emit_equivalence writes it, put together at once.
static void write_equivalence(const AllDigest* all, const AllEntry* e, const AllEntry* first, Sink* out) {
  char line[5 + 2 * part_lib_name_room + 2];
  std::memcpy(line, "#EQU ", 5);
  size_t used = 5;
  std::memcpy(line + used, entry_name(all, e), e->length);
  used += e->length;
  line[used++] = ' ';
  std::memcpy(line + used, entry_name(all, first), first->length);
  used += first->length;
  line[used++] = '\n';
  sink_bytes(out, line, used);
}

// The storage of a document's list, sized for the set: a block per name and
// one per pattern, which is at most one per definition; and per entry its
// definition's block.
static int document_storage(AllDigest* all, DigestForm* form) {
  uint32_t capacity = all->count + all->definitions;
  ListedBlock* blocks = nullptr;
  all->document_memory = carve_block([&](BlockCarver* c) {
    blocks = carve<ListedBlock>(c, capacity ? capacity : 1);
    all->blocks = carve<uint32_t>(c, all->count ? all->count : 1);
  });
  if (!all->document_memory) return 0;
  block_list_start(&form->list, blocks, capacity, all->libraries);
  return 1;
}

int all_digest(AllDigest* all, DigestForm* form, Sink* out, Sink* err) {
  bool text = form->format == digest_format_text;
  if (!text && !document_storage(all, form)) return all_no_memory;
  // The text form's many short lines go out in larger writes; what is
  // gathered goes out before anything can be written on err.
  LineSink lines;
  line_start_in(&lines, out, all->output_room, all_output_room);
  for (uint32_t i = 0; i < all->count; i++) {
    AllEntry* e = &all->entries[i];
    if (e->first != i) {
      const AllEntry* first = &all->entries[e->first];
      if (text)
        write_equivalence(all, e, first, &lines.sink);
      else
        list_equivalence(&form->list, e->library, e->part, all->blocks[e->first]);
      continue;
    }
    line_end(&lines);
    CheckedDefinition checked;
    if (check_definition_data(all->libraries, e->library, e->part, &checked, err) != emit_done)
      return all_data_error;
    checked.pattern_new = checked.def.pattern != no_pattern && first_use(all, e->library, checked.def.pattern);
    if (text) {
      write_definition(all->libraries, &checked, entry_name(all, e), e->library, &lines.sink);
    } else {
      list_definition(&form->list, &checked, e->library, e->part);
      all->blocks[i] = form->list.count - 1;
    }
  }
  line_end(&lines);
  return all_done;
}

void all_free(AllDigest* all) {
  free_zeroed(all->memory);
  free_zeroed(all->document_memory);
  all->memory = all->document_memory = nullptr;
}
