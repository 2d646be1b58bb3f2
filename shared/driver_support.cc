#include "shared/driver_support.h"

#include <cstdlib>

#include "platform/dos_path.h"
#include "shared/output.h"

static const char default_extension[] = ".ZT2";
static const char no_file_name_message[] = "No file name in \"%s\".\n";
static const char output_error_message[] = "Write error \"standard output\".\n";

int complete_schematic_name(const char* argument, std::string* path, Sink* err) {
  DosPath split = split_dos_path(argument);
  if (!split.has_name) {
    sink_message(err, no_file_name_message, argument);
    return 0;
  }
  *path = argument;
  if (!split.has_extension) *path += default_extension;
  return 1;
}

void* allocate_zeroed(size_t size) { return std::calloc(1, size); }

void free_zeroed(void* block) { std::free(block); }

int finish_status(int status, bool output_delivered, Sink* err) {
  if (output_delivered) return status;
  sink_message(err, output_error_message, nullptr);
  return status ? status : status_failure;
}
