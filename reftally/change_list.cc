#include "reftally/change_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "reftally/design.h"
#include "reftally/numbering.h"
#include "shared/driver_support.h"
#include "shared/output.h"

static const char csv_header[] =
    "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note";
static const char csv_sheet_column[] = ",sheet";
static const char csv_line_end[] = "\r\n";

// The device in the first byte of a record's old values that says the
// device follows in a byte of its own.
constexpr uint8_t device_follows = 15;
static_assert(part_reference_room < 16, "a reference's length fits the low 4 bits");

// The most bytes a record's old values take: each reference is copied, and
// read back, as the field's whole room, which lies inside the room of the
// record's values however long its reference is.
constexpr size_t old_values_most = 2 + part_reference_room;

// Puts down the record's old values at at; returns their end. The
// reference's whole room is copied: its bytes past the length are written
// over by the next record's values.
static uint8_t* take_down(uint8_t* at, const uint8_t* record) {
  const uint8_t* field = record + part_reference_field;
  size_t length = counted_length(field, part_reference_room);
  uint8_t device = record[part_device];
  if (device < device_follows) {
    *at++ = uint8_t(device << 4 | length);
  } else {
    *at++ = uint8_t(device_follows << 4 | length);
    *at++ = device;
  }
  std::memcpy(at, field + 1, part_reference_room);
  return at + length;
}

static void take_down_list(uint8_t* at, RecordList records, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    prefetch_list_record(records, i + prefetch_distance, count);
    at = take_down(at, list_record(records, i));
  }
}

void change_list_carve(BlockCarver* carver, ChangeList* changes, const SymbolLists* lists) {
  changes->parts = carve<uint8_t>(carver, size_t(lists->part_capacity) * old_values_most);
  changes->power = carve<uint8_t>(carver, size_t(lists->power_capacity) * old_values_most);
}

void change_list_start(ChangeList* changes, const SymbolLists* lists) {
  // The lists held here: the bytes taken down are none of theirs.
  take_down_list(changes->parts, lists->parts, lists->part_count);
  take_down_list(changes->power, lists->power, lists->power_count);
}

// A record's old values as the list reads them: the reference's bytes
// where they stand (the field's room readable from there), its length and
// the device.
struct OldValues {
  const char* reference;
  size_t length;
  uint8_t device;
};

// The old values at *at, which then moves on to the next record's.
static inline OldValues read_old_values(const uint8_t** at) {
  const uint8_t* bytes = *at;
  uint8_t device = uint8_t(bytes[0] >> 4);
  size_t length = bytes[0] & 0x0F;
  bytes++;
  if (device == device_follows) device = *bytes++;
  *at = bytes + length;
  return OldValues{reinterpret_cast<const char*>(bytes), length, device};
}

// A field's bytes, quoted, a quote inside doubled.
static void put_quoted_bytes(LineSink* row, const char* field, size_t length) {
  for (size_t i = 0; i < length; i++) {
    if (field[i] == '"') line_put(row, "\"", 1);
    line_put(row, field + i, 1);
  }
}

// Whether a field's bytes hold a comma, a double quote, CR or LF.
static bool asks_for_quotes(const char* field, size_t length) {
  for (size_t i = 0; i < length; i++)
    if (field[i] == ',' || field[i] == '"' || field[i] == '\r' || field[i] == '\n') return true;
  return false;
}

// A field that asks for quotes, or finds no room left in the buffer: its
// bytes looked at one by one, then put.
static void csv_field_put(LineSink* row, const char* field, size_t length) {
  if (!asks_for_quotes(field, length)) {
    line_put(row, field, length);
  } else {
    line_put(row, "\"", 1);
    put_quoted_bytes(row, field, length);
    line_put(row, "\"", 1);
  }
  line_put(row, ",", 1);
}

// A field as RFC 4180 has it: quoted only when it holds a comma, a double
// quote, CR or LF, a quote inside doubled; bytes as they stand.
// Each field ends with its comma; the row's last is then the line end.
// The bytes go straight into the line's buffer where it has room, looked
// at as they are copied; a field that asks for quotes is then written again.
void csv_field(LineSink* row, const char* field, size_t length) {
  if (char* at = line_reserve(row, length + 1)) {
    if (!csv_copy_unless_quoted(at, field, length)) {
      at[length] = ',';
      return;
    }
    row->used -= length + 1;
  }
  csv_field_put(row, field, length);
}

