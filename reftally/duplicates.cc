#include "reftally/duplicates.h"

#include <algorithm>
#include <cstring>

#include "reftally/collect.h"
#include "reftally/numbering.h"
#include "shared/driver_support.h"
#include "shared/messages.h"
#include "shared/output.h"

void duplicate_order_carve(BlockCarver* carver, DuplicateOrder* room, const SymbolLists* lists) {
  room->order = carve<int32_t>(carver, size_t(lists->part_capacity));
  room->firsts = carve<int32_t>(carver, size_t(lists->part_capacity));
}

static bool counts(const Outcome* outcome) {
  return outcome->kind == outcome_numbered || outcome->kind == outcome_not_found || outcome->kind == outcome_kept;
}

int report_duplicate_references(const SymbolLists* lists, const NumberingOutcomes* outcomes,
                                DuplicateOrder* room, Sink* err) {
  // The parts that count, ordered by reference, then device, then place in
  // the PartList: parts that share both stand side by side.
  int32_t* order = room->order;
  int count = 0;
  const Outcome* parts = outcomes->parts;
  for (int i = 0; i < lists->part_count; i++)
    if (counts(&parts[i])) order[count++] = i;
  std::sort(order, order + count, [parts](int32_t a, int32_t b) {
    int by_reference = std::strcmp(parts[a].reference, parts[b].reference);
    if (by_reference != 0) return by_reference < 0;
    if (parts[a].device != parts[b].device) return parts[a].device < parts[b].device;
    return a < b;
  });
  // For each reference text that two parts share with one device, the
  // place of the first part that carries the text.
  int32_t* firsts = room->firsts;
  int reported = 0;
  for (int start = 0, end; start < count; start = end) {
    const char* text = parts[order[start]].reference;
    int32_t first = order[start];
    bool shared = false;
    for (end = start + 1; end < count && std::strcmp(parts[order[end]].reference, text) == 0; end++) {
      first = std::min(first, order[end]);
      shared = shared || parts[order[end]].device == parts[order[end - 1]].device;
    }
    if (shared) firsts[reported++] = first;
  }
  std::sort(firsts, firsts + reported);
  for (int i = 0; i < reported; i++) sink_message(err, msg_duplicate_reference, parts[firsts[i]].reference);
  return reported;
}
