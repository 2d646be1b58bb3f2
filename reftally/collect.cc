#include "reftally/collect.h"

#include <algorithm>

#include "shared/messages.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

static const char* const supply_names[] = {"VCC", "VDD", "GND", "VEE", "VSS"};
static const int supply_name_length = 3;

int classify_power_name(const char* name) {
  for (const char* supply : supply_names) {
    int i = 0;
    while (i < supply_name_length && name[i] == supply[i]) i++;
    if (i == supply_name_length) return name[i] == '\0' ? kind_bare_supply : kind_power_symbol;
  }
  return kind_ordinary;
}

int16_t collect_symbols(SymbolLists* lists, SchematicImage* image, Sink* out, Sink* err) {
  const int32_t first_part = lists->part_count;
  const int32_t first_power = lists->power_count;
  RecordWalk walk;
  walk_start(&walk, image);
  size_t offset;
  uint16_t size;
  int step;
  while ((step = walk_next(&walk, image, &offset, &size, err)) == 1) {
    uint8_t* record = image->buffer + offset;
    if (record[0] != part_record_type) continue;
    char name[part_lib_name_room + 1];
    lib_name_to_text(record, name);
    switch (classify_power_name(name)) {
      case kind_power_symbol:
        if (lists->power_count - first_power < sheet_power_capacity && lists->power_count < power_list_capacity) {
          lists->power[lists->power_count++] = record;
        } else {
          sink_message(out, msg_too_many_power_symbols, nullptr);
        }
        break;
      case kind_ordinary:
        if (lists->part_count < part_list_capacity) lists->parts[lists->part_count++] = record;
        break;
      default:
        break;
    }
  }
  if (step < 0) {
    lists->part_count = 0;
    return -1;
  }
  return int16_t(lists->part_count - first_part);
}

int compare_position(const uint8_t* a, const uint8_t* b) {
  int a1 = part_position(a, part_pos1), b1 = part_position(b, part_pos1);
  if (a1 != b1) return a1 < b1 ? -1 : 1;
  int a2 = part_position(a, part_pos2), b2 = part_position(b, part_pos2);
  if (a2 != b2) return a2 < b2 ? -1 : 1;
  return 0;
}

static bool before(const uint8_t* a, const uint8_t* b) { return compare_position(a, b) < 0; }

void sort_symbols(SymbolLists* lists, int32_t first_part, int32_t first_power) {
  std::stable_sort(lists->parts + first_part, lists->parts + lists->part_count, before);
  std::stable_sort(lists->power + first_power, lists->power + lists->power_count, before);
}
