// What the tools need of the file system: opening the DOS names that the
// editor's files use, reading them as bytes, and replacing a destination file
// without losing it on a failed write.
//
// Names are given as the tools build them ("TTL.LIB", "b.ZT2", "..\x.ZT2").
// Where the system tells letter case apart, "\" is read as "/" and a name
// that does not exist as given is found ignoring the case of a to z.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformFile;

// Opens a file for reading as bytes; null when it cannot be opened.
PlatformFile* platform_open_read(const char* name);
// The length of the open file in bytes.
uint64_t platform_file_length(PlatformFile* file);
// Reads up to size bytes; returns the count read (short at the end or on error).
size_t platform_read(PlatformFile* file, void* data, size_t size);
// 1 after a read of the file failed, which tells a short read on an error
// from one at the end of the file; else 0.
int platform_read_failed(PlatformFile* file);
void platform_close(PlatformFile* file);

// Replacing a destination: the new content goes into a temporary file in the
// destination's directory, which only a successful commit moves over the
// destination. An existing destination keeps its permission bits, and one
// that is a symbolic link is written through.
struct Replacement;

// Null when the temporary file cannot be created.
Replacement* platform_replace_begin(const char* name);
// 1 when all bytes were taken, else 0.
int platform_replace_write(Replacement* file, const void* data, size_t size);
// Flushes, syncs and closes the temporary file and moves it over the
// destination; 1 on success. On failure the temporary file is removed and
// the destination is left as it was. Frees the handle either way.
int platform_replace_commit(Replacement* file);
// Removes the temporary file and frees the handle.
void platform_replace_abort(Replacement* file);