// The words go straight into the buffer as csv_field's bytes do; where one
// asks for quotes, or the buffer has no room, the field is written again,
// quoted where it must be.
void csv_words(LineSink* row, const char* const* words, const size_t* lengths, int32_t count) {
  size_t start = row->used;
  bool quote = false;
  int32_t k = 0;
  for (; k < count; k++) {
    char* at = line_reserve(row, lengths[k] + 1);
    if (!at) break;
    if (csv_copy_unless_quoted(at, words[k], lengths[k])) {
      quote = true;
      break;
    }
    at[lengths[k]] = k + 1 < count ? ' ' : ',';
  }
  if (k == count) {
    if (count == 0) line_put(row, ",", 1);
    return;
  }
  row->used = start;  // reserving never hands the buffer on, so it still begins there
  for (int32_t j = 0; j < count && !quote; j++) quote = asks_for_quotes(words[j], lengths[j]);
  if (quote) line_put(row, "\"", 1);
  for (int32_t j = 0; j < count; j++) {
    if (j) line_put(row, " ", 1);
    if (quote)
      put_quoted_bytes(row, words[j], lengths[j]);
    else
      line_put(row, words[j], lengths[j]);
  }
  if (quote) line_put(row, "\"", 1);
  line_put(row, ",", 1);
}

// Digits and a sign never ask for quotes; a single digit goes in at once.
void csv_number(LineSink* row, long value) {
  if (value >= 0 && value < 10) {
    if (char* at = line_reserve(row, 2)) {
      at[0] = char('0' + value);
      at[1] = ',';
      return;
    }
  }
  line_put_number(row, value);
  line_put(row, ",", 1);
}

// A field's comma is one piece of its own, so the buffer ends with it.
void csv_row_end(LineSink* row) {
  row->text[row->used - 1] = '\r';  // the row's last comma
  line_put(row, "\n", 1);
}

// The note of a row: what the report says about the record.
static const char* note_text(const Outcome* outcome) {
  // A row has one note, so a record not found says so even when cut is set as well.
  if (outcome->kind == outcome_not_found) return "not found";
  return outcome->cut ? "cut" : "";
}

// The texts of a row, each up to its first NUL, where they stand: in the
// record (as the run writes it), the old values, the outcome.
struct RowTexts {
  const char* text[4];
  size_t length[4];
};

// What ends a row after its note, copied whole (tail_room bytes): the
// comma and the sheet's name where the sheets are named, then the line end;
// its length. plain where it stands as it is (no byte of the name asks for
// quotes) and fits the room; the rows of another sheet go a field at a
// time.
constexpr size_t tail_room = 32;
struct SheetField {
  const char* name;
  size_t length;
  bool plain;
  char tail[tail_room];
  size_t tail_length;
};

// The end of a row, its sheet named or not.
static SheetField row_tail(const char* name) {
  SheetField field = {name, name ? std::strlen(name) : 0, true, {}, 0};
  if (name) {
    field.plain = !asks_for_quotes(name, field.length) && field.length + 3 <= tail_room;
    if (!field.plain) return field;
    field.tail[field.tail_length++] = ',';
    std::memcpy(field.tail + field.tail_length, name, field.length);
    field.tail_length += field.length;
  }
  std::memcpy(field.tail + field.tail_length, csv_line_end, 2);
  field.tail_length += 2;
  return field;
}

// The most bytes a row takes: its kind (put as 8 bytes), its four texts
// each as the whole room it is read from and a comma, four numbers (a
// device 3 digits, a position 6 with its sign) each with a comma, the note
// and the room of the row's end.
constexpr size_t row_most = 8 + (part_name_room + 1) + (part_lib_name_room + 1) + (part_reference_room + 1) +
                            (part_reference_room + 2) + 2 * (3 + 1) + 2 * (6 + 1) + sizeof "not found" + tail_room;

