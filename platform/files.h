// What the tools need of the file system: opening the DOS names that the
// editor's files use, reading them as bytes, and replacing a destination file
// without losing it on a failed write.
//
// Names are given as the tools build them ("TTL.LIB", "b.ZT2", "..\x.ZT2").
// Where the system tells letter case apart, "\" is read as "/" and a name
// that does not exist as given is found ignoring the case of a to z; a folder
// that cannot be scanned for it makes the name fail.
//
// A run touches regular files only: an input or a destination that is
// (or whose links lead to) a folder, a FIFO, a device or a socket is refused
// without being opened for use, as is a name the system itself refuses
// (too long, a loop of links).
#pragma once

#include <cstddef>
#include <cstdint>

struct PlatformFile;

// Opens a regular file for reading as bytes; null when it cannot be opened
// or is no regular file.
PlatformFile* platform_open_read(const char* name);
// The length of the open file in bytes, as the file system tells it.
uint64_t platform_file_length(PlatformFile* file);
// Reads up to size bytes; returns the count read (short at the end or on error).
size_t platform_read(PlatformFile* file, void* data, size_t size);
// 1 after a read of the file failed, so that a short read can be told from
// the end of the file; else 0.
int platform_read_failed(PlatformFile* file);
void platform_close(PlatformFile* file);

// Replacing a destination: the new content goes into a temporary file beside
// the destination (named after it, ".NAME.<process id>.tmp"), which only a
// successful commit moves over the destination. An existing destination
// keeps its permission bits and, where the system lets the run keep them,
// its owner and group (set-user-ID and set-group-ID are dropped where not).
// A symbolic link is written through to its target, except a link in a
// sticky folder that others may write, owned neither by the running user nor
// by the folder's owner, which is refused.
struct Replacement;

// Null when the destination is refused or the temporary file cannot be created.
Replacement* platform_replace_begin(const char* name);
// 1 when all bytes were taken, else 0.
int platform_replace_write(Replacement* file, const void* data, size_t size);
// Flushes, syncs and closes the temporary file and moves it over the
// destination; 1 on success. On failure the temporary file is removed and
// the destination is left as it was. Frees the handle either way.
int platform_replace_commit(Replacement* file);
// Removes the temporary file and frees the handle.
void platform_replace_abort(Replacement* file);

enum ReplaceBothResult { replace_done = 1, replace_first_failed = 0, replace_second_failed = -1 };

// Commits two replacements as one: both temporary files are flushed, synced
// and closed, then moved into place one after the other (a destination that
// did not exist first). Should the second move fail, the destination moved
// first is put back as it was: removed again when it did not exist, else
// given back its old content, kept under a second name (".NAME.<pid>.old")
// meanwhile. Either both files are new or both are as they were (unless
// the file system has no hard links for the kept name). replace_done, or
// which of the two failed. Frees both handles.
int platform_replace_commit_both(Replacement* first, Replacement* second);

// For the programs' start: an interrupt, a termination, a hang-up or a quit
// removes a temporary file that exists at that moment, then ends the program
// by that same signal; a closed pipe and a file size limit become failed
// writes instead of ending the program. Signals ignored at start stay ignored.
void platform_guard_signals();
// Removes a temporary file that exists now; for a run that ends at once
// (no memory left). Safe at any moment.
void platform_remove_temporary();
