// Windows file access through the system's own calls. Names are handed to
// the system as given: it ignores letter case and takes "\" and "/" alike,
// so no directory is scanned here. Files are read and written as bytes, with
// no translation of line ends or Ctrl-Z.
//
// Only files on disk are read and replaced: a name that DOS takes for a
// device (NUL, CON, AUX, PRN, COM1 to COM9, LPT1 to LPT9, with any
// extension, in any folder) is refused before anything is opened, as is a
// name of the system's device space, and an input that opens as anything
// other than a disk file is closed again.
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
#include <new>
#include <string>

struct PlatformFile {
  HANDLE handle;
  bool failed;
};

// Bytes are gathered here and handed to the system in large writes, as a
// stream's buffer would.
static const size_t replace_buffer_size = 65536;

struct Replacement {
  HANDLE handle;
  std::string temporary;
  std::string target;
  bool failed;
  bool replacing;  // the target existed when the replacement began
  size_t buffered;
  unsigned char buffer[replace_buffer_size];
};

static const DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

static bool is_separator(char c) { return c == '\\' || c == '/'; }

static char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Whether the last component of name is one that DOS takes for a device,
// whatever its extension, or name lies in the system's device space
// ("\\.\PIPE\...", "\\?\...").
static bool names_a_device(const char* name) {
  if (is_separator(name[0]) && is_separator(name[1]) && (name[2] == '.' || name[2] == '?')) return true;
  const char* last = name;
  for (const char* c = name; *c; c++)
    if (is_separator(*c) || *c == ':') last = c + 1;
  char base[8];
  size_t length = 0;
  while (last[length] && last[length] != '.' && last[length] != ' ') {
    if (length == sizeof base - 1) return false;
    base[length] = upper(last[length]);
    length++;
  }
  base[length] = '\0';
  static const char* const devices[] = {"NUL", "CON", "AUX", "PRN", "CONIN$", "CONOUT$"};
  for (const char* device : devices)
    if (std::strcmp(base, device) == 0) return true;
  return length == 4 && (std::memcmp(base, "COM", 3) == 0 || std::memcmp(base, "LPT", 3) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

PlatformFile* platform_open_read(const char* name) {
  if (!name[0] || names_a_device(name)) return nullptr;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened: a folder is
  // no file to read.
  HANDLE handle = CreateFileA(name, GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return nullptr;
  }
  PlatformFile* file = new (std::nothrow) PlatformFile{handle, false};
  if (!file) CloseHandle(handle);
  return file;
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
      file->failed = true;
      break;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

int platform_read_failed(PlatformFile* file) { return file->failed ? 1 : 0; }

void platform_close(PlatformFile* file) {
  CloseHandle(file->handle);
  delete file;
}

// The directory part of a name, its last separator included ("dir\", "C:",
// "C:\dir/"), or empty for a name in the current directory.
static std::string directory_part(const std::string& name) {
  size_t cut = name.size();
  while (cut > 0 && !is_separator(name[cut - 1]) && !(cut == 2 && name[1] == ':')) cut--;
  return name.substr(0, cut);
}

// The name of an existing file as the directory spells it, found by the
// system's lookup of that one name, into spelling (left empty when there is
// none); 0 when the lookup itself failed, so nothing is known of the name.
static int existing_spelling(const std::string& name, std::string* spelling) {
  spelling->clear();
  if (name.find_first_of("*?") != std::string::npos) return 1;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_NO_MORE_FILES ? 1 : 0;
  }
  FindClose(search);
  if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) *spelling = found.cFileName;
  return 1;
}

// The file a destination name stands for. A symbolic link (or another
// reparse point) is followed to the file it leads to, so that the link stays
// and its target is replaced. An existing file keeps its name as the
// directory spells it, whatever the letter case the name was given in.
static int resolve_destination(const char* name, std::string* resolved) {
  std::string& target = *resolved;
  target = name;
  DWORD attributes = GetFileAttributesA(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    HANDLE handle = CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      char final_path[MAX_PATH + 8];
      DWORD length = GetFinalPathNameByHandleA(handle, final_path, DWORD(sizeof final_path), FILE_NAME_NORMALIZED);
      CloseHandle(handle);
      if (length != 0 && length < sizeof final_path) target.assign(final_path, length);
    }
  }
  std::string spelling;
  if (!existing_spelling(target, &spelling)) return 0;
  if (!spelling.empty()) target = directory_part(target) + spelling;
  return 1;
}

// The temporary files of a run (its destination's and its list of
// changes'), for the console's interrupt handler and for a run that ends at
// once: each name and whether it exists.
static const int temporary_capacity = 2;
static char temporary_paths[temporary_capacity][MAX_PATH + 64];
static volatile LONG temporary_exists[temporary_capacity];

static void remove_temporary_now() {
  for (int i = 0; i < temporary_capacity; i++)
    if (InterlockedExchange(&temporary_exists[i], 0)) DeleteFileA(temporary_paths[i]);
}

// The temporary file is gone (moved or removed): the handler leaves it be.
static void forget_temporary(const std::string& name) {
  for (int i = 0; i < temporary_capacity; i++)
    if (temporary_exists[i] && name == temporary_paths[i]) InterlockedExchange(&temporary_exists[i], 0);
}

