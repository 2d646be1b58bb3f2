#include "reftally/bill_of_materials.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// The text as a terminated string, into room of at least length + 1 bytes.
static const char* as_string(FieldText field, char* room) {
  std::memcpy(room, field.text, field.length);
  room[field.length] = '\0';
  return room;
}

void bom_carve(BillOfMaterials* bom, BlockCarver* carver, int32_t capacity) {
  size_t count = size_t(capacity);
  size_t slots = wide_slot_count(uint32_t(capacity));
  bom->member_capacity = capacity;
  bom->references = carve<BomReference>(carver, count);
  bom->member_next = carve<int32_t>(carver, count);
  bom->member_same_text = carve<int32_t>(carver, count);
  bom->member_row = carve<int32_t>(carver, count);
  bom->groups = carve<BomGroup>(carver, count);
  bom->places = carve<BomGroupPlace>(carver, count);
  bom->texts = carve<BomText>(carver, count);
  bom->text_slots = carve<uint32_t>(carver, slots);
  bom->rows = carve<BomRow>(carver, count);
  bom->row_slots = carve<uint32_t>(carver, slots);
  bom->group_keys = carve<BomOrder>(carver, count);
  bom->prefix_keys = carve<BomOrder>(carver, count);
  bom->prefix_start = carve<int32_t>(carver, count);
  bom->prefix_order = carve<int32_t>(carver, count);
  bom->group_order = carve<int32_t>(carver, count);
  bom->order_room = carve<int32_t>(carver, count);
  bom->row_order = carve<int32_t>(carver, count);
  bom->sheet_entries = carve<BomSheetEntry>(carver, count);
  bom->words = carve<const char*>(carver, count);
  bom->word_lengths = carve<size_t>(carver, count);
}

// The words of the reference a record carries (outcome_reference's text),
// as reference_words gives them for the text: on a little-endian machine
// read from the field at a fixed size (its 11 bytes of room and the
// record's byte after them), the bytes from its length on masked off.
static ReferenceWords record_reference_words(const uint8_t* record) {
  const uint8_t* field = record + part_reference_field;
  char text[part_reference_room + 1];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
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
  std::memcpy(text, &low, 8);
  std::memcpy(text + 8, &high, 4);
#else
  outcome_reference(record, text);
#endif
  return reference_words(text);
}

// A new group of one member.
static int32_t open_group(BillOfMaterials* bom, int32_t m) {
  int32_t g = bom->group_count++;
  bom->groups[g] = BomGroup{m, m};
  return g;
}

void bom_group_packages(BillOfMaterials* bom) {
  // Each member's text is filed once, found by its words (the table's
  // slots those of the members there are); a package is opened at the
  // first member of its text not reported with "Not find".
  WideTable texts;
  wide_start(&texts, uint32_t(bom->member_count), bom->text_slots);
  wide_clear(&texts);
  bom->group_count = 0;
  bom->text_count = 0;
  for (int32_t m = 0; m < bom->member_count; m++) {
    if (!bom_is_member(bom, m)) continue;
    ReferenceWords words = record_reference_words(bom->records[m]);
    std::memcpy(bom->references[m].text, &words.low, 8);  // the text, 0 from its end on
    std::memcpy(bom->references[m].text + 8, &words.high, 4);
    BomMember member = member_of(bom, m);
    bom->member_next[m] = -1;
    auto same = [bom, words](uint32_t i) {
      const char* other = bom->references[bom->texts[i].last_member].text;
      ReferenceWords other_words = {0, 0};  // its words as put down: 0 from its end on
      std::memcpy(&other_words.low, other, 8);
      std::memcpy(&other_words.high, other + 8, 4);
      return same_words(other_words, words);
    };
    uint32_t free_slot = 0;
    int t = wide_find(&texts, words_hash(words), same, &free_slot);
    if (t < 0) {
      t = bom->text_count++;
      bom->texts[t] = BomText{-1, -1};
      wide_add(&texts, free_slot, uint32_t(t));
    }
    BomText* text = &bom->texts[t];
    bom->member_same_text[m] = text->last_member;
    text->last_member = m;
    if (member.not_found) {
      open_group(bom, m);
    } else if (text->package < 0) {
      text->package = open_group(bom, m);
    } else {
      BomGroup* group = &bom->groups[text->package];
      bom->member_next[group->last] = m;
      group->last = m;
    }
  }
}

