#include "platform/console.h"
#include "reftally/driver.h"
#include "shared/driver_support.h"

// The run asks, before it replaces a file, whether its report got through.
static int run(int argc, char** argv, Sink* out, Sink* err) {
  return reftally_run(argc, argv, out, err, console_output_delivered);
}

// The answer of --check (1) or --strict (2) rests on the report; when the
// report was lost the run failed, and says so with 255 as any run does.
int main(int argc, char** argv) { return run_on_console(argc, argv, run, true); }
