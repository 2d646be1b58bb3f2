#include "reftally/collect.h"

#include <algorithm>
#include <cstdint>

#include "shared/driver_support.h"
#include "shared/messages.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

static const char* const supply_names[] = {"VCC", "VDD", "GND", "VEE", "VSS"};
static const int supply_name_length = 3;

int classify_power_name(const char* name) {
  // A supply name holds no 0 byte, so the comparison stops at the end of a
  // shorter name.
  for (const char* supply : supply_names)
    if (name[0] == supply[0] && name[1] == supply[1] && name[2] == supply[2])
      return name[supply_name_length] == '\0' ? kind_bare_supply : kind_power_symbol;
  return kind_ordinary;
}

// The same for a record's lib_part_name, read where it stands: its first
// four bytes are all the classing reads (a 0 byte among them ends the
// name, as the text would), and a name shorter than a supply name matches
// none, since a supply name holds no 0 byte.
static int classify_record(const uint8_t* record) {
  const uint8_t* name = record + part_lib_name_field;
  if (name[0] != 'V' && name[0] != 'G') return kind_ordinary;
  char head[supply_name_length + 2] = {char(name[0]), char(name[1]), char(name[2]), char(name[3]), '\0'};
  return classify_power_name(head);
}

static_assert(sheet_record_capacity >= schematic_capacity / part_record_size,
              "every PartRecord of an image has a place in the lists' room of one sheet");

void symbol_lists_carve(BlockCarver* carver, SymbolLists* lists, int32_t sheet_count, uint8_t* base) {
  *lists = SymbolLists{};
  size_t parts = size_t(sheet_count) * sheet_record_capacity;
  size_t power = size_t(sheet_count) * sheet_power_capacity;
  if (sheet_count < 1 || parts > size_t(INT32_MAX)) {
    carver->failed = true;
    return;
  }
  lists->parts = RecordList{base, carve<uint32_t>(carver, parts)};
  lists->power = RecordList{base, carve<uint32_t>(carver, power)};
  // The sort takes the entries of one image at a time.
  lists->sorted = carve<uint32_t>(carver, sheet_record_capacity);
  lists->part_capacity = int32_t(parts);
  lists->power_capacity = int32_t(power);
}

int16_t collect_symbols(SymbolLists* lists, SchematicImage* image, Sink* out, Sink* err) {
  // The ends of both lists are kept here while the image is walked and
  // their counts put back after.
  uint32_t* const parts = lists->parts.entries;
  uint32_t* const power = lists->power.entries;
  uint32_t* part_end = parts + lists->part_count;
  uint32_t* power_end = power + lists->power_count;
  uint32_t* const part_limit = parts + lists->part_capacity;
  uint32_t* const power_limit = power_end + std::min(lists->power_capacity - lists->power_count, sheet_power_capacity);
  const int32_t first_part = lists->part_count;
  // The image lies within record_list_reach of the base.
  const uint32_t image_at = uint32_t(image->buffer - lists->parts.base);
  RecordWalk walk;
  walk_start(&walk, image);
  size_t offset;
  uint16_t size;
  int step;
  while ((step = walk_next(&walk, image, &offset, &size, err)) == 1) {
    uint8_t* record = image->buffer + offset;
    if (record[0] != part_record_type) continue;
    switch (classify_record(record)) {
      case kind_power_symbol:
        if (power_end != power_limit) {
          *power_end++ = image_at + uint32_t(offset);
        } else {
          sink_message(out, msg_too_many_power_symbols, nullptr);
        }
        break;
      case kind_ordinary:
        if (part_end != part_limit) *part_end++ = image_at + uint32_t(offset);
        break;
      default:
        break;
    }
  }
  lists->power_count = int32_t(power_end - power);
  if (step < 0) {
    lists->part_count = 0;
    return -1;
  }
  const int32_t part_count = int32_t(part_end - parts);
  lists->part_count = part_count;
  return int16_t(part_count - first_part);
}

