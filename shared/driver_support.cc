#include "shared/driver_support.h"

#include "platform/dos_path.h"
#include "shared/output.h"

static const char default_extension[] = ".ZT2";

int complete_schematic_name(const char* argument, std::string* path, Sink* err) {
  DosPath split = split_dos_path(argument);
  if (!split.has_name) {
    sink_text(err, "No file name in \"");
    sink_text(err, argument);
    sink_text(err, "\".\n");
    return 0;
  }
  *path = argument;
  if (!split.has_extension) *path += default_extension;
  return 1;
}

int finish_status(int status, bool output_delivered, Sink* err) {
  if (output_delivered) return status;
  sink_text(err, "Write error \"standard output\".\n");
  return status ? status : status_failure;
}
