/*
 * Guards a run's output files and then puts its results in place. check_outputs collects the keys
 * of what the run reads and passes them, with the planned outputs, to refuse_own_files.
 * write_results prepares the list first and the schematics after it as pending replacements, then
 * hands them to a single commit_outputs call. A step that fails before that aborts the
 * replacements already begun.
 */
#include "reftally/write_results.h"

#include <vector>

#include "platform/files.h"
#include "reftally/tally_options.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/messages.h"
#include "shared/output.h"
#include "shared/run_files.h"
#include "shared/schematic_file.h"


int check_outputs(const LibrarySet* libraries, const TallyPlan* plan, const std::string* sources, int source_count,
                  const std::string& destination, const char* destination_given, const char* list_name, Sink* err) {
  // Room for the configuration file, a full library set, the sources, and one destination that is
  // named but not written.
  std::vector<FileKey> reads(size_t(1 + library_capacity + source_count + 1));
  int read_count = config_and_library_keys(libraries, reads.data());
  int first_source = read_count;
  for (int k = 0; k < source_count; k++) platform_input_key(sources[k].c_str(), &reads[size_t(read_count++)]);
  // With sheets there is one output per source plus the list, so 3 sheets and a list fill 4
  // entries.
  std::vector<RunOutput> outputs(size_t(source_count + 1));
  int count = 0;
  if (plan->sheets) {
    // Each sheet is written over itself.
    if (plan->writes_destination)
      for (int k = 0; k < source_count; k++)
        run_output_start(&outputs[size_t(count++)], sources[k].c_str(), sources[k].c_str(), first_source + k);
  } else if (plan->writes_destination) {
    // Passing first_source lets the destination be the source itself; the list gets -1 below and
    // so has no such exception.
    run_output_start(&outputs[size_t(count++)], destination.c_str(), destination_given, first_source);
  } else if (!destination.empty()) {
    // Named, though not written: what it is now, the list may not be.
    FileIdentity named;
    platform_output_identity(destination.c_str(), &named);
    reads[size_t(read_count++)] = named.key;
  }
  if (list_name) run_output_start(&outputs[size_t(count++)], list_name, list_name, -1);
  return refuse_own_files(reads.data(), read_count, outputs.data(), count, err);
}

// A sink into a temporary; written stays true while every write succeeds.
struct ReplacementSink {
  Replacement* file;
  bool written;
};

// After the first failed write the later pieces are dropped, because a sink callback has no result
// through which to stop the writer.
static void write_to_replacement(void* context, const char* data, size_t size) {
  ReplacementSink* target = static_cast<ReplacementSink*>(context);
  if (target->written && !platform_replace_write(target->file, data, size)) target->written = false;
}

int write_results(const TallyPlan* plan, const ResultFile* files, int file_count, const char* list_name,
                  const ListWriter* list_writer, Sink* err) {
  Replacement* list = nullptr;
  if (plan->writes_list) {
    list = platform_replace_begin_as_given(list_name);
    if (!list) {
      sink_message(err, msg_cannot_create, list_name);
      return status_failure;
    }
    ReplacementSink target = {list, true};
    Sink sink = {write_to_replacement, &target};
    list_writer->write(list_writer->context, &sink);
    // The list writer returns nothing, so this flag is the only sign that the list is incomplete.
    if (!target.written) {
      platform_replace_abort(list);
      sink_message(err, msg_write_error, list_name);
      return status_failure;
    }
  }
  if (!plan->writes_destination) {
    if (list && !commit_outputs(&list, &list_name, 1, err)) return status_failure;
    return 0;
  }
  // A lone schematic has nothing to be kept in step with, so it needs no shared commit.
  if (!list && file_count == 1) return write_schematic(files[0].image, files[0].name, err) ? 0 : status_failure;
  // The schematics, then the list: all new, or all as they were.
  std::vector<Replacement*> pending;
  std::vector<const char*> names;
  for (int i = 0; i < file_count; i++) {
    Replacement* file = write_schematic_pending(files[i].image, files[i].name, err);
    if (!file) {
      // The failed schematic gave null and is not in pending. The list joins pending only after
      // this loop, so it needs its own abort.
      for (Replacement* begun : pending) platform_replace_abort(begun);
      if (list) platform_replace_abort(list);
      return status_failure;
    }
    pending.push_back(file);
    names.push_back(files[i].name);
  }
  if (list) {
    // Both vectors grow together, since commit_outputs pairs them by index: two sheets and a list
    // take 0, 1 and 2.
    pending.push_back(list);
    names.push_back(list_name);
  }
  return commit_outputs(pending.data(), names.data(), int(pending.size()), err) ? 0 : status_failure;
}
