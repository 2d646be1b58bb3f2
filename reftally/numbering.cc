#include "reftally/numbering_state.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "reftally/collect.h"
#include "reftally/keep_tables.h"
#include "reftally/power_search.h"
#include "shared/driver_support.h"
#include "shared/messages.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

static const char sheet_line[] = "SHEET:%s\n";



// A text of at most 8 x Words bytes, up to its first 0 byte, as Words
// little-endian words, 0 past its end: two texts are equal exactly when
// their words are. A word that would reach past the text's room is read
// from the room's last 8 bytes and shifted down, so that only the room is
// read, and nothing is copied.
template <size_t Words, size_t Room>
static inline void text_words(const char (&text)[Room], uint64_t (&words)[Words]) {
  static_assert(Room <= 8 * Words && Room >= 8, "the text's room fits the words, and holds one");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  bool ended = false;
  for (size_t k = 0; k < Words; k++) {
    uint64_t word = 0;
    if (!ended) word = 8 * k + 8 <= Room ? library_word(bytes + 8 * k)
                                         : library_word(bytes + Room - 8) >> 8 * (8 * k + 8 - Room);
    if (uint64_t zeros = name_zero_bytes(word)) {
      word = name_below_zero(word, zeros);
      ended = true;
    }
    words[k] = word;
  }
}

// The hash of a text's words within a scope.
template <size_t Words>
static inline uint32_t scoped_hash(const uint64_t (&words)[Words], uint16_t scope) {
  uint64_t hash = hash_step(0, scope);
  for (uint64_t word : words) hash = hash_step(hash, word);
  return hash_end(hash);
}

template <size_t Words>
static inline bool same_words(const uint64_t (&a)[Words], const uint64_t (&b)[Words]) {
  for (size_t k = 0; k < Words; k++)
    if (a[k] != b[k]) return false;
  return true;
}





// Where the number at the end of a text of length characters begins; the
// first character always stays in the prefix.
static size_t number_start(const char* text, size_t length) {
  size_t start = length;
  while (start > 1 && text[start - 1] >= '0' && text[start - 1] <= '9') start--;
  return start;
}

NumberingState* numbering_carve(BlockCarver* carver, const SymbolLists* lists, bool keep,
                                NumberingOutcomes* outcomes) {
  // Every prefix, package, number and key comes from a record, and the
  // records of full images fill the PartList's room at most.
  const size_t records = size_t(lists->part_capacity), power = size_t(lists->power_capacity);
  NumberingState* state = carve<NumberingState>(carver, 1);
  PowerSearch* search = carve<PowerSearch>(carver, 1);
  KeepTables* tables = keep ? carve<KeepTables>(carver, 1) : nullptr;
  // While the carver measures, the arrays are placed in records of no use.
  NumberingState measured{};
  PowerSearch measured_search{};
  KeepTables measured_tables{};
  NumberingState* placed = state ? state : &measured;
  PowerSearch* placed_search = search ? search : &measured_search;
  placed->pool_capacity = pool_bytes_per_record * records;
  placed->prefix_capacity = int32_t(records);
  placed->package_capacity = int32_t(records);
  placed->pool = carve<char>(carver, placed->pool_capacity);
  carve_table(carver, &placed->prefix_index, &placed->prefixes, records);
  carve_table(carver, &placed->package_index, &placed->packages, records);
  placed->package_next = carve<int32_t>(carver, records);
  placed->name_entries = carve<uint32_t>(carver, records);
  power_search_carve(carver, placed_search, records, power);
  outcomes->parts = carve<Outcome>(carver, records);
  outcomes->power = carve<Outcome>(carver, power);
  if (keep) keep_tables_carve(carver, tables ? tables : &measured_tables, records);
  if (!state) return nullptr;
  state->power_search = search;
  state->keep = tables;
  return state;
}

// The number of a text of length characters whose digits begin at start:
// under --keep (in_full) every digit counting, any value above
// largest_number given as largest_number + 1, since such a number is kept
// as it stands and is no number the numbering hands out; else modulo
// 65536, as split_reference reads it.
static inline long reference_number(const char* text, size_t start, size_t length, bool in_full) {
  if (in_full) {
    long value = 0;
    for (size_t i = start; i < length; i++) value = std::min(value * 10 + (text[i] - '0'), largest_number + 1);
    return value;
  }
  unsigned low = 0;
  for (size_t i = start; i < length; i++) low = low * 10 + unsigned(text[i] - '0');
  return int16_t(uint16_t(low));
}

