// The files one run reads and writes, so that no run writes over a file it
// reads or writes already: ZT.CFG, a library, a schematic, or another of its
// outputs. Names are compared as the file layer finds them: completed,
// found ignoring case and followed through links, then the same device and
// file number where the file exists, the same final name (ignoring the case
// of a to z, as on every system a command is refused alike) where it does
// not yet.
#pragma once

#include "platform/files.h"

struct LibrarySet;
struct Sink;

// An output of a run: its name as given (for the message), what it stands
// for, and the one file read that it may be (the source of a schematic
// renumbered in place), or -1.
struct RunOutput {
  const char* name;
  FileIdentity identity;
  bool known;  // false: the name is refused as a destination, which its write will say
  int may_be_read;
};

// Takes the identity of the output named (as completed), shown as given.
void run_output_start(RunOutput* output, const char* name, const char* shown, int may_be_read);

// Whether two outputs, or an output and a file read, are one file.
bool same_output(const FileIdentity* a, const FileIdentity* b);
bool output_is_read(const FileIdentity* output, const FileKey* read);

// The index of the first output that is a file read (other than the one it
// may be) or an output before it; -1 when there is none.
int first_output_clash(const FileKey* reads, int read_count, const RunOutput* outputs, int output_count);

// The keys of ZT.CFG and of every library of the set, into reads (room for
// 1 + library_capacity); returns how many.
int config_and_library_keys(const LibrarySet* set, FileKey* reads);

// Checks the outputs against the files read and one another: 1 when none
// clashes, else 0 after msg_will_not_write with the first output that
// clashes on err.
int refuse_own_files(const FileKey* reads, int read_count, const RunOutput* outputs, int output_count, Sink* err);
