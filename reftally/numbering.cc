#include "reftally/numbering.h"

#include <algorithm>
#include <cstring>

#include "reftally/collect.h"
#include "shared/driver_support.h"
#include "shared/messages.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

static const char sheet_line[] = "SHEET:%s\n";

static uint32_t text_hash(const char* text) { return hash_bytes(text, std::strlen(text)); }

// The hash of a text within a scope; scope 0 leaves the text's own hash.
static uint32_t scoped_hash(const char* text, uint16_t scope) {
  return text_hash(text) ^ hash_end(hash_step(0, scope));
}

// The entries of a table of capacity entries and its slots.
template <class Entry>
static void carve_table(BlockCarver* carver, WideTable* table, Entry** entries, size_t capacity) {
  *entries = carve<Entry>(carver, capacity);
  wide_start(table, uint32_t(capacity), carve<uint32_t>(carver, wide_slot_count(uint32_t(capacity))));
}

// Every array of a numbering, for records entries of the PartList and power
// of the PowerList.
static void carve_numbering(BlockCarver* carver, NumberingState* state, NumberingOutcomes* outcomes,
                            KeepTables* keep, size_t records, size_t power) {
  PowerSearch* search = &state->power_search;
  state->pool = carve<char>(carver, state->pool_capacity);
  carve_table(carver, &state->prefix_index, &state->prefixes, records);
  carve_table(carver, &state->package_index, &state->packages, records);
  state->package_next = carve<int32_t>(carver, records);
  state->name_tickets = carve<NameTicket>(carver, records);
  carve_table(carver, &search->part_index, &search->key_parts, records);
  search->part_first = carve<int32_t>(carver, records);
  search->part_count = carve<int32_t>(carver, records);
  search->part_key = carve<int32_t>(carver, records);
  search->part_hashes = carve<uint32_t>(carver, records);
  search->part_numbers = carve<int16_t>(carver, records);
  search->part_maxima = carve<int16_t>(carver, records);
  carve_table(carver, &search->power_index, &search->power_keys, power);
  search->power_last = carve<int16_t>(carver, power);
  outcomes->parts = carve<Outcome>(carver, records);
  outcomes->power = carve<Outcome>(carver, power);
  if (!keep) return;
  carve_table(carver, &keep->taken_index, &keep->taken, records);
  carve_table(carver, &keep->kept_index, &keep->kept, records);
  carve_table(carver, &keep->group_index, &keep->groups, records);
  keep->kept_next = carve<int32_t>(carver, records);
  keep->kept_order = carve<int32_t>(carver, records);
}

void numbering_release(NumberingState* state, NumberingOutcomes* outcomes, KeepTables* keep) {
  free_zeroed(state->block);
  *state = NumberingState{};
  *outcomes = NumberingOutcomes{};
  if (keep) *keep = KeepTables{};
}

bool numbering_reserve(NumberingState* state, NumberingOutcomes* outcomes, KeepTables* keep,
                       const SymbolLists* lists) {
  // Every prefix, package, number and key comes from a record, and the
  // records of full images fill the PartList's room at most.
  const size_t records = size_t(lists->part_capacity), power = size_t(lists->power_capacity);
  *state = NumberingState{};
  *outcomes = NumberingOutcomes{};
  if (keep) *keep = KeepTables{};
  state->keep = keep;
  state->pool_capacity = pool_bytes_per_record * records;
  state->prefix_capacity = int32_t(records);
  state->package_capacity = int32_t(records);
  state->block =
      carve_block([&](BlockCarver* carver) { carve_numbering(carver, state, outcomes, keep, records, power); });
  if (!state->block) numbering_release(state, outcomes, keep);
  return state->block != nullptr;
}

// Where the number at the end of a text of length characters begins; the
// first character always stays in the prefix.
static size_t number_start(const char* text, size_t length) {
  size_t start = length;
  while (start > 1 && text[start - 1] >= '0' && text[start - 1] <= '9') start--;
  return start;
}