// Splits a text of room bytes that holds its 0 byte into its prefix, ended
// by a 0 byte where the number began, and the number (reference_number);
// -1 for an empty text. The prefix's length is left in prefix_length.
static inline long split_reference_at(char* text, size_t room, bool in_full, size_t* prefix_length) {
  size_t length = text_length_within(text, room);
  *prefix_length = 0;
  if (length == 0) return -1;
  size_t start = number_start(text, length);
  long value = reference_number(text, start, length, in_full);
  text[start] = '\0';
  *prefix_length = start;
  return value;
}

int16_t split_reference(char* text) {
  size_t prefix_length;
  return int16_t(split_reference_at(text, std::strlen(text) + 1, false, &prefix_length));
}

// The prefix of a record's reference as a text, its length and its words
// (text_words), and, where asked for, the number the reference carries, as
// record_number reads it (else 0; -1 for an empty reference either way).
// The reference is read where it stands, up to its length or its first 0
// byte, and the prefix put down a whole word at a time, each read back
// later as it was put.
ZT_ALWAYS_INLINE
static inline long split_record_reference(const NumberingState* state, const uint8_t* record, ReferenceText& prefix,
                                          size_t* prefix_length, uint64_t (&key)[2], bool number_asked) {
  const uint8_t* field = record + part_reference_field;
  const char* text = reinterpret_cast<const char*>(field + 1);
  size_t length =
      std::min(text_length_within(text, part_reference_room), counted_length(field, part_reference_room));
  size_t start = length == 0 ? 0 : number_start(text, length);
  long value = length == 0 ? -1 : number_asked ? reference_number(text, start, length, state->keep != nullptr) : 0;
  // The first 8 characters, then the 3 after them, read from a word that
  // ends inside the record.
  static_assert(part_reference_field + 1 + 16 <= part_record_size, "the second word lies inside the record");
  key[0] = low_bytes(library_word(field + 1), std::min<size_t>(start, 8));
  key[1] = start > 8 ? low_bytes(library_word(field + 9), start - 8) : 0;
  uint64_t low = key[0], high = key[1];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  low = __builtin_bswap64(low);
  high = __builtin_bswap64(high);
#endif
  static_assert(sizeof prefix == 12, "a word and a half");
  std::memcpy(prefix, &low, 8);
  std::memcpy(prefix + 8, &high, 4);
  *prefix_length = start;
  return value;
}

long record_number(const NumberingState* state, const uint8_t* record, char* prefix, size_t* prefix_length) {
  ReferenceText text;
  size_t length;
  uint64_t key[2];
  long number = split_record_reference(state, record, text, &length, key, true);
  std::memcpy(prefix, text, length + 1);
  if (prefix_length) *prefix_length = length;
  return number;
}

uint32_t text_hash(const char* text) { return hash_bytes(text, std::strlen(text)); }


const char* copy_to_pool(NumberingState* state, const char* text) {
  size_t size = std::strlen(text) + 1;
  if (size > state->pool_capacity - state->pool_used) return nullptr;
  char* copy = state->pool + state->pool_used;
  std::memcpy(copy, text, size);
  state->pool_used += size;
  return copy;
}



// The number itself, or under --keep the first from it on that no numbered
// record carries.
static uint16_t first_free(const NumberingState* state, const char* prefix, uint16_t number) {
  while (state->keep && number <= largest_number && is_taken(state, prefix, number)) number++;
  return number;
}

// Puts each entry of a table keyed by its words (the member key) and its
// scope back where its hash leads in the index, grown: the prefixes'
// counters and the packages alike.
template <class Entry, class Key>
static void grow_scoped_index(WideTable* index, const Entry* entries, Key Entry::*key) {
  wide_grow(index, [entries, key](uint32_t i) { return scoped_hash(entries[i].*key, entries[i].scope); });
}

