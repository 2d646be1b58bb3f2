// What the tools need of the file system: opening the DOS names that the
// editor's files use and reading them as bytes; replacing destination files
// without losing them on a failed write is in platform/replace.h.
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

#include "platform/replace.h"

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

// Which file a name stands for, to tell whether two names are one file.
// An existing file is known by its device and file number (on Windows, its
// volume's serial number and its file index).
struct FileKey {
  uint64_t device;
  uint64_t number;
  bool known;  // false: the file is not there, or nothing is known of it
};
// What a file is at one moment: which file, its size and the time of its
// last change (in nanoseconds), so that a file saved again under the same
// name, or rewritten in place, is told from the file that was read.
struct FileStamp {
  FileKey key;
  uint64_t size;
  int64_t modified;
};
// The key of the file opened.
void platform_open_key(PlatformFile* file, FileKey* key);
// The stamp of the file opened.
void platform_open_stamp(PlatformFile* file, FileStamp* stamp);
// The key of the file that platform_open_read would open under name.
void platform_input_key(const char* name, FileKey* key);
// The key of standard output (1) or standard error (2) when it is a file
// on disk; unknown for a terminal, a pipe or a device.
void platform_stream_key(int stream, FileKey* key);

// A file that is to be written: its key where it exists already, and its
// folder and its name in that folder, to tell two files that do not exist
// yet apart: the same folder (its key) and the same name ignoring case are
// the same file.
constexpr size_t entry_name_capacity = 256;
struct FileIdentity {
  FileKey key;
  FileKey folder;
  char entry[entry_name_capacity];  // empty when nothing is known
};
// The identity of the destination that platform_replace_begin would
// replace under name (the name found ignoring case, links followed); 0
// when the name is refused as a destination.
int platform_output_identity(const char* name, FileIdentity* identity);
