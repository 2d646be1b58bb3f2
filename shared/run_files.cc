/*
 * Decides whether a run's outputs would land on a file it reads or on one another. The caller
 * collects the keys of the files read in one array, takes each output's identity with
 * run_output_start, and passes both to refuse_own_files before writing.
 */
#include "shared/run_files.h"

#include "shared/config_file.h"
#include "shared/library_file.h"
#include "shared/messages.h"
#include "shared/output.h"


void run_output_start(RunOutput* output, const char* name, const char* shown, int may_be_read) {
  output->name = shown;
  output->may_be_read = may_be_read;
  output->known = platform_output_identity(name, &output->identity) != 0;
}

static bool same_key(const FileKey* a, const FileKey* b) {
  // Unknown keys never match, so two files that do not exist yet are not taken for one here.
  return a->known && b->known && a->device == b->device && a->number == b->number;
}

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

static bool same_final_name(const char* a, const char* b) {
  // An empty final name matches nothing, not even another empty one.
  if (!a[0] || !b[0]) return false;
  for (; *a && *b; a++, b++)
    if (lower(*a) != lower(*b)) return false;
  return *a == *b;
}

bool same_output(const FileIdentity* a, const FileIdentity* b) {
  return same_key(&a->key, &b->key) || same_final_name(a->final_name, b->final_name);
}

bool output_is_read(const FileIdentity* output, const FileKey* read) { return same_key(&output->key, read); }

int first_output_clash(const FileKey* reads, int read_count, const RunOutput* outputs, int output_count) {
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

int refuse_own_files(const FileKey* reads, int read_count, const RunOutput* outputs, int output_count, Sink* err) {
  int clash = first_output_clash(reads, read_count, outputs, output_count);
  if (clash < 0) return 1;
  sink_message(err, msg_will_not_write, outputs[clash].name);
  return 0;
}