// next_number for a prefix whose words (text_words) are at hand; inline in
// the passes, which ask it for nearly every record.
ZT_ALWAYS_INLINE
static inline uint16_t number_after(NumberingState* state, const ReferenceText& prefix, const uint64_t (&key)[2]) {
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) { return state->prefixes[i].scope == state->scope && same_words(state->prefixes[i].prefix, key); };
  int found = wide_find(&state->prefix_index, scoped_hash(key, state->scope), same, &free_slot);
  if (found >= 0) {
    PrefixCounter* counter = &state->prefixes[found];
    counter->last_number = first_free(state, prefix, uint16_t(counter->last_number + 1));
    return counter->last_number;
  }
  if (state->prefix_count == state->prefix_capacity) return 0;
  if (!wide_add(&state->prefix_index, free_slot, uint32_t(state->prefix_count))) return 0;
  uint16_t first = first_free(state, prefix, uint16_t(state->scope_base + 1));
  state->prefixes[state->prefix_count++] = PrefixCounter{{key[0], key[1]}, first, state->scope};
  if (wide_must_grow(&state->prefix_index))
    grow_scoped_index(&state->prefix_index, state->prefixes, &PrefixCounter::prefix);
  return first;
}

uint16_t next_number(NumberingState* state, const ReferenceText& prefix) {
  uint64_t key[2];
  text_words(prefix, key);
  return number_after(state, prefix, key);
}

// assign_package_slot for a prefix whose words are at hand; inline in the
// parts pass.
ZT_ALWAYS_INLINE
static inline void package_slot(NumberingState* state, const PartText& part_text, const ReferenceText& prefix,
                                const uint64_t (&prefix_key)[2], uint16_t devices, uint16_t* number,
                                uint16_t* device) {
  uint64_t key[3];
  text_words(part_text, key);
  uint32_t free_slot = 0;
  auto same = [&](uint32_t i) {
    return state->packages[i].scope == state->scope && same_words(state->packages[i].part_text, key);
  };
  int first = wide_find(&state->package_index, scoped_hash(key, state->scope), same, &free_slot);
  // The packages of this part text, in table order. A package whose
  // devices are all taken stays full, and is taken out of the chain as the
  // walk passes it (but the first, which the index names, and the last,
  // which a new package follows), so that the walk meets few full ones.
  int last = -1;
  for (int i = first; i >= 0;) {
    PackageSlot* package = &state->packages[i];
    int next = package->last_device + 1;
    int after = state->package_next[i];
    if (next < package->devices) {
      if (next < devices) {
        package->last_device = uint16_t(next);
        *number = package->number;
        *device = package->last_device;
        return;
      }
    } else if (last >= 0 && after >= 0) {
      state->package_next[last] = after;
      i = after;
      continue;
    }
    last = i;
    i = after;
  }
  *number = number_after(state, prefix, prefix_key);
  *device = 0;
  if (state->package_count == state->package_capacity) return;
  int added = state->package_count;
  if (last >= 0) {
    state->package_next[last] = int32_t(added);
  } else if (!wide_add(&state->package_index, free_slot, uint32_t(added))) {
    return;
  }
  state->package_count++;
  state->packages[added] = PackageSlot{{key[0], key[1], key[2]}, *number, devices, 0, state->scope};
  state->package_next[added] = -1;
  if (wide_must_grow(&state->package_index))
    grow_scoped_index(&state->package_index, state->packages, &PackageSlot::part_text);
}

void assign_package_slot(NumberingState* state, const PartText& part_text, const ReferenceText& prefix,
                         uint16_t devices, uint16_t* number, uint16_t* device) {
  uint64_t key[2];
  text_words(prefix, key);
  package_slot(state, part_text, prefix, key, devices, number, device);
}

