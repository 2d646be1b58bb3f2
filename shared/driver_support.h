// What both programs do alike around their work: the file-name argument and
// the end of a run.
#pragma once

#include <string>

struct Sink;

// The exit status of a failed run.
constexpr int status_failure = 255;

// Completes a file-name argument in DOS fashion: the argument itself, with
// ".ZT2" added when its last component has no extension. Returns 1, or 0
// after "No file name in \"%s\".\n" on err when the argument names no file
// (it ends in a separator, is "." or "..", or is only an extension).
int complete_schematic_name(const char* argument, std::string* path, Sink* err);

// The status a run ends with once standard output was or was not delivered:
// an undelivered output gets "Write error \"standard output\".\n" on err and
// turns a status of 0 into 255.
int finish_status(int status, bool output_delivered, Sink* err);
