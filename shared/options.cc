#include "shared/options.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_path.h"
#include "platform/folder.h"
#include "shared/messages.h"
#include "shared/output.h"

static const char default_extension[] = ".ZT2";
static const int help_column = 26;

// The program's own name in argv[0] is stepped over, so the scan and the empty range of file names
// both begin at 1.
void option_scan_start(OptionScan* scan, int argc, char** argv) {
  scan->argc = argc;
  scan->argv = argv;
  scan->index = 1;
  scan->cluster = nullptr;
  scan->value = nullptr;
  scan->shown.clear();
  scan->files_start = scan->files_end = 1;
  scan->ended = false;
}

// Options read after file names go before them, so that the file names
// stand together, in the order given, just before the argument being read.
// A rotation in place, as getopt does it: nothing is allocated.
static void settle_files(OptionScan* scan) {
  // With "prog f --help g", the second call finds f in [1, 2) and index 3. The rotation gives
  // "prog --help f g" and the range becomes [2, 3). An option that took its value from the next
  // argument has moved index by two, so both arguments go in front together.
  if (scan->files_end > scan->files_start && scan->index > scan->files_end) {
    std::rotate(scan->argv + scan->files_start, scan->argv + scan->files_end, scan->argv + scan->index);
    scan->files_start += scan->index - scan->files_end;
    scan->files_end = scan->index;
  }
  // With no file name held, the empty range follows index. Left behind, it would take in the
  // options already read as soon as option_next sets files_end. After this call files_end equals
  // index in either case.
  if (scan->files_start == scan->files_end) scan->files_start = scan->files_end = scan->index;
}

// The end of the options: every argument from files_start on is a file name.
static int end_of_options(OptionScan* scan) {
  scan->ended = true;
  scan->index = scan->files_start;
  return option_end;
}