// Stores prefix (of prefix_length characters) and number, cut to cut
// characters, as the record's reference, leaves it in stored as a text for
// the report line, and puts down the outcome as numbered, with its device;
// tells err when the cut took characters away. Returns the length of the
// reference stored.
static inline size_t store_reference(uint8_t* record, const ReferenceText& prefix, size_t prefix_length, long number,
                                     int cut, uint8_t device, Outcome* outcome, ReferenceText& stored, Sink* err) {
  // The prefix's room, its digits and zeros over the rest of the
  // reference's room, each put at a fixed size.
  char text[sizeof prefix + decimal_room + part_reference_room + 1];
  std::memcpy(text, prefix, sizeof prefix);
  size_t length = prefix_length + decimal_text(number, text + prefix_length);
  size_t kept = length > size_t(cut) ? size_t(cut) : length;
  std::memset(text + kept, 0, part_reference_room + 1);
  // The kept characters over the field's first 8 bytes, which beyond them
  // keep what they held: blended at a fixed size through a mask of kept
  // bytes of 255, the 8 bytes of masks from 8 - kept on.
  static_assert(part_reference_cut == 8 && power_reference_cut < 8, "a reference stored is cut to 8 at most");
  static const uint8_t masks[16] = {255, 255, 255, 255, 255, 255, 255, 255};
  uint8_t* field = record + part_reference_field;
  uint64_t now, before, mask;
  std::memcpy(&now, text, 8);
  std::memcpy(&before, field + 1, 8);
  std::memcpy(&mask, masks + 8 - kept, 8);
  now = (now & mask) | (before & ~mask);
  std::memcpy(field + 1, &now, 8);
  field[0] = uint8_t(kept);
  outcome->kind = outcome_numbered;
  outcome->cut = kept < length;
  outcome->device = device;
  std::memcpy(stored, text, sizeof stored);
  if (kept < length) {
    char message[message_room_of<msg_reference_cut, sizeof stored>()];
    const MessageText texts[] = {{stored, kept}};
    sink_bytes(err, message, size_t(put_message_at<msg_reference_cut, sizeof stored>(message, texts) - message));
  }
  return kept;
}

// The outcome of a record left as it is: its device as it stands (and its
// reference, which is the record's).
static void leave_outcome(Outcome* outcome, const uint8_t* record, OutcomeKind kind) {
  outcome->kind = kind;
  outcome->cut = false;
  outcome->device = record[part_device];
}

// The entries of a list from first on, which no pass came to.
static void leave_unreached(Outcome* outcomes, RecordList records, int32_t first, int32_t count) {
  for (int32_t i = first; i < count; i++) leave_outcome(&outcomes[i], list_record(records, i), outcome_not_reached);
}

// Where a pass stands among the sheets of the design: whether the sheet it
// stands on is still to be announced by its "SHEET:" line, the first entry
// past that sheet (0 before the first step), and the largest number that
// fits there (number_fits).
struct SheetWalk {
  SheetCursor cursor;
  bool announce;
  int32_t next_at;
  long largest;
};

static SheetWalk sheet_walk_start(const DesignSheets* sheets, bool parts) {
  return SheetWalk{sheet_cursor(sheets, parts), false, 0, 0};
}

// Steps on to the sheet of entry i, whose counters and packages are then
// those of its scope; an entry of the sheet the walk stands on asks
// nothing more. In a design, and under --keep, a number must fit the
// sheet's range, or else a reference that can be read back; a plain run
// keeps the 16-bit arithmetic.
static inline void sheet_walk_to(SheetWalk* walk, NumberingState* state, int32_t i) {
  if (i < walk->next_at) return;
  int sheet = sheet_of(&walk->cursor, i);
  const DesignSheets* design = walk->cursor.design;
  walk->next_at = sheet + 1 < design->count ? walk->cursor.first[sheet + 1] : INT32_MAX;
  walk->announce = design->named;
  long step = design->step;
  walk->largest = step != 0 ? (sheet + 2) * step : design->bounded ? largest_number : LONG_MAX;
  if (step == 0) return;
  state->scope = uint16_t(sheet + 1);
  state->scope_base = uint16_t((sheet + 1) * step);
}

// The sheet's line, before its first line of the pass.
static void sheet_announce(SheetWalk* walk, Sink* out) {
  if (!walk->announce) return;
  sink_message(out, sheet_line, walk->cursor.design->names[walk->cursor.sheet]);
  walk->announce = false;
}

// The message of a number that does not fit (number_fits): false.
static bool number_not_fitting(const SheetWalk* walk, const char* prefix, Sink* err) {
  const DesignSheets* design = walk->cursor.design;
  if (design->step == 0) {
    sink_message(err, msg_too_many_numbers, prefix);
    return false;
  }
  char digits[decimal_room];
  digits[decimal_text(design->step, digits)] = '\0';
  const char* texts[] = {design->names[walk->cursor.sheet], digits, prefix};
  sink_message_texts(err, msg_sheet_range, texts, 3);
  return false;
}

