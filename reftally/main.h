// Declares the driver that main.cc defines; main() itself is in entry.cc.
// One whole run of RefTally: the banner, the two file names, ZT.CFG and its
// libraries, the source schematic, the renumbering and the destination.
#pragma once

struct Sink;

// Returns the exit status; writes only through out and err.
int reftally_run(int argc, char** argv, Sink* out, Sink* err);
