// Replacing destination files, for every system alike; the system's own
// calls are in files_posix.cc and files_win32.cc.
//
// The states of a temporary file:
//   none     -> created  platform_replace_begin makes it exclusively under a
//                        fresh name, known to the signal handler from the
//                        moment it exists (the list of existing temporaries);
//   created  -> written  platform_replace_write buffers and writes;
//   written  -> finished the commit gives it the destination's attributes,
//                        syncs and closes it;
//   finished -> moved    the commit moves it over the destination: it is the
//                        destination now, and off the list;
//   any      -> removed  a failure, an abort, a commit that moves nothing or
//                        a signal removes it, and it is off the list.
// The list changes only while the guard holds off the signals (console
// events), so the handler never sees half of a change. A kept copy of a
// destination exists only inside the guard of one commit: made before the
// first move, and moved back or removed before the guard ends.
//
// Another process committing into the same folders must not move its files
// between the moves of this commit, or a set committed as one would end up
// half this run's and half the other's. Every commit therefore locks the
// folders of its destinations (advisory locks, which the system lets go
// when a process ends) from before its first move until its last, each
// folder once and all in the order of their identities, so that two
// commits never wait for each other in a circle. The folder, not the
// destination, is locked: a destination that does not exist yet has
// nothing to lock, and one that exists is replaced by another file.
#include "platform/replace.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/replace_system.h"

// The temporaries that exist now, for the handler.
static Replacement* volatile existing_temporaries = nullptr;

void replace_remove_temporaries_now() {
  for (Replacement* file = existing_temporaries; file; file = file->next_temporary)
    system_remove(file, file->temporary.c_str());
  existing_temporaries = nullptr;
}

void platform_remove_temporary() {
  SystemGuard guard;
  system_guard_begin(&guard);
  replace_remove_temporaries_now();
  system_guard_end(&guard);
}

// Takes the temporary off the list; the guard holds.
static void forget_temporary(Replacement* file) {
  Replacement* volatile* link = &existing_temporaries;
  while (*link && *link != file) link = &(*link)->next_temporary;
  if (*link) *link = file->next_temporary;
  file->next_temporary = nullptr;
  file->temporary.clear();
}

// ------------------------------------------------------------------ names

// How many names are tried for a temporary or a kept copy before giving up.
static const unsigned name_attempts = 100;

// A name beside the destination: hidden, showing what it belongs to and
// which process made it, ending in ending (".tmp", ".old"); the
// destination's name is cut where the whole would be longer than a folder
// entry may be.
static std::string entry_name(const std::string& target, unsigned attempt, const char* ending) {
  char suffix[48];
  if (attempt == 0)
    std::snprintf(suffix, sizeof suffix, ".%ld%s", system_process_id(), ending);
  else
    std::snprintf(suffix, sizeof suffix, ".%ld-%u%s", system_process_id(), attempt, ending);
  std::string base = target;
  size_t room = system_entry_limit - 1 - std::strlen(suffix);
  if (base.size() > room) base.resize(room);
  return "." + base + suffix;
}

// Makes an entry by make under the first free name; the name, or empty
// when none could be made.
static std::string make_named(Replacement* file, const char* ending, int (*make)(Replacement*, const char*)) {
  for (unsigned attempt = 0; attempt < name_attempts; attempt++) {
    std::string name = entry_name(file->target, attempt, ending);
    int made = make(file, name.c_str());
    if (made > 0) return name;
    if (made < 0) break;
  }
  return std::string();
}

// ------------------------------------------------------------- one file

static Replacement* begin(const char* name, bool as_given) {
  Replacement* file = new (std::nothrow) Replacement;
  if (!file) return nullptr;
  file->failed = false;
  file->locked = false;
  file->next_temporary = nullptr;
  file->buffered = 0;
  if (!system_target_open(name, as_given, file)) {
    delete file;
    return nullptr;
  }
  SystemGuard guard;
  system_guard_begin(&guard);
  file->temporary = make_named(file, ".tmp", system_create_exclusive);
  if (!file->temporary.empty()) {
    file->next_temporary = existing_temporaries;
    existing_temporaries = file;
  }
  system_guard_end(&guard);
  if (file->temporary.empty()) {
    system_target_close(file);
    delete file;
    return nullptr;
  }
  return file;
}

Replacement* platform_replace_begin(const char* name) { return begin(name, false); }

Replacement* platform_replace_begin_as_given(const char* name) { return begin(name, true); }

static bool flush_buffer(Replacement* file) {
  if (!file->failed && file->buffered && !system_write(file, file->buffer, file->buffered)) file->failed = true;
  file->buffered = 0;
  return !file->failed;
}

int platform_replace_write(Replacement* file, const void* data, size_t size) {
  if (file->failed) return 0;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  // Bytes of a buffer's size, or a whole image (a quarter of it and more),
  // go to the system as they are: copying them first gains no write and
  // touches the buffer's pages for nothing.
  if (file->buffered + size > replace_buffer_size || (file->buffered == 0 && size >= replace_buffer_size / 4)) {
    if (!flush_buffer(file)) return 0;
    if (size >= replace_buffer_size / 4) {
      if (!system_write(file, bytes, size)) file->failed = true;
      return file->failed ? 0 : 1;
    }
  }
  std::memcpy(file->buffer + file->buffered, bytes, size);
  file->buffered += size;
  return 1;
}

