#include "reftally/bill_of_materials.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "reftally/change_list.h"
#include "reftally/duplicates.h"
#include "shared/driver_support.h"
#include "shared/hash_table.h"
#include "shared/messages.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

// A field's text up to its first NUL, where it stands in the record.
struct FieldText {
  const char* text;
  size_t length;
};

// A name's text, up to its first NUL, looked for over the field's whole room
// (the record holds it, whatever the length byte says).
static FieldText part_name_of(const BomMember* member) {
  const uint8_t* field = member->record + part_name_field;
  const char* text = reinterpret_cast<const char*>(field + 1);
  return FieldText{text, std::min(text_length_within(text, part_name_room), counted_length(field, part_name_room))};
}

static FieldText lib_name_of(const BomMember* member) {
  const char* text = reinterpret_cast<const char*>(member->record + part_lib_name_field);
  return FieldText{text, text_length_within(text, part_lib_name_room)};
}

static bool same_text(FieldText a, FieldText b) {
  return a.length == b.length && std::memcmp(a.text, b.text, a.length) == 0;
}

void bom_carve(BillOfMaterials* bom, BlockCarver* carver, int32_t capacity) {
  size_t count = size_t(capacity);
  size_t slots = wide_slot_count(uint32_t(capacity));
  bom->member_capacity = capacity;
  bom->member_next = carve<int32_t>(carver, count);
  bom->member_same_text = carve<int32_t>(carver, count);
  bom->row_sheets = carve<int32_t>(carver, count);
  bom->groups = carve<BomGroup>(carver, count);
  bom->places = carve<BomGroupPlace>(carver, count);
  bom->texts = carve<BomText>(carver, count);
  bom->text_slots = carve<uint32_t>(carver, slots);
  bom->rows = carve<BomRow>(carver, count);
  bom->row_slots = carve<uint32_t>(carver, slots);
  bom->group_keys = carve<BomOrder>(carver, count);
  bom->prefix_keys = carve<BomOrder>(carver, count);
  bom->prefix_start = carve<int32_t>(carver, count);
  bom->prefix_zero_led = carve<bool>(carver, count);
  bom->prefix_order = carve<int32_t>(carver, count);
  bom->group_order = carve<int32_t>(carver, count);
  bom->order_room = carve<int32_t>(carver, count);
  bom->row_order = bom->order_room;  // the sort is done with its room when the rows are ranked
  bom->words = carve<const char*>(carver, count);
  bom->word_lengths = carve<size_t>(carver, count);
  bom->row_references = carve<BomReference>(carver, count);
}

void bom_release_review(BillOfMaterials* bom) {
  size_t count = size_t(bom->member_capacity);
  platform_release_pages(bom->member_same_text, count * sizeof *bom->member_same_text);
  platform_release_pages(bom->texts, count * sizeof *bom->texts);
  platform_release_pages(bom->text_slots, wide_slot_count(uint32_t(count)) * sizeof *bom->text_slots);
}

// The reference a record carries (outcome_reference's text): its words,
// as reference_words gives them for the text, and its length. On a
// little-endian machine read from the field at a fixed size (its 11 bytes
// of room and the record's byte after them), the bytes from its length
// byte's count on masked off.
struct RecordReference {
  ReferenceWords words;
  long length;
};

ZT_ALWAYS_INLINE
static inline RecordReference record_reference(const uint8_t* record) {
  RecordReference reference;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const uint8_t* field = record + part_reference_field;
  static_assert(part_reference_room == 11, "the room is read as a word and 4 bytes");
  size_t length = counted_length(field, part_reference_room);
  uint64_t low;
  uint32_t high;
  std::memcpy(&low, field + 1, 8);
  std::memcpy(&high, field + 9, 4);
  if (length < 8) {
    low &= ~(~uint64_t(0) << (8 * length));
    high = 0;
  } else {
    high &= ~(~uint32_t(0) << (8 * (length - 8)));
  }
  reference.words = reference_words_of(low, high, &reference.length);
#else
  char text[part_reference_room + 1];
  outcome_reference(record, text);
  reference.words = reference_words(text);
  reference.length = long(text_length_within(text, part_reference_room + 1));
#endif
  return reference;
}

// A new group of one member, whose reference has words, after the count
// there are.
static int32_t open_group(BomGroup* groups, int32_t* count, int32_t m, ReferenceWords words) {
  int32_t g = (*count)++;
  BomGroup* group = &groups[g];
  group->first = m;
  group->last = m;
  std::memcpy(group->reference, &words.low, 8);
  std::memcpy(group->reference + 8, &words.high, 4);
  return g;
}

// The reference of a group's first member, whose record is given: on a
// little-endian machine from the words its group keeps, its length where
// their first 0 byte is (the high word always holds one).
ZT_ALWAYS_INLINE
static inline RecordReference group_reference(const BomGroup* group, const uint8_t* record) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  (void)record;
  RecordReference reference;
  reference.words = group_words(group);
  if (uint64_t zeros = name_zero_bytes(reference.words.low))
    reference.length = __builtin_ctzll(zeros) / 8;
  else
    reference.length = 8 + __builtin_ctzll(name_zero_bytes(reference.words.high)) / 8;
  return reference;
#else
  (void)group;
  return record_reference(record);
