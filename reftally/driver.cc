#include "reftally/driver.h"

#include <cstring>
#include <string>

#include "reftally/change_list.h"
#include "reftally/collect.h"
#include "reftally/duplicates.h"
#include "reftally/numbering.h"
#include "reftally/tally_options.h"
#include "reftally/write_results.h"
#include "shared/config_file.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/options.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

static const char usage[] = "USAGE:RefTally srcfile destfile\n";
static const char memory_error[] = "Memory allocation error.";

// Every working block of a run, obtained once.
struct TallyBlocks {
  SchematicImage image;
  SymbolLists lists;
  NumberingState numbering;
  NumberingOutcomes outcomes;
  LibrarySet libraries;
  NameIndex lookup;  // reads libraries
};

static TallyBlocks* allocate_buffers() {
  TallyBlocks* blocks = allocate_blocks<TallyBlocks>();
  if (!blocks) return nullptr;
  library_set_start(&blocks->libraries);
  name_index_start(&blocks->lookup, &blocks->libraries);
  return blocks;
}

// What the options add to a run: the old values for the list and the
// duplicate check, and the source as it was read, for --check. Obtained
// once, beside the working blocks.
struct RunRecords {
  ChangeList changes;
  uint8_t source[schematic_capacity];
};

static int renumber(TallyBlocks* blocks, RunRecords* records, const TallyOptions* options, const TallyPlan* plan,
                    const std::string& source, const std::string& destination, const char* destination_given,
                    Sink* out, Sink* err, int (*output_delivered)()) {
  LoaderStreams loader = {out, out, true};
  if (!read_config(&blocks->libraries, &loader, err)) return status_failure;
  if (!read_schematic(&blocks->image, source.c_str(), err)) return status_failure;
  if (!check_outputs(&blocks->libraries, plan, source, destination, destination_given, options->changes, err))
    return status_failure;
  if (plan->compares_source) std::memcpy(records->source, blocks->image.buffer, blocks->image.byte_count);
  if (collect_symbols(&blocks->lists, &blocks->image, out, err) < 0) return status_failure;
  sort_symbols(&blocks->lists);
  if (plan->collects_outcomes) change_list_start(&records->changes, &blocks->lists);
  if (!number_symbols(&blocks->numbering, &blocks->lists, &blocks->lookup, &blocks->outcomes, out, err))
    return status_failure;
  // A plain run reports exactly what it always has: no duplicate check.
  int duplicates = plan->collects_outcomes ? report_duplicate_references(&blocks->lists, &blocks->outcomes, err) : 0;
  if (options->strict && (duplicates || outcome_problem_count(&blocks->outcomes, &blocks->lists)))
    return status_strict;
  // A report that did not reach standard output ends the run before any
  // file is changed; the caller's check at the end gives the message.
  bool writes = plan->writes_destination || plan->writes_list;
  if (writes && output_delivered && !output_delivered()) return status_failure;
  std::string list_text;
  if (plan->writes_list) changes_csv(&records->changes, &blocks->lists, &blocks->outcomes, &list_text);
  if (int status = write_results(plan, &blocks->image, destination, options->changes, list_text, err))
    return status;
  if (plan->compares_source && std::memcmp(records->source, blocks->image.buffer, blocks->image.byte_count) != 0)
    return status_would_change;
  return 0;
}

int reftally_run(int argc, char** argv, Sink* out, Sink* err, int (*output_delivered)()) {
  TallyOptions options;
  int parsed = tally_parse_options(argc, argv, &options, out, err);
  if (parsed != parse_run) return parsed == parse_done ? 0 : status_failure;
  sink_message(err, tally_text.banner, nullptr);
  TallyPlan plan = tally_plan(&options);
  if (!tally_file_count_fits(&plan, options.file_count)) {
    sink_message(err, usage, nullptr);
    return status_failure;
  }
  std::string source, destination;
  char** files = argv + options.first_file;
  if (!option_file_name(files[0], &source, err)) return status_failure;
  if (options.file_count == 2 && !option_file_name(files[1], &destination, err)) return status_failure;
  std::string list_completed;  // the list's name is taken as given; this only checks it names a file
  if (options.changes && !option_file_name(options.changes, &list_completed, err)) return status_failure;
  if (!folder_list_enter(&options.folders, err)) return status_failure;
  TallyBlocks* blocks = allocate_buffers();
  RunRecords* records = blocks ? allocate_blocks<RunRecords>() : nullptr;
  if (!records) {
    if (blocks) library_set_reset(&blocks->libraries);
    free_blocks(blocks);
    sink_message(err, memory_error, nullptr);
    return status_failure;
  }
  const char* destination_given = options.file_count == 2 ? files[1] : nullptr;
  int status = renumber(blocks, records, &options, &plan, source, destination, destination_given, out, err,
                        output_delivered);
  library_set_reset(&blocks->libraries);
  free_blocks(records);
  free_blocks(blocks);
  return status;
}
