#include "reftally/numbering.h"

#include <cstring>

#include "reftally/collect.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

static const char reference_cut_message[] = "Reference cut to \"%s\".\n";
static const char not_found_message[] = "Not find %s\n";

static uint32_t text_hash(const char* text) { return hash_bytes(text, std::strlen(text)); }

void numbering_reset(NumberingState* state) {
  state->pool_used = 0;
  state->prefix_count = 0;
  state->package_count = 0;
  table_start(&state->prefix_index);
  table_start(&state->package_index);
}

int16_t split_reference(char* text) {
  size_t length = std::strlen(text);
  if (length == 0) return -1;
  size_t start = length;
  while (start > 1 && text[start - 1] >= '0' && text[start - 1] <= '9') start--;
  uint16_t value = 0;
  for (size_t i = start; i < length; i++) value = uint16_t(value * 10 + (text[i] - '0'));
  text[start] = '\0';
  return int16_t(value);
}

const char* copy_to_pool(NumberingState* state, const char* text) {
  uint32_t size = uint32_t(std::strlen(text)) + 1;
  if (state->pool_used + size > string_pool_capacity) return nullptr;
  char* copy = state->pool + state->pool_used;
  std::memcpy(copy, text, size);
  state->pool_used += size;
  return copy;
}

uint16_t next_number(NumberingState* state, const char* prefix) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) { return std::strcmp(state->prefixes[i].prefix, prefix) == 0; };
  int found = table_find(&state->prefix_index, text_hash(prefix), same, &free_slot);
  if (found >= 0) return ++state->prefixes[found].last_number;
  if (state->prefix_count == prefix_capacity) return 0;
  const char* copy = copy_to_pool(state, prefix);
  if (!copy) return 0;
  if (!table_add(&state->prefix_index, free_slot, uint32_t(state->prefix_count))) return 0;
  state->prefixes[state->prefix_count++] = PrefixCounter{copy, 1};
  return 1;
}

void assign_package_slot(NumberingState* state, const char* part_text, const char* prefix, uint16_t devices,
                         uint16_t* number, uint16_t* device) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) { return std::strcmp(state->packages[i].part_text, part_text) == 0; };
  int first = table_find(&state->package_index, text_hash(part_text), same, &free_slot);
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
  if (state->package_count == package_capacity) return;
  const char* copy = copy_to_pool(state, part_text);
  if (!copy) return;
  int added = state->package_count;
  if (last >= 0) {
    state->package_next[last] = int16_t(added);
  } else if (!table_add(&state->package_index, free_slot, uint32_t(added))) {
    return;
  }
  state->package_count++;
  state->packages[added] = PackageSlot{copy, *number, devices, 0};
  state->package_next[added] = -1;
}

// Stores prefix and number, cut to cut characters, as the record's reference,
// after telling err when the cut took characters away; the stored text is
// left in reference. True when it was cut.
static bool store_reference(uint8_t* record, const char* prefix, long number, int cut, char* reference,
                            Sink* err) {
  char digits[24];
  size_t digit_count = decimal_text(number, digits);
  size_t prefix_length = std::strlen(prefix);
  size_t length = prefix_length + digit_count;
  size_t kept = length > size_t(cut) ? size_t(cut) : length;
  for (size_t i = 0; i < kept; i++) reference[i] = i < prefix_length ? prefix[i] : digits[i - prefix_length];
  reference[kept] = '\0';
  text_to_counted(reference, record + part_reference_field);
  if (kept < length) sink_message(err, reference_cut_message, reference);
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

static void numbered_outcome(Outcome* outcome, const char* reference, bool cut, uint8_t device) {
  outcome->kind = outcome_numbered;
  outcome->cut = cut;
  outcome->device = device;
  std::strcpy(outcome->reference, reference);
}

// The start of a report line, "%s%-15s NUM:%-7s"; each line goes out in one write.
static void start_report_line(LineSink* line, Sink* out, const char* label, const char* part_text,
                              const char* reference) {
  line_start(line, out);
  sink_text(&line->sink, label);
  sink_text_left(&line->sink, part_text, 15);
  sink_text(&line->sink, " NUM:");
  sink_text_left(&line->sink, reference, 7);
}

int number_parts(NumberingState* state, const SymbolLists* lists, NameIndex* lookup,
                 NumberingOutcomes* outcomes, Sink* out, Sink* err) {
  // The names are answered together, at the first lookup.
  for (int i = 0; i < lists->part_count; i++)
    name_index_expect(lookup, lists->parts[i] + part_lib_name_field, part_lib_name_room);
  for (int i = 0; i < lists->part_count; i++) {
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
    split_reference(prefix);
    lib_name_upper_case(record);
    int devices = devices_per_package(lookup, record + part_lib_name_field, part_lib_name_room, err);
    if (devices < 0) return 0;
    if (devices == 0) {
      char name[part_lib_name_room + 1];
      lib_name_to_text(record, name);
      sink_message(out, not_found_message, name);
      leave_outcome(outcome, record, outcome_not_found);
      continue;
    }
    uint16_t number;
    uint16_t device = 0;
    if (devices == 1) {
      number = next_number(state, prefix);
    } else {
      assign_package_slot(state, part_text, prefix, uint16_t(devices), &number, &device);
    }
    char reference[part_reference_room + 1];
    bool cut = store_reference(record, prefix, number, part_reference_cut, reference, err);
    record[part_device] = uint8_t(device);
    numbered_outcome(outcome, reference, cut, uint8_t(device));
    LineSink line;
    start_report_line(&line, out, "PART:", part_text, reference);
    sink_text(&line.sink, " DEVICE:");
    sink_number(&line.sink, device);
    sink_text(&line.sink, "\n");
    line_end(&line);
  }
  return 1;
}

// The prefix and number of a record's reference as it now stands.
static int16_t split_record_reference(const uint8_t* record, char* prefix) {
  counted_to_text(record + part_reference_field, part_reference_room, prefix);
  return split_reference(prefix);
}

static uint32_t name_hash(const uint8_t* record) {
  const uint8_t* field = record + part_name_field;
  return hash_bytes(field + 1, counted_length(field, part_name_room));
}

// The group of a part-name hash, entered when new; -1 when the groups are
// full, which an image cannot make them.
static int name_group(NumberingState* state, uint32_t hash) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t group) { return state->group_hashes[group] == hash; };
  int group = table_find(&state->name_groups, hash, same, &free_slot);
  if (group >= 0) return group;
  group = int(state->name_groups.count);
  if (!table_add(&state->name_groups, free_slot, uint32_t(group))) return -1;
  state->group_hashes[group] = hash;
  state->group_first_part[group] = -1;
  state->group_last_part[group] = -1;
  state->group_last_power[group] = -1;
  return group;
}