// Whether a number fits where the walk stands (sheet_walk_to); false after
// the message on err. The check is inline in the passes, the message apart.
static inline bool number_fits(const SheetWalk* walk, long number, const char* prefix, Sink* err) {
  return number <= walk->largest || number_not_fitting(walk, prefix, err);
}

// The report of a pass: its lines gathered in the line's buffer and handed
// to out in large pieces. A message of the pass on err first hands over
// the lines before it (through after_lines), so that the lines of both
// streams reach them in the order written.
struct PassReport {
  LineSink lines;
  Sink* err;
  Sink after_lines;
};

static void write_after_lines(void* ctx, const char* data, size_t size) {
  PassReport* report = static_cast<PassReport*>(ctx);
  line_end(&report->lines);
  sink_bytes(report->err, data, size);
}

static void report_start(PassReport* report, Sink* out, Sink* err) {
  line_start(&report->lines, out);
  report->err = err;
  report->after_lines = Sink{write_after_lines, report};
}

// A report line at most: the longer label, the part text and the
// reference each in its field's room, " DEVICE:", a byte's digits and the
// line end; the line's own buffer holds many.
constexpr size_t report_line_room =
    sizeof "POWER_SYMBOL:" + field_room<sizeof(PartText)>() + sizeof " NUM:" + field_room<sizeof(ReferenceText)>() +
    sizeof " DEVICE:" + 3 + 1;
static_assert(report_line_room <= sizeof LineSink::own, "a report line fits the line's buffer");

// The length of a part text, up to its first 0 byte, read a word at a time.
static inline size_t text_length(const PartText& text) { return text_length_within(text, sizeof text); }

// The start of a report line, "%s%-15s NUM:%-7s", put straight into the
// report's buffer at fixed sizes: the part text of part_length and the
// reference of reference_length characters. Returns where the line goes on.
template <size_t LabelSize>
static inline char* start_report_line(LineSink* report, const char (&label)[LabelSize], const PartText& part_text,
                               size_t part_length, const ReferenceText& reference, size_t reference_length) {
  char* at = line_reserve_whole(report, report_line_room);
  std::memcpy(at, label, LabelSize - 1);
  at = field_put_left(at + LabelSize - 1, part_text, part_length, 15);
  std::memcpy(at, " NUM:", 5);
  return field_put_left(at + 5, reference, reference_length, 7);
}

// The line end at at, which ends the line's bytes.
static void end_report_line(LineSink* report, char* at) {
  *at++ = '\n';
  report->used = size_t(at - report->text);
}

// "PART:%-15s NUM:%-7s DEVICE:%d\n", device a byte: its digits without a
// general conversion.
static inline void report_part(LineSink* report, const PartText& part_text, size_t part_length,
                        const ReferenceText& reference, size_t reference_length, uint8_t device) {
  char* at = start_report_line(report, "PART:", part_text, part_length, reference, reference_length);
  std::memcpy(at, " DEVICE:", 8);
  at += 8;
  if (device >= 10) {
    if (device >= 100) *at++ = char('0' + device / 100);
    *at++ = char('0' + device / 10 % 10);
  }
  *at++ = char('0' + device % 10);
  end_report_line(report, at);
}

// "POWER_SYMBOL:%-15s NUM:%-7s\n"
static inline void report_power(LineSink* report, const PartText& part_text, size_t part_length,
                                const ReferenceText& reference, size_t reference_length) {
  end_report_line(report, start_report_line(report, "POWER_SYMBOL:", part_text, part_length, reference,
                                            reference_length));
}

