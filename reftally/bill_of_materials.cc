#include "reftally/bill_of_materials.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "reftally/change_list.h"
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

static FieldText up_to_nul(const uint8_t* bytes, size_t length) {
  const char* text = reinterpret_cast<const char*>(bytes);
  const void* nul = std::memchr(text, 0, length);
  return FieldText{text, nul ? size_t(static_cast<const char*>(nul) - text) : length};
}

static FieldText part_name_of(const BomMember* member) {
  const uint8_t* field = member->record + part_name_field;
  return up_to_nul(field + 1, counted_length(field, part_name_room));
}

static FieldText lib_name_of(const BomMember* member) {
  return up_to_nul(member->record + part_lib_name_field, part_lib_name_room);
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
  bom->members = carve<BomMember>(carver, count);
  bom->member_next = carve<int32_t>(carver, count);
  bom->member_group = carve<int32_t>(carver, count);
  bom->groups = carve<BomGroup>(carver, count);
  bom->group_slots = carve<uint32_t>(carver, slots);
  bom->rows = carve<BomRow>(carver, count);
  bom->row_slots = carve<uint32_t>(carver, slots);
  bom->group_order = carve<int32_t>(carver, count);
  bom->row_order = carve<int32_t>(carver, count);
  bom->sheet_entries = carve<BomSheetEntry>(carver, count);
}

void bom_group_packages(BillOfMaterials* bom) {
  WideTable packages;
  wide_start(&packages, uint32_t(bom->member_capacity), bom->group_slots);
  wide_clear(&packages);
  bom->group_count = 0;
  for (int32_t m = 0; m < bom->member_count; m++) {
    const BomMember* member = &bom->members[m];
    bom->member_next[m] = -1;
    int g = -1;
    uint32_t free_slot = 0;
    if (!member->not_found) {
      const char* reference = member->reference;
      auto same = [bom, reference](uint32_t i) {
        return std::strcmp(bom->members[bom->groups[i].first].reference, reference) == 0;
      };
      g = wide_find(&packages, hash_bytes(reference, std::strlen(reference)), same, &free_slot);
    }
    if (g < 0) {
      g = bom->group_count++;
      bom->groups[g] = BomGroup{m, m, -1, -1, {0, 0}};
      if (!member->not_found) wide_add(&packages, free_slot, uint32_t(g));
    } else {
      bom->member_next[bom->groups[g].last] = m;
      bom->groups[g].last = m;
    }
    bom->member_group[m] = g;
  }
}

