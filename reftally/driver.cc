#include "reftally/driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "reftally/bill_of_materials.h"
#include "reftally/change_list.h"
#include "reftally/collect.h"
#include "reftally/duplicates.h"
#include "reftally/numbering.h"
#include "reftally/numbering_state.h"
#include "reftally/tally_options.h"
#include "reftally/write_results.h"
#include "shared/config_file.h"
#include "shared/driver_support.h"
#include "shared/library_file.h"
#include "shared/messages.h"
#include "shared/name_index.h"
#include "shared/options.h"
#include "shared/output.h"
#include "shared/run_files.h"
#include "shared/schematic_file.h"


// One schematic read. Each image starts a page, so that an image read whole
// touches its 16 pages and no more.
struct alignas(carve_page) SheetBlock {
  SchematicImage image;
};
// The image of a schematic as it was read, for --check.
struct SheetSource {
  uint8_t bytes[schematic_capacity];
};
// Every working block of a run, carved out of one arena obtained once, when
// the file names are known: one image for each schematic, the lists, the
// numbering and its outcomes (with --keep's tables), and where the outcomes
// are reviewed the old values for the list and the members of the
// duplicate check, the packages' checks and the parts list.
struct TallyBlocks {
  SheetBlock* sheets;
  SheetSource* sources;  // null unless the run compares
  SymbolLists lists;
  NumberingState* numbering;
  NumberingOutcomes outcomes;
  ChangeList changes;
  BillOfMaterials bom;
  LibrarySet libraries;
  NameIndex lookup;  // reads libraries
  // The numbering's working arrays and its outcomes, carved together: all
  // but the outcomes are of no use once the numbering is done.
  uint8_t* numbering_room;
  size_t numbering_size;
};

// The images fill all but a sixteenth of a large page at least: the pages
// they take are asked to be large ones, from where the images start. The
// rest of the last such page holds the lists that follow, filled as the
// images are; fewer images stay in small pages, which they take one by one.
static size_t large_pages_of_images(int32_t sheet_count) {
  size_t bytes = size_t(sheet_count) * sizeof(SheetBlock);
  return (bytes + large_page_size / 16) / large_page_size * large_page_size;
}

// Places the blocks of a run of sheet_count schematics, the images first:
// the blocks, or null while the carver measures.
static TallyBlocks* carve_run(BlockCarver* carver, int32_t sheet_count, bool keep, bool collects_outcomes,
                              bool compares_source) {
  if (large_pages_of_images(sheet_count)) carve_boundary(carver, large_page_size);
  SheetBlock* sheets = carve<SheetBlock>(carver, size_t(sheet_count));
  TallyBlocks* blocks = carve<TallyBlocks>(carver, 1);
  // The lists keep each record as its offset from the first image, in 4
  // bytes. A run takes as many sheets as that reaches at 128 KB a sheet (an
  // image and its copy for --check), whether it compares or not, so that
  // every run has one limit: a run of more finds no memory.
  if (uint64_t(sheet_count) * 2 * sizeof(SheetBlock) > record_list_reach) carver->failed = true;
  // While the carver measures, the arrays are placed in records of no use.
  SymbolLists lists{};
  NumberingOutcomes outcomes{};
  ChangeList changes{};
  BillOfMaterials bom{};
  symbol_lists_carve(carver, &lists, sheet_count, reinterpret_cast<uint8_t*>(sheets));
  size_t numbering_from = carver->used;
  NumberingState* numbering = numbering_carve(carver, &lists, keep, &outcomes);
  size_t numbering_to = carver->used;
  if (collects_outcomes) {
    change_list_carve(carver, &changes, &lists);
    bom_carve(&bom, carver, lists.part_capacity);
  }
  SheetSource* sources = compares_source ? carve<SheetSource>(carver, size_t(sheet_count)) : nullptr;
  if (!blocks) return nullptr;
  if (size_t large = large_pages_of_images(sheet_count)) platform_advise_large_pages(sheets, large);
  blocks->sheets = sheets;
  blocks->sources = sources;
  blocks->lists = lists;
  blocks->numbering = numbering;
  blocks->outcomes = outcomes;
  blocks->changes = changes;
  blocks->bom = bom;
  blocks->numbering_room = reinterpret_cast<uint8_t*>(carver->block) + numbering_from;
  blocks->numbering_size = numbering_to - numbering_from;
  return blocks;
}

