// The few things each system does for the replacement of destination files
// (platform/replace.cc decides when each is done): resolve a destination and
// pin its folder, create a temporary exclusively, write and sync it, look at
// an entry again without following a link, move one entry over another,
// keep a second name or a copy of the destination, write and read a small
// file whole, list and sweep the folder, remove an entry, sync the folder,
// and hold off signals or console events while the set of existing
// temporaries changes. Every entry is a name inside the destination's folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

#ifdef _WIN32
struct SystemTarget {
  std::string folder;      // the destination's folder, its last separator included, or empty
  void* folder_handle;     // the folder, held open from the check to the commit
  void* handle;            // the open temporary file
  unsigned long existing;  // the destination's attributes when it exists
  void* lock;              // the folder's lock while it is held
};
struct SystemGuard {
  int unused;
};
#else
#include <signal.h>
#include <sys/stat.h>
struct SystemTarget {
  int folder;              // a descriptor of the destination's folder
  int fd;                  // the open temporary file, held (and locked) until it is moved or removed
  struct stat existing;    // the destination when it exists
};
struct SystemGuard {
  sigset_t previous;
};
#endif

// Bytes are gathered here and handed to the system in large writes.
constexpr size_t replace_buffer_size = 65536;

// What an entry of a folder is, looked at without following a link.
struct EntryState {
  bool exists;
  bool regular;
  FileStamp stamp;
};

struct Replacement {
  SystemTarget system;
  std::string target;     // the destination's entry in its folder
  std::string temporary;  // the temporary's entry; empty when there is none
  std::string kept;       // the kept copy's entry; empty when there is none
  bool replacing;         // the destination existed when it was pinned
  EntryState pinned;      // the destination as the check saw it
  FileKey temporary_key;  // the temporary file, once written
  bool changed;           // the destination is no longer the file the run read
  bool failed;
  bool locked;            // this handle holds the lock of its folder
  uint64_t folder_device;  // which folder the destination is in, as the system
  uint64_t folder_number;  // knows it: the same pair is the same folder
  Replacement* next_temporary;  // in the list of existing temporaries
  size_t buffered;
  unsigned char* buffer;  // replace_buffer_size bytes, obtained by the first write that gathers any
};

// The longest entry name the system takes.
extern const size_t system_entry_limit;
long system_process_id();

// Resolves the destination that name stands for (as_given: no name found
// ignoring case) and opens its folder: sets target, replacing, pinned and
// the system's part; 0 when it is refused (no regular file, a link not to
// be followed, a file this user may not write).
int system_target_open(const char* name, bool as_given, Replacement* file);
// Opens a folder by its full path for a commit's recovery: the system's
// part and the folder's identity; 0 when there is no such folder.
int system_folder_open(const std::string& path, Replacement* file);
void system_target_close(Replacement* file);
// The folder's full path, as a journal names a folder other than its own.
int system_folder_path(Replacement* file, std::string* path);

// Creates the temporary file entry: 1 made, 0 the name is taken, -1 failed.
// The temporary stays open, marked as held by this live run, until it is
// moved or removed.
int system_create_exclusive(Replacement* file, const char* entry);
// 1 when all bytes went into the temporary file.
int system_write(Replacement* file, const void* data, size_t size);
// Gives the temporary file the destination's attributes, syncs it and
// takes its key; 1 when all of it went well.
int system_finish(Replacement* file);
// Closes the temporary file.
void system_close_temporary(Replacement* file);
// What entry is now, not following a link; 0 when that cannot be told.
int system_entry_state(Replacement* file, const char* entry, EntryState* state);
// Whether there is an entry of that name, found without opening it (on
// Windows a file open elsewhere is not removed until it is closed).
bool system_entry_exists(Replacement* file, const char* entry);
// Moves entry from over entry to, replacing it; 1 when moved.
int system_move_over(Replacement* file, const char* from, const char* to);
// Makes entry kept a second name of the destination: 1 made, 0 the name is
// taken, -1 failed.
int system_keep_copy(Replacement* file, const char* kept);
// Makes entry kept a synced copy of the destination's bytes: 1 made, 0 the
// name is taken, -1 failed (the entry is then removed).
int system_copy_kept(Replacement* file, const char* kept);
// Writes bytes into a new entry, synced and closed: 1 made, 0 the name is
// taken, -1 failed (the entry is then removed).
int system_write_entry(Replacement* file, const char* entry, const std::string& bytes);
// Reads an entry whole (at most limit bytes); 0 when it cannot be read.
int system_read_entry(Replacement* file, const char* entry, size_t limit, std::string* bytes);
// The names of the folder's entries; 0 when it could not be listed.
int system_list_folder(Replacement* file, std::vector<std::string>* names);
// Whether the temporary entry was left by a run that has ended (no live run
// holds it). On POSIX the entry is removed as well, while its lock says so,
// so that a live run's file just made under that name is never taken for
// it; on Windows the caller removes it.
bool system_temporary_abandoned(Replacement* file, const char* entry);
// Removes the entry; safe in a signal handler.
void system_remove(Replacement* file, const char* entry);
// Syncs the destination's folder; 1 when done.
int system_sync_folder(Replacement* file);

// Takes the lock of the destination's folder that every commit into that
// folder takes, waiting up to wait_ms milliseconds for another process to
// let it go: 1 held, 0 still held by another after the wait, -1 failed. The
// system lets it go when the process ends.
int system_lock_folder(Replacement* file, unsigned wait_ms);
void system_unlock_folder(Replacement* file);

// Holds off the signals (console events) whose handler removes the
// temporaries, until system_guard_end; never nested.
void system_guard_begin(SystemGuard* guard);
void system_guard_end(SystemGuard* guard);
// While the guard holds: whether a signal (console event) that ends the run
// has arrived and waits.
bool system_end_pending();
// From now on a signal (console event) that would end the run is let go:
// the commit is decided and is finished whatever arrives.
void system_commit_decided();

// Removes every existing temporary; for the signal or console handler,
// which runs it while the guard holds.
void replace_remove_temporaries_now();
