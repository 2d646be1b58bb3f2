#include "reftally/write_results.h"

#include "platform/files.h"
#include "reftally/tally_options.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/output.h"
#include "shared/run_files.h"
#include "shared/schematic_file.h"

static const char can_not_create[] = "Can not create \"%s\".\n";
static const char write_error[] = "Write error \"%s\".\n";

int write_results(const TallyPlan* plan, const SchematicImage* image, const std::string& destination,
                  const char* list_name, const std::string& list_text, Sink* err) {
  Replacement* list = nullptr;
  if (plan->writes_list) {
    list = platform_replace_begin_as_given(list_name);
    if (!list) {
      sink_message(err, can_not_create, list_name);
      return status_failure;
    }
    if (!platform_replace_write(list, list_text.data(), list_text.size())) {
      platform_replace_abort(list);
      sink_message(err, write_error, list_name);
      return status_failure;
    }
  }
  if (!plan->writes_destination) {
    if (list && !platform_replace_commit(list)) {
      sink_message(err, write_error, list_name);
      return status_failure;
    }
    return 0;
  }
  if (!list) return write_schematic(image, destination.c_str(), err) ? 0 : status_failure;
  Replacement* pending = write_schematic_pending(image, destination.c_str(), err);
  if (!pending) {
    platform_replace_abort(list);
    return status_failure;
  }
  // Both files are new, or both as they were.
  Replacement* both[] = {pending, list};
  int failed = platform_replace_commit_all(both, 2);
  if (failed == replace_all_done) return 0;
  sink_message(err, write_error, failed == 0 ? destination.c_str() : list_name);
  return status_failure;
}

int check_outputs(const LibrarySet* libraries, const TallyPlan* plan, const std::string& source,
                  const std::string& destination, const char* destination_given, const char* list_name, Sink* err) {
  FileKey reads[2 + library_capacity + 1];
  int read_count = config_and_library_keys(libraries, reads);
  int source_read = read_count;
  platform_input_key(source.c_str(), &reads[read_count++]);
  RunOutput outputs[2];
  int count = 0;
  if (plan->writes_destination) {
    run_output_start(&outputs[count++], destination.c_str(), destination_given, source_read);
  } else if (!destination.empty()) {
    // Named, though not written: what it is now, the list may not be.
    FileIdentity named;
    platform_output_identity(destination.c_str(), &named);
    reads[read_count++] = named.key;
  }
  if (list_name) run_output_start(&outputs[count++], list_name, list_name, -1);
  return refuse_own_files(reads, read_count, outputs, count, err);
}