// The pages of the numbering's working arrays go back to the system, all
// but those of the outcomes, which the review and the lists read: the
// review's arrays take their place.
static void release_numbering_room(const TallyBlocks* blocks, const SymbolLists* lists) {
  // The outcomes' two arrays, in the order they lie.
  uint8_t* kept[2][2] = {{reinterpret_cast<uint8_t*>(blocks->outcomes.parts),
                          reinterpret_cast<uint8_t*>(blocks->outcomes.parts + lists->part_capacity)},
                         {reinterpret_cast<uint8_t*>(blocks->outcomes.power),
                          reinterpret_cast<uint8_t*>(blocks->outcomes.power + lists->power_capacity)}};
  if (kept[1][0] < kept[0][0]) std::swap(kept[0], kept[1]);
  uint8_t* from = blocks->numbering_room;
  uint8_t* const end = from + blocks->numbering_size;
  for (uint8_t* const* range : kept) {
    if (range[0] > from) platform_release_pages(from, size_t(range[0] - from));
    from = std::max(from, range[1]);
  }
  if (end > from) platform_release_pages(from, size_t(end - from));
}


// The files of a run: the schematics read (SRC, or the sheets) with their
// completed names, where each is written (DST as given and completed, or
// the sheet itself), and the design its sheets make as the numbering sees
// them (a plain run's of one sheet).
struct RunFiles {
  std::vector<std::string> sources;
  std::string destination;
  const char* destination_given;
  std::vector<const char*> names;
  std::vector<const char*> written;  // where each schematic is written
  std::vector<int32_t> first_part, first_power;
  std::vector<FileStamp> read_as;  // each schematic as it was read
  bool streams_released;           // what was held for the streams went out
  DesignSheets design;
};

// Reads and files each schematic of the run, one after the other, all
// before anything is numbered.
static int read_and_collect(TallyBlocks* blocks, RunFiles* files, const TallyPlan* plan, Sink* out, Sink* err) {
  SheetBlock* sheets = blocks->sheets;
  SymbolLists* lists = &blocks->lists;
  int count = int(files->sources.size());
  files->read_as.assign(size_t(count), FileStamp{});
  for (int k = 0; k < count; k++) {
    const std::string& name = files->sources[k];
    bool unnamed = false;  // a failure whose message names no file
    if (!read_schematic(&sheets[k].image, name.c_str(), err, &unnamed, &files->read_as[size_t(k)])) {
      if (unnamed) schematic_failure_hints(&sheets[k].image, name.c_str(), err);
      return status_failure;
    }
    // The same file as a sheet before it, as both were read (a sheet read
    // again reads as it did the first time).
    const FileKey& key = files->read_as[size_t(k)].key;
    for (int j = 0; j < k && key.known; j++) {
      const FileKey& before = files->read_as[size_t(j)].key;
      if (!before.known || before.device != key.device || before.number != key.number) continue;
      sink_message(err, msg_sheet_named_twice, name.c_str());
      sink_message(err, msg_same_file_as, files->sources[j].c_str());
      return status_failure;
    }
    if (plan->compares_source) std::memcpy(blocks->sources[k].bytes, sheets[k].image.buffer, sheets[k].image.byte_count);
    files->first_part[k] = lists->part_count;
    files->first_power[k] = lists->power_count;
    if (collect_symbols(lists, &sheets[k].image, out, err) < 0) {
      schematic_failure_hints(&sheets[k].image, name.c_str(), err);
      return status_failure;
    }
    sort_symbols(lists, files->first_part[k], files->first_power[k]);
    expect_part_names(blocks->numbering, lists, &blocks->lookup, lists->part_count);
  }
  files->first_part[count] = lists->part_count;
  files->first_power[count] = lists->power_count;
  return 0;
}

