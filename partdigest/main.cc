#include <string>

#include "partdigest/digest_tables.h"
#include "partdigest/digest_text.h"
#include "partdigest/main.h"
#include "shared/config_file.h"
#include "shared/library_file.h"
#include "shared/output.h"
#include "shared/driver_support.h"
#include "shared/schematic_file.h"

static const char banner[] = "PartDigest Version 2.2  prints the library material a ZT schematic uses\n";
static const char usage[] = "USAGE:PartDigest datafile\n";
static const char allocation_message[] = "Memory allocation error.";
static const char not_found_message[] = "Not found \"%s\".\n";
static const int status_too_many_patterns = 1;

struct DigestBlocks {
  SchematicImage image;
  DefinitionSeen definitions;
  PatternSeen patterns;
  LibrarySet libraries;
};

static DigestBlocks* allocate_buffers() {
  DigestBlocks* blocks = allocate_blocks<DigestBlocks>();
  if (!blocks) return nullptr;
  library_set_start(&blocks->libraries);
  library_set_expect(&blocks->libraries, &blocks->image);  // the names asked are its PartRecords'
  return blocks;
}

// Handles one PartRecord; an exit status when the run must end, else 0.
static int digest_part(DigestBlocks* blocks, uint8_t* record, Sink* out, Sink* err) {
  PartRef ref;
  int found = find_part(&blocks->libraries, record + part_lib_name_field, part_lib_name_room, &ref);
  char name[part_lib_name_room + 1];
  lib_name_to_text(record, name);
  if (!found) {
    sink_message(err, not_found_message, name);
    return 0;
  }
  uint16_t offset = library_definition_offset(&blocks->libraries.images[ref.library], ref.part);
  char earlier[seen_name_room];
  switch (enter_definition(&blocks->definitions, name, ref.library, offset, earlier)) {
    case definition_equivalent:
      sink_text(out, "#EQU ");
      sink_text(out, name);
      sink_text(out, " ");
      sink_text(out, earlier);
      sink_text(out, "\n");
      return 0;
    case definition_new:
      switch (emit_definition(&blocks->libraries, &blocks->patterns, name, ref.library, ref.part, out, err)) {
        case emit_too_many_patterns:
          return status_too_many_patterns;
        case emit_data_error:
          return status_failure;
        default:
          return 0;
      }
    default:
      return 0;
  }
}

// Walks the schematic and digests each PartRecord as it is met; the exit status.
static int digest_schematic(DigestBlocks* blocks, Sink* out, Sink* err) {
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
  return step < 0 ? status_failure : 0;
}

int partdigest_run(int argc, char** argv, Sink* out, Sink* err) {
  sink_message(err, banner, nullptr);
  if (argc != 2) {
    sink_message(err, usage, nullptr);
    return status_failure;
  }
  DigestBlocks* blocks = allocate_buffers();
  if (!blocks) {
    sink_message(err, allocation_message, nullptr);
    return status_failure;
  }
  std::string path;
  int status = status_failure;
  LoaderStreams loader = {err, out, false};
  if (complete_schematic_name(argv[1], &path, err) && read_config(&blocks->libraries, &loader, err) &&
      read_schematic(&blocks->image, path.c_str(), err))
    status = digest_schematic(blocks, out, err);
  library_set_reset(&blocks->libraries);
  free_blocks(blocks);
  return status;
}
