/*
 * Divides a path into four adjoining parts and keeps only their lengths, which add up to the
 * whole, so each part starts where the one before it ends.
 */
#include "platform/dos_path.h"

#include <cstring>

static bool is_separator(char c) { return c == '\\' || c == '/'; }

static bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

DosPath split_dos_path(const char* path) {
  DosPath split = {};
  size_t length = std::strlen(path);
  size_t start = 0;
  if (length >= 2 && is_letter(path[0]) && path[1] == ':') {
    split.drive_length = 2;
    start = 2;
  }
  size_t last = start;  // start of the last component
  // In "C:\A.B\README" last ends at 7, so the folder's dot is never taken for an extension.
  for (size_t i = start; i < length; i++)
    if (is_separator(path[i])) last = i + 1;
  split.directory_length = last - start;

  const char* component = path + last;
  size_t component_length = length - last;
  // Tested before the dot search, which would split ".." into name "." and extension ".".
  if ((component_length == 1 && component[0] == '.') ||
      (component_length == 2 && component[0] == '.' && component[1] == '.')) {
    split.directory_length += component_length;
    return split;
  }
  const char* dot = nullptr;
  for (size_t i = 0; i < component_length; i++)
    if (component[i] == '.') dot = component + i;
  // "A.B.C" gives 3 and 2; ".CFG" gives 0 and 4, thus no name.
  split.name_length = dot ? size_t(dot - component) : component_length;
  split.extension_length = component_length - split.name_length;
  split.has_name = split.name_length > 0;
  split.has_extension = dot != nullptr;
  return split;
}
