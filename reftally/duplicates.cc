#include "reftally/duplicates.h"

#include <cstring>

#include "reftally/collect.h"
#include "reftally/numbering.h"
#include "shared/driver_support.h"
#include "shared/messages.h"
#include "shared/output.h"

void duplicate_order_carve(BlockCarver* carver, DuplicateOrder* room, const SymbolLists* lists) {
  uint32_t capacity = uint32_t(lists->part_capacity);
  room->text_first = carve<int32_t>(carver, capacity);
  room->text_shared = carve<uint8_t>(carver, capacity);
  wide_start(&room->texts, capacity, carve<uint32_t>(carver, wide_slot_count(capacity)));
  room->pair_part = carve<int32_t>(carver, capacity);
  wide_start(&room->pairs, capacity, carve<uint32_t>(carver, wide_slot_count(capacity)));
}

static bool counts(const Outcome* outcome) {
  return outcome->kind == outcome_numbered || outcome->kind == outcome_not_found || outcome->kind == outcome_kept;
}

int report_duplicate_references(const SymbolLists* lists, const NumberingOutcomes* outcomes,
                                DuplicateOrder* room, Sink* err) {
  // The parts in PartList order: a text is entered at the first part that
  // carries it, so that the texts stand in the order of their first parts;
  // a text and device met before make the text shared.
  const Outcome* parts = outcomes->parts;
  for (int32_t i = 0; i < lists->part_count; i++) {
    if (!counts(&parts[i])) continue;
    const char* text = parts[i].reference;
    uint32_t text_hash = hash_bytes(text, std::strlen(text));
    uint32_t free_slot = 0;
    int t = wide_find(&room->texts, text_hash, [&](uint32_t k) {
      return std::strcmp(parts[room->text_first[k]].reference, text) == 0;
    }, &free_slot);
    if (t < 0) {
      t = int(room->texts.count);
      if (!wide_add(&room->texts, free_slot, uint32_t(t))) continue;  // the room holds every part
      room->text_first[t] = i;
      room->text_shared[t] = 0;
    }
    uint8_t device = parts[i].device;
    uint32_t pair_hash = hash_end(hash_step(text_hash, uint64_t(device) + 1));
    int p = wide_find(&room->pairs, pair_hash, [&](uint32_t k) {
      const Outcome* other = &parts[room->pair_part[k]];
      return other->device == device && std::strcmp(other->reference, text) == 0;
    }, &free_slot);
    if (p >= 0) {
      room->text_shared[t] = 1;
    } else if (wide_add(&room->pairs, free_slot, room->pairs.count)) {
      room->pair_part[room->pairs.count - 1] = i;
    }
  }
  int reported = 0;
  for (uint32_t t = 0; t < room->texts.count; t++) {
    if (!room->text_shared[t]) continue;
    sink_message(err, msg_duplicate_reference, parts[room->text_first[t]].reference);
    reported++;
  }
  return reported;
}
