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
// The key of the file opened.
void platform_open_key(PlatformFile* file, FileKey* key);
// The key of the file that platform_open_read would open under name.
void platform_input_key(const char* name, FileKey* key);

// A file that is to be written: its key where it exists already, else the
// name it will get, its folder as the system resolves it (links followed).
constexpr size_t final_name_capacity = 4096;
struct FileIdentity {
  FileKey key;
  char final_name[final_name_capacity];  // empty when the file exists or nothing is known
};
// The identity of the destination that platform_replace_begin would
// replace under name (the name found ignoring case, links followed); 0
// when the name is refused as a destination.
int platform_output_identity(const char* name, FileIdentity* identity);

