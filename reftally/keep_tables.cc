#include "reftally/keep_tables.h"

#include <algorithm>
#include <cstring>

#include "reftally/collect.h"
#include "shared/hash_table.h"

void keep_tables_carve(BlockCarver* carver, KeepTables* keep, size_t records) {
  carve_table(carver, &keep->taken_index, &keep->taken, records);
  carve_table(carver, &keep->kept_index, &keep->kept, records);
  carve_table(carver, &keep->group_index, &keep->groups, records);
  keep->kept_next = carve<int32_t>(carver, records);
  keep->kept_order = carve<int32_t>(carver, records);
}

// The hash of a prefix and number among the numbers taken.
static uint32_t taken_hash(const char* prefix, uint16_t number) {
  return text_hash(prefix) ^ hash_end(hash_step(0, uint64_t(number) + 1));
}

bool is_taken(const NumberingState* state, const char* prefix, uint16_t number) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) {
    return state->keep->taken[i].number == number && std::strcmp(state->keep->taken[i].prefix, prefix) == 0;
  };
  return wide_find(&state->keep->taken_index, taken_hash(prefix, number), same, &free_slot) >= 0;
}

// Puts down a number a numbered record carries; false when the tables are
// full.
static bool take_number(NumberingState* state, const char* prefix, uint16_t number) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) {
    return state->keep->taken[i].number == number && std::strcmp(state->keep->taken[i].prefix, prefix) == 0;
  };
  if (wide_find(&state->keep->taken_index, taken_hash(prefix, number), same, &free_slot) >= 0) return true;
  if (uint32_t(state->keep->taken_count) == state->keep->taken_index.capacity) return false;
  const char* copy = copy_to_pool(state, prefix);
  if (!copy || !wide_add(&state->keep->taken_index, free_slot, uint32_t(state->keep->taken_count))) return false;
  KeepTables* keep = state->keep;
  keep->taken[keep->taken_count++] = TakenNumber{copy, number};
  if (wide_must_grow(&keep->taken_index)) {
    const TakenNumber* taken = keep->taken;
    wide_grow(&keep->taken_index, [taken](uint32_t i) { return taken_hash(taken[i].prefix, taken[i].number); });
  }
  return true;
}

// The hash of a part text and prefix in the scope.
static uint64_t group_product(const char* part_text, const char* prefix, uint16_t scope) {
  return hash_step(text_hash(part_text), text_hash(prefix) | uint64_t(scope) << 32);
}

static bool same_group(const KeptPackage* kept, const char* part_text, const char* prefix, uint16_t scope) {
  return kept->scope == scope && std::strcmp(kept->part_text, part_text) == 0 && std::strcmp(kept->prefix, prefix) == 0;
}

// The group of a part text and prefix in the scope (a package of it stands
// for it), whose group_product is product, or -1 with *free_slot where it
// would go.
static int find_group(const KeepTables* keep, uint64_t product, const char* part_text, const char* prefix,
                      uint16_t scope, uint32_t* free_slot) {
  auto same = [&](uint32_t g) { return same_group(&keep->kept[keep->groups[g].first], part_text, prefix, scope); };
  return wide_find(&keep->group_index, hash_end(product), same, free_slot);
}

// The hash of a package of a number in the group of the product.
static uint32_t kept_hash(uint64_t product, uint16_t number) {
  return hash_end(hash_step(product, uint64_t(number) + 1));
}

// The package of a part text, prefix, scope (whose group_product is
// product) and number, or -1 with *free_slot where it would go.
static int find_kept(const KeepTables* keep, uint64_t product, const char* part_text, const char* prefix,
                     uint16_t scope, uint16_t number, uint32_t* free_slot) {
  uint32_t hash = kept_hash(product, number);
  auto same = [&](uint32_t i) {
    return keep->kept[i].number == number && same_group(&keep->kept[i], part_text, prefix, scope);
  };
  return wide_find(&keep->kept_index, hash, same, free_slot);
}

