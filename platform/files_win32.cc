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
// A temporary file is moved over its destination by MoveFileExA with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, after
// FlushFileBuffers; platform/replace.cc decides when.
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "platform/replace.h"
#include "platform/replace_system.h"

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
static std::string directory_part(const std::string& name) { return platform_folder_part(name.c_str()); }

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

// The attributes a replaced file keeps from the one it replaces.
static const DWORD kept_attributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// ----------------------------------------------------------------- memory

// Large pages on Windows need a privilege that a user's run does not hold:
// the memory stays in small pages.
void platform_advise_large_pages(void*, size_t) {}

void platform_release_pages(void*, size_t) {}

// ------------------------------------------------------------ identity

static void key_of_handle(HANDLE handle, FileKey* key) {
  BY_HANDLE_FILE_INFORMATION info;
  key->known = GetFileInformationByHandle(handle, &info) != 0;
  if (!key->known) return;
  key->device = info.dwVolumeSerialNumber;
  key->number = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

void platform_open_key(PlatformFile* file, FileKey* key) { key_of_handle(file->handle, key); }

// What the handle's file is now: its key, size and time of last write (in
// 100-nanosecond steps, as the system counts them).
static bool stamp_of_handle(HANDLE handle, FileStamp* stamp, DWORD* attributes = nullptr) {
  BY_HANDLE_FILE_INFORMATION info;
  stamp->key.known = GetFileInformationByHandle(handle, &info) != 0;
  if (!stamp->key.known) return false;
  stamp->key.device = info.dwVolumeSerialNumber;
  stamp->key.number = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp->size = (uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp->modified = int64_t((uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
  if (attributes) *attributes = info.dwFileAttributes;
  return true;
}

void platform_open_stamp(PlatformFile* file, FileStamp* stamp) { stamp_of_handle(file->handle, stamp); }

void platform_stream_key(int stream, FileKey* key) {
  key->known = false;
  HANDLE handle = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle != INVALID_HANDLE_VALUE && handle && GetFileType(handle) == FILE_TYPE_DISK) key_of_handle(handle, key);
}

// The key of an existing disk file under name, opened with flags
// (FILE_FLAG_BACKUP_SEMANTICS for a folder); unknown when there is none.
static void key_by_name(const char* name, FileKey* key, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
  key->known = false;
  if (!name[0] || names_a_device(name)) return;
  HANDLE handle = CreateFileA(name, 0, share_all, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  if (GetFileType(handle) == FILE_TYPE_DISK) key_of_handle(handle, key);
  CloseHandle(handle);
}

void platform_input_key(const char* name, FileKey* key) { key_by_name(name, key); }

int platform_output_identity(const char* name, FileIdentity* identity) {
  identity->key.known = false;
  identity->folder.known = false;
  identity->entry[0] = '\0';
  std::string target;
  if (!name[0] || names_a_device(name) || !resolve_destination(name, &target)) return 0;
  std::string folder = directory_part(target);
  key_by_name(folder.empty() ? "." : folder.c_str(), &identity->folder, FILE_FLAG_BACKUP_SEMANTICS);
  if (!identity->folder.known) return 0;
  std::string entry = target.substr(folder.size());
  if (entry.size() >= sizeof identity->entry) entry.resize(sizeof identity->entry - 1);
  std::memcpy(identity->entry, entry.c_str(), entry.size() + 1);
  key_by_name(target.c_str(), &identity->key);
  return 1;
}

int platform_change_folder(const char* name) { return name[0] && SetCurrentDirectoryA(name) ? 1 : 0; }

bool platform_current_folder(std::string* name) {
  DWORD room = GetCurrentDirectoryA(0, nullptr);
  name->assign(room, '\0');
  DWORD length = room ? GetCurrentDirectoryA(room, &(*name)[0]) : 0;
  if (length == 0 || length >= room) {
    name->clear();
    return false;
  }
  name->resize(length);
  return true;
}

// The longest folder entry the system takes.
const size_t system_entry_limit = 255;

long system_process_id() { return long(GetCurrentProcessId()); }

static std::string in_folder(const Replacement* file, const char* entry) { return file->system.folder + entry; }

// The folder is held open, without leave to others to remove or rename it,
// from the check to the commit.
static bool hold_folder(Replacement* file) {
  const std::string& folder = file->system.folder;
  HANDLE handle = CreateFileA(folder.empty() ? "." : folder.c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FileKey key;
  key_of_handle(handle, &key);
  if (!key.known) {
    CloseHandle(handle);
    return false;
  }
  file->system.folder_handle = handle;
  file->folder_device = key.device;
  file->folder_number = key.number;
  return true;
}

// The system ignores letter case: a name as given is found as any other.
int system_target_open(const char* name, bool, Replacement* file) {
  if (!name[0] || names_a_device(name)) return 0;
  std::string target;
  if (!resolve_destination(name, &target) || names_a_device(target.c_str())) return 0;
  DWORD existing = GetFileAttributesA(target.c_str());
  // A folder is not replaced, and a read-only file is not written over, as
  // the system refuses to create either for writing.
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return 0;
  file->system.folder = directory_part(target);
  file->system.handle = INVALID_HANDLE_VALUE;
  file->system.existing = existing;
  file->system.lock = nullptr;
  if (!hold_folder(file)) return 0;
  file->target = target.substr(file->system.folder.size());
  file->replacing = existing != INVALID_FILE_ATTRIBUTES;
  file->pinned.exists = false;
  file->pinned.stamp.key.known = false;
  if (file->replacing && (!system_entry_state(file, file->target.c_str(), &file->pinned) || !file->pinned.exists)) {
    CloseHandle(file->system.folder_handle);
    return 0;
  }
  return 1;
}

int system_folder_open(const std::string& path, Replacement* file) {
  file->system.folder = path;
  if (!path.empty() && !is_separator(path.back()) && path.back() != ':') file->system.folder += '\\';
  if (path == ".") file->system.folder.clear();
  file->system.handle = INVALID_HANDLE_VALUE;
  file->system.lock = nullptr;
  file->replacing = false;
  return hold_folder(file) ? 1 : 0;
}

void system_target_close(Replacement* file) { CloseHandle(file->system.folder_handle); }

int system_folder_path(Replacement* file, std::string* path) {
  char full[MAX_PATH + 8];
  const std::string& folder = file->system.folder;
  DWORD length = GetFullPathNameA(folder.empty() ? "." : folder.c_str(), DWORD(sizeof full), full, nullptr);
  if (length == 0 || length >= sizeof full) return 0;
  path->assign(full, length);
  return 1;
}

int system_create_exclusive(Replacement* file, const char* entry) {
  std::string name = in_folder(file, entry);
  if (name.size() >= MAX_PATH) return -1;
  // It may be deleted and moved while open, so that an interrupt can remove
  // it and the commit move it; it stays open until then, which tells a
  // later run that it is this live run's.
  HANDLE handle =
      CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? 0 : -1;
  }
  if (file->replacing && (file->system.existing & kept_attributes)) {
    FILE_BASIC_INFO basic;
    std::memset(&basic, 0, sizeof basic);
    basic.FileAttributes = file->system.existing & kept_attributes;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
  }
  file->system.handle = handle;
  return 1;
}

int system_write(Replacement* file, const void* data, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    DWORD want = size > 0x40000000 ? DWORD(0x40000000) : DWORD(size);
    DWORD written = 0;
    if (!WriteFile(file->system.handle, bytes, want, &written, nullptr) || written == 0) return 0;
    bytes += written;
    size -= written;
  }
  return 1;
}

int system_finish(Replacement* file) {
  FileStamp written;
  bool ok = !file->failed && FlushFileBuffers(file->system.handle) && stamp_of_handle(file->system.handle, &written);
  if (ok) file->temporary_key = written.key;
  return ok ? 1 : 0;
}

void system_close_temporary(Replacement* file) {
  if (file->system.handle != INVALID_HANDLE_VALUE) CloseHandle(file->system.handle);
  file->system.handle = INVALID_HANDLE_VALUE;
}

// A file replaced while another process has it open keeps its name until
// that process closes it, and a move over the name is denied meanwhile: a
// run that looks at the same destination, or a virus scanner, holds it so
// for a moment. The move is tried again for up to a second.
int system_move_over(Replacement* file, const char* from, const char* to) {
  std::string source = in_folder(file, from), target = in_folder(file, to);
  for (int attempt = 0;; attempt++) {
    if (MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 1;
    DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 40) return 0;
    Sleep(25);
  }
}

int system_keep_copy(Replacement* file, const char* kept) {
  if (CreateHardLinkA(in_folder(file, kept).c_str(), in_folder(file, file->target.c_str()).c_str(), nullptr))
    return 1;
  DWORD error = GetLastError();
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? 0 : -1;
}

int system_entry_state(Replacement* file, const char* entry, EntryState* state) {
  state->exists = false;
  state->regular = false;
  state->stamp.key.known = false;
  HANDLE handle = CreateFileA(in_folder(file, entry).c_str(), 0, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 1 : 0;
  }
  DWORD attributes = 0;
  bool known = stamp_of_handle(handle, &state->stamp, &attributes);
  CloseHandle(handle);
  if (!known) return 0;
  state->exists = true;
  state->regular = !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  return 1;
}

bool system_entry_exists(Replacement* file, const char* entry) {
  return GetFileAttributesA(in_folder(file, entry).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Flushes a file just written to disk; true when it is.
static bool flush_file(const std::string& name) {
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool flushed = FlushFileBuffers(handle) != 0;
  return CloseHandle(handle) && flushed;
}

int system_copy_kept(Replacement* file, const char* kept) {
  std::string copy = in_folder(file, kept);
  if (!CopyFileA(in_folder(file, file->target.c_str()).c_str(), copy.c_str(), TRUE)) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? 0 : -1;
  }
  if (flush_file(copy)) return 1;
  DeleteFileA(copy.c_str());
  return -1;
}

int system_write_entry(Replacement* file, const char* entry, const std::string& bytes) {
  std::string name = in_folder(file, entry);
  HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? 0 : -1;
  }
  DWORD written = 0;
  bool ok = WriteFile(handle, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size() &&
            FlushFileBuffers(handle);
  if (!CloseHandle(handle)) ok = false;
  if (ok) return 1;
  DeleteFileA(name.c_str());
  return -1;
}

int system_read_entry(Replacement* file, const char* entry, size_t limit, std::string* bytes) {
  HANDLE handle = CreateFileA(in_folder(file, entry).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return 0;
  bytes->clear();
  bool ok = GetFileType(handle) == FILE_TYPE_DISK;
  char block[4096];
  while (ok) {
    DWORD got = 0;
    if (!ReadFile(handle, block, DWORD(sizeof block), &got, nullptr)) ok = false;
    if (!ok || got == 0) break;
    bytes->append(block, got);
    ok = bytes->size() <= limit;
  }
  CloseHandle(handle);
  return ok ? 1 : 0;
}

int system_list_folder(Replacement* file, std::vector<std::string>* names) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(in_folder(file, "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
  do {
    std::string name = found.cFileName;
    if (name[0] == '.' && name != "." && name != "..") names->push_back(name);
  } while (FindNextFileA(search, &found));
  bool listed = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  return listed ? 1 : 0;
}

// A live run holds its temporary open until it is moved or removed, letting
// no one else read it: a temporary that opens for reading is a dead run's.
bool system_temporary_abandoned(Replacement* file, const char* entry) {
  HANDLE handle = CreateFileA(in_folder(file, entry).c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

void system_remove(Replacement* file, const char* entry) { DeleteFileA(in_folder(file, entry).c_str()); }

// A move with MOVEFILE_WRITE_THROUGH is on disk when it returns.
int system_sync_folder(Replacement*) { return 1; }

// A folder is not a file that LockFileEx can lock, so the lock of a folder
// is a mutex named after the folder's volume and file index, in the
// namespace every session sees. The system gives a mutex whose owner ended
// to the next one waiting (WAIT_ABANDONED), so a run that dies holding it
// blocks no other.
int system_lock_folder(Replacement* file, unsigned wait_ms) {
  char name[80];
  std::snprintf(name, sizeof name, "Global\\zt-replace-%016llx-%016llx",
                static_cast<unsigned long long>(file->folder_device),
                static_cast<unsigned long long>(file->folder_number));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
  if (!mutex) return -1;
  DWORD waited = WaitForSingleObject(mutex, wait_ms);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    file->system.lock = mutex;
    return 1;
  }
  CloseHandle(mutex);
  return waited == WAIT_TIMEOUT ? 0 : -1;
}

void system_unlock_folder(Replacement* file) {
  ReleaseMutex(file->system.lock);
  CloseHandle(file->system.lock);
  file->system.lock = nullptr;
}

// The console's handler runs on a thread of its own: it takes the same lock
// as the guard, so that it waits for a change of the temporaries, or a
// commit's moves, to end.
static SRWLOCK guard_lock = SRWLOCK_INIT;

void system_guard_begin(SystemGuard*) { AcquireSRWLockExclusive(&guard_lock); }

void system_guard_end(SystemGuard*) { ReleaseSRWLockExclusive(&guard_lock); }

// The handler waits on the guard, so no event is ever seen waiting.
bool system_end_pending() { return false; }

static volatile LONG commit_decided = 0;

void system_commit_decided() { InterlockedExchange(&commit_decided, 1); }

// Ctrl-C, Ctrl-Break, a closed console: every temporary file goes, and the
// system's own handling then ends the program; once a commit is decided the
// event is let go, and the run goes on.
static BOOL WINAPI end_on_console_event(DWORD) {
  AcquireSRWLockExclusive(&guard_lock);
  bool decided = InterlockedCompareExchange(&commit_decided, 0, 0) != 0;
  if (!decided) replace_remove_temporaries_now();
  ReleaseSRWLockExclusive(&guard_lock);
  return decided ? TRUE : FALSE;
}

void platform_guard_signals() { SetConsoleCtrlHandler(end_on_console_event, TRUE); }