// A record's place in position order as one unsigned number: pos1 in the
// upper half and pos2 in the lower, each signed value moved up by 32,768 so
// that the smallest comes first.
static uint32_t position_key(const uint8_t* record) {
  // The cast keeps a negative value's sign bits out of the other half. Position (-1, 5) becomes
  // 0x7FFF and 0x8005, so its key 0x7FFF8005 comes before that of (0, 0), 0x80008000.
  uint32_t pos1 = uint16_t(part_position(record, part_pos1)) ^ 0x8000u;
  uint32_t pos2 = uint16_t(part_position(record, part_pos2)) ^ 0x8000u;
  return pos1 << 16 | pos2;
}

int compare_position(const uint8_t* a, const uint8_t* b) {
  uint32_t key_a = position_key(a), key_b = position_key(b);
  return key_a < key_b ? -1 : key_a > key_b ? 1 : 0;
}

// The bytes of a record's position, least significant first, as a sort by
// position takes them: pos2's low and high byte, then pos1's.
static const size_t position_bytes[4] = {part_pos2, part_pos2 + 1, part_pos1, part_pos1 + 1};

// Sorts count entries by position, those at one position in the order they
// stand: a radix sort that deals the entries out by one byte of their
// position at a time, from the least significant, each deal keeping the
// order that the ones before it made. The bytes are read where they stand
// in the records; a byte that every entry shares deals nothing and is
// passed over.
static void sort_by_position(RecordList list, int32_t count, uint32_t* room) {
  if (count < 2) return;
  const uint8_t* base = list.base;
  uint32_t* entries = list.entries;
  uint32_t counts[4][256] = {};
  // The counts of each byte's values, two entries a step.
  auto count_bytes = [&counts, base](size_t entry) {
    counts[0][base[entry + position_bytes[0]]]++;
    counts[1][base[entry + position_bytes[1]]]++;
    counts[2][base[entry + position_bytes[2]]]++;
    counts[3][base[entry + position_bytes[3]]]++;
  };
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    count_bytes(entries[i]);
    count_bytes(entries[i + 1]);
  }
  if (i < count) count_bytes(entries[i]);
  // A byte that every entry shares deals nothing.
  bool deals[4];
  const uint8_t* first_record = list_record(list, 0);
  for (int b = 0; b < 4; b++) deals[b] = counts[b][first_record[position_bytes[b]]] != uint32_t(count);
  // The counts become each byte value's first place, in sort order: where
  // the byte holds the sign, the values from 0x80 on come first.
  uint32_t low2 = 0, high2 = 0, low1 = 0, high1 = 0;
  for (uint32_t k = 0; k < 256; k++) {
    uint32_t c0 = counts[0][k], c1 = counts[1][k ^ 0x80], c2 = counts[2][k], c3 = counts[3][k ^ 0x80];
    counts[0][k] = low2;
    counts[1][k ^ 0x80] = high2;
    counts[2][k] = low1;
    counts[3][k ^ 0x80] = high1;
    low2 += c0, high2 += c1, low1 += c2, high1 += c3;
  }
  uint32_t* from = entries;
  uint32_t* to = room;
  for (int b = 0; b < 4; b++) {
    if (!deals[b]) continue;
    // The byte dealt by, of the record at an entry: base + entry + field.
    const uint8_t* field = base + position_bytes[b];
    uint32_t* places = counts[b];
    // Two entries a step: the second's place is taken after the first's,
    // which may have the same byte.
    i = 0;
    for (; i + 2 <= count; i += 2) {
      uint32_t first = from[i];
      uint32_t second = from[i + 1];
      uint8_t first_byte = field[first], second_byte = field[second];
      to[places[first_byte]++] = first;
      to[places[second_byte]++] = second;
    }
    if (i < count) to[places[field[from[i]]]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries) std::copy(from, from + count, entries);
}

void sort_symbols(SymbolLists* lists, int32_t first_part, int32_t first_power) {
  sort_by_position(list_from(lists->parts, first_part), lists->part_count - first_part, lists->sorted);
  sort_by_position(list_from(lists->power, first_power), lists->power_count - first_power, lists->sorted);
}
