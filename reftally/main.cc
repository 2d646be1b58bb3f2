#include <string>

#include "reftally/collect.h"
#include "reftally/numbering.h"
#include "reftally/main.h"
#include "shared/config_file.h"
#include "shared/library_file.h"
#include "shared/output.h"
#include "shared/driver_support.h"
#include "shared/schematic_file.h"

static const char banner[] = "RefTally Version 2.2  renumbers the part references of ZT schematics\n";
static const char usage[] = "USAGE:RefTally srcfile destfile\n";
static const char allocation_message[] = "Memory allocation error.";

// Every working block of a run, obtained once.
struct TallyBlocks {
  SchematicImage image;
  SymbolLists lists;
  NumberingState numbering;
  LibrarySet libraries;
};

static TallyBlocks* allocate_buffers() {
  TallyBlocks* blocks = allocate_blocks<TallyBlocks>();
  if (!blocks) return nullptr;
  library_set_start(&blocks->libraries);
  library_set_expect(&blocks->libraries, &blocks->image);  // the names asked are its PartRecords'
  return blocks;
}

static int renumber(TallyBlocks* blocks, const std::string& source, const std::string& destination, Sink* out,
                    Sink* err) {
  LoaderStreams loader = {out, out, true};
  if (!read_config(&blocks->libraries, &loader, err)) return status_failure;
  if (!read_schematic(&blocks->image, source.c_str(), err)) return status_failure;
  int16_t parts = collect_symbols(&blocks->lists, &blocks->image, out, err);
  if (parts < 0) return status_failure;
  if (parts > 0) {
    sort_symbols(&blocks->lists);
    if (!number_parts(&blocks->numbering, &blocks->lists, &blocks->libraries, out, err)) return status_failure;
    number_power_symbols(&blocks->numbering, &blocks->lists, out, err);
  }
  if (!write_schematic(&blocks->image, destination.c_str(), err)) return status_failure;
  return 0;
}

int reftally_run(int argc, char** argv, Sink* out, Sink* err) {
  sink_message(err, banner, nullptr);
  if (argc != 3) {
    sink_message(err, usage, nullptr);
    return status_failure;
  }
  std::string source, destination;
  if (!complete_schematic_name(argv[1], &source, err)) return status_failure;
  if (!complete_schematic_name(argv[2], &destination, err)) return status_failure;
  TallyBlocks* blocks = allocate_buffers();
  if (!blocks) {
    sink_message(err, allocation_message, nullptr);
    return status_failure;
  }
  int status = renumber(blocks, source, destination, out, err);
  library_set_reset(&blocks->libraries);
  free_blocks(blocks);
  return status;
}