#endif
}

void bom_group_packages(BillOfMaterials* bom) {
  // Each member's text is filed once, found by its words (the table's
  // slots those of the members there are, zeroed as the carve left them);
  // a package is opened at the first member of its text not reported with
  // "Not find".
  WideTable table;
  wide_start(&table, uint32_t(bom->member_count), bom->text_slots);
  // The arrays and counts as locals: a store through a pointer could be
  // any field of bom, which would then be read again.
  const RecordList records = bom->records;
  const Outcome* outcomes = bom->outcomes;
  int32_t* member_next = bom->member_next;
  int32_t* member_same_text = bom->member_same_text;
  BomGroup* groups = bom->groups;
  BomText* texts = bom->texts;
  int32_t member_count = bom->member_count, group_count = 0, text_count = 0;
  // A text's first member opens a group (its package, or its own where it
  // is not found), which keeps the words a text is compared by.
  for (int32_t m = 0; m < member_count; m++) {
    uint8_t kind = outcomes[m].kind;
    if (!bom_kind_is_member(kind)) continue;
    ReferenceWords words = record_reference(list_record(records, m)).words;
    member_next[m] = -1;
    auto same = [groups, texts, words](uint32_t i) {
      return same_words(group_words(&groups[text_group(&texts[i])]), words);
    };
    uint32_t free_slot = 0;
    int t = wide_find(&table, words_hash(words), same, &free_slot);
    if (t < 0) {
      t = text_count++;
      texts[t] = BomText{-1, ~group_count};  // the group this member opens
      wide_add(&table, free_slot, uint32_t(t));
    }
    BomText* text = &texts[t];
    member_same_text[m] = text->last_member;
    text->last_member = m;
    if (kind == outcome_not_found) {
      open_group(groups, &group_count, m, words);
    } else if (text->group < 0) {
      text->group = open_group(groups, &group_count, m, words);
    } else {
      BomGroup* group = &groups[text->group];
      member_next[group->last] = m;
      group->last = m;
    }
  }
  bom->group_count = group_count;
  bom->text_count = text_count;
}

int bom_report_checks(const BillOfMaterials* bom, Sink* err) {
  int lines = 0;
  const BomGroup* groups = bom->groups;
  const Outcome* outcomes = bom->outcomes;
  for (int32_t g = 0, count = bom->group_count; g < count; g++) {
    const BomGroup* group = &groups[g];
    // Most groups are one member whose device its part has: nothing to say.
    const Outcome* outcome = &outcomes[group->first];
    if (outcome->kind == outcome_not_found) continue;
    if (group->first == group->last && outcome->device < outcome->devices) continue;
    BomMember first_member = member_of(bom, group->first);
    const BomMember* first = &first_member;
    if (first->not_found) continue;
    // A package of one member holds one part: its names are not read.
    FieldText name = {nullptr, 0}, lib = {nullptr, 0};
    if (group->first != group->last) {
      name = part_name_of(first);
      lib = lib_name_of(first);
    }
    for (int32_t m = bom->member_next[group->first]; m >= 0; m = bom->member_next[m]) {
      BomMember other_member = member_of(bom, m);
      FieldText other_name = part_name_of(&other_member);
      FieldText other_lib = lib_name_of(&other_member);
      bool libs_differ = !same_text(lib, other_lib);
      if (!libs_differ && same_text(name, other_name)) continue;
      BomReference reference;
      bom_reference(bom, group->first, &reference);
      constexpr size_t reference_room = sizeof reference.text;
      MessageText reference_text = {reference.text, text_length_within(reference.text, part_reference_room)};
      static_assert(part_lib_name_room <= part_name_room, "the message's room holds either pair of names");
      char message[message_room_of<msg_package_different_parts, reference_room, part_name_room, part_name_room>()];
      char* end;
      if (libs_differ) {
        const MessageText texts[] = {reference_text, {lib.text, lib.length}, {other_lib.text, other_lib.length}};
        end = put_message_at<msg_package_different_parts, reference_room, part_lib_name_room, part_lib_name_room>(
            message, texts);
      } else {
        const MessageText texts[] = {reference_text, {name.text, name.length}, {other_name.text, other_name.length}};
        end = put_message_at<msg_package_different_parts, reference_room, part_name_room, part_name_room>(message,
                                                                                                         texts);
      }
      sink_bytes(err, message, size_t(end - message));
      lines++;
      break;
    }
    for (int32_t m = group->first; m >= 0; m = bom->member_next[m]) {
      BomMember this_member = member_of(bom, m);
      const BomMember* member = &this_member;
      if (member->device < first->devices) continue;
      char device[decimal_room] = {}, devices[decimal_room] = {};  // each copied whole
      BomReference reference;
      bom_reference(bom, m, &reference);
      const MessageText texts[] = {{device, decimal_text(member->device, device)},
                                   {reference.text, text_length_within(reference.text, part_reference_room)},
                                   {devices, decimal_text(first->devices, devices)}};
      char message[message_room_of<msg_device_beyond_part, decimal_room, sizeof reference.text, decimal_room>()];
      char* end = put_message_at<msg_device_beyond_part, decimal_room, sizeof reference.text, decimal_room>(message,
                                                                                                          texts);
      sink_bytes(err, message, size_t(end - message));
      lines++;
      break;
    }
  }
  return lines;
}

