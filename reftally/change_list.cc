#include "reftally/change_list.h"

#include <cstring>

#include "reftally/design.h"
#include "reftally/numbering.h"
#include "shared/driver_support.h"
#include "shared/output.h"

static const char csv_header[] =
    "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note";
static const char csv_sheet_column[] = ",sheet";
static const char csv_line_end[] = "\r\n";

static void take_down(ChangeEntry* entry, const uint8_t* record) {
  counted_to_text(record + part_reference_field, part_reference_room, entry->old_reference);
  entry->old_device = record[part_device];
}

void change_list_carve(BlockCarver* carver, ChangeList* changes, const SymbolLists* lists) {
  changes->parts = carve<ChangeEntry>(carver, size_t(lists->part_capacity));
  changes->power = carve<ChangeEntry>(carver, size_t(lists->power_capacity));
}

void change_list_start(ChangeList* changes, const SymbolLists* lists) {
  for (int i = 0; i < lists->part_count; i++) take_down(&changes->parts[i], lists->parts[i]);
  for (int i = 0; i < lists->power_count; i++) take_down(&changes->power[i], lists->power[i]);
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

void csv_text(LineSink* row, const char* field) { csv_field(row, field, std::strlen(field)); }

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
  if (outcome->kind == outcome_not_found) return "not found";
  return outcome->cut ? "cut" : "";
}

static void csv_row(LineSink* text, const char* kind, const uint8_t* record, const ChangeEntry* entry,
                    const Outcome* outcome, const char* sheet) {
  char field[part_name_room + 1];
  line_put_text(text, kind);  // "part" or "power"
  line_put(text, ",", 1);
  counted_to_text(record + part_name_field, part_name_room, field);
  csv_text(text, field);
  lib_name_to_text(record, field);
  csv_text(text, field);
  csv_text(text, entry->old_reference);
  csv_text(text, outcome->reference);
  csv_number(text, entry->old_device);
  csv_number(text, outcome->device);
  csv_number(text, part_position(record, part_pos1));
  csv_number(text, part_position(record, part_pos2));
  line_put_text(text, note_text(outcome));  // no comma, quote or line end
  line_put(text, ",", 1);
  if (sheet) csv_text(text, sheet);
  csv_row_end(text);
}

// The rows of one list, each with the name of its sheet where the sheets
// are named, handed to out one at a time.
static void csv_rows(Sink* out, const char* kind, uint8_t* const* records, const ChangeEntry* entries,
                     const Outcome* outcomes, int32_t count, SheetCursor cursor) {
  for (int32_t i = 0; i < count; i++) {
    int sheet = sheet_of(&cursor, i);
    LineSink row;
    line_start(&row, out);
    csv_row(&row, kind, records[i], &entries[i], &outcomes[i],
            cursor.design->named ? cursor.design->names[sheet] : nullptr);
    line_end(&row);
  }
}

void changes_csv(const ChangeList* changes, const SymbolLists* lists, const NumberingOutcomes* outcomes,
                 const DesignSheets* sheets, Sink* out) {
  sink_text(out, csv_header);
  if (sheets->named) sink_text(out, csv_sheet_column);
  sink_text(out, csv_line_end);
  csv_rows(out, "part", lists->parts, changes->parts, outcomes->parts, lists->part_count, sheet_cursor(sheets, true));
  csv_rows(out, "power", lists->power, changes->power, outcomes->power, lists->power_count,
           sheet_cursor(sheets, false));
}
