// Declares the driver that main.cc defines; main() itself is in entry.cc.
// One whole run of RefTally: the options, the banner, the file names, ZT.CFG
// and its libraries, the source schematic, the renumbering, and the
// destination and the old-to-new list.
#pragma once

#include "shared/options.h"

struct Sink;

// The command line as read by tally_parse_options.
struct TallyOptions {
  bool dry_run;         // -n: everything but writing
  bool check;           // --check: a dry run whose status says whether anything would change
  bool strict;          // --strict: a problem in the report ends the run with 2, nothing written
  const char* changes;  // --changes FILE, or null
  FolderList folders;   // -C DIR, in order
  int first_file;       // index in argv of the first file name
  int file_count;
};

// Exit statuses besides 0 and 255.
constexpr int status_would_change = 1;
constexpr int status_strict = 2;

// Reads the options (ParseResult, shared/options.h). parse_run: go on with
// the files; parse_done: --help or --version was written on out (status 0);
// parse_failed: the banner and the messages are on err (status 255).
int tally_parse_options(int argc, char** argv, TallyOptions* options, Sink* out, Sink* err);

// Returns the exit status; writes only through out and err. Before any file
// is written, output_delivered (when given) must say that everything written
// to out has reached it; if not, nothing is written and the status is 255,
// the message left to whoever calls it (see finish_status).
int reftally_run(int argc, char** argv, Sink* out, Sink* err, int (*output_delivered)() = nullptr);
