/*
 * Builds one digest over a whole set of loaded libraries. all_index comes first: it keeps the
 * first occurrence of each findable name, in library then part order, and links names that share a
 * definition to the earliest of them. all_digest then walks those entries in the same order,
 * giving an equivalence for a linked name and a checked definition for the others, either as text
 * straight away or as blocks in the caller's form. The memory for both belongs to AllDigest until
 * all_free; the libraries are only borrowed and must outlive it.
 */
#include "partdigest/digest_all.h"

#include <cstring>

#include "partdigest/digest_tables.h"
#include "partdigest/digest_text.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/schematic_file.h"

// The stored name of a part, and its length when a lookup can find it: 1
// to part_lib_name_room bytes, none of them a to z; else 0. A block's
// padding lets the first 17 bytes of any name be read.
static size_t findable_length(const LibraryImage* image, uint16_t part, const char** name) {
  *name = reinterpret_cast<const char*>(image->block + library_name_at(image, part));
  size_t length = 0;
  // Looks one byte past the room, so a name that fills it still has to end in a 0 byte; a longer
  // one stops at room + 1 and gives 0.
  while (length <= part_lib_name_room && (*name)[length]) {
    if (lib_name_upper(uint8_t((*name)[length])) != uint8_t((*name)[length])) return 0;
    length++;
  }
  return length <= part_lib_name_room ? length : 0;
}

// Carves pieces of size bytes, each rounded up to 8, out of one block.
struct Carving {
  // Null while measuring: carve then only adds up used.
  uint8_t* at;
  size_t used;
};

static void* carve(Carving* c, size_t size) {
  void* piece = c->at ? c->at + c->used : nullptr;
  // Rounding keeps the next piece aligned for its type: 13 bytes take 16, 8 take 8.
  c->used += (size + 7) & ~size_t(7);
  return piece;
}

