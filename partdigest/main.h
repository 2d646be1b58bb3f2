// Declares the driver that main.cc defines; main() itself is in entry.cc.
// One whole run of PartDigest: the banner, the file name, ZT.CFG and its
// libraries, the schematic, and the digest of the library material it uses.
#pragma once

struct Sink;

// Returns the exit status; writes only through out and err.
int partdigest_run(int argc, char** argv, Sink* out, Sink* err);
