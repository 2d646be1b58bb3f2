#include "shared/run_files.h"

#include <string>
#include <vector>

#include "platform/replace.h"
#include "shared/config_file.h"
#include "shared/library_file.h"
#include "shared/messages.h"
#include "shared/output.h"


void run_output_start(RunOutput* output, const char* name, const char* shown, int may_be_read) {
  output->name = shown;
  output->may_be_read = may_be_read;
  output->known = platform_output_identity(name, &output->identity) != 0;
}

void run_output_pinned(RunOutput* output, const Replacement* pinned, const char* name, const char* shown,
                       int may_be_read) {
  if (!pinned) return run_output_start(output, name, shown, may_be_read);
  output->name = shown;
  output->may_be_read = may_be_read;
  output->known = true;
  platform_replace_identity(pinned, &output->identity);
}

static bool same_key(const FileKey* a, const FileKey* b) {
  // Unknown keys never match, so two files that do not exist yet are not taken for one here.
  return a->known && b->known && a->device == b->device && a->number == b->number;
}

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

static bool same_name(const char* a, const char* b) {
  if (!a[0] || !b[0]) return false;
  for (; *a && *b; a++, b++)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

// Two outputs are one when they are one file, or when their folders are one
// folder and their names match ignoring case (on every system, so that a
// command is refused alike everywhere).
static bool same_output(const FileIdentity* a, const FileIdentity* b) {
  if (same_key(&a->key, &b->key)) return true;
  return same_key(&a->folder, &b->folder) && same_name(a->entry, b->entry);
}

static bool output_is_read(const FileIdentity* output, const FileKey* read) { return same_key(&output->key, read); }

static int first_output_clash(const FileKey* reads, int read_count, const RunOutput* outputs, int output_count) {
  for (int i = 0; i < output_count; i++) {
    const RunOutput& output = outputs[i];
    if (!output.known) continue;
    for (int r = 0; r < read_count; r++)
      if (r != output.may_be_read && output_is_read(&output.identity, &reads[r])) return i;
    for (int before = 0; before < i; before++)
      if (outputs[before].known && same_output(&output.identity, &outputs[before].identity)) return i;
  }
  return -1;
}

// The configuration file takes place 0, so library i stands at i + 1.
int config_and_library_keys(const LibrarySet* set, FileKey* reads) {
  platform_input_key(config_file_name, &reads[0]);
  for (int i = 0; i < set->count; i++) reads[1 + i] = set->images[i].key;
  return 1 + set->count;
}

int stream_keys(FileKey* keys) {
  platform_stream_key(1, &keys[0]);
  platform_stream_key(2, &keys[1]);
  return 2;
}

int stream_clash(const FileKey* reads, int read_count) {
  FileKey streams[2];
  stream_keys(streams);
  int clash = 0;
  for (int s = 0; s < 2; s++)
    for (int r = 0; r < read_count; r++)
      if (same_key(&streams[s], &reads[r])) clash |= s + 1;
  return clash;
}

int refuse_own_files(const FileKey* reads, int read_count, const RunOutput* outputs, int output_count, Sink* err) {
  int clash = first_output_clash(reads, read_count, outputs, output_count);
  if (clash < 0) return 1;
  sink_message(err, msg_will_not_write, outputs[clash].name);
  return 0;
}

int finish_earlier_commits(const char* const* names, int count, Sink* err) {
  std::vector<std::string> destinations, folders;
  std::string journal, missing;
  for (int i = 0; i < count; i++) {
    // Each folder once: the sheets of a design mostly share one.
    std::string folder = platform_folder_part(names[i]);
    bool seen = false;
    for (const std::string& before : folders) seen = seen || before == folder;
    if (seen) continue;
    folders.push_back(folder);
    switch (platform_finish_earlier_commit(names[i], &destinations, &journal, &missing)) {
      case EarlierCommit::none:
        break;
      case EarlierCommit::finished: {
        std::string line = msg_finished_commit;
        for (size_t d = 0; d < destinations.size(); d++) line += (d ? ", \"" : "\"") + destinations[d] + "\"";
        line += ".\n";
        sink_text(err, line.c_str());
        break;
      }
      case EarlierCommit::busy:
        sink_message(err, msg_busy, names[i]);
        return 0;
      case EarlierCommit::unfinished: {
        const char* texts[] = {journal.c_str(), missing.c_str()};
        if (missing.empty())
          sink_message(err, msg_unfinished_journal, journal.c_str());
        else
          sink_message_texts(err, msg_unfinished_commit, texts, 2);
        return 0;
      }
    }
  }
  return 1;
}

int commit_outputs(Replacement** files, const char* const* names, int count, Sink* err) {
  CommitFailure failure = CommitFailure::none;
  int failed = platform_replace_commit_all(files, count, &failure);
  if (failed == replace_all_done) return 1;
  const char* message = msg_write_error;
  if (failure == CommitFailure::busy) message = msg_busy;
  if (failure == CommitFailure::changed) message = msg_changed;
  sink_message(err, message, names[failed]);
  return 0;
}

static void write_to_replacement(void* context, const char* data, size_t size) {
  ReplacementSink* target = static_cast<ReplacementSink*>(context);
  if (target->written && !platform_replace_write(target->file, data, size)) target->written = false;
}

void replacement_sink_start(ReplacementSink* target, Replacement* file) {
  target->sink = Sink{write_to_replacement, target};
  target->file = file;
  target->written = true;
}
