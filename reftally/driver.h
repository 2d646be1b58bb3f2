// One whole run of RefTally: the options, the banner, the file names, ZT.CFG
// and its libraries, the source schematic, the renumbering, and the
// destination and the old-to-new list. main() is in main.cc.
#pragma once

struct Sink;

// What a run on the console asks of it.
struct RunConsole {
  // Before any file is written: whether everything written to out has
  // reached it; if not, nothing is written and the status is 255, the
  // message left to whoever calls it (see finish_status).
  int (*output_delivered)();
  // Once the run knows whether standard output or standard error is a file
  // it reads: what was held back for them goes out, but for such a stream.
  void (*streams_checked)(bool drop_output, bool drop_error);
};

// Returns the exit status; writes only through out and err.
int reftally_run(int argc, char** argv, Sink* out, Sink* err, const RunConsole* console = nullptr);
