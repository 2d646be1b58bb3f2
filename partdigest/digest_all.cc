#include "partdigest/digest_all.h"

#include <cstring>

#include "partdigest/digest_tables.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

// A name a lookup can find is 1 to part_lib_name_room bytes, none of them a
// to z (a lookup upper-cases its query). The key of a name of that length
// (a block's padding lets the first 17 bytes of any name be read), or false.
static bool short_key(const uint8_t* name, NameKey* key) {
  return read_name_key(name, key) && key->word[0] != 0;
}

// Whether a key holds no a to z; asked only of a name not met before, as
// one that holds them is never entered.
static bool upper_key(const NameKey* key) {
  return name_upper_word(key->word[0]) == key->word[0] && name_upper_word(key->word[1]) == key->word[1];
}

// The length of a key's name: the bytes up to its highest one that is not
// 0 (a name holds no 0 byte).
static uint8_t key_length(const NameKey* key) {
  int word = key->word[1] ? 1 : 0;
  return uint8_t(8 * word + (71 - __builtin_clzll(key->word[word])) / 8);
}

static_assert(library_max_length <= 0xFFFF, "a place in a library's block fits 16 bits");

// A name's first place in the table of names, with bits of its hash that
// do not choose its slot, so that a probe reads another name only where
// they agree: the library in 4 bits, where the name stands in 16 (a library
// of at most 65,535 bytes), 11 bits of the hash above them.
static_assert(library_capacity <= 16 && library_max_length <= 0xFFFF, "a place in 20 bits");
constexpr uint32_t place_bits = 20, tag_mask = 0x7FF;
static uint32_t name_place(uint16_t library, uint32_t at, uint32_t hash) {
  return (hash & tag_mask) << place_bits | uint32_t(library) << 16 | at;
}

int all_index(AllDigest* all, const LibrarySet* libraries) {
  std::memset(all, 0, sizeof *all);
  all->libraries = libraries;
  uint32_t parts = 0;
  for (uint16_t l = 0; l < libraries->count; l++) parts += libraries->images[l].part_count;
  uint32_t* name_slots = nullptr;
  uint32_t* pair_slots = nullptr;
  all->memory = carve_block([&](BlockCarver* c) {
    all->codes = carve<uint32_t>(c, parts ? parts : 1);
    all->defined = carve<AllDefinition>(c, parts ? parts : 1);
    name_slots = carve<uint32_t>(c, wide_slot_count(parts));
    pair_slots = carve<uint32_t>(c, wide_slot_count(parts));
    all->patterns_met = carve<uint8_t>(c, size_t(all_pattern_bytes) * library_capacity);
    all->output_room = carve<char>(c, all_output_room);
  });
  if (!all->memory) return 0;
  wide_start(&all->by_name, parts, name_slots);
  wide_start(&all->by_pair, parts, pair_slots);
  uint32_t* code = all->codes;
  for (uint16_t l = 0; l < libraries->count; l++) {
    const LibraryImage* image = &libraries->images[l];
    for (uint16_t p = 0; p < image->part_count; p++, code++) {
      uint32_t at = library_name_at(image, p);
      NameKey key;
      if (!short_key(image->block + at, &key)) continue;
      uint32_t hash = name_key_hash(&key), slot = 0;
      auto same_name = [&](uint32_t place) {
        NameKey other;
        return place >> place_bits == (hash & tag_mask) &&
               read_name_key(libraries->images[(place >> 16) & 0xF].block + (place & 0xFFFF), &other) &&
               same_name_key(&other, &key);
      };
      if (wide_find(&all->by_name, hash, same_name, &slot) >= 0 || !upper_key(&key)) continue;  // met before
      wide_add(&all->by_name, slot, name_place(l, at, hash));
      all->count++;
      uint8_t length = key_length(&key);
      uint16_t offset = library_definition_offset(image, p);
      auto same_pair = [&](uint32_t d) { return all->defined[d].library == l && all->defined[d].offset == offset; };
      int definition = wide_find(&all->by_pair, library_place_hash(l, offset), same_pair, &slot);
      if (definition < 0) {
        definition = int(all->definitions++);
        all->defined[definition] = AllDefinition{l, p, uint16_t(at), offset, 0, length};
        wide_add(&all->by_pair, slot, uint32_t(definition));
      }
      *code = uint32_t(length) << all_length_shift | uint32_t(definition + 1);
    }
  }
  return 1;
}

// Whether the pattern of library is met for the first time; marks it met.
static bool first_use(AllDigest* all, uint16_t library, uint16_t pattern) {
  // One bit per pattern, a row per library: pattern 10 of library 1 is bit 2 of byte
  // all_pattern_bytes + 1.
  uint8_t* byte = all->patterns_met + size_t(library) * all_pattern_bytes + pattern / 8;
  uint8_t bit = uint8_t(1u << (pattern % 8));
  bool first = (*byte & bit) == 0;
  *byte = uint8_t(*byte | bit);
  return first;
}

// The storage of the form's list, sized for the set, where its own does
// not serve.
static int list_storage(AllDigest* all, DigestForm* form) {
  uint32_t capacity = form_list_capacity(form, all->count, all->definitions);
  if (!capacity) return 1;
  ListedBlock* blocks = nullptr;
  all->document_memory = carve_block([&](BlockCarver* c) { blocks = carve<ListedBlock>(c, capacity); });
  if (!all->document_memory) return 0;
  block_list_start(&form->list, blocks, capacity, all->libraries);
  return 1;
}

int all_digest(AllDigest* all, DigestForm* form, Sink* out, Sink* err) {
  if (!list_storage(all, form)) return all_no_memory;
  // The text form's many short lines go out in larger writes; what is
  // gathered goes out before anything can be written on err.
  LineSink lines;
  line_start_in(&lines, out, all->output_room, all_output_room);
  const uint32_t* code = all->codes;
  for (uint16_t l = 0; l < all->libraries->count; l++) {
    const LibraryImage* image = &all->libraries->images[l];
    for (uint16_t p = 0; p < image->part_count; p++, code++) {
      if (!*code) continue;
      AllDefinition* d = &all->defined[(*code & ((1u << all_length_shift) - 1)) - 1];
      if (d->library != l || d->part != p) {  // a further name of a definition met before
        EquivalentName equivalent = {
            reinterpret_cast<const char*>(image->block + library_name_at(image, p)),
            *code >> all_length_shift,
            reinterpret_cast<const char*>(all->libraries->images[d->library].block + d->name_at),
            d->length,
            l,
            p,
            d->block};
        form_equivalence(form, &equivalent, &lines);
        continue;
      }
      line_end(&lines);
      CheckedDefinition checked;
      if (check_definition_data(all->libraries, l, p, &checked, err) != emit_done) return all_data_error;
      checked.pattern_new = checked.def.pattern != no_pattern && first_use(all, l, checked.def.pattern);
      d->block = form_definition(form, &checked, l, p, &lines.sink);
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
