// Splitting a file-name argument the way DOS does: an optional drive (a
// letter and a colon), a directory part up to and including the last "\" or
// "/", the file name, and the extension, which runs from the last dot of the
// last component, dot included. A last component of "." or ".." is a
// directory, not a file name.
#pragma once

#include <cstddef>

struct DosPath {
  size_t drive_length;      // 2 when a drive is given, else 0
  size_t directory_length;  // up to and including the last separator
  size_t name_length;       // characters before the extension
  size_t extension_length;  // from the last dot on, dot included
  bool has_name;            // the last component has a character before its extension
  bool has_extension;       // the last component holds a dot
};

// Splits a NUL-terminated path; never fails (an empty path has no name).
DosPath split_dos_path(const char* path);
