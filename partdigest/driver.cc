#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "partdigest/digest_all.h"
#include "partdigest/digest_tables.h"
#include "partdigest/driver.h"
#include "platform/replace.h"
#include "shared/config_file.h"
#include "shared/library_file.h"
#include "shared/messages.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/driver_support.h"
#include "shared/options.h"
#include "shared/run_files.h"
#include "shared/schematic_file.h"

// Both the end of a run at a full table (msg_too_many_patterns,
// msg_too_many_names) and its status.
static const int status_table_full = 1;

enum DigestOption {
  digest_help = common_help,
  digest_version = common_version,
  digest_directory = common_directory,
  digest_format,
  digest_quiet,
  digest_all,
  digest_output,
  digest_option_count
};

static const OptionEntry digest_options[digest_option_count] = {
    {'h', "help", nullptr, "show this help and end"},
    {'V', "version", nullptr, "show the version and the licence and end"},
    {'C', "directory", "DIR", "work in the folder DIR, as if started there"},
    {0, "format", "FORMAT", "write the digest as text, json, html or kicad (default text)"},
    {'q', "quiet", nullptr, "do not list the libraries' part names"},
    {0, "all", nullptr, "digest every part name of every library, not FILEs"},
    {'o', "output", "FILE", "write the digest into FILE, not standard output"},
};

static const ProgramText digest_text = {msg_partdigest_name,      msg_partdigest_name_and_version,
                                        msg_partdigest_banner,    msg_partdigest_help_head,
                                        msg_partdigest_help_tail, digest_options,
                                        digest_option_count};

static bool same_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// "Unknown format \"pdf\". The formats are text, json, html, kicad." in one write.
static void write_unknown_format(const char* given, Sink* err) {
  std::string formats;
  for (int f = 0; f < digest_format_count; f++) {
    if (f) formats += msg_format_separator;
    formats += digest_format_names[f];
  }
  const char* texts[] = {given, formats.c_str()};
  sink_message_texts(err, msg_unknown_format, texts, 2);
}

int digest_parse_options(int argc, char** argv, DigestOptions* options, Sink* out) {
  options->fault = OptionFault{fault_none, 0, std::string()};
  options->format = digest_format_text;
  options->folders.count = 0;
  options->quiet = false;
  options->all = false;
  options->output = nullptr;
  OptionScan scan;
  option_scan_start(&scan, argc, argv);
  int found;
  while ((found = option_next(&scan, digest_options, digest_option_count)) != option_end) {
    int common = option_common(&digest_text, &scan, found, &options->folders, &options->fault, out);
    if (common == common_taken) continue;
    if (common != common_not_mine) return common;
    if (found == digest_quiet || found == digest_all) {
      (found == digest_quiet ? options->quiet : options->all) = true;
      continue;
    }
    if (found == digest_output) {
      options->output = scan.value;
      continue;
    }
    int format = 0;  // the names of --format in any case
    while (format < digest_format_count && !same_ignoring_case(scan.value, digest_format_names[format])) format++;
    if (format == digest_format_count) {
      options->fault = OptionFault{fault_program, 0, scan.value};
      return parse_failed;
    }
    options->format = DigestFormat(format);
  }
  options->first_file = scan.index;
  options->file_count = argc - scan.index;
  return parse_run;
}

void digest_option_fault(const DigestOptions* options, Sink* err) {
  if (options->fault.kind == fault_program)
    write_unknown_format(options->fault.shown.c_str(), err);
  else
    option_fault_write(&options->fault, &digest_text, err);
}

struct DigestBlocks {
  SchematicImage image;
  DefinitionSeen definitions;
  PatternSeen patterns;
  LibrarySet libraries;
  NameIndex lookup;  // reads libraries
  DigestForm form;
};

static DigestBlocks* allocate_buffers() {
  DigestBlocks* blocks = allocate_blocks<DigestBlocks>();
  if (!blocks) return nullptr;
  library_set_start(&blocks->libraries);
  name_index_start(&blocks->lookup, &blocks->libraries);
  return blocks;
}