int all_index(AllDigest* all, const LibrarySet* libraries) {
  std::memset(all, 0, sizeof *all);
  all->libraries = libraries;
  uint32_t parts = 0;
  for (uint16_t l = 0; l < libraries->count; l++) parts += libraries->images[l].part_count;
  // The same carving measures the block, then cuts it.
  Carving c = {nullptr, 0};
  // Both passes must carve the same pieces in the same order, or the second would outrun the size
  // measured by the first.
  for (int pass = 0; pass < 2; pass++) {
    // parts counts repeated and unfindable names too, so it bounds both the entries and the two
    // tables.
    all->entries = static_cast<AllEntry*>(carve(&c, sizeof(AllEntry) * (parts ? parts : 1)));
    uint32_t* name_slots = static_cast<uint32_t*>(carve(&c, sizeof(uint32_t) * wide_slot_count(parts)));
    uint32_t* pair_slots = static_cast<uint32_t*>(carve(&c, sizeof(uint32_t) * wide_slot_count(parts)));
    all->patterns_met = static_cast<uint8_t*>(carve(&c, size_t(all_pattern_bytes) * library_capacity));
    wide_start(&all->by_name, parts, name_slots);
    wide_start(&all->by_pair, parts, pair_slots);
    if (pass == 0) {
      all->memory = allocate_zeroed(c.used);
      if (!all->memory) return 0;
      c = Carving{static_cast<uint8_t*>(all->memory), 0};
    }
  }
  for (uint16_t l = 0; l < libraries->count; l++) {
    const LibraryImage* image = &libraries->images[l];
    for (uint16_t p = 0; p < image->part_count; p++) {
      const char* name;
      size_t length = findable_length(image, p, &name);
      if (!length) continue;
      uint32_t slot = 0;
      auto same_name = [&](uint32_t i) {
        const LibraryImage* other = &libraries->images[all->entries[i].library];
        // The extra byte compares the closing 0, so AB does not match the start of ABC.
        return std::memcmp(other->block + library_name_at(other, all->entries[i].part), name, length + 1) == 0;
      };
      // On a miss, slot is where wide_add puts the new entry, so nothing may be added to the table
      // in between.
      if (wide_find(&all->by_name, hash_bytes(name, length), same_name, &slot) >= 0) continue;  // met before
      uint32_t entry = all->count++;
      wide_add(&all->by_name, slot, entry);
      AllEntry* e = &all->entries[entry];
      e->library = l;
      e->part = p;
      e->first = entry;
      uint16_t offset = library_definition_offset(image, p);
      auto same_pair = [&](uint32_t i) {
        const AllEntry* f = &all->entries[i];
        return f->library == l && library_definition_offset(image, f->part) == offset;
      };
      // Names at offsets 10, 10 and 40 of one library become entries 0, 1 and 2 with first 0, 0
      // and 2, and definitions ends at 2. The same offset in another library is a separate
      // definition.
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
  // One bit per pattern, a row per library: pattern 10 of library 1 is bit 2 of byte
  // all_pattern_bytes + 1.
  uint8_t* byte = all->patterns_met + size_t(library) * all_pattern_bytes + pattern / 8;
  uint8_t bit = uint8_t(1u << (pattern % 8));
  bool first = (*byte & bit) == 0;
  *byte = uint8_t(*byte | bit);
  return first;
}

static const char* entry_name(const AllDigest* all, const AllEntry* e) {
  const LibraryImage* image = &all->libraries->images[e->library];
  return reinterpret_cast<const char*>(image->block + library_name_at(image, e->part));
}

// The storage of a document's list, sized for the set: a block per name and
// one per pattern, which is at most one per definition; and the KiCad
// table over those blocks.
static int document_storage(AllDigest* all, DigestForm* form) {
  uint32_t capacity = all->count + all->definitions;
  bool kicad = form->format == digest_format_kicad;
  // Rounded up to 8 so that the uint32_t tables behind the blocks are aligned.
  size_t blocks_size = (sizeof(ListedBlock) * (capacity ? capacity : 1) + 7) & ~size_t(7);
  size_t slots_size = kicad ? sizeof(uint32_t) * wide_slot_count(capacity) : 0;
  size_t serials_size = kicad ? sizeof(uint32_t) * (capacity ? capacity : 1) : 0;
  uint8_t* memory = static_cast<uint8_t*>(allocate_zeroed(blocks_size + slots_size + serials_size));
  if (!memory) return 0;
  // The form's list points into this block, so it is usable only until all_free.
  all->document_memory = memory;
  block_list_start(&form->list, reinterpret_cast<ListedBlock*>(memory), capacity, all->libraries);
  if (kicad)
    kicad_symbols_start(&form->kicad, capacity, reinterpret_cast<uint32_t*>(memory + blocks_size),
                        reinterpret_cast<uint32_t*>(memory + blocks_size + slots_size));
  return 1;
}

int all_digest(AllDigest* all, DigestForm* form, Sink* out, Sink* err) {
  bool text = form->format == digest_format_text;
  if (!text && !document_storage(all, form)) return all_no_memory;
  // Forgets the patterns met by an earlier digest, which would otherwise not count as new here.
  std::memset(all->patterns_met, 0, size_t(all_pattern_bytes) * library_capacity);
  for (uint32_t i = 0; i < all->count; i++) {
    AllEntry* e = &all->entries[i];
    // first is always the lower index, so its definition has been handled and, outside text form,
    // its block is set.
    if (e->first != i) {
      const AllEntry* first = &all->entries[e->first];
      if (text)
        emit_equivalence(entry_name(all, e), entry_name(all, first), out);
      else
        list_equivalence(&form->list, e->library, e->part, first->block);
      continue;
    }
    CheckedDefinition checked;
    if (check_definition_data(all->libraries, e->library, e->part, &checked, err) != emit_done)
      return all_data_error;
    // The test for no_pattern must come first, as first_use would take that value as a bit
    // position.
    checked.pattern_new = checked.def.pattern != no_pattern && first_use(all, e->library, checked.def.pattern);
    if (text) {
      write_definition(all->libraries, &checked, entry_name(all, e), e->library, out);
    } else {
      list_definition(&form->list, &checked, e->library, e->part);
      // Taken before further blocks are appended; later equivalences refer to the definition by
      // this index.
      e->block = form->list.count - 1;
    }
  }
  return all_done;
}

void all_free(AllDigest* all) {
  free_zeroed(all->memory);
  free_zeroed(all->document_memory);
  all->memory = all->document_memory = nullptr;
}
