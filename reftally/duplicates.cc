#include "reftally/duplicates.h"

#include <algorithm>

#include "reftally/change_list.h"
#include "reftally/collect.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

static const char duplicate_reference[] = "Duplicate reference \"%s\".\n";

static int compare_reference(const uint8_t* a, const uint8_t* b) {
  return compare_counted(a + part_reference_field, b + part_reference_field, part_reference_room);
}

int report_duplicate_references(const SymbolLists* lists, const ChangeList* changes, Sink* err) {
  // The parts that count, ordered by reference, then device, then place in
  // the PartList: parts that share both stand side by side.
  int16_t order[part_list_capacity];
  int count = 0;
  for (int i = 0; i < lists->part_count; i++)
    if (changes->parts[i].old_reference[0] != '\0') order[count++] = int16_t(i);
  const uint8_t* const* parts = lists->parts;
  std::sort(order, order + count, [parts](int16_t a, int16_t b) {
    int by_reference = compare_reference(parts[a], parts[b]);
    if (by_reference != 0) return by_reference < 0;
    if (parts[a][part_device] != parts[b][part_device]) return parts[a][part_device] < parts[b][part_device];
    return a < b;
  });
  // For each reference text that two parts share with one device, the
  // place of the first part that carries the text.
  int16_t firsts[part_list_capacity];
  int reported = 0;
  for (int start = 0, end; start < count; start = end) {
    const uint8_t* text = parts[order[start]];
    int16_t first = order[start];
    bool shared = false;
    for (end = start + 1; end < count && compare_reference(parts[order[end]], text) == 0; end++) {
      first = std::min(first, order[end]);
      shared = shared || parts[order[end]][part_device] == parts[order[end - 1]][part_device];
    }
    if (shared) firsts[reported++] = first;
  }
  std::sort(firsts, firsts + reported);
  for (int i = 0; i < reported; i++) {
    char text[part_reference_room + 1];
    counted_to_text(parts[firsts[i]] + part_reference_field, part_reference_room, text);
    sink_message(err, duplicate_reference, text);
  }
  return reported;
}
