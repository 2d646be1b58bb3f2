#include "reftally/duplicates.h"

#include "reftally/change_list.h"
#include "reftally/collect.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

static const char duplicate_reference[] = "Duplicate reference \"%s\".\n";

static bool same_reference(const uint8_t* a, const uint8_t* b) {
  return compare_counted(a + part_reference_field, b + part_reference_field, part_reference_room) == 0;
}

// Whether another part at or after from carries the reference of part i
// with the same device.
static bool shared_with_device(const SymbolLists* lists, const ChangeList* changes, int i, int from) {
  const uint8_t* record = lists->parts[i];
  for (int j = from; j < lists->part_count; j++) {
    if (j == i || changes->parts[j].old_reference[0] == '\0') continue;
    const uint8_t* other = lists->parts[j];
    if (other[part_device] == record[part_device] && same_reference(other, record)) return true;
  }
  return false;
}

int report_duplicate_references(const SymbolLists* lists, const ChangeList* changes, Sink* err) {
  int reported = 0;
  for (int i = 0; i < lists->part_count; i++) {
    if (changes->parts[i].old_reference[0] == '\0') continue;
    const uint8_t* record = lists->parts[i];
    // Only the first part that carries a text decides for it: it is
    // reported when any two of the parts with that text share a device.
    bool first = true;
    for (int k = 0; k < i && first; k++)
      first = changes->parts[k].old_reference[0] == '\0' || !same_reference(lists->parts[k], record);
    if (!first) continue;
    bool duplicate = false;
    for (int j = i; j < lists->part_count && !duplicate; j++) {
      if (changes->parts[j].old_reference[0] == '\0' || !same_reference(lists->parts[j], record)) continue;
      duplicate = shared_with_device(lists, changes, j, j + 1);
    }
    if (!duplicate) continue;
    char text[part_reference_room + 1];
    counted_to_text(record + part_reference_field, part_reference_room, text);
    sink_message(err, duplicate_reference, text);
    reported++;
  }
  return reported;
}