static bool carries(const KeptPackage* kept, int device) { return kept->carried[device / 8] >> (device % 8) & 1; }

static void carry(KeptPackage* kept, int device) {
  kept->carried[device / 8] |= uint8_t(1 << (device % 8));
  while (kept->lowest_free < device_capacity && carries(kept, kept->lowest_free)) kept->lowest_free++;
}

// Puts a package handed out in this run into its group, in number order:
// after the one handed out before it (whose number is lower), or from the
// start.
static void place_new(KeepTables* keep, KeptGroup* group, int32_t added) {
  const uint16_t number = keep->kept[added].number;
  int32_t after = group->last_new >= 0 && keep->kept[group->last_new].number < number ? group->last_new : -1;
  if (after < 0 && keep->kept[group->first].number < number) after = group->first;
  if (after < 0) {
    keep->kept_next[added] = group->first;
    group->first = added;
  } else {
    while (keep->kept_next[after] >= 0 && keep->kept[keep->kept_next[after]].number < number)
      after = keep->kept_next[after];
    keep->kept_next[added] = keep->kept_next[after];
    keep->kept_next[after] = added;
  }
  group->last_new = added;
  if (group->open < 0 || keep->kept[group->open].number > number) group->open = added;
}

// Grows the package and group tables where an add asks for it, by the
// hashes each package keeps; a group is found by its first package.
static void grow_kept_tables(KeepTables* keep) {
  const KeptPackage* kept = keep->kept;
  if (wide_must_grow(&keep->kept_index)) wide_grow(&keep->kept_index, [kept](uint32_t i) { return kept[i].hash; });
  if (wide_must_grow(&keep->group_index)) {
    const KeptGroup* groups = keep->groups;
    wide_grow(&keep->group_index, [kept, groups](uint32_t g) { return kept[groups[g].first].group_hash; });
  }
}

bool carry_device(NumberingState* state, const char* part_text, const char* prefix, uint16_t number,
                         uint8_t device) {
  KeepTables* keep = state->keep;
  uint32_t kept_slot = 0, group_slot = 0;
  const uint64_t product = group_product(part_text, prefix, state->scope);
  int found = find_kept(keep, product, part_text, prefix, state->scope, number, &kept_slot);
  if (found >= 0) {
    carry(&keep->kept[found], device);
    return true;
  }
  if (uint32_t(keep->kept_count) == keep->kept_index.capacity) return false;
  const char* text_copy = copy_to_pool(state, part_text);
  const char* prefix_copy = text_copy ? copy_to_pool(state, prefix) : nullptr;
  if (!prefix_copy || !wide_add(&keep->kept_index, kept_slot, uint32_t(keep->kept_count))) return false;
  int32_t added = keep->kept_count++;
  int group = find_group(keep, product, part_text, prefix, state->scope, &group_slot);
  if (group < 0) {
    group = keep->group_count;
    if (!wide_add(&keep->group_index, group_slot, uint32_t(group))) return false;
    keep->groups[keep->group_count++] = KeptGroup{added, added, keep->ordered ? added : -1, 0};
    keep->kept_next[added] = -1;
  }
  const uint32_t group_hash = hash_end(product);
  keep->kept[added] =
      KeptPackage{text_copy, prefix_copy, number, state->scope, 0, group, {}, group_hash, kept_hash(product, number)};
  carry(&keep->kept[added], device);
  grow_kept_tables(keep);
  if (keep->groups[group].first == added) return true;
  if (keep->ordered) {
    place_new(keep, &keep->groups[group], added);
  } else {
    keep->kept_next[added] = keep->groups[group].first;  // put in order once all are known
    keep->groups[group].first = added;
  }
  return true;
}