// Groups the records by the hash of their part names; false when the groups
// cannot hold them (then every record is compared).
static bool group_names(NumberingState* state, const SymbolLists* lists) {
  table_start(&state->name_groups);
  for (int j = 0; j < lists->part_count; j++) {
    int group = name_group(state, state->name_hashes[j]);
    if (group < 0) return false;
    state->part_next[j] = -1;
    if (state->group_last_part[group] < 0)
      state->group_first_part[group] = int16_t(j);
    else
      state->part_next[state->group_last_part[group]] = int16_t(j);
    state->group_last_part[group] = int16_t(j);
  }
  for (int i = 0; i < lists->power_count; i++) {
    int group = name_group(state, state->power_hashes[i]);
    if (group < 0) return false;
    state->power_before[i] = state->group_last_power[group];
    state->group_last_power[group] = int16_t(i);
  }
  return true;
}

void number_power_symbols(NumberingState* state, const SymbolLists* lists, NumberingOutcomes* outcomes,
                          Sink* out, Sink* err) {
  // Names are compared where their hashes agree.
  for (int j = 0; j < lists->part_count; j++) state->name_hashes[j] = name_hash(lists->parts[j]);
  for (int i = 0; i < lists->power_count; i++) state->power_hashes[i] = name_hash(lists->power[i]);
  bool grouped = group_names(state, lists);
  for (int i = 0; i < lists->power_count; i++) {
    uint8_t* record = lists->power[i];
    const uint8_t* part_name = record + part_name_field;
    uint32_t hash = state->power_hashes[i];
    char part_text[part_name_room + 1];
    char prefix[part_reference_room + 1];
    char other[part_reference_room + 1];
    counted_to_text(part_name, part_name_room, part_text);
    split_record_reference(record, prefix);

    int16_t earlier = 0;
    int group = grouped ? name_group(state, hash) : -1;
    for (int j = grouped ? state->power_before[i] : i - 1; j >= 0; j = grouped ? state->power_before[j] : j - 1) {
      const uint8_t* before = lists->power[j];
      if (state->power_hashes[j] != hash) continue;
      if (compare_counted(before + part_name_field, part_name, part_name_room) != 0) continue;
      int16_t value = split_record_reference(before, other);
      if (std::strcmp(other, prefix) == 0) {
        earlier = value;
        break;
      }
    }
    long number = 0;
    int first = grouped ? state->group_first_part[group] : 0;
    for (int j = first; j >= 0 && j < lists->part_count; j = grouped ? state->part_next[j] : j + 1) {
      const uint8_t* part = lists->parts[j];
      if (state->name_hashes[j] != hash) continue;
      if (compare_counted(part + part_name_field, part_name, part_name_room) != 0) continue;
      int16_t value = split_record_reference(part, other);
      if (std::strcmp(other, prefix) == 0 && value > earlier) {
        number = value;
        break;
      }
    }
    if (number == 0) number = next_number(state, prefix);

    char reference[part_reference_room + 1];
    bool cut = store_reference(record, prefix, number, power_reference_cut, reference, err);
    numbered_outcome(&outcomes->power[i], reference, cut, record[part_device]);
    LineSink line;
    start_report_line(&line, out, "POWER_SYMBOL:", part_text, reference);
    sink_text(&line.sink, "\n");
    line_end(&line);
  }
}

int number_symbols(NumberingState* state, const SymbolLists* lists, NameIndex* lookup,
                   NumberingOutcomes* outcomes, Sink* out, Sink* err) {
  for (int i = 0; i < lists->part_count; i++) leave_outcome(&outcomes->parts[i], lists->parts[i], outcome_not_reached);
  for (int i = 0; i < lists->power_count; i++) leave_outcome(&outcomes->power[i], lists->power[i], outcome_not_reached);
  if (lists->part_count == 0) return 1;
  if (!number_parts(state, lists, lookup, outcomes, out, err)) return 0;
  number_power_symbols(state, lists, outcomes, out, err);
  return 1;
}

int outcome_problem_count(const NumberingOutcomes* outcomes, const SymbolLists* lists) {
  int count = 0;
  for (int i = 0; i < lists->part_count; i++)
    count += outcomes->parts[i].kind == outcome_not_found || outcomes->parts[i].cut;
  for (int i = 0; i < lists->power_count; i++) count += outcomes->power[i].cut;
  return count;
}