// A number and its comma at at; returns their end. A single digit, as a
// device mostly is, goes in at once.
ZT_ALWAYS_INLINE
static inline char* put_number(char* at, long value) {
  if (value >= 0 && value < 10)
    *at++ = char('0' + value);
  else
    at += decimal_text(value, at);
  *at++ = ',';
  return at;
}

// A position and its comma at at; returns their end. One from 0 to 9999,
// as nearly all are, is put as its four digits and the comma in one word
// shifted past the leading '0' bytes (those below the lowest byte that
// differs from '0'; the last digit always stays): 8 bytes written, the
// row's room holding the ones past the comma. Others go as put_number puts
// them.
ZT_ALWAYS_INLINE
static inline char* put_position(char* at, long value) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (uint64_t(value) < 10000) {
    uint32_t small = uint32_t(value);
    uint32_t high = small * 5243 >> 19;  // small / 100 for any small below 43,699
    uint16_t high_digits, low_digits;
    std::memcpy(&high_digits, decimal_pairs + 2 * high, 2);
    std::memcpy(&low_digits, decimal_pairs + 2 * (small - high * 100), 2);
    uint32_t four = high_digits | uint32_t(low_digits) << 16;  // the first digit in the lowest byte
    unsigned zero_bits = unsigned(__builtin_ctz((four ^ 0x30303030u) | 1u << 24)) & ~7u;
    uint64_t word = (four | uint64_t(',') << 32) >> zero_bits;
    std::memcpy(at, &word, 8);
    return at + 5 - zero_bits / 8;
  }
#endif
  return put_number(at, value);
}

// A row whose texts all stand as they are, put straight at start (room
// for row_most bytes) at fixed places, its tail a plain one; returns its
// end. Null where a text may ask for quotes (the bytes put lie past what
// the buffer holds); csv_row then writes the row a field at a time.
static char* csv_row_plain(char* start, const char* kind, size_t kind_length, const uint8_t* record,
                           const OldValues* old, const Outcome* outcome, const SheetField* tail) {
  std::memcpy(start, kind, 8);  // "part,", or "power," and the bytes after it, put over below
  char* at = start + kind_length;
  const uint8_t* name = record + part_name_field;
  long length = csv_copy_text(at, reinterpret_cast<const char*>(name + 1), part_name_room,
                                counted_length(name, part_name_room));
  if (length < 0) return nullptr;
  at += length;
  *at++ = ',';
  length = csv_copy_text(at, reinterpret_cast<const char*>(record + part_lib_name_field), part_lib_name_room,
                           part_lib_name_room);
  if (length < 0) return nullptr;
  at += length;
  *at++ = ',';
  length = csv_copy_text(at, old->reference, part_reference_room, old->length);
  if (length < 0) return nullptr;
  at += length;
  *at++ = ',';
  length = csv_copy_text(at, reinterpret_cast<const char*>(record + part_reference_field + 1), part_reference_room,
                         counted_length(record + part_reference_field, part_reference_room));  // as it is now
  if (length < 0) return nullptr;
  at += length;
  *at++ = ',';
  at = put_number(at, old->device);
  at = put_number(at, outcome->device);
  at = put_position(at, part_position(record, part_pos1));
  at = put_position(at, part_position(record, part_pos2));
  if (outcome->kind == outcome_not_found) {
    std::memcpy(at, "not found", 9);
    at += 9;
  } else if (outcome->cut) {
    std::memcpy(at, "cut", 3);
    at += 3;
  }
  std::memcpy(at, tail->tail, tail_room);
  return at + tail->tail_length;
}

// A CountedText field's text: up to its length or its first NUL, whichever
// comes first, the NUL looked for over the whole room (which the field
// holds, whatever its length).
static void counted_text(const uint8_t* field, size_t room, RowTexts* texts, int k) {
  texts->text[k] = reinterpret_cast<const char*>(field + 1);
  texts->length[k] = std::min(text_length_within(texts->text[k], room), counted_length(field, room));
}