int16_t split_reference(char* text) {
  size_t length = std::strlen(text);
  if (length == 0) return -1;
  size_t start = number_start(text, length);
  uint16_t value = 0;
  for (size_t i = start; i < length; i++) value = uint16_t(value * 10 + (text[i] - '0'));
  text[start] = '\0';
  return int16_t(value);
}

// Under --keep: as split_reference, but the number is read in full, every
// digit counting; any value above largest_number is given as
// largest_number + 1, since such a number is kept as it stands and is no
// number the numbering hands out.
static long split_reference_in_full(char* text) {
  size_t length = std::strlen(text);
  if (length == 0) return -1;
  size_t start = number_start(text, length);
  long value = 0;
  for (size_t i = start; i < length; i++) value = std::min(value * 10 + (text[i] - '0'), largest_number + 1);
  text[start] = '\0';
  return value;
}

const char* copy_to_pool(NumberingState* state, const char* text) {
  size_t size = std::strlen(text) + 1;
  if (size > state->pool_capacity - state->pool_used) return nullptr;
  char* copy = state->pool + state->pool_used;
  std::memcpy(copy, text, size);
  state->pool_used += size;
  return copy;
}

// Under --keep: whether a numbered record of the lists carries the prefix
// and number.
static uint32_t taken_hash(const char* prefix, uint16_t number) {
  return text_hash(prefix) ^ hash_end(hash_step(0, uint64_t(number) + 1));
}

static bool is_taken(const NumberingState* state, const char* prefix, uint16_t number) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) {
    return state->keep->taken[i].number == number && std::strcmp(state->keep->taken[i].prefix, prefix) == 0;
  };
  return wide_find(&state->keep->taken_index, taken_hash(prefix, number), same, &free_slot) >= 0;
}

// The number itself, or under --keep the first from it on that no numbered
// record carries.
static uint16_t first_free(const NumberingState* state, const char* prefix, uint16_t number) {
  while (state->keep && number <= largest_number && is_taken(state, prefix, number)) number++;
  return number;
}

uint16_t next_number(NumberingState* state, const char* prefix) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) {
    return state->prefixes[i].scope == state->scope && std::strcmp(state->prefixes[i].prefix, prefix) == 0;
  };
  int found = wide_find(&state->prefix_index, scoped_hash(prefix, state->scope), same, &free_slot);
  if (found >= 0) {
    PrefixCounter* counter = &state->prefixes[found];
    counter->last_number = first_free(state, prefix, uint16_t(counter->last_number + 1));
    return counter->last_number;
  }
  if (state->prefix_count == state->prefix_capacity) return 0;
  const char* copy = copy_to_pool(state, prefix);
  if (!copy) return 0;
  if (!wide_add(&state->prefix_index, free_slot, uint32_t(state->prefix_count))) return 0;
  uint16_t first = first_free(state, prefix, uint16_t(state->scope_base + 1));
  state->prefixes[state->prefix_count++] = PrefixCounter{copy, first, state->scope};
  return first;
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
  state->keep->taken[state->keep->taken_count++] = TakenNumber{copy, number};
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
// for it), or -1 with *free_slot where it would go.
static int find_group(const KeepTables* keep, const char* part_text, const char* prefix, uint16_t scope,
                      uint32_t* free_slot) {
  auto same = [&](uint32_t g) { return same_group(&keep->kept[keep->groups[g].first], part_text, prefix, scope); };
  return wide_find(&keep->group_index, hash_end(group_product(part_text, prefix, scope)), same, free_slot);
}

