#include "partdigest/driver.h"
#include "shared/driver_support.h"

int main(int argc, char** argv) { return run_on_console(argc, argv, partdigest_run, false); }
