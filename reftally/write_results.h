// Writing what a run of RefTally produced: the destination schematic and the
// --changes list, committed as one.
#pragma once

#include <string>

struct LibrarySet;
struct SchematicImage;
struct Sink;
struct TallyPlan;

// Writes the list (when the plan writes one: list_name and its text) and the
// destination (when the plan writes it), each through a temporary that only
// a complete write moves into place; the two are committed as one, so that a
// failure anywhere leaves both files as they were. Returns 0, or 255 after
// the message on err.
int write_results(const TallyPlan* plan, const SchematicImage* image, const std::string& destination,
                  const char* list_name, const std::string& list_text, Sink* err);

// A run never writes over a file it reads or writes already: the
// destination may be the source (renumbering in place) but not ZT.CFG or a
// library; the --changes file (list_name, or null) none of them, nor the
// destination (also under -n and --check, where it is the one file
// written). 1, or 0 after the message on err.
int check_outputs(const LibrarySet* libraries, const TallyPlan* plan, const std::string& source,
                  const std::string& destination, const char* destination_given, const char* list_name, Sink* err);
