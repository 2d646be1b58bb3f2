#include <cstdint>

#include "platform/console.h"
#include "reftally/main.h"
#include "shared/output.h"
#include "shared/driver_support.h"

int main(int argc, char** argv) {
  Sink out = {console_write, reinterpret_cast<void*>(intptr_t(console_output))};
  Sink err = {console_write, reinterpret_cast<void*>(intptr_t(console_error))};
  int status = reftally_run(argc, argv, &out, &err, console_output_delivered);
  return finish_status(status, console_output_delivered() != 0, &err);
}