// Links the packages of each group in number order.
static void order_groups(KeepTables* keep) {
  int32_t* order = keep->kept_order;
  for (int32_t i = 0; i < keep->kept_count; i++) order[i] = i;
  const KeptPackage* kept = keep->kept;
  std::sort(order, order + keep->kept_count, [kept](int32_t a, int32_t b) {
    return kept[a].group != kept[b].group ? kept[a].group < kept[b].group : kept[a].number < kept[b].number;
  });
  for (int32_t i = 0; i < keep->kept_count; i++) {
    int32_t at = order[i];
    bool starts = i == 0 || kept[order[i - 1]].group != kept[at].group;
    bool ends = i + 1 == keep->kept_count || kept[order[i + 1]].group != kept[at].group;
    if (starts) keep->groups[kept[at].group] = KeptGroup{at, at, -1, 0};
    keep->kept_next[at] = ends ? -1 : order[i + 1];
  }
  keep->ordered = true;
}

// Under --keep, a part of devices per package: the lowest free device (below
// devices) of the package with the lowest number that has one, taken; false
// when none has. The search goes on from where the last one for as many
// devices stopped: the packages before it stay without a free device.
bool free_kept_device(NumberingState* state, const char* part_text, const char* prefix, int devices,
                             uint16_t* number, uint16_t* device) {
  KeepTables* keep = state->keep;
  uint32_t free_slot = 0;
  uint64_t product = group_product(part_text, prefix, state->scope);
  int g = find_group(keep, product, part_text, prefix, state->scope, &free_slot);
  if (g < 0) return false;
  KeptGroup* group = &keep->groups[g];
  int32_t i = group->open_devices == devices ? group->open : group->first;
  while (i >= 0 && keep->kept[i].lowest_free >= devices) i = keep->kept_next[i];
  group->open = i;
  group->open_devices = uint16_t(devices);
  if (i < 0) return false;
  KeptPackage* kept = &keep->kept[i];
  *number = kept->number;
  *device = kept->lowest_free;
  carry(kept, kept->lowest_free);
  return true;
}

// The records whose reference may carry a number: it ends in a digit after
// its first character. At most that many numbers and packages are filed.
static uint32_t numbered_at_most(RecordList records, int32_t count) {
  uint32_t numbered = 0;
  for (int32_t i = 0; i < count; i++) {
    prefetch_list_record(records, i + prefetch_distance, count);
    const uint8_t* field = list_record(records, i) + part_reference_field;
    size_t length = counted_length(field, part_reference_room);
    numbered += length >= 2 && field[length] >= '0' && field[length] <= '9';
  }
  return numbered;
}

bool take_kept_numbers(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets) {
  // The tables start with the slots for what the records may file, so that
  // they seldom grow.
  uint32_t parts = numbered_at_most(lists->parts, lists->part_count);
  wide_expect(&state->keep->taken_index, parts + numbered_at_most(lists->power, lists->power_count));
  wide_expect(&state->keep->kept_index, parts);
  SheetCursor cursor = sheet_cursor(sheets, true);
  char part_text[part_name_room + 1];
  char prefix[part_reference_room + 1];
  for (int32_t i = 0; i < lists->part_count; i++) {
    int sheet = sheet_of(&cursor, i);
    if (sheets->step) state->scope = uint16_t(sheet + 1);
    const uint8_t* record = list_record(lists->parts, i);
    // A number above the largest is kept as it stands and takes none of
    // the numbers handed out.
    long number = record_number(state, record, prefix);
    if (number <= 0 || number > largest_number) continue;
    counted_to_text(record + part_name_field, part_name_room, part_text);
    if (!take_number(state, prefix, uint16_t(number)) ||
        !carry_device(state, part_text, prefix, uint16_t(number), record[part_device]))
      return false;
  }
  for (int32_t i = 0; i < lists->power_count; i++) {
    long number = record_number(state, list_record(lists->power, i), prefix);
    if (number > 0 && number <= largest_number && !take_number(state, prefix, uint16_t(number))) return false;
  }
  order_groups(state->keep);
  state->scope = 0;
  state->scope_base = 0;
  return true;
}
