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

// Whether a word holds a comma, a double quote, CR or LF: each of them
// compared with all its bytes at once, a byte that matches leaving a 0
// byte, whose high bit the last step finds (it may mark the byte above a
// match as well, but never a word without one).
static bool quoted_in(uint64_t word) {
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  uint64_t comma = word ^ (ones * ','), quote = word ^ (ones * '"');
  uint64_t cr = word ^ (ones * '\r'), lf = word ^ (ones * '\n');
  return ((((comma - ones) & ~comma) | ((quote - ones) & ~quote) | ((cr - ones) & ~cr) | ((lf - ones) & ~lf)) &
          highs) != 0;
}

// Whether a field asks for quotes: 8 bytes at a time, the last 8 read where
// they end (over bytes looked at already); a field shorter than 8 byte by
// byte.
static bool needs_quotes(const char* field, size_t length) {
  if (length < 8) {
    for (size_t i = 0; i < length; i++) {
      unsigned char c = static_cast<unsigned char>(field[i]);
      // Only ',' '"' CR and LF ask for quotes; the test below lets most bytes by at once.
      if (c > '"' && c != ',') continue;
      if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
  }
  uint64_t word;
  for (size_t i = 0; i + 8 < length; i += 8) {
    std::memcpy(&word, field + i, 8);
    if (quoted_in(word)) return true;
  }
  std::memcpy(&word, field + length - 8, 8);
  return quoted_in(word);
}

// A field as RFC 4180 has it: quoted only when it holds a comma, a double
// quote, CR or LF, a quote inside doubled; bytes as they stand.
// Each field ends with its comma; the row's last is then the line end.
void csv_field(LineSink* row, const char* field, size_t length) {
  bool quote = needs_quotes(field, length);
  if (!quote) {
    line_put(row, field, length);
  } else {
    line_put(row, "\"", 1);
    for (size_t i = 0; i < length; i++) {
      if (field[i] == '"') line_put(row, "\"", 1);
      line_put(row, field + i, 1);
    }
    line_put(row, "\"", 1);
  }
  line_put(row, ",", 1);
}

void csv_text(LineSink* row, const char* field) { csv_field(row, field, std::strlen(field)); }

void csv_words(LineSink* row, const char* const* words, const size_t* lengths, int32_t count) {
  bool quote = false;
  for (int32_t k = 0; k < count && !quote; k++) quote = needs_quotes(words[k], lengths[k]);
  if (quote) line_put(row, "\"", 1);
  for (int32_t k = 0; k < count; k++) {
    if (k) line_put(row, " ", 1);
    if (!quote) {
      line_put(row, words[k], lengths[k]);
      continue;
    }
    for (size_t i = 0; i < lengths[k]; i++) {
      if (words[k][i] == '"') line_put(row, "\"", 1);
      line_put(row, words[k] + i, 1);
    }
  }
  if (quote) line_put(row, "\"", 1);
  line_put(row, ",", 1);
}

// Digits and a sign never ask for quotes.
void csv_number(LineSink* row, long value) {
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