int bom_report_checks(const BillOfMaterials* bom, Sink* err) {
  int lines = 0;
  for (int32_t g = 0; g < bom->group_count; g++) {
    const BomGroup* group = &bom->groups[g];
    const BomMember* first = &bom->members[group->first];
    if (first->not_found) continue;
    FieldText name = part_name_of(first);
    FieldText lib = lib_name_of(first);
    for (int32_t m = bom->member_next[group->first]; m >= 0; m = bom->member_next[m]) {
      FieldText other_name = part_name_of(&bom->members[m]);
      FieldText other_lib = lib_name_of(&bom->members[m]);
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
      const BomMember* member = &bom->members[m];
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

// A reference's place in reference order, as two numbers compared in turn:
// its prefix (the text before its trailing decimal digits; the first byte
// always belongs to it), bytes in order and 0 after its end, so that a
// shorter prefix comes before a longer one it begins; then the value of its
// digits (0 where there are none). A reference holds at most 11 bytes, so
// the first 8 bytes of the prefix fill the first number, the other 3 the
// top of the second, and the value (at most 10 digits) its low 40 bits.
static void reference_order(const char* reference, uint64_t order[2]) {
  size_t length = strnlen(reference, part_reference_room);
  size_t prefix = length;
  while (prefix > 1 && reference[prefix - 1] >= '0' && reference[prefix - 1] <= '9') prefix--;
  uint64_t value = 0;
  for (size_t i = prefix; i < length; i++) value = value * 10 + uint64_t(reference[i] - '0');
  uint8_t bytes[part_reference_room] = {};
  std::memcpy(bytes, reference, prefix);
  uint64_t high = 0, low = 0;
  for (size_t i = 0; i < 8; i++) high = high << 8 | bytes[i];
  for (size_t i = 8; i < part_reference_room; i++) low = low << 8 | bytes[i];
  order[0] = high;
  order[1] = low << 40 | value;
}

// The devices below its part's devices per package that a package's members
// carry, each counted once.
static int32_t devices_carried(const BillOfMaterials* bom, const BomGroup* group) {
  uint64_t seen[256 / 64] = {};
  int32_t count = 0;
  uint8_t devices = bom->members[group->first].devices;
  for (int32_t m = group->first; m >= 0; m = bom->member_next[m]) {
    uint8_t device = bom->members[m].device;
    uint64_t bit = uint64_t(1) << (device % 64);
    if (device >= devices || (seen[device / 64] & bit)) continue;
    seen[device / 64] |= bit;
    count++;
  }
  return count;
}

// Every group into the row of its part, each row with its quantity and the
// devices its packages carry; the rows in the order their groups meet them.
static void make_rows(BillOfMaterials* bom) {
  WideTable rows;
  wide_start(&rows, uint32_t(bom->member_capacity), bom->row_slots);
  wide_clear(&rows);
  bom->row_count = 0;
  for (int32_t g = 0; g < bom->group_count; g++) {
    BomGroup* group = &bom->groups[g];
    const BomMember* first = &bom->members[group->first];
    FieldText name = part_name_of(first);
    FieldText lib = lib_name_of(first);
    bool not_found = first->not_found;
    auto same = [bom, name, lib, not_found](uint32_t i) {
      const BomMember* other = &bom->members[bom->rows[i].first_member];
      return bom->rows[i].not_found == not_found && same_text(part_name_of(other), name) &&
             same_text(lib_name_of(other), lib);
    };
    uint32_t hash = hash_end(hash_step(hash_step(hash_bytes(name.text, name.length), hash_bytes(lib.text, lib.length)),
                                       not_found));
    uint32_t free_slot = 0;
    int r = wide_find(&rows, hash, same, &free_slot);
    if (r < 0) {
      r = bom->row_count++;
      bom->rows[r] = BomRow{group->first, not_found, 0, 0, -1, -1, -1, -1};
      wide_add(&rows, free_slot, uint32_t(r));
    }
    BomRow* row = &bom->rows[r];
    group->row = r;
    row->quantity++;
    if (!not_found) row->devices_used += devices_carried(bom, group);
    reference_order(first->reference, group->order);
  }
}

// The groups of each row linked in reference order, and the rows in the
// order of their first references (rows whose first references are the same
// text in the order of their first members).
static void order_rows(BillOfMaterials* bom) {
  const BomGroup* groups = bom->groups;
  const BomMember* members = bom->members;
  int32_t* order = bom->group_order;
  for (int32_t g = 0; g < bom->group_count; g++) order[g] = g;
  std::sort(order, order + bom->group_count, [groups, members](int32_t a, int32_t b) {
    if (groups[a].order[0] != groups[b].order[0]) return groups[a].order[0] < groups[b].order[0];
    if (groups[a].order[1] != groups[b].order[1]) return groups[a].order[1] < groups[b].order[1];
    int bytes = std::strcmp(members[groups[a].first].reference, members[groups[b].first].reference);
    if (bytes != 0) return bytes < 0;
    return a < b;
  });
  int32_t ranked = 0;
  for (int32_t k = 0; k < bom->group_count; k++) {
    int32_t g = order[k];
    BomRow* row = &bom->rows[bom->groups[g].row];
    if (row->first_group < 0) {
      row->first_group = g;
      bom->row_order[ranked++] = bom->groups[g].row;
    } else {
      bom->groups[row->last_group].next_in_row = g;
    }
    row->last_group = g;
  }
}

// The sheets each row's members stand on, in design order: the members come
// sheet by sheet, so a row's sheet is new when it differs from its last.
static void gather_sheets(BillOfMaterials* bom) {
  bom->sheet_entry_count = 0;
  for (int32_t m = 0; m < bom->member_count; m++) {
    BomRow* row = &bom->rows[bom->groups[bom->member_group[m]].row];
    int32_t sheet = bom->members[m].sheet;
    if (row->last_sheet >= 0 && bom->sheet_entries[row->last_sheet].sheet == sheet) continue;
    int32_t entry = bom->sheet_entry_count++;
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

static void bom_row(const BillOfMaterials* bom, const BomRow* row, const char* const* sheet_names,
                    std::string* words, LineSink* text) {
  csv_number(text, row->quantity);
  words->clear();
  for (int32_t g = row->first_group; g >= 0; g = bom->groups[g].next_in_row) {
    if (!words->empty()) words->push_back(' ');
    words->append(bom->members[bom->groups[g].first].reference);
  }
  csv_field(text, words->data(), words->size());
  const BomMember* first = &bom->members[row->first_member];
  FieldText name = part_name_of(first);
  FieldText lib = lib_name_of(first);
  csv_field(text, name.text, name.length);
  csv_field(text, lib.text, lib.length);
  if (row->not_found) {
    csv_text(text, "");
    csv_text(text, "");
    csv_text(text, "not found");
  } else {
    csv_number(text, first->devices);
    csv_number(text, row->devices_used);
    csv_text(text, "");
  }
  if (sheet_names) {
    words->clear();
    for (int32_t e = row->first_sheet; e >= 0; e = bom->sheet_entries[e].next) {
      if (!words->empty()) words->push_back(' ');
      words->append(sheet_names[bom->sheet_entries[e].sheet]);
    }
    csv_field(text, words->data(), words->size());
  }
  csv_row_end(text);
}

void bom_csv(BillOfMaterials* bom, const char* const* sheet_names, Sink* out) {
  make_rows(bom);
  order_rows(bom);
  if (sheet_names) gather_sheets(bom);
  sink_text(out, bom_header);
  if (sheet_names) sink_text(out, bom_sheets_column);
  sink_text(out, bom_line_end);
  std::string words;
  for (int32_t k = 0; k < bom->row_count; k++) {
    LineSink row;
    line_start(&row, out);
    bom_row(bom, &bom->rows[bom->row_order[k]], sheet_names, &words, &row);
    line_end(&row);
  }
}
