// Windows file access through the system's own calls. Names are handed to
// the system as given: it ignores letter case and takes "\" and "/" alike,
// so no directory is scanned here. Files are read and written as bytes, with
// no translation of line ends or Ctrl-Z.
//
// A destination is replaced in one step: the new content goes into a
// temporary file in the destination's directory, is flushed to disk, and is
// then moved over the destination by MoveFileExA with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH. Until that move the
// destination keeps its old content; on any failure the temporary file is
// deleted.
#include "platform/files.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

struct PlatformFile {
  HANDLE handle;
  bool read_failed;  // a ReadFile call failed
};

// Bytes are gathered here and handed to the system in large writes, as a
// stream's buffer would.
static const size_t replace_buffer_size = 65536;

struct Replacement {
  HANDLE handle;
  std::string temporary;
  std::string target;
  bool failed;
  size_t buffered;
  unsigned char buffer[replace_buffer_size];
};

static const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

PlatformFile* platform_open_read(const char* name) {
  if (!name[0]) return nullptr;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened: a folder is
  // no file to read.
  HANDLE handle = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return new PlatformFile{handle, false};
}

uint64_t platform_file_length(PlatformFile* file) {
  LARGE_INTEGER size;
  if (GetFileType(file->handle) == FILE_TYPE_DISK && GetFileSizeEx(file->handle, &size) && size.QuadPart >= 0)
    return uint64_t(size.QuadPart);
  return 0;
}

size_t platform_read(PlatformFile* file, void* data, size_t size) {
  unsigned char* bytes = static_cast<unsigned char*>(data);
  size_t total = 0;
  while (total < size) {
    size_t left = size - total;
    DWORD want = left > 0x40000000 ? DWORD(0x40000000) : DWORD(left);
    DWORD got = 0;
    if (!ReadFile(file->handle, bytes + total, want, &got, nullptr)) {
      // A pipe whose writer is gone has only come to its end.
      DWORD error = GetLastError();
      if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF) file->read_failed = true;
      break;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

void platform_close(PlatformFile* file) {
  CloseHandle(file->handle);
  delete file;
}

static bool is_separator(char c) { return c == '\\' || c == '/'; }

// The directory part of a name, its last separator included ("dir\", "C:",
// "C:\dir/"), or empty for a name in the current directory.
static std::string directory_part(const std::string& name) {
  size_t cut = name.size();
  while (cut > 0 && !is_separator(name[cut - 1]) && !(cut == 2 && name[1] == ':')) cut--;
  return name.substr(0, cut);
}

// The name of an existing file as the directory spells it, found by the
// system's lookup of that one name; empty when there is none.
static std::string existing_spelling(const std::string& name) {
  if (name.find_first_of("*?") != std::string::npos) return std::string();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::string();
  FindClose(search);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::string();
  return found.cFileName;
}

// The file a destination name stands for. A symbolic link (or another
// reparse point) is followed to the file it leads to, so that the link stays
// and its target is replaced. An existing file keeps its name as the
// directory spells it, whatever the letter case the name was given in.
static std::string resolve_destination(const char* name) {
  std::string target(name);
  DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return target;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    HANDLE handle = CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      char final_path[MAX_PATH + 8];
      DWORD length = GetFinalPathNameByHandleA(handle, final_path, DWORD(sizeof final_path), FILE_NAME_NORMALIZED);
      CloseHandle(handle);
      if (length != 0 && length < sizeof final_path) target.assign(final_path, length);
    }
  }
  std::string spelling = existing_spelling(target);
  if (!spelling.empty()) target = directory_part(target) + spelling;
  return target;
}

// Creates a new, empty temporary file in directory (a prefix ending in a
// separator or a drive colon, or empty); its name goes to temporary.
static HANDLE create_temporary(const std::string& directory, std::string* temporary) {
  static DWORD serial = GetTickCount();
  unsigned long process = (unsigned long)GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; attempt++) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".zt-tmp-%lu-%08lx", process, (unsigned long)serial++);
    std::string name = directory + suffix;
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      *temporary = name;
      return handle;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

// The attributes a replaced file keeps from the one it replaces.
static const DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

Replacement* platform_replace_begin(const char* name) {
  if (!name[0]) return nullptr;
  std::string target = resolve_destination(name);
  DWORD existing = GetFileAttributesA(target.c_str());
  // A folder is not replaced, and a read-only file is not written over, as
  // the system refuses to create either for writing.
  if (existing != INVALID_FILE_ATTRIBUTES &&
      (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return nullptr;
  std::string temporary;
  HANDLE handle = create_temporary(directory_part(target), &temporary);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & kept_attributes)) {
    FILE_BASIC_INFO basic;
    std::memset(&basic, 0, sizeof basic);
    basic.FileAttributes = existing & kept_attributes;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  Replacement* file = new Replacement;
  file->handle = handle;
  file->temporary = temporary;
  file->target = target;
  file->failed = false;
  file->buffered = 0;
  return file;
}

static bool write_all(HANDLE handle, const unsigned char* data, size_t size) {
  while (size > 0) {
    DWORD want = size > 0x40000000 ? DWORD(0x40000000) : DWORD(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, want, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

static bool flush_buffer(Replacement* file) {
  if (file->failed) return false;
  if (file->buffered && !write_all(file->handle, file->buffer, file->buffered)) file->failed = true;
  file->buffered = 0;
  return !file->failed;
}

int platform_replace_write(Replacement* file, const void* data, size_t size) {
  if (file->failed) return 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (file->buffered + size > replace_buffer_size) {
    if (!flush_buffer(file)) return 0;
    if (size >= replace_buffer_size) {
      if (!write_all(file->handle, bytes, size)) file->failed = true;
      return file->failed ? 0 : 1;
    }
  }
  std::memcpy(file->buffer + file->buffered, bytes, size);
  file->buffered += size;
  return 1;
}

int platform_replace_commit(Replacement* file) {
  bool ok = flush_buffer(file);
  if (ok && !FlushFileBuffers(file->handle)) ok = false;
  if (!CloseHandle(file->handle)) ok = false;
  if (ok && !MoveFileExA(file->temporary.c_str(), file->target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = false;
  if (!ok) DeleteFileA(file->temporary.c_str());
  delete file;
  return ok ? 1 : 0;
}

void platform_replace_abort(Replacement* file) {
  CloseHandle(file->handle);
  DeleteFileA(file->temporary.c_str());
  delete file;
}

int platform_read_failed(PlatformFile* file) { return file->read_failed ? 1 : 0; }