// A row a field at a time, each text looked at byte by byte where it must.
static void csv_row(LineSink* text, const char* kind, const uint8_t* record, const OldValues* old,
                    const Outcome* outcome, const SheetField* tail) {
  RowTexts texts;
  counted_text(record + part_name_field, part_name_room, &texts, 0);
  texts.text[1] = reinterpret_cast<const char*>(record + part_lib_name_field);
  texts.length[1] = text_length_within(texts.text[1], part_lib_name_room);
  texts.text[2] = old->reference;
  texts.length[2] = std::min(text_length_within(old->reference, part_reference_room), old->length);
  counted_text(record + part_reference_field, part_reference_room, &texts, 3);  // the reference it carries afterwards
  line_put_text(text, kind);  // "part" or "power"
  line_put(text, ",", 1);
  for (int k = 0; k < 4; k++) csv_field(text, texts.text[k], texts.length[k]);
  csv_number(text, old->device);
  csv_number(text, outcome->device);
  csv_number(text, part_position(record, part_pos1));
  csv_number(text, part_position(record, part_pos2));
  line_put_text(text, note_text(outcome));  // no comma, quote or line end
  line_put(text, ",", 1);
  if (tail->name) csv_field(text, tail->name, tail->length);
  csv_row_end(text);
}

// The rows of one list, each with the name of its sheet where the sheets
// are named (the ends of their rows, sheets), else the end of a row of
// none (unnamed), put into line's buffer.
static void csv_rows(LineSink* line, const char* kind, RecordList records, const uint8_t* old_values,
                     const Outcome* outcomes, int32_t count, SheetCursor cursor, const SheetField* sheets,
                     const SheetField* unnamed) {
  // The kind with its comma, in 8 bytes that the row's first text then
  // writes over.
  char kind_field[8] = {};
  size_t kind_length = std::strlen(kind);
  std::memcpy(kind_field, kind, kind_length);
  kind_field[kind_length++] = ',';
  // The rows go sheet by sheet: each sheet is looked up where the entries
  // of the one before end (where those of the next sheet begin), and where
  // the sheets are not named the rows are of none.
  for (int32_t i = 0; i < count;) {
    const SheetField* tail = unnamed;
    int32_t sheet_end = count;
    if (sheets) {
      int k = sheet_of(&cursor, i);
      tail = &sheets[k];
      sheet_end = std::min(k + 1 < cursor.design->count ? cursor.first[k + 1] : count, count);
    }
    do {
      prefetch_list_record(records, i + prefetch_distance, count);
      const uint8_t* record = list_record(records, i);
      OldValues old = read_old_values(&old_values);
      // What the buffer holds goes out first where a row may not fit the
      // rest; an empty buffer holds any.
      if (line->used + row_most > line->capacity) line_end(line);
      char* end = tail->plain ? csv_row_plain(line->text + line->used, kind_field, kind_length, record, &old,
                                              &outcomes[i], tail)
                              : nullptr;
      if (end)
        line->used = size_t(end - line->text);
      else
        csv_row(line, kind, record, &old, &outcomes[i], tail);
      i++;
    } while (i < sheet_end);
  }
}

void changes_csv(const ChangeList* changes, const SymbolLists* lists, const NumberingOutcomes* outcomes,
                 const DesignSheets* sheets, Sink* out) {
  std::vector<SheetField> names;
  if (sheets->named)
    for (int k = 0; k < sheets->count; k++) names.push_back(row_tail(sheets->names[k]));
  const SheetField unnamed = row_tail(nullptr);
  // The list goes out a buffer at a time: one of half the size at which a
  // file's writes go to the system as they are, without being gathered.
  char buffer[32768];
  static_assert(sizeof buffer >= row_most, "a row fits the buffer");
  LineSink line;
  line_start_in(&line, out, buffer, sizeof buffer);
  line_put(&line, csv_header, sizeof csv_header - 1);
  if (sheets->named) line_put(&line, csv_sheet_column, sizeof csv_sheet_column - 1);
  line_put(&line, csv_line_end, sizeof csv_line_end - 1);
  const SheetField* named = sheets->named ? names.data() : nullptr;
  csv_rows(&line, "part", lists->parts, changes->parts, outcomes->parts, lists->part_count, sheet_cursor(sheets, true),
           named, &unnamed);
  csv_rows(&line, "power", lists->power, changes->power, outcomes->power, lists->power_count,
           sheet_cursor(sheets, false), named, &unnamed);
  line_end(&line);
}