// The number and device of an ordinary part that needs one: from the
// counters and packages, or under --keep the lowest free ones. False when
// the number is one a kept part carries already (a free device of its
// package), which is not handed out and so owes nothing to a range.
static bool part_number(NumberingState* state, const PartText& part_text, const ReferenceText& prefix,
                        const uint64_t (&prefix_key)[2], int devices, uint16_t* number, uint16_t* device) {
  *device = 0;
  if (!state->keep) {
    if (devices == 1)
      *number = number_after(state, prefix, prefix_key);
    else
      package_slot(state, part_text, prefix, prefix_key, uint16_t(devices), number, device);
    return true;
  }
  if (devices >= 2 && free_kept_device(state, part_text, prefix, devices, number, device)) return false;
  *number = number_after(state, prefix, prefix_key);
  if (devices >= 2 && *number <= largest_number) carry_device(state, part_text, prefix, *number, 0);
  return true;
}

void expect_part_names(NumberingState* state, const SymbolLists* lists, NameIndex* lookup, int32_t end) {
  const int32_t from = state->names_expected;
  if (end <= from) return;
  name_index_expect_records(lookup, list_from(lists->parts, from), end - from, state->name_entries + from);
  state->names_expected = end;
  if (lookup->start == state->names_start) return;
  // The lookup started afresh since the entries before were handed over:
  // none of them holds, and those names are looked up by name.
  std::memset(state->name_entries, 0, size_t(from) * sizeof *state->name_entries);
  state->names_start = lookup->start;
}

// The parts pass, its lines on the pass's report.
static bool parts_pass(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets, NameIndex* lookup,
                       NumberingOutcomes* outcomes, PassReport* report) {
  Sink* out = &report->lines.sink;
  Sink* err = &report->after_lines;
  // The names are answered together, at the first lookup: the index holds
  // every name of the lists at once.
  expect_part_names(state, lists, lookup, lists->part_count);
  SheetWalk walk = sheet_walk_start(sheets, true);
  // The list and its count as they stand, held here: the writes to the
  // records leave them as they are.
  const RecordList parts = lists->parts;
  const int32_t count = lists->part_count;
  NameAnswers known = name_index_answers(lookup, state->names_start);  // taken again after each call
  for (int i = 0; i < count; i++) {
    uint8_t* record = list_record(parts, i);
    prefetch_list_record(parts, i + prefetch_distance, count);
    sheet_walk_to(&walk, state, i);
    Outcome* outcome = &outcomes->parts[i];
    PartText part_text;
    ReferenceText prefix;
    size_t prefix_length;
    uint64_t prefix_key[2];
    counted_to_text(record + part_name_field, part_text);
    long old_number = split_record_reference(state, record, prefix, &prefix_length, prefix_key, state->keep != nullptr);
    if (prefix[0] == '\0') {
      leave_outcome(outcome, record, outcome_passed_over);
      continue;
    }
    bool kept = state->keep && old_number > 0;
    // The library part name was upper-cased when it was handed to the
    // lookup (expect_part_names).
    int devices = name_answers_devices(known, state->name_entries[i]);
    if (devices < 0) {
      NameTicket ticket = {state->name_entries[i], state->names_start};
      devices = name_index_devices_asked(lookup, ticket, record + part_lib_name_field, part_lib_name_room, err);
      known = name_index_answers(lookup, state->names_start);
    }
    if (devices < 0) {
      leave_unreached(outcomes->parts, lists->parts, i, lists->part_count);
      return false;
    }
    outcome->devices = uint8_t(devices);
    if (devices == 0) {
      char name[part_lib_name_room + 1];
      lib_name_to_text(record, name);
      sheet_announce(&walk, out);
      LineSink* lines = &report->lines;
      static_assert(message_room_of<msg_not_find, sizeof name>() <= sizeof LineSink::own, "it fits the line's buffer");
      char* at = line_reserve_whole(lines, message_room_of<msg_not_find, sizeof name>());
      const MessageText texts[] = {{name, text_length_within(name, part_lib_name_room)}};
      at = put_message_at<msg_not_find, sizeof name>(at, texts);
      lines->used = size_t(at - lines->text);
      leave_outcome(outcome, record, outcome_not_found);
      continue;
    }
    if (kept) {
      leave_outcome(outcome, record, outcome_kept);
      sheet_announce(&walk, out);
      ReferenceText reference;
      outcome_reference(record, reference);
      report_part(&report->lines, part_text, text_length(part_text), reference, std::strlen(reference),
                  outcome->device);
      continue;
    }
    uint16_t number, device;
    bool handed_out = part_number(state, part_text, prefix, prefix_key, devices, &number, &device);
    if (handed_out && !number_fits(&walk, number, prefix, err)) {
      leave_unreached(outcomes->parts, lists->parts, i, lists->part_count);
      return false;
    }
    sheet_announce(&walk, out);
    ReferenceText reference;
    size_t length = store_reference(record, prefix, prefix_length, number, part_reference_cut, uint8_t(device),
                                    outcome, reference, err);
    record[part_device] = uint8_t(device);
    report_part(&report->lines, part_text, text_length(part_text), reference, length, uint8_t(device));
  }
  return true;
}

