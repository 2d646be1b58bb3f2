#include "reftally/duplicates.h"

#include <cstring>

#include "reftally/collect.h"
#include "reftally/numbering.h"
#include "shared/driver_support.h"
#include "shared/messages.h"
#include "shared/output.h"

void duplicate_order_carve(BlockCarver* carver, DuplicateOrder* room, const SymbolLists* lists) {
  uint32_t capacity = uint32_t(lists->part_capacity);
  room->text_last = carve<int32_t>(carver, capacity);
  room->part_next = carve<int32_t>(carver, capacity);
  wide_start(&room->texts, capacity, carve<uint32_t>(carver, wide_slot_count(capacity)));
}

static bool counts(const Outcome* outcome) {
  return outcome->kind == outcome_numbered || outcome->kind == outcome_not_found || outcome->kind == outcome_kept;
}

// Whether two parts of a text's chain carry one device (the order they are
// met in does not matter): each device met marks its bit.
static bool device_repeated(const Outcome* parts, const int32_t* part_next, int32_t first) {
  uint64_t seen[256 / 64] = {};
  for (int32_t i = first; i >= 0; i = part_next[i]) {
    uint8_t device = parts[i].device;
    uint64_t bit = uint64_t(1) << (device % 64);
    if (seen[device / 64] & bit) return true;
    seen[device / 64] |= bit;
  }
  return false;
}

int report_duplicate_references(const SymbolLists* lists, const NumberingOutcomes* outcomes,
                                DuplicateOrder* room, Sink* err) {
  // The parts in PartList order: a text is entered at the first part that
  // carries it, so that the texts stand in the order of their first parts,
  // and each part is linked before the others of its text. The table's
  // slots are those of the parts the lists hold, zeroed still.
  const Outcome* parts = outcomes->parts;
  wide_start(&room->texts, uint32_t(lists->part_count), room->texts.slots);
  for (int32_t i = 0; i < lists->part_count; i++) {
    if (!counts(&parts[i])) continue;
    ReferenceWords words = reference_words(parts[i].reference);
    uint32_t free_slot = 0;
    int t = wide_find(&room->texts, words_hash(words), [&](uint32_t k) {
      return same_words(reference_words(parts[room->text_last[k]].reference), words);
    }, &free_slot);
    if (t >= 0) {
      room->part_next[i] = room->text_last[t];
      room->text_last[t] = i;
      continue;
    }
    t = int(room->texts.count);
    if (!wide_add(&room->texts, free_slot, uint32_t(t))) continue;  // the room holds every part
    room->part_next[i] = -1;
    room->text_last[t] = i;
  }
  int reported = 0;
  for (uint32_t t = 0; t < room->texts.count; t++) {
    int32_t last = room->text_last[t];
    if (room->part_next[last] < 0) continue;  // one part
    if (!device_repeated(parts, room->part_next, last)) continue;
    sink_message(err, msg_duplicate_reference, parts[last].reference);
    reported++;
  }
  return reported;
}