// Ctrl-C, Ctrl-Break, a closed console: the temporary file goes, and the
// system's own handling then ends the program.
static BOOL WINAPI end_on_console_event(DWORD) {
  remove_temporary_now();
  return FALSE;
}

void platform_guard_signals() { SetConsoleCtrlHandler(end_on_console_event, TRUE); }

void platform_remove_temporary() { remove_temporary_now(); }

// Creates a new, empty temporary file beside target, named after it
// and the process (".NAME.<pid>.tmp"); its name goes to temporary. It may be
// deleted while open, so that an interrupt can remove it.
static HANDLE create_temporary(const std::string& target, std::string* temporary) {
  std::string directory = directory_part(target);
  std::string base = target.substr(directory.size());
  unsigned long process = (unsigned long)GetCurrentProcessId();
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    char suffix[48];
    if (attempt == 0)
      std::snprintf(suffix, sizeof suffix, ".%lu.tmp", process);
    else
      std::snprintf(suffix, sizeof suffix, ".%lu-%u.tmp", process, attempt);
    std::string name = directory + "." + base + suffix;
    if (name.size() >= sizeof temporary_paths[0]) return INVALID_HANDLE_VALUE;
    int slot = 0;
    while (slot < temporary_capacity && temporary_exists[slot]) slot++;
    if (slot == temporary_capacity) return INVALID_HANDLE_VALUE;  // more than a run makes
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      std::memcpy(temporary_paths[slot], name.c_str(), name.size() + 1);
      InterlockedExchange(&temporary_exists[slot], 1);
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
  if (!name[0] || names_a_device(name)) return nullptr;
  std::string target;
  if (!resolve_destination(name, &target) || names_a_device(target.c_str())) return nullptr;
  DWORD existing = GetFileAttributesA(target.c_str());
  // A folder is not replaced, and a read-only file is not written over, as
  // the system refuses to create either for writing.
  if (existing != INVALID_FILE_ATTRIBUTES &&
      (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return nullptr;
  std::string temporary;
  Replacement* file = new (std::nothrow) Replacement;
  if (!file) return nullptr;
  HANDLE handle = create_temporary(target, &temporary);
  if (handle == INVALID_HANDLE_VALUE) {
    delete file;
    return nullptr;
  }
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & kept_attributes)) {
    FILE_BASIC_INFO basic;
    std::memset(&basic, 0, sizeof basic);
    basic.FileAttributes = existing & kept_attributes;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  file->handle = handle;
  file->temporary = temporary;
  file->target = target;
  file->failed = false;
  file->replacing = existing != INVALID_FILE_ATTRIBUTES;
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

// Writes what is buffered, flushes and closes the temporary file; true when
// all of it went well. The file stays where it is.
static bool finish_temporary(Replacement* file) {
  bool ok = flush_buffer(file);
  if (ok && !FlushFileBuffers(file->handle)) ok = false;
  if (!CloseHandle(file->handle)) ok = false;
  return ok;
}

static bool move_into_place(const Replacement* file) {
  return MoveFileExA(file->temporary.c_str(), file->target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The temporary file goes, unless it was moved; the handler forgets it.
static void drop_temporary(Replacement* file) {
  DeleteFileA(file->temporary.c_str());
  forget_temporary(file->temporary);
}

int platform_replace_commit(Replacement* file) {
  bool ok = finish_temporary(file) && move_into_place(file);
  drop_temporary(file);
  delete file;
  return ok ? 1 : 0;
}

int platform_replace_commit_both(Replacement* first, Replacement* second) {
  bool first_ready = finish_temporary(first);
  bool second_ready = finish_temporary(second);
  int result = !first_ready ? replace_first_failed : !second_ready ? replace_second_failed : replace_done;
  // A destination that did not exist is moved first, as taking it back is
  // removing it; where both exist, the old content of the one moved first
  // stays reachable under a second name until the other has moved.
  bool swap = first->replacing && !second->replacing;
  Replacement* early = swap ? second : first;
  Replacement* late = swap ? first : second;
  int early_failed = swap ? replace_second_failed : replace_first_failed;
  int late_failed = swap ? replace_first_failed : replace_second_failed;
  std::string kept;
  if (result == replace_done && early->replacing) {
    kept = early->temporary.substr(0, early->temporary.size() - 4) + ".old";
    if (!CreateHardLinkA(kept.c_str(), early->target.c_str(), nullptr)) kept.clear();
  }
  if (result == replace_done && !move_into_place(early)) result = early_failed;
  if (result == replace_done && !move_into_place(late)) {
    result = late_failed;
    if (!kept.empty()) {
      if (MoveFileExA(kept.c_str(), early->target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        kept.clear();
    } else if (!early->replacing) {
      DeleteFileA(early->target.c_str());
    }
  }
  if (!kept.empty()) DeleteFileA(kept.c_str());
  drop_temporary(first);
  drop_temporary(second);
  delete first;
  delete second;
  return result;
}

void platform_replace_abort(Replacement* file) {
  CloseHandle(file->handle);
  drop_temporary(file);
  delete file;
}