// How many of the schematics differ from what was read.
static int changed_count(const TallyBlocks* blocks, int count) {
  int changed = 0;
  for (int k = 0; k < count; k++) {
    const SchematicImage& image = blocks->sheets[k].image;
    if (std::memcmp(blocks->sources[k].bytes, image.buffer, image.byte_count) != 0) changed++;
  }
  return changed;
}

// --check's verdict in one line, and its status.
static int check_verdict(const TallyBlocks* blocks, const RunFiles* files, Sink* err) {
  int count = int(files->sources.size());
  int changed = changed_count(blocks, count);
  if (!files->design.named) {
    sink_message(err, changed ? msg_check_would_change : msg_check_unchanged, files->sources[0].c_str());
  } else {
    const long numbers[] = {changed ? changed : count, count};
    sink_message_numbers(err, changed ? msg_check_sheets_would_change : msg_check_sheets_unchanged, numbers,
                         changed ? 2 : 1);
  }
  return changed ? status_would_change : 0;
}

// What the --changes list is made from.
struct ChangesListing {
  const ChangeList* changes;
  const SymbolLists* lists;
  const NumberingOutcomes* outcomes;
  const DesignSheets* design;
};

static void write_changes(const void* context, Sink* sink) {
  const ChangesListing* listing = static_cast<const ChangesListing*>(context);
  changes_csv(listing->changes, listing->lists, listing->outcomes, listing->design, sink);
}

// The members of the duplicate check, the packages and the parts list: the
// ordinary parts numbered, kept or not found, known by their places in the
// PartList, which the review is handed whole.
static void take_members(BillOfMaterials* bom, const SymbolLists* lists, const NumberingOutcomes* outcomes,
                         const DesignSheets* design) {
  bom->member_count = lists->part_count;
  bom->records = lists->parts;
  bom->outcomes = outcomes->parts;
  bom->design = design;
  bom_group_packages(bom);
}

// What the --bom list is made from.
struct BomListing {
  BillOfMaterials* bom;
  const DesignSheets* design;
};

static void write_bom(const void* context, Sink* sink) {
  const BomListing* listing = static_cast<const BomListing*>(context);
  bom_csv(listing->bom, listing->design->named ? listing->design->names : nullptr, sink);
}

// Every file the run names: a commit an earlier run left unfinished in
// their folders is finished before any is read.
static int finish_commits(const RunFiles* files, const TallyOptions* options, Sink* err) {
  std::vector<const char*> names(files->names);
  if (!files->destination.empty()) names.push_back(files->destination.c_str());
  if (options->changes) names.push_back(options->changes);
  if (options->bom) names.push_back(options->bom);
  return finish_earlier_commits(names.data(), int(names.size()), err) ? 0 : status_failure;
}

// What was held for standard output and standard error goes out, but to a
// stream that is a file the run reads (refused: 1, 2 or both, 3; 0 for
// neither; -1 when the run stopped before its check, which the files read so
// far then decide), and the message for standard output alone.
static void release_streams(const TallyBlocks* blocks, RunFiles* files, const RunConsole* console, int refused,
                            Sink* err) {
  if (files->streams_released || !console || !console->streams_checked) return;
  files->streams_released = true;
  if (refused < 0) {
    std::vector<FileKey> reads(1 + library_capacity + files->sources.size());
    int count = config_and_library_keys(&blocks->libraries, reads.data());
    for (const std::string& source : files->sources) platform_input_key(source.c_str(), &reads[size_t(count++)]);
    refused = stream_clash(reads.data(), count);
  }
  console->streams_checked((refused & 1) != 0, (refused & 2) != 0);
  if (refused == 1) sink_message(err, msg_will_not_write, msg_standard_output);
}

