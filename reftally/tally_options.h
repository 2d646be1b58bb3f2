// RefTally's command line: its options, and the plan of a run that they
// make, decided once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shared/options.h"

struct Sink;

// The command line as read by tally_parse_options.
struct TallyOptions {
  bool dry_run;         // -n: everything but writing
  bool check;           // --check: a dry run whose status says whether anything would change
  bool strict;          // --strict: a problem in the report ends the run with 2, nothing written
  const char* changes;  // --changes FILE, or null
  const char* bom;      // --bom FILE, or null
  bool sheets;          // --sheets: the file names are the sheets of one design
  const char* sheet_step;  // --sheet-step N as given, or null
  bool keep;            // --keep: references that carry a number stay
  bool quiet;           // -q: no listing of the libraries' part names
  int option_count;     // options given, any of them
  FolderList folders;   // -C DIR, in order
  int first_file;       // index in argv of the first file name
  int file_count;
  OptionFault fault;    // why the command line was refused (fault_program: --sheet-step without --sheets)
};

// What a run does besides numbering, as its options decide it.
struct TallyPlan {
  bool sheets;              // the files are the sheets of one design, each its own destination
  bool writes_destination;  // DST (or each sheet) is written: neither -n nor --check
  bool writes_list;         // the --changes file is written
  bool writes_bom;          // the --bom file is written
  bool collects_outcomes;   // the old values are kept and the outcomes reviewed: the list, the
                            // duplicate check, the checks of packages and --strict (-n,
                            // --check, --changes, --strict, --bom)
  bool compares_source;     // the status says whether the image differs from the source (--check)
};

// Exit statuses besides 0 and 255.
constexpr int status_would_change = 1;
constexpr int status_strict = 2;

extern const ProgramText tally_text;

// Reads the options (ParseResult, shared/options.h). parse_run: go on with
// the files; parse_done: --help or --version was written on out (status 0);
// parse_failed: the fault is in options->fault (status 255), also for
// --sheet-step without --sheets; nothing is written on standard error.
int tally_parse_options(int argc, char** argv, TallyOptions* options, Sink* out);

// The messages of a refused command line, on err, after the banner.
void tally_option_fault(const TallyOptions* options, Sink* err);

TallyPlan tally_plan(const TallyOptions* options);

// The plan's file names: SRC and DST, or SRC alone where DST is not written;
// one sheet or more.
bool tally_file_count_fits(const TallyPlan* plan, int file_count);

// The schematics' names completed (the sheets, or SRC; ".ZT2" added where
// a name has none), DST completed where it is given, and the --changes
// name checked for a file name; false after the message on err.
bool tally_file_names(const TallyOptions* options, const TallyPlan* plan, char** files,
                      std::vector<std::string>* sources, std::string* destination, Sink* err);

// --sheet-step's N for a design of sheet_count sheets, 0 without the
// option; false after the message on err.
bool tally_read_sheet_step(const TallyOptions* options, int sheet_count, uint16_t* step, Sink* err);