// The package of a part text, prefix, scope and number, or -1 with
// *free_slot where it would go.
static int find_kept(const KeepTables* keep, const char* part_text, const char* prefix, uint16_t scope,
                     uint16_t number, uint32_t* free_slot) {
  uint32_t hash = hash_end(hash_step(group_product(part_text, prefix, scope), uint64_t(number) + 1));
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

// Puts down that a part of the part text carries the prefix, number and
// device; false when the tables are full.
static bool carry_device(NumberingState* state, const char* part_text, const char* prefix, uint16_t number,
                         uint8_t device) {
  KeepTables* keep = state->keep;
  uint32_t kept_slot = 0, group_slot = 0;
  int found = find_kept(keep, part_text, prefix, state->scope, number, &kept_slot);
  if (found >= 0) {
    carry(&keep->kept[found], device);
    return true;
  }
  if (uint32_t(keep->kept_count) == keep->kept_index.capacity) return false;
  const char* text_copy = copy_to_pool(state, part_text);
  const char* prefix_copy = text_copy ? copy_to_pool(state, prefix) : nullptr;
  if (!prefix_copy || !wide_add(&keep->kept_index, kept_slot, uint32_t(keep->kept_count))) return false;
  int32_t added = keep->kept_count++;
  int group = find_group(keep, part_text, prefix, state->scope, &group_slot);
  if (group < 0) {
    group = keep->group_count;
    if (!wide_add(&keep->group_index, group_slot, uint32_t(group))) return false;
    keep->groups[keep->group_count++] = KeptGroup{added, added, keep->ordered ? added : -1, 0};
    keep->kept_next[added] = -1;
  }
  keep->kept[added] = KeptPackage{text_copy, prefix_copy, number, state->scope, 0, group, {}};
  carry(&keep->kept[added], device);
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
static bool free_kept_device(NumberingState* state, const char* part_text, const char* prefix, int devices,
                             uint16_t* number, uint16_t* device) {
  KeepTables* keep = state->keep;
  uint32_t free_slot = 0;
  int g = find_group(keep, part_text, prefix, state->scope, &free_slot);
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

void assign_package_slot(NumberingState* state, const char* part_text, const char* prefix, uint16_t devices,
                         uint16_t* number, uint16_t* device) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) {
    return state->packages[i].scope == state->scope && std::strcmp(state->packages[i].part_text, part_text) == 0;
  };
  int first = wide_find(&state->package_index, scoped_hash(part_text, state->scope), same, &free_slot);
  // The packages of this part text, in table order.
  int last = -1;
  for (int i = first; i >= 0; i = state->package_next[i]) {
    PackageSlot* package = &state->packages[i];
    int next = package->last_device + 1;
    if (next < package->devices && next < devices) {
      package->last_device = uint16_t(next);
      *number = package->number;
      *device = package->last_device;
      return;
    }
    last = i;
  }
  *number = next_number(state, prefix);
  *device = 0;
  if (state->package_count == state->package_capacity) return;
  const char* copy = copy_to_pool(state, part_text);
  if (!copy) return;
  int added = state->package_count;
  if (last >= 0) {
    state->package_next[last] = int32_t(added);
  } else if (!wide_add(&state->package_index, free_slot, uint32_t(added))) {
    return;
  }
  state->package_count++;
  state->packages[added] = PackageSlot{copy, *number, devices, 0, state->scope};
  state->package_next[added] = -1;
}

// Stores prefix and number, cut to cut characters, as the record's reference,
// after telling err when the cut took characters away; the stored text is
// left in reference. True when it was cut.
static bool store_reference(uint8_t* record, const char* prefix, long number, int cut, char* reference,
                            Sink* err) {
  char digits[decimal_room];
  size_t digit_count = decimal_text(number, digits);
  size_t prefix_length = std::strlen(prefix);
  size_t length = prefix_length + digit_count;
  size_t kept = length > size_t(cut) ? size_t(cut) : length;
  for (size_t i = 0; i < kept; i++) reference[i] = i < prefix_length ? prefix[i] : digits[i - prefix_length];
  reference[kept] = '\0';
  text_to_counted(reference, record + part_reference_field);
  if (kept < length) sink_message(err, msg_reference_cut, reference);
  return kept < length;
}

// The outcome of a record left as it is: its reference and device as they
// stand.
static void leave_outcome(Outcome* outcome, const uint8_t* record, OutcomeKind kind) {
  outcome->kind = kind;
  outcome->cut = false;
  outcome->device = record[part_device];
  counted_to_text(record + part_reference_field, part_reference_room, outcome->reference);
}

// The entries of a list from first on, which no pass came to.
static void leave_unreached(Outcome* outcomes, uint8_t* const* records, int32_t first, int32_t count) {
  for (int32_t i = first; i < count; i++) leave_outcome(&outcomes[i], records[i], outcome_not_reached);
}

static void numbered_outcome(Outcome* outcome, const char* reference, bool cut, uint8_t device) {
  outcome->kind = outcome_numbered;
  outcome->cut = cut;
  outcome->device = device;
  std::strcpy(outcome->reference, reference);
}

// A report line, put together in one buffer and handed out in one write.
// Its texts are at most a part name and a reference long.
struct ReportLine {
  char text[64];
  size_t used;
};

static void line_put(ReportLine* line, const char* text, size_t length) {
  std::memcpy(line->text + line->used, text, length);
  line->used += length;
}

// "%-Ns"
static void line_put_left(ReportLine* line, const char* text, size_t width) {
  size_t length = std::strlen(text);
  line_put(line, text, length);
  if (length < width) {
    std::memset(line->text + line->used, ' ', width - length);
    line->used += width - length;
  }
}

// The start of a report line, "%s%-15s NUM:%-7s".
template <size_t LabelSize>
static void start_report_line(ReportLine* line, const char (&label)[LabelSize], const char* part_text,
                              const char* reference) {
  static const char number_label[] = " NUM:";
  line->used = 0;
  line_put(line, label, LabelSize - 1);
  line_put_left(line, part_text, 15);
  line_put(line, number_label, sizeof number_label - 1);
  line_put_left(line, reference, 7);
}
static_assert(sizeof "POWER_SYMBOL:" - 1 + part_name_room + sizeof " NUM:" - 1 + part_reference_room +
                      sizeof " DEVICE:" - 1 + 3 + 1 <=
                  sizeof ReportLine::text,
              "the longest report line");

// Where a pass stands among the sheets of the design, and the last sheet
// whose "SHEET:" line the pass wrote.
struct SheetWalk {
  SheetCursor cursor;
  int announced;
};

static SheetWalk sheet_walk_start(const DesignSheets* sheets, bool parts) {
  return SheetWalk{sheet_cursor(sheets, parts), -1};
}

// Steps on to the sheet of entry i, whose counters and packages are then
// those of its scope.
static void sheet_walk_to(SheetWalk* walk, NumberingState* state, int32_t i) {
  int sheet = sheet_of(&walk->cursor, i);
  if (walk->cursor.design->step == 0) return;
  state->scope = uint16_t(sheet + 1);
  state->scope_base = uint16_t((sheet + 1) * walk->cursor.design->step);
}

// The sheet's line, before its first line of the pass.
static void sheet_announce(SheetWalk* walk, Sink* out) {
  const DesignSheets* design = walk->cursor.design;
  if (!design->named || walk->announced == walk->cursor.sheet) return;
  sink_message(out, sheet_line, design->names[walk->cursor.sheet]);
  walk->announced = walk->cursor.sheet;
}

// In a design, and under --keep, a number must fit the sheet's range, or
// else a reference that can be read back; false after the message on err.
// A plain run keeps the 16-bit arithmetic.
static bool number_fits(const SheetWalk* walk, long number, const char* prefix, Sink* err) {
  const DesignSheets* design = walk->cursor.design;
  long step = design->step;
  if (step == 0) {
    if (!design->bounded || number <= largest_number) return true;
    sink_message(err, msg_too_many_numbers, prefix);
    return false;
  }
  int sheet = walk->cursor.sheet;
  if (number <= (sheet + 2) * step) return true;
  char digits[decimal_room];
  digits[decimal_text(step, digits)] = '\0';
  const char* texts[] = {design->names[sheet], digits, prefix};
  sink_message_texts(err, msg_sheet_range, texts, 3);
  return false;
}

// "PART:%-15s NUM:%-7s DEVICE:%d\n", device a byte.
static void report_part(Sink* out, const char* part_text, const char* reference, uint8_t device) {
  static const char device_label[] = " DEVICE:";
  ReportLine line;
  start_report_line(&line, "PART:", part_text, reference);
  line_put(&line, device_label, sizeof device_label - 1);
  char digits[decimal_room];
  line_put(&line, digits, decimal_text(device, digits));
  line.text[line.used++] = '\n';
  sink_bytes(out, line.text, line.used);
}

// "POWER_SYMBOL:%-15s NUM:%-7s\n"
static void report_power(Sink* out, const char* part_text, const char* reference) {
  ReportLine line;
  start_report_line(&line, "POWER_SYMBOL:", part_text, reference);
  line.text[line.used++] = '\n';
  sink_bytes(out, line.text, line.used);
}

// The hash of a record's part name.
static uint32_t name_hash(const uint8_t* record) {
  const uint8_t* field = record + part_name_field;
  return hash_bytes(field + 1, counted_length(field, part_name_room));
}

// The number and device of an ordinary part that needs one: from the
// counters and packages, or under --keep the lowest free ones. False when
// the number is one a kept part carries already (a free device of its
// package), which is not handed out and so owes nothing to a range.
static bool part_number(NumberingState* state, const char* part_text, const char* prefix, int devices,
                        uint16_t* number, uint16_t* device) {
  *device = 0;
  if (!state->keep) {
    if (devices == 1)
      *number = next_number(state, prefix);
    else
      assign_package_slot(state, part_text, prefix, uint16_t(devices), number, device);
    return true;
  }
  if (devices >= 2 && free_kept_device(state, part_text, prefix, devices, number, device)) return false;
  *number = next_number(state, prefix);
  if (devices >= 2 && *number <= largest_number) carry_device(state, part_text, prefix, *number, 0);
  return true;
}

// The records of a list stand in position order, scattered over their
// images: a pass asks for the one it will come to a few entries on, so that
// it is at hand when the pass gets there.
constexpr int32_t prefetch_distance = 16;

static void prefetch_record(uint8_t* const* records, int32_t i, int32_t count) {
#if defined(__GNUC__)
  if (i >= count) return;
  __builtin_prefetch(records[i]);
  __builtin_prefetch(records[i] + part_record_size - 1);
#else
  (void)records, (void)i, (void)count;
#endif
}

void expect_part_names(NumberingState* state, const SymbolLists* lists, NameIndex* lookup, int32_t end) {
  for (int32_t j = state->names_expected; j < end; j++) {
    prefetch_record(lists->parts, j + prefetch_distance, end);
    const uint8_t* record = lists->parts[j];
    state->name_tickets[j] = name_index_expect(lookup, record + part_lib_name_field, part_lib_name_room);
    state->power_search.part_hashes[j] = name_hash(record);
  }
  if (end > state->names_expected) state->names_expected = end;
}

int number_parts(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets, NameIndex* lookup,
                 NumberingOutcomes* outcomes, Sink* out, Sink* err) {
  // The names are answered together, at the first lookup: the index holds
  // every name of the lists at once.
  expect_part_names(state, lists, lookup, lists->part_count);
  SheetWalk walk = sheet_walk_start(sheets, true);
  for (int i = 0; i < lists->part_count; i++) {
    prefetch_record(lists->parts, i + prefetch_distance, lists->part_count);
    sheet_walk_to(&walk, state, i);
    uint8_t* record = lists->parts[i];
    Outcome* outcome = &outcomes->parts[i];
    char part_text[part_name_room + 1];
    char prefix[part_reference_room + 1];
    counted_to_text(record + part_name_field, part_name_room, part_text);
    counted_to_text(record + part_reference_field, part_reference_room, prefix);
    if (prefix[0] == '\0') {
      leave_outcome(outcome, record, outcome_passed_over);
      continue;
    }
    long old_number = state->keep ? split_reference_in_full(prefix) : split_reference(prefix);
    bool kept = state->keep && old_number > 0;
    lib_name_upper_case(record);
    int devices = name_index_devices(lookup, state->name_tickets[i], record + part_lib_name_field,
                                     part_lib_name_room, err);
    if (devices < 0) {
      leave_unreached(outcomes->parts, lists->parts, i, lists->part_count);
      return 0;
    }
    if (devices == 0) {
      char name[part_lib_name_room + 1];
      lib_name_to_text(record, name);
      sheet_announce(&walk, out);
      sink_message(out, msg_not_find, name);
      leave_outcome(outcome, record, outcome_not_found);
      continue;
    }
    if (kept) {
      leave_outcome(outcome, record, outcome_kept);
      sheet_announce(&walk, out);
      report_part(out, part_text, outcome->reference, outcome->device);
      continue;
    }
    uint16_t number, device;
    bool handed_out = part_number(state, part_text, prefix, devices, &number, &device);
    if (handed_out && !number_fits(&walk, number, prefix, err)) {
      leave_unreached(outcomes->parts, lists->parts, i, lists->part_count);
      return 0;
    }
    sheet_announce(&walk, out);
    char reference[part_reference_room + 1];
    bool cut = store_reference(record, prefix, number, part_reference_cut, reference, err);
    record[part_device] = uint8_t(device);
    numbered_outcome(outcome, reference, cut, uint8_t(device));
    report_part(out, part_text, reference, uint8_t(device));
  }
  return 1;
}

// The prefix and number of a record's reference as it now stands.
static int16_t split_record_reference(const uint8_t* record, char* prefix) {
  counted_to_text(record + part_reference_field, part_reference_room, prefix);
  return split_reference(prefix);
}

// The same under --keep, the number read in full (split_reference_in_full);
// else by split_reference's arithmetic.
static long record_number(const NumberingState* state, const uint8_t* record, char* prefix) {
  if (!state->keep) return split_record_reference(record, prefix);
  counted_to_text(record + part_reference_field, part_reference_room, prefix);
  return split_reference_in_full(prefix);
}

// The hash of a part name (by its hash), a prefix and a scope.
static uint32_t key_hash(uint32_t name, const char* prefix, uint16_t scope) {
  return hash_end(hash_step(hash_step(name, text_hash(prefix)), scope));
}

// The key of the record's part name (whose hash is name), the prefix and the
// scope in the table: its index, or -1 with *free_slot where it would go.
static int find_key(const WideTable* table, const ReferenceKey* keys, const uint8_t* record,
                    uint32_t name, const char* prefix, uint16_t scope, uint32_t* free_slot) {
  auto same = [&](uint32_t i) {
    return keys[i].scope == scope && std::strcmp(keys[i].prefix, prefix) == 0 &&
           compare_counted(keys[i].record + part_name_field, record + part_name_field, part_name_room) == 0;
  };
  return wide_find(table, key_hash(name, prefix, scope), same, free_slot);
}

// The key entered when new (*added then says so); -1 when the table is
// full, which the lists cannot make it.
static int enter_key(WideTable* table, ReferenceKey* keys, const uint8_t* record, uint32_t name,
                     const char* prefix, uint16_t scope, bool* added) {
  uint32_t free_slot = 0;
  int found = find_key(table, keys, record, name, prefix, scope, &free_slot);
  *added = found < 0;
  if (found >= 0) return found;
  found = int(table->count);
  if (!wide_add(table, free_slot, uint32_t(found))) return -1;
  keys[found].record = record;
  std::strcpy(keys[found].prefix, prefix);
  keys[found].scope = scope;
  return found;
}

// A name hash's place in the filter, from its top bits: its lower bits are
// those of a product's middle, which names differing only in their last
// bytes share.
static uint64_t filter_bit(uint32_t name) { return uint64_t(1) << (name >> 26); }
static uint32_t filter_word(uint32_t name) { return (name >> 20) % power_name_filter_words; }

// Files under its key, in PartList order, with the running largest number of
// its key, every part whose part name may be a power symbol's (the filter
// of the power symbols' name hashes lets the others by); false when the
// keys cannot be held.
static bool file_part_keys(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets) {
  PowerSearch* search = &state->power_search;
  std::memset(search->power_names, 0, sizeof search->power_names);
  for (int32_t i = 0; i < lists->power_count; i++) {
    uint32_t name = name_hash(lists->power[i]);
    search->power_names[filter_word(name)] |= filter_bit(name);
  }
  bool own_sheet = sheets->step != 0;
  SheetCursor cursor = sheet_cursor(sheets, true);
  char prefix[part_reference_room + 1];
  for (int32_t j = 0; j < lists->part_count; j++) {
    search->part_key[j] = -1;
    uint32_t name = search->part_hashes[j];
    if (!(search->power_names[filter_word(name)] & filter_bit(name))) continue;
    int sheet = sheet_of(&cursor, j);
    // A kept number above the largest is no number a power symbol takes.
    long number = record_number(state, lists->parts[j], prefix);
    search->part_numbers[j] = int16_t(number > largest_number ? 0 : number);
    bool added = false;
    int key = enter_key(&search->part_index, search->key_parts, lists->parts[j], name, prefix,
                        uint16_t(own_sheet ? sheet + 1 : 0), &added);
    if (key < 0) return false;
    if (added) search->part_count[key] = 0;
    search->part_key[j] = key;
    search->part_count[key]++;
  }
  // part_first first holds where each key's entries end; placing them from
  // the last back brings it to where they begin.
  int32_t end = 0;
  for (uint32_t key = 0; key < search->part_index.count; key++) {
    end += search->part_count[key];
    search->part_first[key] = end;
  }
  for (int32_t j = lists->part_count - 1; j >= 0; j--)
    if (search->part_key[j] >= 0)
      search->part_maxima[--search->part_first[search->part_key[j]]] = search->part_numbers[j];
  for (uint32_t key = 0; key < search->part_index.count; key++) {
    int16_t* maxima = search->part_maxima + search->part_first[key];
    for (int32_t i = 1; i < search->part_count[key]; i++) maxima[i] = std::max(maxima[i], maxima[i - 1]);
  }
  return true;
}

// The number of the first part of the key (in PartList order) whose number
// is above earlier; 0 when there is none.
static int16_t first_part_above(const PowerSearch* search, int key, int16_t earlier) {
  if (key < 0) return 0;
  const int16_t* maxima = search->part_maxima + search->part_first[key];
  int32_t low = 0, high = search->part_count[key];
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (maxima[middle] > earlier)
      high = middle;
    else
      low = middle + 1;
  }
  return low < search->part_count[key] ? maxima[low] : 0;
}

