#include <cstdint>
#include <cstdlib>
#include <new>

#include "reftally/main.h"
#include "platform/console.h"
#include "platform/files.h"
#include "shared/driver_support.h"
#include "shared/output.h"

// The driver's own message for a block it cannot obtain, without a line end.
static const char memory_failure_message[] = "Memory allocation error.";

static Sink out = {console_write, reinterpret_cast<void*>(intptr_t(console_output))};
static Sink err = {console_write, reinterpret_cast<void*>(intptr_t(console_error))};

// Called by every allocation that finds no memory: the run ends here with
// the program's own message, its temporary file removed, instead of an
// exception no one catches.
[[noreturn]] static void out_of_memory() {
  platform_remove_temporary();
  sink_text(&err, memory_failure_message);
  std::_Exit(finish_status(status_failure, console_output_delivered() != 0, &err));
}

int main(int argc, char** argv) {
  platform_guard_signals();
  std::set_new_handler(out_of_memory);
  int status = reftally_run(argc, argv, &out, &err, console_output_delivered);
  bool delivered = console_output_delivered() != 0;
  // The answer of --check (1) or --strict (2) rests on the report; when the
  // report was lost the run failed, and says so with 255 as any run does.
  if (!delivered && (status == 1 || status == 2)) status = 0;
  return finish_status(status, delivered, &err);
}
