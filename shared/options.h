// Reading the options of a command line, the same way on every system:
//
//   - before "--" (which is dropped), every argument that begins with "-"
//     and is not "-" alone is an option, wherever it stands: "f --help"
//     asks for help; after "--" every argument is a file name;
//   - once the options are read, the file names stand at the end of argv,
//     in the order given, from the scan's index on (argv is reordered, as
//     getopt does);
//   - "-abc" is "-a -b -c"; a short option that takes a value takes the rest
//     of its argument ("-Cdir") or else the next argument ("-C dir");
//   - "--name=value" and "--name value" alike; long names are matched whole.
//
// The parser keeps no global state (unlike getopt) and writes nothing; a
// program's reader keeps the first fault in an OptionFault and stops, and
// its driver writes the banner, then the fault (option_fault_write), so that
// the banner goes out from the driver alone. Each program describes its
// options in a table of OptionEntry; the same table gives the option lines
// of its --help.
#pragma once

#include <string>

struct Sink;

struct OptionEntry {
  char short_name;         // 0: none
  const char* long_name;   // without "--"
  const char* value_name;  // null: the option takes no value
  const char* help;        // one line for --help
};

// What option_next gives back: the index of an option in the table, or one
// of these.
enum OptionResult {
  option_end = -1,            // no more options; the scan's index is the first file name
  option_unknown = -2,        // not in the table
  option_missing_value = -3,  // needs a value and the command line ends
  option_unwanted_value = -4, // "--name=value" for an option without one
};

struct OptionScan {
  int argc;
  char** argv;
  int index;            // the argument being read; at the end, the first file name
  const char* cluster;  // the rest of a group of short options, or null
  const char* value;    // the value of the option just read, or null
  std::string shown;    // the option as given, for messages ("-x", "--name")
  int files_start;      // the file names met so far stand together in
  int files_end;        // argv[files_start, files_end), options moved before them
  bool ended;           // the options are read, the file names at the end
};

void option_scan_start(OptionScan* scan, int argc, char** argv);

// The next option of the command line, checked against the count entries of
// entries.
int option_next(OptionScan* scan, const OptionEntry* entries, int count);

struct ProgramText;

// Why a command line was refused: the first fault met, which the reader
// stops at without writing anything.
enum OptionFaultKind {
  fault_none,
  fault_option,        // result: what option_next gave (option_unknown, ...)
  fault_folders_full,  // one "-C DIR" too many
  fault_program,       // the program's own (its reader says which and writes it)
};

struct OptionFault {
  OptionFaultKind kind;
  int result;
  std::string shown;  // the option as given, or the value refused
};

// The messages of a fault the shared reading found, on err, after the
// banner: for fault_option msg_unknown_option, msg_missing_value or
// msg_unwanted_value, then msg_try_help with the program's name (an unknown
// long option that begins a long option of the table, or is one edit away
// from one, adds msg_did_you_mean); for fault_folders_full
// msg_too_many_folders.
void option_fault_write(const OptionFault* fault, const ProgramText* text, Sink* err);

// msg_try_help with the program's name, on err, as a refused command line
// ends.
void option_try_help(const char* program, Sink* err);

// One line per option, "  -n, --dry-run          help", aligned.
void option_help_lines(const OptionEntry* entries, int count, Sink* out);

// The folders of "-C DIR" options, entered one after the other as make and
// git do ("-C a -C b" works in a/b).
constexpr int option_folder_capacity = 16;

struct FolderList {
  const char* names[option_folder_capacity];
  int count;
};

// What a program's own option reader gives back.
enum ParseResult { parse_failed = -1, parse_done = 0, parse_run = 1 };

// The texts of a program's command line. Its option table begins with the
// options every program has, in this order: -h/--help, -V/--version and
// -C/--directory DIR.
struct ProgramText {
  const char* name;              // "RefTally"
  const char* name_and_version;  // "RefTally 2.2"
  const char* banner;
  const char* help_head;  // before the option lines
  const char* help_tail;  // after them
  const OptionEntry* entries;
  int entry_count;
};

enum CommonOption { common_help = 0, common_version = 1, common_directory = 2 };
enum CommonResult { common_taken = 2, common_not_mine = 3 };

// Handles what option_next gave, when it is a common option or a failure:
// --help and --version are written on out (parse_done), a failure is kept in
// fault (parse_failed), a folder is added (common_taken).
// common_not_mine for the program's own options.
int option_common(const ProgramText* text, const OptionScan* scan, int found, FolderList* folders,
                  OptionFault* fault, Sink* out);

// "--version": the program's name and version ("RefTally 2.2") on the first
// line, then the licence.
void option_version(const char* name_and_version, Sink* out);

// Adds a folder; 0 when the list is full.
int folder_list_add(FolderList* folders, const char* name);
// Enters each folder in turn; 0 after msg_folder_failed on err, with the
// name as given, at the first that cannot be entered.
int folder_list_enter(const FolderList* folders, Sink* err);

// A file-name argument completed in DOS fashion as a schematic's name: the
// argument itself, with ".ZT2" added when its last component has no
// extension. Returns 1, or 0 after msg_no_file_name on err when
// it names no file (it ends in a separator, is "." or "..", is only an
// extension, or is "-" alone).
int option_file_name(const char* argument, std::string* path, Sink* err);
