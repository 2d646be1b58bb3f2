// Writing what a run of RefTally produced: the destination schematic (or
// each sheet of a design) and the --changes list, committed as one, after
// the check that none of them is a file the run reads or writes already.
#pragma once

#include <string>

struct LibrarySet;
struct SchematicImage;
struct Sink;
struct TallyPlan;

// One schematic to write, and where.
struct ResultFile {
  const SchematicImage* image;
  const char* name;
};

// A run never writes over a file it reads or writes already: the
// destination may be the source (renumbering in place), and each sheet of a
// design is its own destination, but none may be ZT.CFG, a library or
// another schematic of the run; the --changes file (list_name, or null) none
// of them, nor a destination (also under -n and --check, where it is the one
// file written). sources are the schematics read, as completed;
// destination_given is DST as typed (null without one). 1, or 0 after the
// message on err.
int check_outputs(const LibrarySet* libraries, const TallyPlan* plan, const std::string* sources, int source_count,
                  const std::string& destination, const char* destination_given, const char* list_name, Sink* err);

// What writes the --changes list into a sink, as it is made.
struct ListWriter {
  void (*write)(const void* context, Sink* sink);
  const void* context;
};

// Writes the list (when the plan writes one: list_name, written by list_writer) and the
// schematics (when the plan writes them), each through a temporary that only
// a complete write moves into place, and commits them as one: every
// temporary is written and synced first, a failure replaces nothing, and a
// failed move puts back what was moved. Returns 0, or 255 after the message
// on err.
int write_results(const TallyPlan* plan, const ResultFile* files, int file_count, const char* list_name,
                  const ListWriter* list_writer, Sink* err);