int number_power_symbols(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                         NumberingOutcomes* outcomes, Sink* out, Sink* err) {
  PowerSearch* search = &state->power_search;
  if (!file_part_keys(state, lists, sheets)) {
    leave_unreached(outcomes->power, lists->power, 0, lists->power_count);
    return 0;
  }
  SheetWalk walk = sheet_walk_start(sheets, false);
  bool own_sheet = sheets->step != 0;
  for (int i = 0; i < lists->power_count; i++) {
    uint8_t* record = lists->power[i];
    char part_text[part_name_room + 1];
    char prefix[part_reference_room + 1];
    counted_to_text(record + part_name_field, part_name_room, part_text);
    long old_number = record_number(state, record, prefix);
    bool kept = state->keep && old_number > 0;
    // Where each sheet has its range, the numbers are looked for on the
    // symbol's own sheet.
    sheet_walk_to(&walk, state, i);
    uint16_t scope = uint16_t(own_sheet ? walk.cursor.sheet + 1 : 0);
    uint32_t name = name_hash(record);
    long number = 0;
    char reference[part_reference_room + 1];
    if (kept) {
      leave_outcome(&outcomes->power[i], record, outcome_kept);
      sheet_announce(&walk, out);
      report_power(out, part_text, outcomes->power[i].reference);
    } else {
      // The number of the nearest power symbol before it of its part name
      // and prefix, then the first part's above it, or a fresh one.
      uint32_t free_slot = 0;
      int earlier_key = find_key(&search->power_index, search->power_keys, record, name, prefix, scope, &free_slot);
      int16_t earlier = earlier_key >= 0 ? search->power_last[earlier_key] : 0;
      int part_key = find_key(&search->part_index, search->key_parts, record, name, prefix, scope, &free_slot);
      // A number a part carries is not handed out, and owes nothing to a
      // range.
      number = first_part_above(search, part_key, earlier);
      bool handed_out = number == 0;
      if (handed_out) number = next_number(state, prefix);
      if (handed_out && !number_fits(&walk, number, prefix, err)) {
        leave_unreached(outcomes->power, lists->power, i, lists->power_count);
        return 0;
      }
      sheet_announce(&walk, out);
      bool cut = store_reference(record, prefix, number, power_reference_cut, reference, err);
      numbered_outcome(&outcomes->power[i], reference, cut, record[part_device]);
      report_power(out, part_text, reference);
    }
    // What a later power symbol of the part name finds: the reference as it
    // now stands, split (a kept number above the largest: above every part's).
    long now = record_number(state, record, prefix);
    bool added = false;
    int key = enter_key(&search->power_index, search->power_keys, record, name, prefix, scope, &added);
    if (key < 0) {
      leave_unreached(outcomes->power, lists->power, i + 1, lists->power_count);
      return 0;
    }
    search->power_last[key] = int16_t(std::min(now, largest_number));
  }
  return 1;
}

