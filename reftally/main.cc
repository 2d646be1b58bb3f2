#include <cstring>
#include <new>
#include <string>

#include "platform/files.h"
#include "reftally/change_list.h"
#include "reftally/collect.h"
#include "reftally/duplicates.h"
#include "reftally/numbering.h"
#include "reftally/main.h"
#include "shared/config_file.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/driver_support.h"
#include "shared/options.h"
#include "shared/run_files.h"
#include "shared/schematic_file.h"

static const char banner[] = "RefTally Version 2.2  renumbers the part references of ZT schematics\n";
static const char usage[] = "USAGE:RefTally srcfile destfile\n";
static const char program[] = "RefTally";
static const char name_and_version[] = "RefTally 2.2";
static const char memory_error[] = "Memory allocation error.";
static const char can_not_create[] = "Can not create \"%s\".\n";
static const char write_error[] = "Write error \"%s\".\n";
static const char help_head[] =
    "RefTally renumbers the part references of a ZT schematic by position and\n"
    "writes the result to DST, reporting every assignment on standard output.\n"
    "It reads ZT.CFG and the libraries it lists.\n"
    "\n"
    "Usage: RefTally [OPTION]... SRC DST\n"
    "       RefTally -n|--check [OPTION]... SRC [DST]\n"
    "\n";
static const char help_tail[] =
    "\n"
    "A problem line is a Not find, Reference cut to or Duplicate reference line.\n"
    "SRC and DST without an extension get .ZT2. Exit status: 0 done, 1 --check\n"
    "found that renumbering would change SRC, 2 --strict found a problem line,\n"
    "255 error.\n";

enum TallyOption {
  tally_help = common_help,
  tally_version = common_version,
  tally_directory = common_directory,
  tally_dry_run,
  tally_check,
  tally_changes,
  tally_strict,
  tally_option_count
};

static const OptionEntry tally_options[tally_option_count] = {
    {'h', "help", nullptr, "show this help and end"},
    {'V', "version", nullptr, "show the version and the licence and end"},
    {'C', "directory", "DIR", "work in the folder DIR, as if started there"},
    {'n', "dry-run", nullptr, "do everything but write; DST may be left out"},
    {0, "check", nullptr, "as -n; status 1 when renumbering would change SRC"},
    {0, "changes", "FILE", "write the old and new references to FILE as CSV"},
    {0, "strict", nullptr, "end with 2, writing nothing, after a problem line"},
};

static const ProgramText tally_text = {program, name_and_version, banner, help_head, help_tail, tally_options,
                                       tally_option_count};

int tally_parse_options(int argc, char** argv, TallyOptions* options, Sink* out, Sink* err) {
  *options = TallyOptions{false, false, false, nullptr, {{}, 0}, 0, 0};
  OptionScan scan;
  option_scan_start(&scan, argc, argv);
  int found;
  while ((found = option_next(&scan, tally_options, tally_option_count)) != option_end) {
    int common = option_common(&tally_text, &scan, found, &options->folders, out, err);
    if (common == common_taken) continue;
    if (common != common_not_mine) return common;
    switch (found) {
      case tally_dry_run:
        options->dry_run = true;
        break;
      case tally_check:
        options->check = true;
        break;
      case tally_changes:
        options->changes = scan.value;
        break;
      default:  // tally_strict
        options->strict = true;
        break;
    }
  }
  options->first_file = scan.index;
  options->file_count = argc - scan.index;
  return parse_run;
}