// The numbering looks up the library part name of each part of the
// PartList, all of them handed to the lookup as the sheets were collected,
// and reads nothing else of the libraries. Once the lookup has answered
// them, and still holds the entries it handed out for them (it did not
// start afresh for want of room), the blocks go back before the numbering,
// which then takes each part's devices from its answer (a part whose
// devices lie outside its library finds them outside as before, with the
// same message), and the old values of the list take their memory.
// Otherwise they go back after the numbering.
static void release_libraries_answered(TallyBlocks* blocks) {
  const NumberingState* numbering = blocks->numbering;
  if (numbering->names_expected != blocks->lists.part_count || numbering->names_start != blocks->lookup.start)
    return;
  if (name_index_answer_all(&blocks->lookup)) library_set_release_blocks(&blocks->libraries);
}

static int renumber(TallyBlocks* blocks, RunFiles* files, const TallyOptions* options, const TallyPlan* plan,
                    Sink* out, Sink* err, const RunConsole* console, PinnedOutputs* pins) {
  int (*output_delivered)() = console ? console->output_delivered : nullptr;
  if (int status = finish_commits(files, options, err)) return status;
  SheetBlock* sheets = blocks->sheets;
  Sink* copy = copy_of_output_failures(out, err);
  LoaderStreams loader = {out, out, true, copy, copy};
  if (!read_config(&blocks->libraries, &loader, err)) return status_failure;
  if (int status = read_and_collect(blocks, files, plan, out, err)) return status;
  int count = int(files->sources.size());
  int streams_refused = 0;
  bool checked = check_outputs(&blocks->libraries, plan, files->sources.data(), files->read_as.data(), count,
                               files->destination, files->destination_given, options->changes, options->bom, pins,
                               &streams_refused, err);
  release_streams(blocks, files, console, streams_refused, err);
  if (!checked) return status_failure;
  const DesignSheets* design = &files->design;
  release_libraries_answered(blocks);
  if (plan->collects_outcomes) change_list_start(&blocks->changes, &blocks->lists);
  if (!number_symbols(blocks->numbering, &blocks->lists, design, &blocks->lookup, &blocks->outcomes, out, err))
    return status_failure;
  // Nothing after the numbering looks a name up or reads a library, nor
  // reads the numbering's working arrays: their memory goes back before the
  // review and the lists take theirs.
  library_set_release_blocks(&blocks->libraries);
  name_index_release(&blocks->lookup);
  if (plan->collects_outcomes) release_numbering_room(blocks, &blocks->lists);
  // A plain run reports exactly what it always has: no duplicate check, no
  // checks of packages.
  int review_lines = 0;
  if (plan->collects_outcomes) {
    // The review's lines go to err a buffer at a time, each line whole.
    char gathered[8192];
    LineSink review;
    line_start_in(&review, err, gathered, sizeof gathered);
    take_members(&blocks->bom, &blocks->lists, &blocks->outcomes, design);
    review_lines = report_duplicate_references(&blocks->bom, &review.sink);
    review_lines += bom_report_checks(&blocks->bom, &review.sink);
    line_end(&review);
    bom_release_review(&blocks->bom);
  }
  if (options->strict) {
    if (int problems = review_lines + outcome_problem_count(&blocks->outcomes, &blocks->lists)) {
      const long numbers[] = {problems};
      sink_message_numbers(err, msg_strict_verdict, numbers, 1);
      return status_strict;
    }
  }
  // A report that did not reach standard output ends the run before any
  // file is changed; the caller's check at the end gives the message.
  bool writes = plan->writes_destination || plan->writes_list || plan->writes_bom;
  if (writes && output_delivered && !output_delivered()) return status_failure;
  ChangesListing listing = {&blocks->changes, &blocks->lists, &blocks->outcomes, design};
  BomListing bom_listing = {&blocks->bom, design};
  ListFile lists[2];
  int list_count = 0;
  if (plan->writes_list) lists[list_count++] = ListFile{options->changes, write_changes, &listing};
  if (plan->writes_bom) lists[list_count++] = ListFile{options->bom, write_bom, &bom_listing};
  std::vector<ResultFile> results;
  for (int k = 0; k < count; k++)
    results.push_back(ResultFile{&sheets[k].image, files->written[k]});
  if (!write_results(plan, results.data(), count, lists, list_count, pins, err)) return status_failure;
  // The verdict stands on the report: when that was lost, the run ends with
  // the caller's message instead.
  if (plan->compares_source && !(output_delivered && !output_delivered()))
    return check_verdict(blocks, files, err);
  if (plan->compares_source) return changed_count(blocks, count) ? status_would_change : 0;
  return 0;
}

