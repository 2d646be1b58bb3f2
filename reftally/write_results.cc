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


void release_outputs(PinnedOutputs* pins) {
  for (Replacement*& file : pins->schematics)
    if (file) platform_replace_abort(file);
  pins->schematics.clear();
  if (pins->list) platform_replace_abort(pins->list);
  pins->list = nullptr;
}

// Pins an output, as given for the list.
static Replacement* pin_output(PinnedOutputs* pins, const char* name, bool as_given) {
  Replacement* file = platform_replace_pin(name, as_given);
  if (as_given)
    pins->list = file;
  else
    pins->schematics.push_back(file);
  return file;
}

// A schematic written in place must still be the file read, as it was read:
// a sheet always, the destination when it is the source (read then, or
// named by the source's name now).
static void expect_as_read(Replacement* file, const FileStamp* read_as, const FileKey* source_now, bool always) {
  if (!file || platform_replace_is_read(file, read_as)) return;
  FileIdentity pinned;
  platform_replace_identity(file, &pinned);
  bool in_place = always || (pinned.key.known && source_now->known && pinned.key.device == source_now->device &&
                             pinned.key.number == source_now->number);
  if (in_place) platform_replace_mark_changed(file);
}

int check_outputs(const LibrarySet* libraries, const TallyPlan* plan, const std::string* sources,
                  const FileStamp* read_as, int source_count, const std::string& destination,
                  const char* destination_given, const char* list_name, PinnedOutputs* pins, int* streams_refused,
                  Sink* err) {
  std::vector<FileKey> reads(size_t(1 + library_capacity + source_count + 3));
  int read_count = config_and_library_keys(libraries, reads.data());
  int first_source = read_count;
  for (int k = 0; k < source_count; k++) platform_input_key(sources[k].c_str(), &reads[size_t(read_count++)]);
  *streams_refused = stream_clash(reads.data(), read_count);
  if (*streams_refused) return 0;
  std::vector<RunOutput> outputs(size_t(source_count + 1));
  int count = 0;
  if (plan->sheets) {
    // Each sheet is written over itself.
    if (plan->writes_destination)
      for (int k = 0; k < source_count; k++) {
        Replacement* file = pin_output(pins, sources[k].c_str(), false);
        expect_as_read(file, &read_as[k], &reads[size_t(first_source + k)], true);
        run_output_pinned(&outputs[size_t(count++)], file, sources[k].c_str(), sources[k].c_str(), first_source + k);
      }
  } else if (plan->writes_destination) {
    Replacement* file = pin_output(pins, destination.c_str(), false);
    expect_as_read(file, &read_as[0], &reads[size_t(first_source)], false);
    run_output_pinned(&outputs[size_t(count++)], file, destination.c_str(), destination_given, first_source);
  } else if (!destination.empty()) {
    // Named, though not written: what it is now, the list may not be.
    FileIdentity named;
    platform_output_identity(destination.c_str(), &named);
    reads[size_t(read_count++)] = named.key;
  }
  // Neither stream may be written over by an output.
  read_count += stream_keys(&reads[size_t(read_count)]);
  // The list is written under its name as given, and compared as any name
  // is, found ignoring case.
  if (list_name) {
    pin_output(pins, list_name, true);
    run_output_start(&outputs[size_t(count++)], list_name, list_name, -1);
  }
  return refuse_own_files(reads.data(), read_count, outputs.data(), count, err);
}

int write_results(const TallyPlan* plan, const ResultFile* files, int file_count, const char* list_name,
                  const ListWriter* list_writer, PinnedOutputs* pins, Sink* err) {
  Replacement* list = nullptr;
  if (plan->writes_list) {
    list = pins->list;
    pins->list = nullptr;
    if (list && !platform_replace_start(list)) {
      platform_replace_abort(list);
      list = nullptr;
    }
    if (!list) {
      release_outputs(pins);
      sink_message(err, msg_cannot_create, list_name);
      return status_failure;
    }
    ReplacementSink target;
    replacement_sink_start(&target, list);
    list_writer->write(list_writer->context, &target.sink);
    if (!target.written) {
      platform_replace_abort(list);
      release_outputs(pins);
      sink_message(err, msg_write_error, list_name);
      return status_failure;
    }
  }
  if (!plan->writes_destination) {
    release_outputs(pins);
    if (list && !commit_outputs(&list, &list_name, 1, err)) return status_failure;
    return 0;
  }
  // The schematics, then the list: all new, or all as they were.
  std::vector<Replacement*> pending;
  std::vector<const char*> names;
  for (int i = 0; i < file_count; i++) {
    Replacement* pinned = pins->schematics[size_t(i)];
    pins->schematics[size_t(i)] = nullptr;
    Replacement* file = write_schematic_pending(files[i].image, pinned, files[i].name, err);
    if (!file) {
      for (Replacement* begun : pending) platform_replace_abort(begun);
      if (list) platform_replace_abort(list);
      release_outputs(pins);
      return status_failure;
    }
    pending.push_back(file);
    names.push_back(files[i].name);
  }
  release_outputs(pins);
  if (list) {
    pending.push_back(list);
    names.push_back(list_name);
  }
  return commit_outputs(pending.data(), names.data(), int(pending.size()), err) ? 0 : status_failure;
}