// Every working block of a run, obtained once.
struct TallyBlocks {
  SchematicImage image;
  SymbolLists lists;
  NumberingState numbering;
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

// What the options add to a run: the old-to-new list and the source as it
// was read, for --check. Obtained once, beside the working blocks.
struct RunRecords {
  NumberingOutcomes outcomes;
  ChangeList changes;
  uint8_t source[schematic_capacity];
};

// Writes the --changes file and the destination, each through a temporary
// that only a complete write moves into place; the two are committed as one,
// so that a failure anywhere leaves both files as they were.
static int write_results(const TallyBlocks* blocks, const RunRecords* records, const TallyOptions* options,
                         const std::string& destination, Sink* err) {
  Replacement* list = nullptr;
  if (options->changes) {
    std::string csv;
    changes_csv(&records->changes, &blocks->lists, &records->outcomes, &csv);
    list = platform_replace_begin_as_given(options->changes);
    if (!list) {
      sink_message(err, can_not_create, options->changes);
      return status_failure;
    }
    if (!platform_replace_write(list, csv.data(), csv.size())) {
      platform_replace_abort(list);
      sink_message(err, write_error, options->changes);
      return status_failure;
    }
  }
  bool writing = !options->dry_run && !options->check;
  if (!writing) {
    if (list && !platform_replace_commit(list)) {
      sink_message(err, write_error, options->changes);
      return status_failure;
    }
    return 0;
  }
  if (!list) return write_schematic(&blocks->image, destination.c_str(), err) ? 0 : status_failure;
  Replacement* image = write_schematic_pending(&blocks->image, destination.c_str(), err);
  if (!image) {
    platform_replace_abort(list);
    return status_failure;
  }
  // Both files are new, or both as they were.
  Replacement* both[] = {image, list};
  int failed = platform_replace_commit_all(both, 2);
  if (failed == replace_all_done) return 0;
  sink_message(err, write_error, failed == 0 ? destination.c_str() : options->changes);
  return status_failure;
}

// A run never writes over a file it reads or writes already: the
// destination may be the source (renumbering in place) but not ZT.CFG or a
// library; the --changes file none of them, nor the destination (also
// under -n and --check, where it is the one file written).
static int check_outputs(const LibrarySet* libraries, const TallyOptions* options, const std::string& source,
                         const std::string& destination, const char* destination_given, Sink* err) {
  FileKey reads[2 + library_capacity + 1];
  int read_count = config_and_library_keys(libraries, reads);
  int source_read = read_count;
  platform_input_key(source.c_str(), &reads[read_count++]);
  bool writes_destination = !options->dry_run && !options->check;
  RunOutput outputs[2];
  int count = 0;
  if (writes_destination) {
    run_output_start(&outputs[count++], destination.c_str(), destination_given, source_read);
  } else if (!destination.empty()) {
    // Named, though not written: what it is now, the list may not be.
    FileIdentity named;
    platform_output_identity(destination.c_str(), &named);
    reads[read_count++] = named.key;
  }
  if (options->changes) run_output_start(&outputs[count++], options->changes, options->changes, -1);
  return refuse_own_files(reads, read_count, outputs, count, err);
}

static int renumber(TallyBlocks* blocks, RunRecords* records, const TallyOptions* options,
                    const std::string& source, const std::string& destination, const char* destination_given,
                    Sink* out, Sink* err, int (*output_delivered)()) {
  LoaderStreams loader = {out, out, true};
  if (!read_config(&blocks->libraries, &loader, err)) return status_failure;
  if (!read_schematic(&blocks->image, source.c_str(), err)) return status_failure;
  if (!check_outputs(&blocks->libraries, options, source, destination, destination_given, err))
    return status_failure;
  if (options->check) std::memcpy(records->source, blocks->image.buffer, blocks->image.byte_count);
  if (collect_symbols(&blocks->lists, &blocks->image, out, err) < 0) return status_failure;
  sort_symbols(&blocks->lists);
  // The runs that review a numbering (a dry run, a check, a change list,
  // strict) keep the old values and look for duplicate references; a plain
  // run reports exactly what it always has.
  bool review = options->dry_run || options->check || options->changes || options->strict;
  if (review) change_list_start(&records->changes, &blocks->lists);
  if (!number_symbols(&blocks->numbering, &blocks->lists, &blocks->lookup, &records->outcomes, out, err))
    return status_failure;
  int duplicates = review ? report_duplicate_references(&blocks->lists, &records->outcomes, err) : 0;
  if (options->strict && (duplicates || outcome_problem_count(&records->outcomes, &blocks->lists)))
    return status_strict;
  bool writes = options->changes || !(options->dry_run || options->check);
  // A report that did not reach standard output ends the run before any
  // file is changed; the caller's check at the end gives the message.
  if (writes && output_delivered && !output_delivered()) return status_failure;
  if (int status = write_results(blocks, records, options, destination, err)) return status;
  if (options->check && std::memcmp(records->source, blocks->image.buffer, blocks->image.byte_count) != 0)
    return status_would_change;
  return 0;
}

int reftally_run(int argc, char** argv, Sink* out, Sink* err, int (*output_delivered)()) {
  TallyOptions options;
  int parsed = tally_parse_options(argc, argv, &options, out, err);
  if (parsed != parse_run) return parsed == parse_done ? 0 : status_failure;
  sink_message(err, banner, nullptr);
  bool dry = options.dry_run || options.check;
  if (options.file_count != 2 && !(dry && options.file_count == 1)) {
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
  int status =
      renumber(blocks, records, &options, source, destination, destination_given, out, err, output_delivered);
  library_set_reset(&blocks->libraries);
  free_blocks(records);
  free_blocks(blocks);
  return status;
}
