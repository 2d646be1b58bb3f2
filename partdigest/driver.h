// Declares the driver that driver.cc defines; main() itself is in main.cc.
// One whole run of PartDigest: the options, the banner, the file names,
// ZT.CFG and its libraries, then each schematic in turn, and the digest of
// the library material they use.
#pragma once

#include "partdigest/digest_forms.h"
#include "shared/options.h"

struct Sink;

// The command line as read by digest_parse_options.
struct DigestOptions {
  DigestFormat format;
  bool quiet;          // -q: no listing of the libraries' part names
  bool all;            // --all: every name of every library, no file
  const char* output;  // -o FILE: the file the digest replaces, as given; null: standard output
  FolderList folders;  // -C DIR, in order
  int first_file;      // index in argv of the first file name
  int file_count;
  OptionFault fault;   // why the command line was refused (fault_program: an unknown --format, in shown)
};

// Reads the options (ParseResult, shared/options.h). parse_run: go on with the files; parse_done: --help or
// --version was written on out (status 0); parse_failed: the fault is in
// options->fault (status 255); nothing is written on standard error.
int digest_parse_options(int argc, char** argv, DigestOptions* options, Sink* out);

// The messages of a refused command line, on err, after the banner.
void digest_option_fault(const DigestOptions* options, Sink* err);

// Returns the exit status; writes only through out and err.
int partdigest_run(int argc, char** argv, Sink* out, Sink* err);
