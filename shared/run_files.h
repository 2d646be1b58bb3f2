// The files one run reads and writes, so that no run writes over a file it
// reads or writes already: ZT.CFG, a library, a schematic, or another of its
// outputs, nor standard output or standard error. Names are compared as the
// file layer finds them: completed, found ignoring case and followed through
// links, then the same device and file number where the file exists, the
// same folder (its device and file number) and the same name in it
// (ignoring the case of a to z, as on every system a command is refused
// alike) where it does not yet.
#pragma once

#include "platform/files.h"
#include "shared/output.h"

struct Replacement;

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
// The same from the destination pinned under name (null: refused as a
// destination, when what the name stands for is still looked up).
void run_output_pinned(RunOutput* output, const Replacement* pinned, const char* name, const char* shown,
                       int may_be_read);

// The keys of ZT.CFG and of every library of the set, into reads (room for
// 1 + library_capacity); returns how many.
int config_and_library_keys(const LibrarySet* set, FileKey* reads);

// The keys of standard output and standard error, into keys (room for 2);
// returns 2.
int stream_keys(FileKey* keys);

// Which of standard output (1) and standard error (2) is one of the files
// read, both added (3: both, as after "1<>TTL.LIB 2>&1"); 0 when neither is.
int stream_clash(const FileKey* reads, int read_count);

// Checks the outputs against the files read and one another: 1 when none
// clashes, else 0 after msg_will_not_write with the first output that
// clashes on err.
int refuse_own_files(const FileKey* reads, int read_count, const RunOutput* outputs, int output_count, Sink* err);

// Finishes the commits that runs killed after their commit point left in
// the folders of the files named (the files a run reads and writes), each
// said on err by msg_finished_commit. 1, or 0 after a message on err: a
// journal that cannot be finished, or another run that held its folder all
// the while.
int finish_earlier_commits(const char* const* names, int count, Sink* err);

// Commits count written replacements as one (platform_replace_commit_all),
// names[i] the name of files[i] as the messages give it. Returns 1, or 0
// after a message on err: "Busy "NAME": another run is writing into its
// folder." when another run's commit held that folder all the time the
// commit waits, ""NAME" changed while this run was working; nothing
// written." when a destination is no longer the file the check saw, else
// "Write error" for the file that failed.
int commit_outputs(Replacement** files, const char* const* names, int count, Sink* err);

// A sink into a replacement's temporary, for a file written piece by piece
// as it is made; written stays true while every write succeeds.
struct ReplacementSink {
  Sink sink;
  Replacement* file;
  bool written;
};
void replacement_sink_start(ReplacementSink* target, Replacement* file);
