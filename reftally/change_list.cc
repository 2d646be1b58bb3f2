#include "reftally/change_list.h"

#include <cstring>

#include "reftally/numbering.h"
#include "shared/output.h"

static const char csv_header[] =
    "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note\r\n";
static const char* const note_texts[] = {"", "not found", "cut"};
// How the lines of the report and the message of a cut begin; each begins a
// write of its own.
static const char not_find_start[] = "Not find ";
static const char cut_start[] = "Reference cut to";

static void take_down(ChangeEntry* entry, const uint8_t* record) {
  counted_to_text(record + part_reference_field, part_reference_room, entry->old_reference);
  entry->old_device = record[part_device];
  entry->note = note_none;
}

void change_list_start(ChangeList* changes, const SymbolLists* lists) {
  for (int i = 0; i < lists->part_count; i++) take_down(&changes->parts[i], lists->parts[i]);
  for (int i = 0; i < lists->power_count; i++) take_down(&changes->power[i], lists->power[i]);
  changes->not_found_count = 0;
  changes->cut_count = 0;
}

// Follows the report of one numbering pass line by line, so that a message
// is put down to the record whose line comes next. The numbering writes one
// line per record it handles (a part with an empty reference gets none),
// each after the messages about that record; a line holds the record's texts
// as they now stand, so the line ends it waits for are known once it begins.
struct ReportWatch {
  Sink* out;
  Sink* err;
  ChangeList* changes;
  const SymbolLists* lists;
  bool parts;          // the PartList pass, else the PowerList pass
  int next;            // the record whose line comes next
  size_t line_ends_left;  // of the line being written; 0 between lines
};

static size_t count_line_ends(const char* data, size_t size) {
  size_t count = 0;
  for (size_t i = 0; i < size; i++) count += data[i] == '\n';
  return count;
}

static size_t text_line_ends(const char* text) { return count_line_ends(text, std::strlen(text)); }

// The record whose line comes next, past those that get none; null when the
// pass has none left.
static const uint8_t* next_record(ReportWatch* watch, ChangeEntry** entry) {
  int count = watch->parts ? watch->lists->part_count : watch->lists->power_count;
  while (watch->next < count) {
    ChangeEntry* at = watch->parts ? &watch->changes->parts[watch->next] : &watch->changes->power[watch->next];
    if (!watch->parts || at->old_reference[0] != '\0') {
      *entry = at;
      return watch->parts ? watch->lists->parts[watch->next] : watch->lists->power[watch->next];
    }
    watch->next++;
  }
  return nullptr;
}

static bool starts_with(const char* data, size_t size, const char* start) {
  size_t length = std::strlen(start);
  return size >= length && std::memcmp(data, start, length) == 0;
}

static void watch_out(void* ctx, const char* data, size_t size) {
  ReportWatch* watch = static_cast<ReportWatch*>(ctx);
  sink_bytes(watch->out, data, size);
  if (watch->line_ends_left == 0) {
    ChangeEntry* entry = nullptr;
    const uint8_t* record = next_record(watch, &entry);
    if (!record) return;
    char text[part_name_room + 1];
    size_t ends = 1;
    if (watch->parts && starts_with(data, size, not_find_start)) {
      entry->note = note_not_found;
      watch->changes->not_found_count++;
      lib_name_to_text(record, text);
      ends += text_line_ends(text);
    } else {
      counted_to_text(record + part_name_field, part_name_room, text);
      ends += text_line_ends(text);
      counted_to_text(record + part_reference_field, part_reference_room, text);
      ends += text_line_ends(text);
    }
    watch->line_ends_left = ends;
  }
  size_t ends_here = count_line_ends(data, size);
  if (ends_here < watch->line_ends_left) {
    watch->line_ends_left -= ends_here;
  } else {
    watch->line_ends_left = 0;
    watch->next++;
  }
}

static void watch_err(void* ctx, const char* data, size_t size) {
  ReportWatch* watch = static_cast<ReportWatch*>(ctx);
  sink_bytes(watch->err, data, size);
  ChangeEntry* entry = nullptr;
  if (watch->line_ends_left == 0 && starts_with(data, size, cut_start) && next_record(watch, &entry)) {
    if (entry->note != note_cut) watch->changes->cut_count++;
    entry->note = note_cut;
  }
}

int number_with_notes(ChangeList* changes, NumberingState* state, const SymbolLists* lists, NameIndex* lookup,
                      Sink* out, Sink* err) {
  ReportWatch watch = {out, err, changes, lists, true, 0, 0};
  Sink watched_out = {watch_out, &watch};
  Sink watched_err = {watch_err, &watch};
  if (!number_parts(state, lists, lookup, &watched_out, &watched_err)) return 0;
  watch.parts = false;
  watch.next = 0;
  watch.line_ends_left = 0;
  number_power_symbols(state, lists, &watched_out, &watched_err);
  return 1;
}

// A field as RFC 4180 has it: quoted only when it holds a comma, a double
// quote, CR or LF, a quote inside doubled; bytes as they stand.
static void csv_field(std::string* text, const char* field, size_t length) {
  bool quote = false;
  for (size_t i = 0; i < length && !quote; i++)
    quote = field[i] == ',' || field[i] == '"' || field[i] == '\r' || field[i] == '\n';
  if (!quote) {
    text->append(field, length);
  } else {
    text->push_back('"');
    for (size_t i = 0; i < length; i++) {
      if (field[i] == '"') text->push_back('"');
      text->push_back(field[i]);
    }
    text->push_back('"');
  }
  text->push_back(',');
}

static void csv_text(std::string* text, const char* field) { csv_field(text, field, std::strlen(field)); }

static void csv_number(std::string* text, long value) {
  char digits[24];
  csv_field(text, digits, decimal_text(value, digits));
}

static void csv_row(std::string* text, const char* kind, const uint8_t* record, const ChangeEntry* entry) {
  char field[part_name_room + 1];
  csv_text(text, kind);
  counted_to_text(record + part_name_field, part_name_room, field);
  csv_text(text, field);
  lib_name_to_text(record, field);
  csv_text(text, field);
  csv_text(text, entry->old_reference);
  counted_to_text(record + part_reference_field, part_reference_room, field);
  csv_text(text, field);
  csv_number(text, entry->old_device);
  csv_number(text, record[part_device]);
  csv_number(text, part_position(record, part_pos1));
  csv_number(text, part_position(record, part_pos2));
  csv_text(text, note_texts[entry->note]);
  text->back() = '\r';  // the row's last comma
  text->push_back('\n');
}

void changes_csv(const ChangeList* changes, const SymbolLists* lists, std::string* text) {
  text->assign(csv_header);
  for (int i = 0; i < lists->part_count; i++) csv_row(text, "part", lists->parts[i], &changes->parts[i]);
  for (int i = 0; i < lists->power_count; i++) csv_row(text, "power", lists->power[i], &changes->power[i]);
}
