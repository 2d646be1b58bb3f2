// One whole run of RefTally: the options, the banner, the file names, ZT.CFG
// and its libraries, the source schematic, the renumbering, and the
// destination and the old-to-new list. main() is in main.cc.
#pragma once

struct Sink;

// Returns the exit status; writes only through out and err. Before any file
// is written, output_delivered (when given) must say that everything written
// to out has reached it; if not, nothing is written and the status is 255,
// the message left to whoever calls it (see finish_status).
int reftally_run(int argc, char** argv, Sink* out, Sink* err, int (*output_delivered)() = nullptr);
