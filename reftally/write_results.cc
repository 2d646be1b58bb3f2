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
  for (Replacement*& file : pins->lists)
    if (file) platform_replace_abort(file);
  pins->lists.clear();
}

// Pins an output, as given for a list.
static Replacement* pin_output(PinnedOutputs* pins, const char* name, bool as_given) {
  Replacement* file = platform_replace_pin(name, as_given);
  if (as_given)
    pins->lists.push_back(file);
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

bool check_outputs(const LibrarySet* libraries, const TallyPlan* plan, const std::string* sources,
                   const FileStamp* read_as, int source_count, const std::string& destination,
                   const char* destination_given, const char* list_name, const char* bom_name, PinnedOutputs* pins,
                   int* streams_refused, Sink* err) {
  std::vector<FileKey> reads(size_t(1 + library_capacity + source_count + 3));
  int read_count = config_and_library_keys(libraries, reads.data());
  int first_source = read_count;
  for (int k = 0; k < source_count; k++) platform_input_key(sources[k].c_str(), &reads[size_t(read_count++)]);
  *streams_refused = stream_clash(reads.data(), read_count);
  if (*streams_refused) return false;
  std::vector<RunOutput> outputs(size_t(source_count + 2));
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
  // The lists are written under their names as given, and compared as any
  // name is, found ignoring case: the --bom list after the --changes list.
  for (const char* name : {list_name, bom_name}) {
    if (!name) continue;
    pin_output(pins, name, true);
    run_output_start(&outputs[size_t(count++)], name, name, -1);
  }
  return refuse_own_files(reads.data(), read_count, outputs.data(), count, err) != 0;
}

static void abort_all(const std::vector<Replacement*>& files) {
  for (Replacement* file : files) platform_replace_abort(file);
}

// Starts a list's pinned file and writes the list into it: the file, or
// null after the message (the file let go).
static Replacement* write_list(Replacement* file, const ListFile* list, Sink* err) {
  if (file && !platform_replace_start(file)) {
    platform_replace_abort(file);
    file = nullptr;
  }
  if (!file) {
    sink_message(err, msg_cannot_create, list->name);
    return nullptr;
  }
  ReplacementSink target;
  replacement_sink_start(&target, file);
  list->write(list->context, &target.sink);
  if (!target.written) {
    platform_replace_abort(file);
    sink_message(err, msg_write_error, list->name);
    return nullptr;
  }
  return file;
}

bool write_results(const TallyPlan* plan, const ResultFile* files, int file_count, const ListFile* lists,
                   int list_count, PinnedOutputs* pins, Sink* err) {
  std::vector<Replacement*> written;
  std::vector<const char*> list_names;
  for (int k = 0; k < list_count; k++) {
    Replacement* pinned = k < int(pins->lists.size()) ? pins->lists[size_t(k)] : nullptr;
    if (k < int(pins->lists.size())) pins->lists[size_t(k)] = nullptr;
    Replacement* file = write_list(pinned, &lists[k], err);
    if (!file) {
      abort_all(written);
      release_outputs(pins);
      return false;
    }
    written.push_back(file);
    list_names.push_back(lists[k].name);
  }
  if (!plan->writes_destination) {
    release_outputs(pins);
    return written.empty() || commit_outputs(written.data(), list_names.data(), int(written.size()), err);
  }
  // The schematics, then the lists: all new, or all as they were.
  std::vector<Replacement*> pending;
  std::vector<const char*> names;
  for (int i = 0; i < file_count; i++) {
    Replacement* pinned = pins->schematics[size_t(i)];
    pins->schematics[size_t(i)] = nullptr;
    Replacement* file = write_schematic_pending(files[i].image, pinned, files[i].name, err);
    if (!file) {
      abort_all(pending);
      abort_all(written);
      release_outputs(pins);
      return false;
    }
    pending.push_back(file);
    names.push_back(files[i].name);
  }
  release_outputs(pins);
  pending.insert(pending.end(), written.begin(), written.end());
  names.insert(names.end(), list_names.begin(), list_names.end());
  return commit_outputs(pending.data(), names.data(), int(pending.size()), err) != 0;
}
