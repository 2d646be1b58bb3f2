#include "shared/driver_support.h"

#include <cstdint>
#include <cstdlib>

#include "platform/console.h"
#include "platform/files.h"
#include "shared/messages.h"
#include "shared/output.h"

void* allocate_zeroed(size_t size) { return std::calloc(1, size); }

void free_zeroed(void* block) { std::free(block); }

int finish_status(int status, bool output_delivered, Sink* err) {
  if (output_delivered) return status;
  sink_message(err, msg_write_error, msg_standard_output);
  return status ? status : status_failure;
}

static Sink console_out = {console_write, reinterpret_cast<void*>(intptr_t(console_output))};
static Sink console_err = {console_write, reinterpret_cast<void*>(intptr_t(console_error))};

Sink* copy_of_output_failures(Sink* out, Sink* err) {
  if (out == &console_out && err == &console_err) return console_streams_one_file() ? nullptr : err;
  return out == err ? nullptr : err;
}

// Called by every allocation that finds no memory: the run ends here with
// the program's own message, its temporary file removed, instead of an
// exception no one catches.
[[noreturn]] static void out_of_memory() {
  platform_remove_temporary();
  // What the console holds goes out first: holding more needs memory.
  console_release(false, false);
  sink_text(&console_err, msg_memory_allocation);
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
