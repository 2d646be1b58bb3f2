// Writing what a run of RefTally produced: the destination schematic (or
// each sheet of a design) and the --changes list, committed as one, after
// the check that none of them is a file the run reads or writes already.
#pragma once

#include <string>
#include <vector>

struct FileStamp;
struct LibrarySet;
struct Replacement;
struct SchematicImage;
struct Sink;
struct TallyPlan;

// One schematic to write, and where.
struct ResultFile {
  const SchematicImage* image;
  const char* name;
};

// The files a run writes, pinned when they are checked (a handle is null
// where the destination was refused: its write says so): a schematic for
// each written (the destination, or each sheet), and the lists (the
// --changes list, then the --bom list), in that order.
struct PinnedOutputs {
  std::vector<Replacement*> schematics;
  std::vector<Replacement*> lists;
};
// Lets go of every pinned file not written.
void release_outputs(PinnedOutputs* pins);

// A run never writes over a file it reads or writes already: the
// destination may be the source (renumbering in place), and each sheet of a
// design is its own destination, but none may be ZT.CFG, a library,
// another schematic of the run, standard output or standard error; the
// --changes file (list_name, or null) none of them, nor a destination (also
// under -n and --check, where it is the one file written); the --bom file
// (bom_name, or null) none of them, nor the --changes file. Nor may standard
// output or standard error be ZT.CFG, a library or a schematic read
// (streams_refused then says which: 1, 2 or both, 3; the caller drops what
// was held for it and gives the message). sources are the schematics read, as
// completed, read_as their stamps when they were read; destination_given is
// DST as typed (null without one). Each output is pinned into pins, and one
// written in place that is no longer the file read is marked changed. False
// after the message on err.
bool check_outputs(const LibrarySet* libraries, const TallyPlan* plan, const std::string* sources,
                   const FileStamp* read_as, int source_count, const std::string& destination,
                   const char* destination_given, const char* list_name, const char* bom_name, PinnedOutputs* pins,
                   int* streams_refused, Sink* err);

// A list a run writes (the --changes list, the --bom list): its name as
// given, and what writes it into a sink, as it is made.
struct ListFile {
  const char* name;
  void (*write)(const void* context, Sink* sink);
  const void* context;
};

// Writes the lists (those the plan writes, in the order they were pinned)
// and the schematics (when the plan writes them), each through a temporary
// that only a complete write moves into place, and commits them as one:
// every temporary is written and synced first, a failure replaces nothing,
// and a failed move puts back what was moved. False after the message on
// err. The files go into the destinations pinned, which this takes over.
bool write_results(const TallyPlan* plan, const ResultFile* files, int file_count, const ListFile* lists,
                   int list_count, PinnedOutputs* pins, Sink* err);
