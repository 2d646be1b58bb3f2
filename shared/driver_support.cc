#include "shared/driver_support.h"

#include <cstdint>
#include <cstdlib>

#include "platform/console.h"
#include "platform/dos_path.h"
#include "platform/files.h"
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

// The driver's own message for a block it cannot obtain, without a line end.
static const char memory_failure_message[] = "Memory allocation error.";

static Sink console_out = {console_write, reinterpret_cast<void*>(intptr_t(console_output))};
static Sink console_err = {console_write, reinterpret_cast<void*>(intptr_t(console_error))};

// Called by every allocation that finds no memory: the run ends here with
// the program's own message, its temporary file removed, instead of an
// exception no one catches.
[[noreturn]] static void out_of_memory() {
  platform_remove_temporary();
  sink_text(&console_err, memory_failure_message);
  std::_Exit(finish_status(status_failure, console_output_delivered() != 0, &console_err));
}

int run_on_console(int argc, char** argv, int (*run)(int argc, char** argv, Sink* out, Sink* err),
                   bool answers_rest_on_output) {
  platform_guard_signals();
  std::set_new_handler(out_of_memory);
  int status = run(argc, argv, &console_out, &console_err);
  bool delivered = console_output_delivered() != 0;
  if (!delivered && answers_rest_on_output && (status == 1 || status == 2)) status = 0;
  return finish_status(status, delivered, &console_err);
}