// A lone "-" counts as a file name here; option_file_name refuses it later.
static bool is_option(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// The option's value from the rest of its argument or from the next one.
static int take_value(OptionScan* scan, const char* rest, int found) {
  // A null or empty rest means nothing is attached, and the next argument is taken whatever it
  // looks like: "-C --help" gives the value "--help". Moving index past it keeps it from being
  // read again as an option or a file name.
  if (rest && *rest) {
    scan->value = rest;
    return found;
  }
  if (scan->index >= scan->argc) return option_missing_value;
  scan->value = scan->argv[scan->index++];
  return found;
}

// Reads one letter of the group. The cluster is non-null only while letters remain, so the letter
// is never 0 and table entries without a short name cannot match.
static int next_short(OptionScan* scan, const OptionEntry* entries, int count) {
  char letter = *scan->cluster++;
  scan->shown = std::string("-") + letter;
  const char* rest = scan->cluster;
  // After the last letter the next call must go on to a new argument. The local rest still points
  // at the ending 0 byte, which take_value reads as no attached value.
  if (!*scan->cluster) scan->cluster = nullptr;
  for (int i = 0; i < count; i++) {
    if (entries[i].short_name != letter) continue;
    if (!entries[i].value_name) return i;
    scan->cluster = nullptr;  // the value is the rest of the argument
    return take_value(scan, rest, i);
  }
  return option_unknown;
}

// Matches the part before "=" by length as well as by characters, so "--dir" does not pass for
// "--directory". The shown text leaves out the value: "--name=x" is reported as "--name".
static int next_long(OptionScan* scan, const char* argument, const OptionEntry* entries, int count) {
  const char* name = argument + 2;
  const char* equals = std::strchr(name, '=');
  size_t length = equals ? size_t(equals - name) : std::strlen(name);
  scan->shown = std::string(argument, length + 2);
  for (int i = 0; i < count; i++) {
    const char* candidate = entries[i].long_name;
    if (!candidate || std::strlen(candidate) != length || std::strncmp(candidate, name, length) != 0) continue;
    if (!entries[i].value_name) return equals ? option_unwanted_value : i;
    if (equals) {
      scan->value = equals + 1;  // "--name=" gives an empty value
      return i;
    }
    // Without "=" there is nothing attached, so the null rest sends take_value to the next
    // argument.
    return take_value(scan, nullptr, i);
  }
  return option_unknown;
}

// A group of short letters is finished before anything else, and after the end each further call
// gives option_end again. The value is cleared first, so one from an earlier option is not seen
// with this one.
int option_next(OptionScan* scan, const OptionEntry* entries, int count) {
  scan->value = nullptr;
  if (scan->cluster) return next_short(scan, entries, count);
  if (scan->ended) return option_end;
  settle_files(scan);
  while (scan->index < scan->argc && !is_option(scan->argv[scan->index])) scan->index++;
  // The names just passed join those held, since settle_files left files_end where this search
  // began.
  scan->files_end = scan->index;
  if (scan->index >= scan->argc) return end_of_options(scan);
  const char* argument = scan->argv[scan->index++];
  if (argument[1] == '-') {
    if (argument[2] == '\0') {  // "--" ends the options: it goes, the rest are file names
      // Index is already past the "--", so this moves it in front of the names held. "f -- -x"
      // becomes "-- f -x" and the file names start at f, with -x among them.
      settle_files(scan);
      return end_of_options(scan);
    }
    return next_long(scan, argument, entries, count);
  }
  scan->cluster = argument + 1;
  return next_short(scan, entries, count);
}

// 1 when a becomes b by one edit: a character put in, taken out, changed,
// or two neighbours swapped.
static bool one_edit_apart(const std::string& a, const std::string& b) {
  // Strips the common beginning and then the common end, and judges what is left. "verson" and
  // "version" leave nothing against "i", one edit; "hlep" and "help" leave "le" against "el", a
  // swap. Equal strings are not one edit apart.
  if (a == b) return false;
  size_t la = a.size(), lb = b.size();
  if (la > lb + 1 || lb > la + 1) return false;
  size_t start = 0;
  while (start < la && start < lb && a[start] == b[start]) start++;
  // The ends stop at start, so a character already matched from the front is not matched a second
  // time: "aa" and "a" leave one character and none.
  size_t end_a = la, end_b = lb;
  while (end_a > start && end_b > start && a[end_a - 1] == b[end_b - 1]) end_a--, end_b--;
  size_t left_a = end_a - start, left_b = end_b - start;
  if (left_a <= 1 && left_b <= 1) return true;  // one put in, taken out or changed
  return left_a == 2 && left_b == 2 && a[start] == b[start + 1] && a[start + 1] == b[start];
}

// The long option an unknown "--name" was most likely meant as: the first
// that begins with the name, else the first one edit away; null for none.
static const char* likely_option(const std::string& shown, const OptionEntry* entries, int count) {
  // Short options get no suggestion. A bare "--", as "--=x" is shown, is turned away too, because
  // an empty name would begin whichever long option comes first.
  if (shown.compare(0, 2, "--") != 0 || shown.size() < 3) return nullptr;
  std::string name = shown.substr(2);
  for (int i = 0; i < count; i++)
    if (entries[i].long_name && std::strncmp(entries[i].long_name, name.c_str(), name.size()) == 0)
      return entries[i].long_name;
  for (int i = 0; i < count; i++)
    if (entries[i].long_name && one_edit_apart(name, entries[i].long_name)) return entries[i].long_name;
  return nullptr;
}

void option_fault_write(const OptionFault* fault, const ProgramText* text, Sink* err) {
  if (fault->kind == fault_folders_full) {
    sink_message(err, msg_too_many_folders, "");
    return;
  }
  int result = fault->result;
  const char* format = result == option_missing_value    ? msg_missing_value
                       : result == option_unwanted_value ? msg_unwanted_value
                                                         : msg_unknown_option;
  sink_message(err, format, fault->shown.c_str());
  option_try_help(text->name, err);
  if (result != option_unknown) return;
  if (const char* meant = likely_option(fault->shown, text->entries, text->entry_count))
    sink_message(err, msg_did_you_mean, meant);
}

void option_try_help(const char* program, Sink* err) { sink_message(err, msg_try_help, program); }

void option_help_lines(const OptionEntry* entries, int count, Sink* out) {
  for (int i = 0; i < count; i++) {
    const OptionEntry* entry = &entries[i];
    LineSink line;
    line_start(&line, out);
    line_put_text(&line, "  ");
    if (entry->short_name) {
      line_put_text(&line, "-");
      line_put(&line, &entry->short_name, 1);
      if (entry->long_name) line_put_text(&line, ", ");
    } else {
      line_put_text(&line, "    ");
    }
    if (entry->long_name) {
      line_put_text(&line, "--");
      line_put_text(&line, entry->long_name);
    }
    if (entry->value_name) {
      line_put_text(&line, entry->long_name ? "=" : " ");
      line_put_text(&line, entry->value_name);
    }
    // The help from its column, or a blank after a longer start.
    if (line.used < size_t(help_column))
      line_put_left(&line, "", size_t(help_column) - line.used);
    else line_put_text(&line, " ");
    line_put_text(&line, entry->help);
    line_put_text(&line, "\n");
    line_end(&line);
  }
}

int folder_list_add(FolderList* folders, const char* name) {
  if (folders->count == option_folder_capacity) return 0;
  folders->names[folders->count++] = name;
  return 1;
}

int folder_list_enter(const FolderList* folders, Sink* err) {
  for (int i = 0; i < folders->count; i++) {
    // Each relative name is resolved from the folder entered before it, so the order matters. When
    // one fails, those before it stay entered.
    if (platform_change_folder(folders->names[i])) continue;
    sink_message(err, msg_folder_failed, folders->names[i]);
    return 0;
  }
  return 1;
}

// The path is written only once the argument is accepted; on failure it keeps what it held.
int option_file_name(const char* argument, std::string* path, Sink* err) {
  DosPath split = split_dos_path(argument);
  if (std::strcmp(argument, "-") == 0 || !split.has_name) {
    sink_message(err, msg_no_file_name, argument);
    return 0;
  }
  *path = argument;
  if (!split.has_extension) *path += default_extension;
  return 1;
}

void option_version(const char* name_and_version, Sink* out) {
  sink_message(out, msg_version_line, name_and_version);
  sink_message(out, msg_licence, "");
}

int option_common(const ProgramText* text, const OptionScan* scan, int found, FolderList* folders,
                  OptionFault* fault, Sink* out) {
  switch (found) {
    case common_help:
      sink_text(out, text->help_head);
      option_help_lines(text->entries, text->entry_count, out);
      sink_text(out, text->help_tail);
      return parse_done;
    case common_version:
      option_version(text->name_and_version, out);
      return parse_done;
    case common_directory:
      if (folder_list_add(folders, scan->value)) return common_taken;
      *fault = OptionFault{fault_folders_full, 0, std::string()};
      return parse_failed;
    default:
      if (found >= 0) return common_not_mine;
      *fault = OptionFault{fault_option, found, scan->shown};
      return parse_failed;
  }
}