// The file names of the run, completed, where each schematic is written, and
// the design they make; 0, or 255 after the message.
static int take_file_names(const TallyOptions* options, const TallyPlan* plan, char** files, RunFiles* run,
                           Sink* err) {
  if (!tally_file_names(options, plan, files, &run->sources, &run->destination, err)) return status_failure;
  int count = int(run->sources.size());
  run->destination_given = plan->sheets || options->file_count < 2 ? nullptr : files[1];
  run->design = DesignSheets{count, nullptr, nullptr, nullptr, 0, plan->sheets, plan->sheets || options->keep};
  if (!tally_read_sheet_step(options, count, &run->design.step, err)) return status_failure;
  for (const std::string& name : run->sources) {
    run->names.push_back(name.c_str());
    run->written.push_back(plan->sheets ? name.c_str() : run->destination.c_str());
  }
  run->first_part.assign(size_t(count) + 1, 0);
  run->first_power.assign(size_t(count) + 1, 0);
  run->design.names = run->names.data();
  run->design.first_part = run->first_part.data();
  run->design.first_power = run->first_power.data();
  return 0;
}

int reftally_run(int argc, char** argv, Sink* out, Sink* err, const RunConsole* console) {
  TallyOptions options;
  int parsed = tally_parse_options(argc, argv, &options, out);
  if (parsed == parse_done) return 0;
  sink_message(err, tally_text.banner, nullptr);  // every run but --help and --version
  if (parsed == parse_failed) {
    tally_option_fault(&options, err);
    return status_failure;
  }
  TallyPlan plan = tally_plan(&options);
  if (!tally_file_count_fits(&plan, options.file_count)) {
    sink_message(err, msg_reftally_usage, nullptr);
    // A plain run with file names keeps its usage line alone; a bare one
    // gets the way to the help as well.
    if (options.option_count || argc == 1) option_try_help(tally_text.name, err);
    return status_failure;
  }
  RunFiles files;
  if (int status = take_file_names(&options, &plan, argv + options.first_file, &files, err)) return status;
  if (!folder_list_enter(&options.folders, err)) return status_failure;
  // The lists and tables have room for every record of as many full images
  // as the run reads.
  TallyBlocks* blocks = nullptr;
  size_t sheet_count = files.sources.size();
  void* arena = sheet_count > size_t(INT32_MAX) ? nullptr : carve_block([&](BlockCarver* carver) {
    blocks = carve_run(carver, int32_t(sheet_count), options.keep, plan.collects_outcomes, plan.compares_source);
  });
  if (!arena) {
    sink_message(err, msg_memory_allocation, nullptr);
    return status_failure;
  }
  library_set_start(&blocks->libraries);
  if (options.quiet) blocks->libraries.list_library_parts = false;
  name_index_start(&blocks->lookup, &blocks->libraries);
  PinnedOutputs pins = {};
  files.streams_released = false;
  int status = renumber(blocks, &files, &options, &plan, out, err, console, &pins);
  // A run that stopped before its check (it fails): a stream that is a
  // file it read gets nothing of what was held.
  release_streams(blocks, &files, console, -1, err);
  release_outputs(&pins);
  library_set_reset(&blocks->libraries);
  name_index_release(&blocks->lookup);
  free_zeroed(arena);
  return status;
}