bool number_parts(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets, NameIndex* lookup,
                  NumberingOutcomes* outcomes, Sink* out, Sink* err) {
  PassReport report;
  report_start(&report, out, err);
  bool done = parts_pass(state, lists, sheets, lookup, outcomes, &report);
  line_end(&report.lines);
  return done;
}









// The power symbols' pass, its lines on the pass's report.
static bool power_pass(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                       NumberingOutcomes* outcomes, PassReport* report) {
  Sink* out = &report->lines.sink;
  Sink* err = &report->after_lines;
  PowerSearch* search = state->power_search;
  if (!file_part_keys(state, lists, sheets)) {
    leave_unreached(outcomes->power, lists->power, 0, lists->power_count);
    return false;
  }
  SheetWalk walk = sheet_walk_start(sheets, false);
  const RecordList power = lists->power;  // as in the parts pass
  for (int i = 0; i < lists->power_count; i++) {
    uint8_t* record = list_record(power, i);
    PartText part_text;
    ReferenceText prefix;
    size_t prefix_length;
    uint64_t prefix_key[2];
    counted_to_text(record + part_name_field, part_text);
    long old_number = split_record_reference(state, record, prefix, &prefix_length, prefix_key, state->keep != nullptr);
    bool kept = state->keep && old_number > 0;
    // Where each sheet has its range, the numbers are looked for on the
    // symbol's own sheet.
    sheet_walk_to(&walk, state, i);
    long number = 0;
    Outcome* outcome = &outcomes->power[i];
    if (kept) {
      leave_outcome(outcome, record, outcome_kept);
      sheet_announce(&walk, out);
      ReferenceText reference;
      outcome_reference(record, reference);
      report_power(&report->lines, part_text, text_length(part_text), reference, std::strlen(reference));
    } else {
      // The number of the nearest power symbol before it of its part name
      // and prefix, then the first part's above it, or a fresh one.
      // A number a part carries is not handed out, and owes nothing to a
      // range.
      number = power_number_found(search, i, record, prefix_length);
      bool handed_out = number == 0;
      if (handed_out) number = number_after(state, prefix, prefix_key);
      if (handed_out && !number_fits(&walk, number, prefix, err)) {
        leave_unreached(outcomes->power, lists->power, i, lists->power_count);
        return false;
      }
      sheet_announce(&walk, out);
      ReferenceText reference;
      size_t length = store_reference(record, prefix, prefix_length, number, power_reference_cut,
                                      record[part_device], outcome, reference, err);
      report_power(&report->lines, part_text, text_length(part_text), reference, length);
    }
    // What a later power symbol of the part name finds: the reference as it
    // now stands, split (a kept number above the largest: above every part's).
    power_number_taken(state, i, record);
  }
  return true;
}

bool number_power_symbols(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                          NumberingOutcomes* outcomes, Sink* out, Sink* err) {
  PassReport report;
  report_start(&report, out, err);
  bool done = power_pass(state, lists, sheets, outcomes, &report);
  line_end(&report.lines);
  return done;
}

bool number_symbols(NumberingState* state, const SymbolLists* lists, const DesignSheets* sheets,
                    NameIndex* lookup, NumberingOutcomes* outcomes, Sink* out, Sink* err) {
  bool parts_run = lists->part_count > 0 && (!state->keep || take_kept_numbers(state, lists, sheets));
  if (!parts_run) leave_unreached(outcomes->parts, lists->parts, 0, lists->part_count);
  if (!parts_run || !number_parts(state, lists, sheets, lookup, outcomes, out, err)) {
    leave_unreached(outcomes->power, lists->power, 0, lists->power_count);
    return lists->part_count == 0;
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