bool take_kept_numbers(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets) {
  SheetWalk walk = sheet_walk_start(sheets, true);
  char part_text[part_name_room + 1];
  char prefix[part_reference_room + 1];
  for (int32_t i = 0; i < lists->part_count; i++) {
    sheet_walk_to(&walk, state, i);
    const uint8_t* record = lists->parts[i];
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
    long number = record_number(state, lists->power[i], prefix);
    if (number > 0 && number <= largest_number && !take_number(state, prefix, uint16_t(number))) return false;
  }
  order_groups(state->keep);
  state->scope = 0;
  state->scope_base = 0;
  return true;
}

int number_symbols(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                   NameIndex* lookup, NumberingOutcomes* outcomes, Sink* out, Sink* err) {
  bool parts_run = lists->part_count > 0 && (!state->keep || take_kept_numbers(state, lists, sheets));
  if (!parts_run) leave_unreached(outcomes->parts, lists->parts, 0, lists->part_count);
  if (!parts_run || !number_parts(state, lists, sheets, lookup, outcomes, out, err)) {
    leave_unreached(outcomes->power, lists->power, 0, lists->power_count);
    return lists->part_count == 0 ? 1 : 0;
  }
  return number_power_symbols(state, lists, sheets, outcomes, out, err);
}

int outcome_problem_count(const NumberingOutcomes* outcomes, const SymbolLists* lists) {
  int count = 0;
  for (int i = 0; i < lists->part_count; i++)
    count += outcomes->parts[i].kind == outcome_not_found || outcomes->parts[i].cut;
  for (int i = 0; i < lists->power_count; i++) count += outcomes->power[i].cut;
  return count;
}