int bom_report_checks(const BillOfMaterials* bom, Sink* err) {
  int lines = 0;
  for (int32_t g = 0; g < bom->group_count; g++) {
    const BomGroup* group = &bom->groups[g];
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
      char one[part_name_room + 1], other[part_name_room + 1];
      const char* texts[] = {first->reference, as_string(libs_differ ? lib : name, one),
                             as_string(libs_differ ? other_lib : other_name, other)};
      sink_message_texts(err, msg_package_different_parts, texts, 3);
      lines++;
      break;
    }
    for (int32_t m = group->first; m >= 0; m = bom->member_next[m]) {
      BomMember this_member = member_of(bom, m);
      const BomMember* member = &this_member;
      if (member->device < first->devices) continue;
      char device[decimal_room], devices[decimal_room];
      decimal_text(member->device, device);
      decimal_text(first->devices, devices);
      const char* texts[] = {device, member->reference, devices};
      sink_message_texts(err, msg_device_beyond_part, texts, 3);
      lines++;
      break;
    }
  }
  return lines;
}

// Eight bytes as a number, the first the most significant.
static uint64_t big_endian(const uint8_t* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// A reference's place in reference order, as two numbers compared in turn:
// its prefix (the text before its trailing decimal digits; the first byte
// always belongs to it), bytes in order and 0 after its end, so that a
// shorter prefix comes before a longer one it begins; then the value of its
// digits (0 where there are none). A reference holds at most 11 bytes, so
// the first 8 bytes of the prefix fill the first number, the other 3 the
// top of the second, and the value (at most 10 digits) its low 40 bits.
static void reference_order(const char* reference, size_t length, uint64_t order[2]) {
  if (length > part_reference_room) length = part_reference_room;
  size_t prefix = length;
  uint64_t value = 0, scale = 1;
  while (prefix > 1 && reference[prefix - 1] >= '0' && reference[prefix - 1] <= '9') {
    value += uint64_t(reference[prefix - 1] - '0') * scale;
    scale *= 10;
    prefix--;
  }
  // The prefix's bytes, 0 after them: from 4 bytes on as two pieces of fixed
  // size that meet or overlap.
  uint8_t bytes[16] = {};
  if (prefix >= 8) {
    std::memcpy(bytes, reference, 8);
    std::memcpy(bytes + prefix - 4, reference + prefix - 4, 4);
  } else if (prefix >= 4) {
    std::memcpy(bytes, reference, 4);
    std::memcpy(bytes + prefix - 4, reference + prefix - 4, 4);
  } else {
    for (size_t i = 0; i < prefix; i++) bytes[i] = uint8_t(reference[i]);
  }
  order[0] = big_endian(bytes);
  order[1] = (big_endian(bytes + 8) & ~uint64_t(0) << 40) | value;
}

// The devices below its part's devices per package that a package's members
// carry, each counted once.
static int32_t devices_carried(const BillOfMaterials* bom, const BomGroup* group) {
  uint8_t devices = member_of(bom, group->first).devices;
  if (group->first == group->last) return member_of(bom, group->first).device < devices ? 1 : 0;  // one member
  uint64_t seen[256 / 64] = {};
  int32_t count = 0;
  for (int32_t m = group->first; m >= 0; m = bom->member_next[m]) {
    uint8_t device = member_of(bom, m).device;
    uint64_t bit = uint64_t(1) << (device % 64);
    if (device >= devices || (seen[device / 64] & bit)) continue;
    seen[device / 64] |= bit;
    count++;
  }
  return count;
}

// The hash so far with a text's Words words mixed in: the bytes from the
// text's start (the record holds them, whatever its length), those from
// its end on 0, so that equal texts give equal words.
template <size_t Words>
static uint64_t field_hash(uint64_t hash, FieldText field) {
  for (size_t k = 0; k < Words; k++) {
    uint64_t word;
    std::memcpy(&word, field.text + 8 * k, 8);
    size_t left = field.length > 8 * k ? field.length - 8 * k : 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (left < 8) word = left ? word & (~uint64_t(0) >> (64 - 8 * left)) : 0;  // its first bytes the low ones
#else
    if (left < 8) {
      uint8_t bytes[8] = {};
      std::memcpy(bytes, &word, left);
      std::memcpy(&word, bytes, 8);
    }
#endif
    hash = hash_step(hash, word);
  }
  return hash;
}

// Every group into the row of its part, each row with its quantity and the
// devices its packages carry; the rows in the order their groups meet them.
static void make_rows(BillOfMaterials* bom) {
  // A row holds one group or more: the table's slots are those of the
  // groups there are.
  WideTable rows;
  wide_start(&rows, uint32_t(bom->group_count), bom->row_slots);
  wide_clear(&rows);
  bom->row_count = 0;
  for (int32_t g = 0; g < bom->group_count; g++) {
    BomGroup* group = &bom->groups[g];
    BomMember first_member = member_of(bom, group->first);
    const BomMember* first = &first_member;
    BomGroupPlace* place = &bom->places[g];
    *place = BomGroupPlace{-1, -1, int32_t(text_length_within(first->reference, part_reference_room + 1))};
    FieldText name = part_name_of(first);
    FieldText lib = lib_name_of(first);
    bool not_found = first->not_found;
    auto same = [bom, name, lib, not_found](uint32_t i) {
      const BomRow* row = &bom->rows[i];
      const uint8_t* other = member_of(bom, row->first_member).record;
      return row->not_found == not_found && row->name_length == name.length && row->lib_length == lib.length &&
             std::memcmp(other + part_name_field + 1, name.text, name.length) == 0 &&
             std::memcmp(other + part_lib_name_field, lib.text, lib.length) == 0;
    };
    uint32_t hash = hash_end(hash_step(field_hash<2>(field_hash<3>(0, name), lib), not_found));
    uint32_t free_slot = 0;
    int r = wide_find(&rows, hash, same, &free_slot);
    if (r < 0) {
      r = bom->row_count++;
      bom->rows[r] = BomRow{group->first, uint8_t(name.length), uint8_t(lib.length), not_found, 0, 0, -1, -1, -1, -1, 0};
      wide_add(&rows, free_slot, uint32_t(r));
    }
    BomRow* row = &bom->rows[r];
    place->row = r;
    row->quantity++;
    if (!not_found) row->devices_used += devices_carried(bom, group);
    reference_order(first->reference, size_t(place->reference_length), bom->group_keys[g].key);
  }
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
  uint64_t differs = 0;
  for (int32_t j = 1; j < count; j++) differs |= number(order[j]) ^ number(order[0]);
  for (int shift = 0; shift < 40; shift += 8) {
    if (((differs >> shift) & 255) == 0) continue;
    uint32_t counts[256] = {};
    for (int32_t j = 0; j < count; j++) counts[(number(order[j]) >> shift) & 255]++;
    uint32_t at = 0;
    for (uint32_t& c : counts) {
      uint32_t n = c;
      c = at;
      at += n;
    }
    for (int32_t j = 0; j < count; j++) room[counts[(number(order[j]) >> shift) & 255]++] = order[j];
    std::copy(room, room + count, order);
  }
}

// Puts the groups in reference order. Each prefix met is filed once (in
// the rows' table, done with once the rows are made) and the prefixes alone
// are sorted, a few hundred where the groups are thousands; the groups are
// then placed by the rank of their prefix (a stable counting sort), and
// those of one prefix, mostly met in the order of their numbers already,
// are sorted by number only where they are not. Then groups of equal keys
// by their references' bytes, the same reference in group order.
static void sort_groups(BillOfMaterials* bom) {
  constexpr uint64_t value_bits = ~uint64_t(0) >> 24;  // the low 40 bits of a key's second word
  const BomOrder* keys = bom->group_keys;
  int32_t* order = bom->group_order;
  int32_t* prefix_of = bom->order_room;  // each group's prefix, meanwhile
  int32_t count = bom->group_count;
  WideTable prefixes;
  wide_start(&prefixes, uint32_t(count), bom->row_slots);
  wide_clear(&prefixes);
  for (int32_t g = 0; g < count; g++) {
    BomOrder prefix = {{keys[g].key[0], keys[g].key[1] & ~value_bits}};
    auto same = [bom, prefix](uint32_t i) {
      return bom->prefix_keys[i].key[0] == prefix.key[0] && bom->prefix_keys[i].key[1] == prefix.key[1];
    };
    uint32_t free_slot = 0;
    int p = wide_find(&prefixes, hash_end(hash_step(hash_step(0, prefix.key[0]), prefix.key[1])), same, &free_slot);
    if (p < 0) {
      p = int(prefixes.count);
      wide_add(&prefixes, free_slot, uint32_t(p));
      bom->prefix_keys[p] = prefix;
      bom->prefix_start[p] = 0;
    }
    prefix_of[g] = p;
    bom->prefix_start[p]++;  // its count, for now
  }
  // The prefixes in order, and where the groups of each begin.
  int32_t prefix_count = int32_t(prefixes.count);
  int32_t* ranked = bom->prefix_order;
  for (int32_t p = 0; p < prefix_count; p++) ranked[p] = p;
  const BomOrder* prefix_keys = bom->prefix_keys;
  std::sort(ranked, ranked + prefix_count, [prefix_keys](int32_t a, int32_t b) {
    const BomOrder& x = prefix_keys[a];
    const BomOrder& y = prefix_keys[b];
    return x.key[0] != y.key[0] ? x.key[0] < y.key[0] : x.key[1] < y.key[1];
  });
  int32_t at = 0;
  for (int32_t k = 0; k < prefix_count; k++) {
    int32_t n = bom->prefix_start[ranked[k]];
    bom->prefix_start[ranked[k]] = at;
    at += n;
  }
  for (int32_t g = 0; g < count; g++) order[bom->prefix_start[prefix_of[g]]++] = g;
  // Each prefix's groups by number, where they are not in that order.
  for (int32_t start = 0, k = 0; k < prefix_count; k++) {
    int32_t end = bom->prefix_start[ranked[k]];  // its end, now
    for (int32_t j = start + 1; j < end; j++)
      if ((keys[order[j]].key[1] & value_bits) < (keys[order[j - 1]].key[1] & value_bits)) {
        sort_by_number(keys, order + start, prefix_of + start, end - start);
        break;
      }
    start = end;
  }
  const BomGroup* groups = bom->groups;
  const BomGroupPlace* places = bom->places;
  auto by_bytes = [bom, groups](int32_t a, int32_t b) {
    return std::strcmp(member_of(bom, groups[a].first).reference, member_of(bom, groups[b].first).reference) < 0;
  };
  for (int32_t start = 0, end; start < count; start = end) {
    end = start + 1;
    // Equal keys and equal lengths mean equal references (the same prefix,
    // as many digits of the same value): only references of different
    // lengths, their digits led by zeros, need their bytes compared.
    const BomOrder* key = &keys[order[start]];
    int32_t length = places[order[start]].reference_length;
    bool lengths_differ = false;
    while (end < count && keys[order[end]].key[0] == key->key[0] && keys[order[end]].key[1] == key->key[1]) {
      lengths_differ |= places[order[end]].reference_length != length;
      end++;
    }
    if (lengths_differ) std::stable_sort(order + start, order + end, by_bytes);
  }
}

// The groups of each row linked in reference order, and the rows in the
// order of their first references (rows whose first references are the same
// text in the order of their first members).
static void order_rows(BillOfMaterials* bom) {
  sort_groups(bom);
  int32_t ranked = 0;
  for (int32_t k = 0; k < bom->group_count; k++) {
    int32_t g = bom->group_order[k];
    BomRow* row = &bom->rows[bom->places[g].row];
    if (row->first_group < 0) {
      row->first_group = g;
      bom->row_order[ranked++] = bom->places[g].row;
    } else {
      bom->places[row->last_group].next_in_row = g;
    }
    row->last_group = g;
  }
}

// The sheets each row's members stand on, in design order: the members come
// sheet by sheet, so a row's sheet is new when it differs from its last.
static void gather_sheets(BillOfMaterials* bom) {
  for (int32_t g = 0; g < bom->group_count; g++)
    for (int32_t m = bom->groups[g].first; m >= 0; m = bom->member_next[m]) bom->member_row[m] = bom->places[g].row;
  bom->sheet_entry_count = 0;
  // The sheet is looked up where the entries of the one before end.
  SheetCursor cursor = sheet_cursor(bom->design, true);
  int32_t sheet = 0, sheet_end = 0;
  for (int32_t m = 0; m < bom->member_count; m++) {
    if (!bom_is_member(bom, m)) continue;
    BomRow* row = &bom->rows[bom->member_row[m]];
    if (m >= sheet_end) {
      sheet = sheet_of(&cursor, m);
      sheet_end = sheet + 1 < bom->design->count ? cursor.first[sheet + 1] : INT32_MAX;
    }
    if (row->last_sheet >= 0 && bom->sheet_entries[row->last_sheet].sheet == sheet) continue;
    int32_t entry = bom->sheet_entry_count++;
    row->sheet_count++;
    bom->sheet_entries[entry] = BomSheetEntry{sheet, -1};
    if (row->last_sheet >= 0)
      bom->sheet_entries[row->last_sheet].next = entry;
    else
      row->first_sheet = entry;
    row->last_sheet = entry;
  }
}

static const char bom_header[] = "quantity,references,part_name,lib_part_name,devices_per_package,devices_used,note";
static const char bom_sheets_column[] = ",sheets";
static const char bom_line_end[] = "\r\n";

// The sheets of a design as the list names them: each name, its length,
// and the field of a row on that sheet alone, written once.
struct BomSheets {
  const char* const* names;
  std::vector<size_t> lengths;
  std::vector<std::string> alone;  // with its comma
  std::vector<char> plain;         // whether the name stands in a field as it is
  bool all_plain;                  // whether every name does
  size_t longest;                  // the length of the longest name
};

// A field that stays in a row's buffer whole, its comma last, as
// csv_row_end needs.
constexpr size_t bom_field_kept = 256;

static void bom_sheets_start(BomSheets* sheets, const BillOfMaterials* bom, const char* const* names) {
  sheets->names = names;
  sheets->all_plain = true;
  sheets->longest = 0;
  if (!names) return;
  // The sheets up to the last that a member stands on (the members come
  // sheet by sheet).
  SheetCursor cursor = sheet_cursor(bom->design, true);
  int32_t last = bom->member_count - 1;
  while (last >= 0 && !bom_is_member(bom, last)) last--;
  int32_t count = last >= 0 ? sheet_of(&cursor, last) + 1 : 0;
  for (int32_t k = 0; k < count; k++) {
    size_t length = std::strlen(names[k]);
    sheets->lengths.push_back(length);
    std::string field;
    Sink into = string_sink(&field);
    LineSink line;
    line_start(&line, &into);
    csv_words(&line, &names[k], &length, 1);
    line_end(&line);
    sheets->plain.push_back(field.size() == length + 1);  // its comma alone added
    sheets->all_plain &= sheets->plain.back() != 0;
    sheets->longest = std::max(sheets->longest, length);
    sheets->alone.push_back(field);
  }
}

// The fields after lib_part_name of a row not found: devices_per_package and
// devices_used empty, the note (no comma, quote or line end inside a field).
static const char not_found_fields[] = ",,not found,";

// The digits of a count at at; returns their end.
static char* put_count(char* at, int32_t value) {
  if (value >= 0 && value < 10) {
    *at = char('0' + value);
    return at + 1;
  }
  char digits[decimal_room];
  size_t length = decimal_text(value, digits);
  std::memcpy(at, digits, length);
  return at + length;
}

// A row whose fields all stand as they are: put straight into the buffer,
// each field looked at as it is copied. False, with nothing put, where a
// field asks for quotes or the row is longer than the buffer; bom_row then
// writes it.
static bool bom_row_plain(const BillOfMaterials* bom, const BomRow* row, const BomSheets* sheets, LineSink* text) {
  // At most: its numbers, its references (one per package or member), its
  // names and its sheets, each with its comma or blank.
  // Each text is copied as the whole room it is read from.
  size_t most = 3 * decimal_room + size_t(row->quantity) * (part_reference_room + 2) + part_name_room +
                part_lib_name_room + sizeof not_found_fields + 8;
  if (sheets->names) {
    for (int32_t e = row->first_sheet; !sheets->all_plain && e >= 0; e = bom->sheet_entries[e].next)
      if (!sheets->plain[size_t(bom->sheet_entries[e].sheet)]) return false;
    most += size_t(row->sheet_count) * (sheets->longest + 1);
  }
  char* start = line_reserve_whole(text, most);  // what the buffer holds goes out first where it must
  if (!start) return false;
  BomMember first_member = member_of(bom, row->first_member);
  const BomMember* first = &first_member;
  char* at = put_count(start, row->quantity);
  char between = ',';
  long length;
  for (int32_t g = row->first_group; g >= 0; g = bom->places[g].next_in_row) {
    *at++ = between;
    between = ' ';
    const char* reference = member_of(bom, bom->groups[g].first).reference;
    if ((length = csv_copy_text(at, reference, part_reference_room + 1, size_t(bom->places[g].reference_length))) < 0)
      goto taken_back;
    at += length;
  }
  *at++ = ',';
  if ((length = csv_copy_text(at, reinterpret_cast<const char*>(first->record + part_name_field + 1), part_name_room,
                              row->name_length)) < 0)
    goto taken_back;
  at += length;
  *at++ = ',';
  if ((length = csv_copy_text(at, reinterpret_cast<const char*>(first->record + part_lib_name_field),
                              part_lib_name_room, row->lib_length)) < 0)
    goto taken_back;
  at += length;
  *at++ = ',';
  if (row->not_found) {
    std::memcpy(at, not_found_fields, sizeof not_found_fields - 1);
    at += sizeof not_found_fields - 1;
  } else {
    at = put_count(at, first->devices);
    *at++ = ',';
    at = put_count(at, row->devices_used);
    *at++ = ',';
    *at++ = ',';  // the note, empty
  }
  if (sheets->names) {
    for (int32_t e = row->first_sheet; e >= 0; e = bom->sheet_entries[e].next) {
      size_t k = size_t(bom->sheet_entries[e].sheet);
      csv_copy_unless_quoted(at, sheets->names[k], sheets->lengths[k]);  // plain: a copy
      at += sheets->lengths[k];
      *at++ = ' ';
    }
    at[-1] = ',';
  }
  at[-1] = '\r';  // the row's last comma
  *at++ = '\n';
  text->used = size_t(at - text->text);
  return true;
taken_back:
  text->used -= most;
  return false;
}

static void bom_row(const BillOfMaterials* bom, const BomRow* row, const BomSheets* sheets, LineSink* text) {
  if (bom_row_plain(bom, row, sheets, text)) return;
  csv_number(text, row->quantity);
  int32_t count = 0;
  for (int32_t g = row->first_group; g >= 0; g = bom->places[g].next_in_row) {
    bom->word_lengths[count] = size_t(bom->places[g].reference_length);
    bom->words[count++] = member_of(bom, bom->groups[g].first).reference;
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
    const std::string& alone = sheets->alone[size_t(bom->sheet_entries[row->first_sheet].sheet)];
    if (row->first_sheet == row->last_sheet && alone.size() <= bom_field_kept) {
      line_put(text, alone.data(), alone.size());
    } else {
      count = 0;
      for (int32_t e = row->first_sheet; e >= 0; e = bom->sheet_entries[e].next) {
        bom->word_lengths[count] = sheets->lengths[size_t(bom->sheet_entries[e].sheet)];
        bom->words[count++] = sheets->names[bom->sheet_entries[e].sheet];
      }
      csv_words(text, bom->words, bom->word_lengths, count);
    }
  }
  csv_row_end(text);
}

void bom_csv(BillOfMaterials* bom, const char* const* sheet_names, Sink* out) {
  make_rows(bom);
  order_rows(bom);
  if (sheet_names) gather_sheets(bom);
  BomSheets sheets;
  bom_sheets_start(&sheets, bom, sheet_names);
  // The list goes out a buffer at a time, as the --changes list does.
  char buffer[32768];
  LineSink rows;
  line_start_in(&rows, out, buffer, sizeof buffer);
  line_put(&rows, bom_header, sizeof bom_header - 1);
  if (sheet_names) line_put(&rows, bom_sheets_column, sizeof bom_sheets_column - 1);
  line_put(&rows, bom_line_end, sizeof bom_line_end - 1);
  for (int32_t k = 0; k < bom->row_count; k++) bom_row(bom, &bom->rows[bom->row_order[k]], &sheets, &rows);
  line_end(&rows);
}