// Handles one PartRecord; an exit status when the run must end, else 0.
static int digest_part(DigestBlocks* blocks, uint8_t* record, Sink* out, Sink* err) {
  PartRef ref;
  lib_name_upper_case(record);  // the name as it is printed
  int found = find_part(&blocks->lookup, record + part_lib_name_field, part_lib_name_room, &ref);
  char name[part_lib_name_room + 1];
  lib_name_to_text(record, name);
  if (!found) {
    sink_message(err, msg_not_found, name);
    digest_not_found(&blocks->form, name);
    return 0;
  }
  uint16_t offset = library_definition_offset(&blocks->libraries.images[ref.library], ref.part);
  char earlier[seen_name_room];
  int earlier_entry = 0;
  switch (enter_definition(&blocks->definitions, name, ref.library, offset, earlier, &earlier_entry)) {
    case definition_equivalent:
      digest_equivalence(&blocks->form, name, earlier, earlier_entry, ref.library, ref.part, out);
      return 0;
    case definition_table_full:
      sink_message(err, msg_too_many_names, "");
      return status_table_full;
    case definition_new:
      switch (digest_definition(&blocks->form, &blocks->libraries, &blocks->patterns, ref.library, ref.part,
                                blocks->definitions.count - 1, out, err)) {
        case emit_too_many_patterns:
          return status_table_full;
        case emit_data_error:
          return status_failure;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// Tells the lookup of the name of every PartRecord of the image, so that the
// first lookup answers them all; the walk stops quietly where the image's
// records go wrong, which the digest's own walk then reports.
static void expect_part_names(DigestBlocks* blocks) {
  RecordWalk walk;
  walk_start(&walk, &blocks->image);
  size_t offset;
  uint16_t size;
  while (walk_next(&walk, &blocks->image, &offset, &size, nullptr) == 1) {
    const uint8_t* record = blocks->image.buffer + offset;
    if (record[0] == part_record_type)
      name_index_expect(&blocks->lookup, record + part_lib_name_field, part_lib_name_room);
  }
}

// Walks the schematic and digests each PartRecord as it is met; the exit
// status. walk_failed tells a failure of the record walk ("Data error.",
// which names no file) from the others.
static int digest_schematic(DigestBlocks* blocks, Sink* out, Sink* err, bool* walk_failed) {
  expect_part_names(blocks);
  RecordWalk walk;
  walk_start(&walk, &blocks->image);
  size_t offset;
  uint16_t size;
  int step;
  while ((step = walk_next(&walk, &blocks->image, &offset, &size, err)) == 1) {
    uint8_t* record = blocks->image.buffer + offset;
    if (record[0] != part_record_type) continue;
    if (int status = digest_part(blocks, record, out, err)) return status;
  }
  *walk_failed = step < 0;
  return step < 0 ? status_failure : 0;
}

// ZT.CFG and its libraries. msg_too_many_libraries stands in the output of
// the form that streams, the text form; a document holds only the digest,
// so there it is a message like the others.
static bool read_libraries(DigestBlocks* blocks, Sink* out, Sink* err) {
  bool streams = blocks->form.streams;
  LoaderStreams loader = {err, streams ? out : err, false, nullptr,
                          streams ? copy_of_output_failures(out, err) : nullptr};
  return read_config(&blocks->libraries, &loader, err) != 0;
}

// Where the digest goes: standard output, or with -o a replacement of the
// file, which only a run that ends with status 0 commits (or with 1, the
// text form, whose blocks written before a full table stand).
struct DigestOutput {
  const char* name;  // null: standard output
  Sink* sink;
  ReplacementSink target;
};

static bool output_begin(DigestOutput* output, const char* name, Sink* out, Sink* err) {
  output->name = name;
  output->sink = out;
  if (!name) return true;
  Replacement* file = platform_replace_begin_as_given(name);
  if (!file) {
    sink_message(err, msg_cannot_create, name);
    return false;
  }
  replacement_sink_start(&output->target, file);
  output->sink = &output->target.sink;
  return true;
}

// The run's status once the digest is where it goes; streamed: the form
// wrote its blocks as they came, which stand after a full table.
static int output_end(DigestOutput* output, int status, bool streamed, Sink* err) {
  if (!output->name) return status;
  Replacement* file = output->target.file;
  if (status != 0 && !(status == status_table_full && streamed)) {
    platform_replace_abort(file);
    return status;
  }
  if (!output->target.written) {
    platform_replace_abort(file);
    sink_message(err, msg_write_error, output->name);
    return status_failure;
  }
  return commit_outputs(&file, &output->name, 1, err) ? status : status_failure;
}

// Whether the file of -o may be written: not ZT.CFG, a library or a
// schematic of the run (paths, as completed), nor standard output or
// standard error; else false after the message on err.
static bool output_allowed(const DigestBlocks* blocks, const std::vector<std::string>& paths,
                           const DigestOutput* output, Sink* err) {
  if (!output->name) return true;
  std::vector<FileKey> reads(1 + library_capacity + paths.size() + 2);
  int count = config_and_library_keys(&blocks->libraries, reads.data());
  for (const std::string& path : paths) platform_input_key(path.c_str(), &reads[size_t(count++)]);
  count += stream_keys(&reads[size_t(count)]);
  RunOutput written;
  run_output_pinned(&written, output->target.file, output->name, output->name, -1);
  return refuse_own_files(reads.data(), count, &written, 1, err) != 0;
}

// Reads and digests each schematic in turn into the same tables, so that
// the digest covers them all as one; the exit status.
static int digest_files(DigestBlocks* blocks, const std::vector<std::string>& paths, const DigestOutput* output,
                        Sink* err) {
  Sink* out = output->sink;
  if (!read_libraries(blocks, out, err) || !output_allowed(blocks, paths, output, err)) return status_failure;
  for (const std::string& path : paths) {
    // A message that names no file is followed by the file's name on a
    // line of its own.
    bool unnamed = false;
    // A schematic a killed run of RefTally was committing is read as it is.
    if (platform_in_unfinished_commit(path.c_str())) sink_message(err, msg_part_of_commit, path.c_str());
    int status = read_schematic(&blocks->image, path.c_str(), err, &unnamed) ? 0 : status_failure;
    if (!status) status = digest_schematic(blocks, out, err, &unnamed);
    if (status && unnamed) schematic_failure_hints(&blocks->image, path.c_str(), err);
    if (status) return status;
  }
  return 0;
}

// The digest of every name of every library, in the form chosen; the exit
// status.
static int digest_all_libraries(DigestBlocks* blocks, const DigestOutput* output, Sink* err) {
  Sink* out = output->sink;
  if (!read_libraries(blocks, out, err) || !output_allowed(blocks, {}, output, err)) return status_failure;
  AllDigest all;
  int result = all_index(&all, &blocks->libraries) ? all_digest(&all, &blocks->form, out, err) : all_no_memory;
  if (result == all_no_memory) sink_message(err, msg_memory_allocation, nullptr);
  int status = result == all_done ? 0 : status_failure;
  status = digest_finish(&blocks->form, &blocks->libraries, nullptr, 0, status, out, err);
  all_free(&all);
  return status;
}

int partdigest_run(int argc, char** argv, Sink* out, Sink* err) {
  DigestOptions options;
  int parsed = digest_parse_options(argc, argv, &options, out);
  if (parsed == parse_done) return 0;
  sink_message(err, digest_text.banner, nullptr);  // every run but --help and --version
  if (parsed == parse_failed) {
    digest_option_fault(&options, err);
    return status_failure;
  }
  if (options.all && options.file_count > 0) {
    sink_message(err, msg_all_with_files, nullptr);
    option_try_help(msg_partdigest_name, err);
    return status_failure;
  }
  if (options.file_count < 1 && !options.all) {
    sink_message(err, msg_partdigest_usage, nullptr);
    // A bare command gets the way to the help as well.
    if (argc == 1) option_try_help(msg_partdigest_name, err);
    return status_failure;
  }
  DigestBlocks* blocks = allocate_buffers();
  if (!blocks) {
    sink_message(err, msg_memory_allocation, nullptr);
    return status_failure;
  }
  // Every name is completed before anything is read.
  std::vector<std::string> paths(size_t(options.file_count));
  int status = status_failure;
  bool named = true;
  for (int i = 0; i < options.file_count && named; i++)
    named = option_file_name(argv[options.first_file + i], &paths[size_t(i)], err) != 0;
  digest_form_start(&blocks->form, options.format, &blocks->libraries);
  if (options.quiet) blocks->libraries.list_library_parts = false;
  if (named && folder_list_enter(&options.folders, err)) {
    DigestOutput output;
    if (output_begin(&output, options.output, out, err)) {
      if (options.all)
        status = digest_all_libraries(blocks, &output, err);
      else
        status = digest_files(blocks, paths, &output, err);
      if (!options.all)
        status = digest_finish(&blocks->form, &blocks->libraries, argv + options.first_file, options.file_count,
                               status, output.sink, err);
      status = output_end(&output, status, blocks->form.streams, err);
    }
  }
  library_set_reset(&blocks->libraries);
  name_index_release(&blocks->lookup);
  free_blocks(blocks);
  return status;
}