// Removes the temporary, if there still is one; the guard holds.
static void drop_temporary(Replacement* file) {
  if (file->temporary.empty()) return;
  system_remove(file, file->temporary.c_str());
  forget_temporary(file);
}

static void release(Replacement* file) {
  system_target_close(file);
  delete file;
}

void platform_replace_abort(Replacement* file) {
  system_close_temporary(file);
  SystemGuard guard;
  system_guard_begin(&guard);
  drop_temporary(file);
  system_guard_end(&guard);
  release(file);
}

int platform_replace_commit(Replacement* file) {
  return platform_replace_commit_all(&file, 1) == replace_all_done ? 1 : 0;
}

// ------------------------------------------------------------- many files

// Moves the temporary over its destination; 1 when moved. The guard holds.
static int move_into_place(Replacement* file) {
  if (!system_move_over(file, file->temporary.c_str(), file->target.c_str())) return 0;
  forget_temporary(file);
  return 1;
}

// Puts a destination moved already back as it was, as far as it can be.
static void put_back(Replacement* file) {
  if (!file->replacing) {
    system_remove(file, file->target.c_str());
  } else if (!file->kept.empty() && system_move_over(file, file->kept.c_str(), file->target.c_str())) {
    file->kept.clear();
  }
}

// The file moved at position in the order of moves: the destinations that
// did not exist first, then the others, each group in the order given.
static Replacement* moved_at(Replacement** files, int count, int position) {
  int seen = 0;
  for (int pass = 0; pass < 2; pass++)
    for (int i = 0; i < count; i++)
      if (files[i]->replacing == (pass == 1) && seen++ == position) return files[i];
  return nullptr;
}

// Moves every finished temporary into place, all or none; replace_all_done,
// or the file that failed. The guard holds.
static Replacement* move_all(Replacement** files, int count) {
  for (int i = 0; i + 1 < count; i++) {
    Replacement* file = moved_at(files, count, i);
    if (file->replacing) file->kept = make_named(file, ".old", system_keep_copy);
  }
  Replacement* failed = nullptr;
  for (int i = 0; i < count && !failed; i++) {
    Replacement* file = moved_at(files, count, i);
    if (move_into_place(file)) continue;
    failed = file;
    for (int back = i - 1; back >= 0; back--) put_back(moved_at(files, count, back));
  }
  // A kept copy still there goes, unless it holds the only old content left
  // (its move back failed).
  for (int i = 0; i < count; i++) {
    Replacement* file = files[i];
    if (file->kept.empty()) continue;
    if (!failed || !file->temporary.empty()) system_remove(file, file->kept.c_str());
    file->kept.clear();
  }
  return failed;
}

// ---------------------------------------------------------------- locks

// How long a commit waits for another process's commit into the same folder.
static const unsigned lock_wait_ms = 5000;

static bool folder_before(const Replacement* a, const Replacement* b) {
  if (a->folder_device != b->folder_device) return a->folder_device < b->folder_device;
  return a->folder_number < b->folder_number;
}

// Locks every folder of the files once, the lowest identity first; null,
// or the file whose folder could not be locked (busy when another process
// held it all the while). What was locked stays locked for unlock_folders.
static Replacement* lock_folders(Replacement** files, int count, bool* busy) {
  const Replacement* last = nullptr;
  for (;;) {
    Replacement* next = nullptr;
    for (int i = 0; i < count; i++)
      if ((!last || folder_before(last, files[i])) && (!next || folder_before(files[i], next))) next = files[i];
    if (!next) return nullptr;
    int got = system_lock_folder(next, lock_wait_ms);
    if (got <= 0) {
      if (busy) *busy = got == 0;
      return next;
    }
    next->locked = true;
    last = next;
  }
}

static void unlock_folders(Replacement** files, int count) {
  for (int i = 0; i < count; i++) {
    if (!files[i]->locked) continue;
    system_unlock_folder(files[i]);
    files[i]->locked = false;
  }
}

int platform_replace_commit_all(Replacement** files, int count, bool* busy) {
  if (busy) *busy = false;
  Replacement* failed = nullptr;
  for (int i = 0; i < count; i++) {
    bool ready = flush_buffer(files[i]);
    if (!system_finish(files[i])) ready = false;
    if (!ready && !failed) failed = files[i];
  }
  // Waited for outside the guard, so that an interrupt still ends the wait.
  if (!failed) failed = lock_folders(files, count, busy);
  SystemGuard guard;
  system_guard_begin(&guard);  // every move, or none, whatever arrives meanwhile
  if (!failed) failed = move_all(files, count);
  for (int i = 0; i < count; i++) drop_temporary(files[i]);  // whatever was not moved goes
  system_guard_end(&guard);
  unlock_folders(files, count);
  for (int i = 0; i < count && !failed; i++)
    if (!system_sync_folder(files[i])) failed = files[i];
  int result = replace_all_done;
  for (int i = 0; i < count; i++) {
    if (files[i] == failed) result = i;
    release(files[i]);
  }
  return result;
}