// The devices below its part's devices per package that a package's members
// carry, each counted once.
static int32_t devices_carried(const Outcome* outcomes, const int32_t* member_next, const BomGroup* group) {
  uint8_t devices = outcomes[group->first].devices;
  if (group->first == group->last) return outcomes[group->first].device < devices ? 1 : 0;  // one member
  DevicesSeen seen = {};
  int32_t count = 0;
  for (int32_t m = group->first; m >= 0; m = member_next[m]) {
    uint8_t device = outcomes[m].device;
    if (device < devices && !device_met_before(&seen, device)) count++;
  }
  return count;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The texts a row is made of, read a word at a time: a text's first byte
// is a word's low byte.

// The bytes of a word from a text's end on, for a text that goes on for
// length bytes from the word's start: all where length is 0 or less, none
// where it is 8 or more.
static uint64_t bytes_after(long length) {
  if (length <= 0) return ~uint64_t(0);
  if (length >= 8) return 0;
  return ~uint64_t(0) << (8 * length);
}
#endif

// A group's first reference as the list uses it: its length, its place in
// reference order (BomOrder: its prefix, the text before its trailing
// decimal digits, the first byte always belonging to it, bytes in order and
// 0 after its end, so that a shorter prefix comes before a longer one it
// begins; then the value of its digits, 0 where there are none; a reference
// holds at most 11 bytes, so the first 8 bytes of the prefix fill the first
// number, the other 3 the top of the second, and the value, at most 10
// digits, its low 40 bits), whether it holds a byte that a CSV field
// quotes, and whether its digits begin with a 0 (so that another
// reference of another length may have its key).
struct ReferencePlace {
  int32_t length;
  bool quoted;
  bool zero_led;
};

static ReferencePlace reference_place(const BomGroup* group, const uint8_t* record, uint64_t key[2]) {
  RecordReference whole = group_reference(group, record);
  long length = whole.length;
  // Its bytes up to its length, where the record holds them.
  const char* text = reinterpret_cast<const char*>(record + part_reference_field + 1);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t low = whole.words.low, high = whole.words.high;  // its bytes from 12 on 0
#endif
  // The digits at its end, read from the last: a reference mostly has a few.
  long prefix = length;
  uint64_t value = 0, scale = 1;
  while (prefix > 1 && uint8_t(text[prefix - 1] - '0') <= 9) {
    value += uint64_t(text[prefix - 1] - '0') * scale;
    scale *= 10;
    prefix--;
  }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  key[0] = __builtin_bswap64(low & ~bytes_after(prefix));
  key[1] = (__builtin_bswap64(high & ~bytes_after(prefix - 8)) & ~uint64_t(0) << 40) | value;
  uint64_t low_test = low | bytes_after(length), high_test = high | bytes_after(length - 8);
  bool quoted = (word_bytes_below(low_test, '-') | word_bytes_below(high_test, '-')) != 0 &&
                (csv_quoted_in(low) || csv_quoted_in(high));
#else
  uint8_t bytes[16] = {};  // on this machine a word's first byte is its most significant
  std::memcpy(bytes, text, size_t(prefix));
  std::memcpy(&key[0], bytes, 8);
  std::memcpy(&key[1], bytes + 8, 8);
  key[1] = (key[1] & ~uint64_t(0) << 40) | value;
  bool quoted = false;
  for (long i = 0; i < length; i++) quoted |= text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n';
#endif
  return ReferencePlace{int32_t(length), quoted, prefix < length && text[prefix] == '0'};
}

// A part's names as a row of the list holds them (BomRow's part_words):
// part_name (up to its length byte or first NUL, in its 19 bytes) in the
// first three words and lib_part_name (up to its first NUL, in its 16
// bytes) in the other two, each byte where the text has it and 0xFF from
// its end on. Names of equal lengths and words are equal.
struct PartWords {
  uint64_t word[bom_part_words];
  uint8_t name_length, lib_length;
  bool quoted;  // whether either name holds a byte that a CSV field quotes
};

static PartWords part_words_of(const uint8_t* record) {
  PartWords part;
  uint64_t* word = part.word;
  const uint8_t* name = record + part_name_field + 1;
  const uint8_t* lib = record + part_lib_name_field;
  static_assert(part_name_room == 19 && part_lib_name_room == 16, "the names are read as 3 and 2 words");
  size_t name_room_length = counted_length(record + part_name_field, part_name_room);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Read at fixed sizes from the record (the last name word runs on into
  // the reference field, past the name's room).
  std::memcpy(&word[0], name, 8);
  std::memcpy(&word[1], name + 8, 8);
  std::memcpy(&word[2], name + 16, 8);
  std::memcpy(&word[3], lib, 8);
  std::memcpy(&word[4], lib + 8, 8);
  // part_name as its length byte has it, the bytes after it 0xFF: mostly
  // it holds no byte below '-', so neither a 0 that ends it sooner nor a
  // byte a CSV field quotes, and one test tells.
  long name_length = long(name_room_length);
  uint64_t name_words[3] = {word[0] | bytes_after(name_length), word[1] | bytes_after(name_length - 8),
                            word[2] | bytes_after(name_length - 16)};
  bool name_below_dash = (word_bytes_below(name_words[0], '-') | word_bytes_below(name_words[1], '-') |
                          word_bytes_below(name_words[2], '-')) != 0;
  if (name_below_dash) {
    uint64_t zeros;
    if ((zeros = name_zero_bytes(name_words[0])) != 0)
      name_length = __builtin_ctzll(zeros) / 8;
    else if ((zeros = name_zero_bytes(name_words[1])) != 0)
      name_length = 8 + __builtin_ctzll(zeros) / 8;
    else if ((zeros = name_zero_bytes(name_words[2])) != 0)
      name_length = 16 + __builtin_ctzll(zeros) / 8;
    name_words[0] = word[0] | bytes_after(name_length);
    name_words[1] = word[1] | bytes_after(name_length - 8);
    name_words[2] = word[2] | bytes_after(name_length - 16);
  }
  word[0] = name_words[0];
  word[1] = name_words[1];
  word[2] = name_words[2];
  long lib_length;
  uint64_t zeros;
  if ((zeros = name_zero_bytes(word[3])) != 0)
    lib_length = __builtin_ctzll(zeros) / 8;
  else if ((zeros = name_zero_bytes(word[4])) != 0)
    lib_length = 8 + __builtin_ctzll(zeros) / 8;
  else
    lib_length = long(part_lib_name_room);
  word[3] |= bytes_after(lib_length);
  word[4] |= bytes_after(lib_length - 8);
  // The bytes after the ends, 0xFF, are no byte below '-' and none of the
  // four csv_quoted_in looks for.
  part.quoted = (name_below_dash || (word_bytes_below(word[3], '-') | word_bytes_below(word[4], '-')) != 0) &&
                (csv_quoted_in(word[0]) || csv_quoted_in(word[1]) || csv_quoted_in(word[2]) ||
                 csv_quoted_in(word[3]) || csv_quoted_in(word[4]));
#else
  size_t name_length = std::min(text_length_within(reinterpret_cast<const char*>(name), part_name_room),
                                name_room_length);
  size_t lib_length = text_length_within(reinterpret_cast<const char*>(lib), part_lib_name_room);
  uint8_t bytes[8 * bom_part_words];
  std::memset(bytes, 0xFF, sizeof bytes);
  std::memcpy(bytes, name, name_length);
  std::memcpy(bytes + 24, lib, lib_length);
  std::memcpy(word, bytes, sizeof bytes);
  part.quoted = false;
  for (size_t i = 0; i < sizeof bytes; i++)
    part.quoted |= bytes[i] == ',' || bytes[i] == '"' || bytes[i] == '\r' || bytes[i] == '\n';
#endif
  part.name_length = uint8_t(name_length);
  part.lib_length = uint8_t(lib_length);
  return part;
}

// Every group into the row of its part, each row with its quantity and the
// devices its packages carry; the rows in the order their groups meet them.
// Not inlined into bom_csv, nor is order_rows: each loop then has the
// registers to itself (measured: fewer instructions).
__attribute__((noinline)) static void make_rows(BillOfMaterials* bom) {
  // A row holds one group or more: the table's slots are those of the
  // groups there are, zeroed as the carve left them.
  WideTable table;
  wide_start(&table, uint32_t(bom->group_count), bom->row_slots);
  // The arrays as locals: a byte stored through a pointer could be any
  // field of bom, which would then be read again.
  const BomGroup* groups = bom->groups;
  const Outcome* outcomes = bom->outcomes;
  const RecordList records = bom->records;
  BomRow* rows = bom->rows;
  BomGroupPlace* places = bom->places;
  BomOrder* keys = bom->group_keys;
  const int32_t* member_next = bom->member_next;
  int32_t count = bom->group_count, row_count = 0;
  // The groups come in the order of their first members.
  SheetCursor cursor = sheet_cursor(bom->design, true);
  for (int32_t g = 0; g < count; g++) {
    const BomGroup* group = &groups[g];
    int32_t first = group->first;
    const uint8_t* record = list_record(records, first);
    ReferencePlace reference = reference_place(group, record, keys[g].key);
    PartWords part = part_words_of(record);
    bool not_found = outcomes[first].kind == outcome_not_found;
    auto same = [rows, &part, not_found](uint32_t i) {
      const BomRow* row = &rows[i];
      return row->name_length == part.name_length && row->lib_length == part.lib_length &&
             row->not_found == not_found && row->part_words[0] == part.word[0] &&
             row->part_words[1] == part.word[1] && row->part_words[2] == part.word[2] &&
             row->part_words[3] == part.word[3] && row->part_words[4] == part.word[4];
    };
    uint64_t hash = hash_step(hash_step(hash_step(not_found, part.word[0]), part.word[1]), part.word[2]);
    hash = hash_step(hash_step(hash, part.word[3]), part.word[4]);
    uint32_t free_slot = 0;
    int r = wide_find(&table, hash_end(hash), same, &free_slot);
    if (r < 0) {
      r = row_count++;
      rows[r] = BomRow{first, part.name_length, part.lib_length, not_found, part.quoted, 0, 0, -1, -1,
                       {part.word[0], part.word[1], part.word[2], part.word[3], part.word[4]}};
      wide_add(&table, free_slot, uint32_t(r));
    }
    BomRow* row = &rows[r];
    row->quoted |= reference.quoted;
    places[g] = BomGroupPlace{r, -1, reference.length, sheet_of(&cursor, first), reference.zero_led};
    row->quantity++;
    if (!not_found) row->devices_used += devices_carried(outcomes, member_next, group);
  }
  bom->row_count = row_count;
}

// Puts count groups of one prefix in the order of their numbers (the low
// 40 bits of their keys' second words), stably: a few by insertion, more
// by a radix sort of the bytes in which their numbers differ, through room.
static void sort_by_number(const BomOrder* keys, int32_t* order, int32_t* room, int32_t count) {
  constexpr uint64_t value_bits = ~uint64_t(0) >> 24;
  auto number = [keys](int32_t g) { return keys[g].key[1] & value_bits; };
  if (count < 32) {
    for (int32_t j = 1; j < count; j++) {
      int32_t g = order[j], i = j;
      for (; i > 0 && number(order[i - 1]) > number(g); i--) order[i] = order[i - 1];
      order[i] = g;
    }
    return;
  }
  // The counts of the low two bytes of the numbers in one pass (most
  // numbers have no more), with the bytes in which they differ.
  uint64_t differs = 0, first = number(order[0]);
  uint32_t low_counts[2][256] = {};
  for (int32_t j = 0; j < count; j++) {
    uint64_t n = number(order[j]);
    differs |= n ^ first;
    low_counts[0][n & 255]++;
    low_counts[1][(n >> 8) & 255]++;
  }
  // Each pass from one array into the other, the last into order.
  int32_t* from = order;
  int32_t* to = room;
  for (int shift = 0; shift < 40; shift += 8) {
    if (((differs >> shift) & 255) == 0) continue;
    uint32_t counts[256];
    if (shift < 16) {
      std::memcpy(counts, low_counts[shift / 8], sizeof counts);
    } else {
      std::memset(counts, 0, sizeof counts);
      for (int32_t j = 0; j < count; j++) counts[(number(order[j]) >> shift) & 255]++;
    }
    uint32_t at = 0;
    for (uint32_t& c : counts) {
      uint32_t n = c;
      c = at;
      at += n;
    }
    for (int32_t j = 0; j < count; j++) to[counts[(number(from[j]) >> shift) & 255]++] = from[j];
    std::swap(from, to);
  }
  if (from != order) std::copy(from, from + count, order);
}

// The hash of a prefix (a key, its number's bits 0).
static uint32_t prefix_hash(const BomOrder& prefix) {
  return hash_end(hash_step(hash_step(0, prefix.key[0]), prefix.key[1]));
}

// Grows the table of prefixes, whose slots past those it uses are cleared
// first, the first time (the texts' table left them as they were).
__attribute__((noinline, cold)) static void grow_prefixes(WideTable* prefixes, const BomOrder* prefix_keys,
                                                          bool* all_cleared) {
  if (!*all_cleared) {
    uint32_t all = wide_slot_count(prefixes->capacity);
    std::memset(prefixes->slots + prefixes->slot_count, 0, size_t(all - prefixes->slot_count) * sizeof(uint32_t));
    *all_cleared = true;
  }
  wide_grow(prefixes, [prefix_keys](uint32_t i) { return prefix_hash(prefix_keys[i]); });
}

// Puts the groups in reference order. Each prefix met is filed once and
// the prefixes alone
// are sorted, a few hundred where the groups are thousands; the groups are
// then placed by the rank of their prefix (a stable counting sort), and
// those of one prefix, mostly met in the order of their numbers already,
// are sorted by number only where they are not. Then groups of equal keys
// by their references' bytes, the same reference in group order.
static void sort_groups(BillOfMaterials* bom) {
  constexpr uint64_t value_bits = ~uint64_t(0) >> 24;  // the low 40 bits of a key's second word
  const BomOrder* keys = bom->group_keys;
  const BomGroupPlace* places = bom->places;
  int32_t* order = bom->group_order;
  int32_t* prefix_of = bom->order_room;  // each group's prefix, meanwhile
  BomOrder* prefix_keys = bom->prefix_keys;
  int32_t* prefix_start = bom->prefix_start;
  bool* prefix_zero_led = bom->prefix_zero_led;
  int32_t count = bom->group_count;
  // The prefixes' table is in the texts' slots (the texts' table is done
  // with): it starts small, and its other slots are cleared before it first
  // grows.
  WideTable prefixes;
  wide_start_small(&prefixes, uint32_t(count), bom->text_slots);
  wide_clear(&prefixes);
  bool all_cleared = false;
  for (int32_t g = 0; g < count; g++) {
    BomOrder prefix = {{keys[g].key[0], keys[g].key[1] & ~value_bits}};
    auto same = [prefix_keys, prefix](uint32_t i) {
      return prefix_keys[i].key[0] == prefix.key[0] && prefix_keys[i].key[1] == prefix.key[1];
    };
    uint32_t free_slot = 0;
    int p = wide_find(&prefixes, prefix_hash(prefix), same, &free_slot);
    if (p < 0) {
      p = int(prefixes.count);
      wide_add(&prefixes, free_slot, uint32_t(p));
      prefix_keys[p] = prefix;
      prefix_start[p] = 0;
      prefix_zero_led[p] = false;
      if (wide_must_grow(&prefixes)) grow_prefixes(&prefixes, prefix_keys, &all_cleared);
    }
    prefix_of[g] = p;
    prefix_start[p]++;  // its count, for now
    prefix_zero_led[p] |= places[g].zero_led;
  }
  // The prefixes in order, and where the groups of each begin.
  int32_t prefix_count = int32_t(prefixes.count);
  int32_t* ranked = bom->prefix_order;
  for (int32_t p = 0; p < prefix_count; p++) ranked[p] = p;
  std::sort(ranked, ranked + prefix_count, [prefix_keys](int32_t a, int32_t b) {
    const BomOrder& x = prefix_keys[a];
    const BomOrder& y = prefix_keys[b];
    return x.key[0] != y.key[0] ? x.key[0] < y.key[0] : x.key[1] < y.key[1];
  });
  int32_t at = 0;
  for (int32_t k = 0; k < prefix_count; k++) {
    int32_t n = prefix_start[ranked[k]];
    prefix_start[ranked[k]] = at;
    at += n;
  }
  for (int32_t g = 0; g < count; g++) order[prefix_start[prefix_of[g]]++] = g;
  const BomGroup* groups = bom->groups;
  auto by_bytes = [bom, groups](int32_t a, int32_t b) {
    BomReference first, second;
    bom_reference(bom, groups[a].first, &first);
    bom_reference(bom, groups[b].first, &second);
    return std::strcmp(first.text, second.text) < 0;
  };
  for (int32_t start = 0, k = 0; k < prefix_count; k++) {
    int32_t end = prefix_start[ranked[k]];  // its end, now
    // The prefix's groups by number, where they are not in that order.
    for (int32_t j = start + 1; j < end; j++)
      if ((keys[order[j]].key[1] & value_bits) < (keys[order[j - 1]].key[1] & value_bits)) {
        sort_by_number(keys, order + start, prefix_of + start, end - start);
        break;
      }
    // Equal keys and equal lengths mean equal references (the same prefix,
    // as many digits of the same value): only references of different
    // lengths, the digits of one led by a 0, need their bytes compared.
    for (int32_t from = start, to; prefix_zero_led[ranked[k]] && from < end; from = to) {
      to = from + 1;
      const BomOrder* key = &keys[order[from]];
      int32_t length = places[order[from]].reference_length;
      bool lengths_differ = false;
      while (to < end && keys[order[to]].key[1] == key->key[1]) {
        lengths_differ |= places[order[to]].reference_length != length;
        to++;
      }
      if (lengths_differ) std::stable_sort(order + from, order + to, by_bytes);
    }
    start = end;
  }
}

// The groups of each row linked in reference order, and the rows in the
// order of their first references (rows whose first references are the same
// text in the order of their first members).
__attribute__((noinline)) static void order_rows(BillOfMaterials* bom) {
  sort_groups(bom);
  // The arrays as locals: a store through a pointer could be any field of
  // bom, which would then be read again.
  const int32_t* group_order = bom->group_order;
  BomRow* rows = bom->rows;
  BomGroupPlace* places = bom->places;
  int32_t* row_order = bom->row_order;
  int32_t ranked = 0;
  for (int32_t k = 0, count = bom->group_count; k < count; k++) {
    int32_t g = group_order[k];
    BomRow* row = &rows[places[g].row];
    if (row->first_group < 0) {
      row->first_group = g;
      row_order[ranked++] = places[g].row;
    } else {
      places[row->last_group].next_in_row = g;
    }
    row->last_group = g;
  }
}

static const char bom_header[] = "quantity,references,part_name,lib_part_name,devices_per_package,devices_used,note";
static const char bom_sheets_column[] = ",sheets";
static const char bom_line_end[] = "\r\n";

// The sheets of a design as the list names them: each name, its length,
// and the field of a row on that sheet alone, written once (the room for
// them is a BomSheetsRoom). Plain pointers, so that the rows' loop holds
// them as locals.
struct BomSheets {
  const char* const* names;
  const size_t* lengths;
  const std::string* alone;  // with its comma
  const char* plain;         // whether the name stands in a field as it is
  bool all_plain;            // whether every name does
  size_t longest;            // the length of the longest name
  // Where no name is longer than bom_sheet_copied bytes: each name in that
  // many bytes, to be copied at that fixed size (else null).
  const char* copied;
};

struct BomSheetsRoom {
  std::vector<size_t> lengths;
  std::vector<std::string> alone;
  std::vector<char> plain;
  std::vector<char> copied;
};

constexpr size_t bom_sheet_copied = 16;

// A field that stays in a row's buffer whole, its comma last, as
// csv_row_end needs.
constexpr size_t bom_field_kept = 256;

static void bom_sheets_start(BomSheets* sheets, BomSheetsRoom* room, const BillOfMaterials* bom,
                             const char* const* names) {
  *sheets = BomSheets{names, nullptr, nullptr, nullptr, true, 0, nullptr};
  if (!names) return;
  // The sheets up to the last that a member stands on (the members come
  // sheet by sheet).
  SheetCursor cursor = sheet_cursor(bom->design, true);
  int32_t last = bom->member_count - 1;
  while (last >= 0 && !bom_is_member(bom, last)) last--;
  int32_t count = last >= 0 ? sheet_of(&cursor, last) + 1 : 0;
  for (int32_t k = 0; k < count; k++) {
    size_t length = std::strlen(names[k]);
    room->lengths.push_back(length);
    std::string field;
    Sink into = string_sink(&field);
    LineSink line;
    line_start(&line, &into);
    csv_words(&line, &names[k], &length, 1);
    line_end(&line);
    room->plain.push_back(field.size() == length + 1);  // its comma alone added
    sheets->all_plain &= room->plain.back() != 0;
    sheets->longest = std::max(sheets->longest, length);
    room->alone.push_back(field);
  }
  sheets->lengths = room->lengths.data();
  sheets->alone = room->alone.data();
  sheets->plain = room->plain.data();
  if (sheets->longest > bom_sheet_copied || count == 0) return;
  room->copied.resize(size_t(count) * bom_sheet_copied);
  for (int32_t k = 0; k < count; k++)
    std::memcpy(&room->copied[size_t(k) * bom_sheet_copied], names[k], room->lengths[size_t(k)]);
  sheets->copied = room->copied.data();
}

// The fields after lib_part_name of a row not found: devices_per_package and
// devices_used empty, the note (no comma, quote or line end inside a field).
static const char not_found_fields[] = ",,not found,";

// The digits of a count of 10 or more at at; returns their end.
__attribute__((noinline)) static char* put_count_digits(char* at, int32_t value) {
  char digits[decimal_room];
  size_t length = decimal_text(value, digits);
  std::memcpy(at, digits, length);
  return at + length;
}

// The digits of a count at at; returns their end. Mostly one digit, put in
// line.
ZT_ALWAYS_INLINE
static inline char* put_count(char* at, int32_t value) {
  if (uint32_t(value) < 10) {
    *at = char('0' + value);
    return at + 1;
  }
  return put_count_digits(at, value);
}

// The sheets a row's members stand on, in design order, each once, into
// sheets (room for the row's members); returns their count. A group's
// members come in position order, so its sheets rise from its first
// member's; those of several groups are sorted where they do not.
static int32_t row_sheets(const BillOfMaterials* bom, const BomRow* row, int32_t* sheets) {
  const BomGroupPlace* places = bom->places;
  const BomGroup* groups = bom->groups;
  int32_t g = row->first_group;
  const int32_t* next = bom->member_next;
  SheetCursor cursor = sheet_cursor(bom->design, true);
  int32_t count = 0;
  bool rising = true;
  for (; g >= 0; g = places[g].next_in_row) {
    cursor.sheet = places[g].sheet;
    for (int32_t m = groups[g].first; m >= 0; m = next[m]) {
      int32_t sheet = sheet_of(&cursor, m);
      if (count > 0 && sheets[count - 1] >= sheet) {
        if (sheets[count - 1] == sheet) continue;
        rising = false;
      }
      sheets[count++] = sheet;
    }
  }
  if (!rising) {
    std::sort(sheets, sheets + count);
    count = int32_t(std::unique(sheets, sheets + count) - sheets);
  }
  return count;
}

// A row whose fields all stand as they are: put straight into the buffer at
// fixed sizes. False, with nothing put, where a field asks for quotes or
// the row is longer than the buffer; bom_row then writes it.
// Single: the row is one group of one member, on one sheet (sheet_count
// is 1 where the sheets are named), which the compiler then writes with no
// loop.
template <bool Single>
static bool bom_row_plain(const BillOfMaterials* bom, const BomRow* row, const int32_t* row_sheets,
                          int32_t sheet_count, const BomSheets* sheets, LineSink* text) {
  if (row->quoted) return false;
  if (Single) sheet_count = sheets->names ? 1 : 0;
  // At most: its numbers, its references (one per package or member), its
  // names and its sheets, each with its comma or blank, each text copied
  // as the whole room it is read from.
  const char* const* names = sheets->names;
  size_t most = 3 * decimal_room + size_t(Single ? 1 : row->quantity) * (part_reference_room + 2) + part_name_room +
                part_lib_name_room + sizeof not_found_fields + 8;
  if (names) {
    for (int32_t k = 0; !sheets->all_plain && k < sheet_count; k++)
      if (!sheets->plain[size_t(row_sheets[k])]) return false;
    most += size_t(sheet_count) * (std::max(sheets->longest, bom_sheet_copied) + 1);
  }
  char* start = line_reserve_whole(text, most);  // what the buffer holds goes out first where it must
  if (!start) return false;
  // What the row is made of, as locals: a byte put through a pointer could
  // be any of it, which would then be read again.
  const BomGroupPlace* places = bom->places;
  const BomGroup* groups = bom->groups;
  const RecordList records = bom->records;
  const size_t* lengths = sheets->lengths;
  size_t name_length = row->name_length, lib_length = row->lib_length;
  bool not_found = row->not_found;
  int32_t devices = bom->outcomes[row->first_member].devices, devices_used = row->devices_used;
  char* at = put_count(start, Single ? 1 : row->quantity);
  char between = ',';
  for (int32_t g = row->first_group;;) {
    *at++ = between;
    between = ' ';
    // The record's field at a fixed size: what lies past the reference's
    // end is the next field's room.
    std::memcpy(at, list_record(records, groups[g].first) + part_reference_field + 1, part_reference_room + 1);
    at += places[g].reference_length;
    if (Single || (g = places[g].next_in_row) < 0) break;
  }
  // The names from the row's words, at their fixed sizes: what lies past a
  // name's end is the next field's room.
  *at++ = ',';
  std::memcpy(at, row->part_words, 24);
  at += name_length;
  *at++ = ',';
  std::memcpy(at, row->part_words + 3, 16);
  at += lib_length;
  *at++ = ',';
  if (not_found) {
    std::memcpy(at, not_found_fields, sizeof not_found_fields - 1);
    at += sizeof not_found_fields - 1;
  } else {
    at = put_count(at, devices);
    *at++ = ',';
    at = put_count(at, devices_used);
    *at++ = ',';
    *at++ = ',';  // the note, empty
  }
  if (names) {
    const char* copied = sheets->copied;
    for (int32_t k = 0; k < sheet_count; k++) {
      size_t sheet = size_t(row_sheets[k]);
      if (copied)
        std::memcpy(at, copied + sheet * bom_sheet_copied, bom_sheet_copied);
      else
        csv_copy_unless_quoted(at, names[sheet], lengths[sheet]);  // plain: a copy
      at += lengths[sheet];
      *at++ = ' ';
    }
    at[-1] = ',';
  }
  at[-1] = '\r';  // the row's last comma
  *at++ = '\n';
  text->used = size_t(at - text->text);
  return true;
}

static void bom_row(const BillOfMaterials* bom, const BomRow* row, const BomSheets* sheets, LineSink* text) {
  int32_t* on_sheets = bom->row_sheets;
  const BomGroupPlace* place = &bom->places[row->first_group];
  const BomGroup* group = &bom->groups[row->first_group];
  int32_t sheet_count;
  if (place->next_in_row < 0 && group->first == group->last) {
    if (bom_row_plain<true>(bom, row, &place->sheet, 1, sheets, text)) return;
    on_sheets[0] = place->sheet;
    sheet_count = sheets->names ? 1 : 0;
  } else {
    sheet_count = sheets->names ? row_sheets(bom, row, on_sheets) : 0;
    if (bom_row_plain<false>(bom, row, on_sheets, sheet_count, sheets, text)) return;
  }
  csv_number(text, row->quantity);
  int32_t count = 0;
  for (int32_t g = row->first_group; g >= 0; g = bom->places[g].next_in_row) {
    bom->word_lengths[count] = size_t(bom->places[g].reference_length);
    bom_reference(bom, bom->groups[g].first, &bom->row_references[count]);
    bom->words[count] = bom->row_references[count].text;
    count++;
  }
  if (count == 1)
    csv_field(text, bom->words[0], bom->word_lengths[0]);
  else
    csv_words(text, bom->words, bom->word_lengths, count);
  BomMember first_member = member_of(bom, row->first_member);
  const BomMember* first = &first_member;
  csv_field(text, reinterpret_cast<const char*>(first->record + part_name_field + 1), row->name_length);
  csv_field(text, reinterpret_cast<const char*>(first->record + part_lib_name_field), row->lib_length);
  if (row->not_found) {
    line_put(text, not_found_fields, sizeof not_found_fields - 1);
  } else {
    csv_number(text, first->devices);
    csv_number(text, row->devices_used);
    line_put(text, ",", 1);  // the note, empty
  }
  if (sheets->names) {
    const std::string& alone = sheets->alone[size_t(on_sheets[0])];
    if (sheet_count == 1 && alone.size() <= bom_field_kept) {
      line_put(text, alone.data(), alone.size());
    } else {
      for (int32_t k = 0; k < sheet_count; k++) {
        bom->word_lengths[k] = sheets->lengths[size_t(on_sheets[k])];
        bom->words[k] = sheets->names[on_sheets[k]];
      }
      csv_words(text, bom->words, bom->word_lengths, sheet_count);
    }
  }
  csv_row_end(text);
}

// The rows in their order, into text.
__attribute__((noinline)) static void bom_rows(const BillOfMaterials* bom, const BomSheets* sheets, LineSink* text) {
  // The records as locals: a byte put through a pointer could be any field
  // of theirs, which would then be read again.
  const BillOfMaterials local = *bom;
  const BomSheets local_sheets = *sheets;
  for (int32_t k = 0; k < local.row_count; k++) bom_row(&local, &local.rows[local.row_order[k]], &local_sheets, text);
}

void bom_csv(BillOfMaterials* bom, const char* const* sheet_names, Sink* out) {
  make_rows(bom);
  order_rows(bom);
  BomSheets sheets;
  BomSheetsRoom sheets_room;
  bom_sheets_start(&sheets, &sheets_room, bom, sheet_names);
  // The list goes out a buffer at a time, as the --changes list does.
  char buffer[32768];
  LineSink rows;
  line_start_in(&rows, out, buffer, sizeof buffer);
  line_put(&rows, bom_header, sizeof bom_header - 1);
  if (sheet_names) line_put(&rows, bom_sheets_column, sizeof bom_sheets_column - 1);
  line_put(&rows, bom_line_end, sizeof bom_line_end - 1);
  bom_rows(bom, &sheets, &rows);
  line_end(&rows);
}
