#include "platform/console.h"
#include "reftally/driver.h"
#include "shared/driver_support.h"

// The run asks, before it replaces a file, whether its report got through,
// and holds both streams back, where they are files, until it knows that
// neither is a file it reads.
static int run(int argc, char** argv, Sink* out, Sink* err) {
  static const RunConsole console = {console_output_delivered, console_release};
  return reftally_run(argc, argv, out, err, &console);
}

// The answer of --check (1) or --strict (2) rests on the report; when the
// report was lost the run failed, and says so with 255 as any run does.
int main(int argc, char** argv) {
  console_hold();
  return run_on_console(argc, argv, run, true);
}
