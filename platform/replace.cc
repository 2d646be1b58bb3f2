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
// events), so the handler never sees half of a change. A live run holds
// each of its temporaries open (and, where the system locks files, locked)
// until it is moved or removed, which is how a later run tells a temporary
// that a dead run left from one still being written.
//
// A kept copy of a destination, and a journal, exist only inside the guard
// and the folder locks of one commit, unless the process is killed: then
// the next run that locks the folder removes the kept copies and
// temporaries no live run holds, and the next run whose files lie in a
// folder with a journal finishes that commit (the journal is the commit
// point: before it nothing is changed, after it everything is).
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

#include <algorithm>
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

// A name beside base: hidden, showing what it belongs to and which process
// made it, ending in ending (".tmp", ".old"); base is cut where the whole
// would be longer than a folder entry may be.
static std::string entry_name(const std::string& base_name, unsigned attempt, const char* ending) {
  char suffix[48];
  if (attempt == 0)
    std::snprintf(suffix, sizeof suffix, ".%ld%s", system_process_id(), ending);
  else
    std::snprintf(suffix, sizeof suffix, ".%ld-%u%s", system_process_id(), attempt, ending);
  std::string base = base_name;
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

static bool is_digits(const std::string& text, size_t from, size_t to) {
  if (from >= to) return false;
  for (size_t i = from; i < to; i++)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Whether an entry is named as a temporary (".tmp") or a kept copy (".old")
// of this system: ".NAME.<pid>" or ".NAME.<pid>-N" before the ending.
static bool named_as_ours(const std::string& entry, const char* ending) {
  size_t end = entry.size() - std::min(entry.size(), size_t(4));
  if (entry.size() < 7 || entry[0] != '.' || entry.compare(end, 4, ending) != 0) return false;
  size_t dot = entry.rfind('.', end - 1);
  if (dot == std::string::npos || dot < 2) return false;
  size_t dash = entry.find('-', dot);
  if (dash != std::string::npos && dash < end) return is_digits(entry, dot + 1, dash) && is_digits(entry, dash + 1, end);
  return is_digits(entry, dot + 1, end);
}

// Whether an entry is the temporary (".tmp") or kept copy (".old") of a
// destination by its name, as entry_name makes it: ".NAME.<pid>" or
// ".NAME.<pid>-N" before the ending, NAME the destination's name, cut short
// only where the whole name is as long as a folder entry may be.
static bool named_for(const std::string& entry, const std::string& target, const char* ending) {
  if (!named_as_ours(entry, ending)) return false;
  std::string base = entry.substr(1, entry.rfind('.', entry.size() - 5) - 1);
  if (base == target) return true;
  return entry.size() == system_entry_limit && base.size() < target.size() && target.compare(0, base.size(), base) == 0;
}

// Whether text names one entry of a folder, and no other place: not empty,
// not "." or "..", without a separator or a zero byte (nor, on Windows, a
// drive's colon).
static bool plain_entry(const std::string& text) {
  if (text.empty() || text == "." || text == "..") return false;
#ifdef _WIN32
  if (text.find(':') != std::string::npos) return false;
#endif
  return text.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Whether a journal's folder is its own (".") or a full path.
static bool journal_folder(const std::string& text) {
  if (text == ".") return true;
  if (text.find('\0') != std::string::npos) return false;
  if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return true;
  return text.size() > 2 && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// ------------------------------------------------------------- one file

static Replacement* new_handle() {
  Replacement* file = new (std::nothrow) Replacement;
  if (!file) return nullptr;
  file->failed = false;
  file->locked = false;
  file->changed = false;
  file->next_temporary = nullptr;
  file->buffered = 0;
  file->buffer = nullptr;
  file->temporary_key.known = false;
  return file;
}

Replacement* platform_replace_pin(const char* name, bool as_given) {
  Replacement* file = new_handle();
  if (!file) return nullptr;
  if (!system_target_open(name, as_given, file)) {
    delete file;
    return nullptr;
  }
  return file;
}

void platform_replace_identity(const Replacement* file, FileIdentity* identity) {
  identity->key = file->pinned.stamp.key;
  identity->key.known = file->replacing && file->pinned.stamp.key.known;
  identity->folder.device = file->folder_device;
  identity->folder.number = file->folder_number;
  identity->folder.known = true;
  size_t length = std::min(file->target.size(), entry_name_capacity - 1);
  std::memcpy(identity->entry, file->target.data(), length);
  identity->entry[length] = '\0';
}

static bool same_key(const FileKey& a, const FileKey& b) {
  return a.known && b.known && a.device == b.device && a.number == b.number;
}

// Whether a file is still as it was seen: the same file, size and time.
static bool same_stamp(const FileStamp& now, const FileStamp& was) {
  return same_key(now.key, was.key) && now.size == was.size && now.modified == was.modified;
}

bool platform_replace_is_read(Replacement* file, const FileStamp* stamp) {
  if (!file->replacing || !same_key(file->pinned.stamp.key, stamp->key)) return false;
  if (!same_stamp(file->pinned.stamp, *stamp)) file->changed = true;
  return true;
}

void platform_replace_mark_changed(Replacement* file) { file->changed = true; }

int platform_replace_start(Replacement* file) {
  SystemGuard guard;
  system_guard_begin(&guard);
  file->temporary = make_named(file, ".tmp", system_create_exclusive);
  if (!file->temporary.empty()) {
    file->next_temporary = existing_temporaries;
    existing_temporaries = file;
  }
  system_guard_end(&guard);
  return file->temporary.empty() ? 0 : 1;
}

static void release(Replacement* file) {
  system_target_close(file);
  delete[] file->buffer;
  delete file;
}

static Replacement* begin(const char* name, bool as_given) {
  Replacement* file = platform_replace_pin(name, as_given);
  if (file && !platform_replace_start(file)) {
    release(file);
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
  // Most handles write an image alone and never gather: only those that do
  // get the buffer.
  if (!file->buffer) file->buffer = new (std::nothrow) unsigned char[replace_buffer_size];
  if (!file->buffer) {
    if (!system_write(file, bytes, size)) file->failed = true;
    return file->failed ? 0 : 1;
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
  system_close_temporary(file);
}

void platform_replace_abort(Replacement* file) {
  SystemGuard guard;
  system_guard_begin(&guard);
  drop_temporary(file);
  system_guard_end(&guard);
  system_close_temporary(file);
  release(file);
}

int platform_replace_commit(Replacement* file) {
  return platform_replace_commit_all(&file, 1) == replace_all_done ? 1 : 0;
}

// ---------------------------------------------------------------- locks

// How long a commit waits for another process's commit into the same folder.
static const unsigned lock_wait_ms = 5000;

static bool folder_before(const Replacement* a, const Replacement* b) {
  if (a->folder_device != b->folder_device) return a->folder_device < b->folder_device;
  return a->folder_number < b->folder_number;
}

static bool same_folder(const Replacement* a, const Replacement* b) { return !folder_before(a, b) && !folder_before(b, a); }

// One handle for each folder of the files, the first of each.
static std::vector<Replacement*> folders_of(Replacement** files, int count) {
  std::vector<Replacement*> folders;
  for (int i = 0; i < count; i++) {
    bool seen = false;
    for (Replacement* folder : folders) seen = seen || same_folder(folder, files[i]);
    if (!seen) folders.push_back(files[i]);
  }
  return folders;
}

// Locks every folder once, the lowest identity first (one held already is
// passed over); null, or the folder that could not be locked (busy when
// another process held it all the while). What was locked stays locked for
// unlock_folders.
static Replacement* lock_folders(const std::vector<Replacement*>& folders, bool* busy) {
  const Replacement* last = nullptr;
  for (;;) {
    Replacement* next = nullptr;
    for (Replacement* folder : folders)
      if ((!last || folder_before(last, folder)) && (!next || folder_before(folder, next))) next = folder;
    if (!next) return nullptr;
    last = next;
    if (next->locked) continue;
    int got = system_lock_folder(next, lock_wait_ms);
    if (got <= 0) {
      *busy = got == 0;
      return next;
    }
    next->locked = true;
  }
}

static void unlock_folders(const std::vector<Replacement*>& folders) {
  for (Replacement* folder : folders) {
    if (!folder->locked) continue;
    system_unlock_folder(folder);
    folder->locked = false;
  }
}

// The most bytes of a kept copy that a sweep compares with its destination.
static const size_t kept_compare_limit = 16u << 20;

// Whether the kept copy entry, left by a run that died before its journal,
// holds nothing its destination base does not: a second name of that file,
// or a copy of its bytes.
static bool kept_holds_nothing_more(Replacement* folder, const std::string& entry, const std::string& base,
                                    const EntryState& destination) {
  EntryState kept;
  if (!system_entry_state(folder, entry.c_str(), &kept) || !kept.exists || !kept.regular) return false;
  if (same_key(kept.stamp.key, destination.stamp.key)) return true;
  if (kept.stamp.size != destination.stamp.size || kept.stamp.size > kept_compare_limit) return false;
  std::string kept_bytes, destination_bytes;
  return system_read_entry(folder, entry.c_str(), kept_compare_limit, &kept_bytes) &&
         system_read_entry(folder, base.c_str(), kept_compare_limit, &destination_bytes) &&
         kept_bytes == destination_bytes;
}

// Under the folder's lock: removes the temporaries (".NAME.<pid>.tmp") no
// live run holds, and the kept copies (".NAME.<pid>.old") that hold nothing
// NAME does not: a kept copy outlives no commit but in a journal, which is
// finished before this (and goes before the journal), so one that holds
// more is no run's, and stays. Nothing is concluded from a folder that
// cannot be listed.
static void sweep_folder(Replacement* folder) {
  std::vector<std::string> names;
  if (!system_list_folder(folder, &names)) return;
  for (const std::string& name : names) {
    if (named_as_ours(name, ".old")) {
      std::string base = name.substr(1, name.rfind('.', name.size() - 5) - 1);
      EntryState destination;
      if (system_entry_state(folder, base.c_str(), &destination) && destination.exists && destination.regular &&
          kept_holds_nothing_more(folder, name, base, destination))
        system_remove(folder, name.c_str());
    } else if (named_as_ours(name, ".tmp")) {
      bool own = false;
      for (Replacement* file = existing_temporaries; file; file = file->next_temporary)
        own = own || (same_folder(file, folder) && file->temporary == name);
#ifdef _WIN32
      if (!own && system_temporary_abandoned(folder, name.c_str())) system_remove(folder, name.c_str());
#else
      if (!own) system_temporary_abandoned(folder, name.c_str());  // removed under its lock
#endif
    }
  }
}

static bool journal_there(Replacement* folder) { return system_entry_exists(folder, journal_name); }

// ---------------------------------------------------------------- journal

const char journal_name[] = ".zt-commit.journal";
static const char journal_first_line[] = "ZT commit journal 1";
// The most a journal may hold: some hundred bytes for each file.
static const size_t journal_limit = 64u << 20;

// A field of a journal line: every byte but a blank, a control byte, 0x7F
// and '%' as it is, those as %XX; an empty field as "%00".
static void put_field(std::string* line, const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  *line += ' ';
  if (text.empty()) *line += "%00";
  for (unsigned char c : text) {
    if (c > ' ' && c != '%' && c != 0x7F) {
      *line += char(c);
    } else {
      *line += '%';
      *line += hex[c >> 4];
      *line += hex[c & 15];
    }
  }
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static bool take_field(const std::string& field, std::string* text) {
  text->clear();
  if (field == "%00") return true;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] != '%') {
      *text += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return false;
    int high = hex_value(field[i + 1]), low = hex_value(field[i + 2]);
    if (high < 0 || low < 0) return false;
    *text += char(high * 16 + low);
    i += 2;
  }
  return true;
}

static std::string number_text(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
  return text;
}

// One file of a journal.
struct JournalEntry {
  std::string folder;  // "." for the journal's own folder, else the folder's full path
  std::string target, temporary, kept;
  FileKey temporary_key;
  // What the destination was when the run checked it: pinned_known when the
  // journal says; then pinned_exists, and the file pinned when it existed.
  bool pinned_known, pinned_exists;
  FileStamp pinned;
  Replacement* handle;  // the folder, while it is being finished
};

// The journal of the commit of files, as written into folder: its files in
// other folders named by their folders' full paths. Empty when a path is not
// to be had.
static std::string journal_text(Replacement** files, int count, Replacement* folder, const std::string& id) {
  std::string text = std::string(journal_first_line) + "\nid " + id + "\n";
  for (int i = 0; i < count; i++) {
    Replacement* file = files[i];
    std::string path = ".";
    if (!same_folder(file, folder) && !system_folder_path(file, &path)) return std::string();
    std::string line = "file";
    put_field(&line, path);
    put_field(&line, file->target);
    put_field(&line, file->temporary);
    put_field(&line, file->kept);
    line += " " + number_text(file->temporary_key.device) + " " + number_text(file->temporary_key.number);
    const FileStamp& pinned = file->pinned.stamp;
    if (file->replacing && pinned.key.known)
      line += " " + number_text(pinned.key.device) + " " + number_text(pinned.key.number) + " " +
              number_text(pinned.size) + " " + number_text(uint64_t(pinned.modified));
    else
      line += " - - - -";
    text += line + "\n";
  }
  return text + "end\n";
}

static bool read_number(const std::string& text, uint64_t* value) {
  if (text.empty() || text.size() > 20) return false;
  *value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + uint64_t(c - '0');
  }
  return true;
}

// Reads a journal's text: its id and its files; false when it is damaged.
static bool parse_journal(const std::string& text, std::string* id, std::vector<JournalEntry>* entries) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) return false;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 3 || lines[0] != journal_first_line || lines.back() != "end") return false;
  if (lines[1].compare(0, 3, "id ") != 0) return false;
  *id = lines[1].substr(3);
  for (size_t i = 2; i + 1 < lines.size(); i++) {
    std::vector<std::string> fields;
    size_t at = 0;
    const std::string& line = lines[i];
    while (at <= line.size()) {
      size_t blank = line.find(' ', at);
      if (blank == std::string::npos) blank = line.size();
      fields.push_back(line.substr(at, blank - at));
      at = blank + 1;
    }
    JournalEntry entry;
    entry.handle = nullptr;
    // "- -" for a temporary whose identity is not known: then it is moved
    // when it is there, and taken for moved when it is not.
    bool pinned_given = fields.size() == 11;
    entry.temporary_key.known = fields.size() < 7 || fields[5] != "-" || fields[6] != "-";
    if ((fields.size() != 7 && !pinned_given) || fields[0] != "file" || !take_field(fields[1], &entry.folder) ||
        !take_field(fields[2], &entry.target) || !take_field(fields[3], &entry.temporary) ||
        !take_field(fields[4], &entry.kept))
      return false;
    // A journal moves only a destination's own temporary over it, and
    // removes only its kept copy: each destination one entry of the
    // journal's own folder or of one named by its full path.
    if (!journal_folder(entry.folder) || !plain_entry(entry.target) ||
        !named_for(entry.temporary, entry.target, ".tmp") ||
        (!entry.kept.empty() && !named_for(entry.kept, entry.target, ".old")))
      return false;
    if (entry.temporary_key.known && (!read_number(fields[5], &entry.temporary_key.device) ||
                                      !read_number(fields[6], &entry.temporary_key.number)))
      return false;
    // "- - - -" for a destination that did not exist; none for a journal
    // that does not say.
    entry.pinned_known = pinned_given;
    entry.pinned_exists = pinned_given && fields[7] != "-";
    uint64_t modified = 0;
    if (entry.pinned_exists &&
        (!read_number(fields[7], &entry.pinned.key.device) || !read_number(fields[8], &entry.pinned.key.number) ||
         !read_number(fields[9], &entry.pinned.size) || !read_number(fields[10], &modified)))
      return false;
    if (pinned_given && !entry.pinned_exists && (fields[8] != "-" || fields[9] != "-" || fields[10] != "-"))
      return false;
    entry.pinned.key.known = entry.pinned_exists;
    entry.pinned.modified = int64_t(modified);
    entries->push_back(entry);
  }
  return !entries->empty();
}

// The journal's own name of a file of it.
static std::string shown_name(const JournalEntry& entry, const std::string& entry_name_in_folder) {
  if (entry.folder == ".") return entry_name_in_folder;
  std::string path = entry.folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + entry_name_in_folder;
}

// Writes the journal into every folder, each synced with its folder: null,
// or the first file of the folder that failed, every journal placed before
// it removed again.
static Replacement* write_journals(Replacement** files, int count, const std::vector<Replacement*>& folders) {
  std::string id = number_text(uint64_t(system_process_id())) + " " + number_text(files[0]->temporary_key.device) +
                   " " + number_text(files[0]->temporary_key.number);
  for (size_t k = 0; k < folders.size(); k++) {
    Replacement* folder = folders[k];
    std::string text = journal_text(files, count, folder, id);
    bool placed = false;
    for (unsigned attempt = 0; attempt < name_attempts && !text.empty(); attempt++) {
      std::string written = entry_name(std::string(journal_name + 1), attempt, ".tmp");
      int made = system_write_entry(folder, written.c_str(), text);
      if (made == 0) continue;
      if (made > 0) {
        placed = system_move_over(folder, written.c_str(), journal_name) && system_sync_folder(folder);
        if (!placed) system_remove(folder, written.c_str());
      }
      break;
    }
    if (placed) continue;
    for (size_t back = 0; back <= k; back++) system_remove(folders[back], journal_name);
    return folder;
  }
  return nullptr;
}

static void remove_journals(const std::vector<Replacement*>& folders) {
  for (Replacement* folder : folders) system_remove(folder, journal_name);
}

// ------------------------------------------------------------- many files

// Moves the temporary over its destination; 1 when moved. The guard holds.
static int move_into_place(Replacement* file) {
  if (!system_move_over(file, file->temporary.c_str(), file->target.c_str())) return 0;
  forget_temporary(file);
  system_close_temporary(file);
  return 1;
}

// Puts a destination moved already back as it was: true when it is.
static bool put_back(Replacement* file) {
  if (!file->replacing) {
    system_remove(file, file->target.c_str());
    return true;
  }
  if (!system_move_over(file, file->kept.c_str(), file->target.c_str())) return false;
  file->kept.clear();
  return true;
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

// Whether the destination is still the file the check saw (or still
// missing where none was): none, or why not.
static CommitFailure check_again(Replacement* file) {
  if (file->changed) return CommitFailure::changed;
  EntryState now;
  if (!system_entry_state(file, file->target.c_str(), &now)) return CommitFailure::write;
  if (!file->replacing) return now.exists ? CommitFailure::changed : CommitFailure::none;
  bool same = now.exists && now.regular && same_stamp(now.stamp, file->pinned.stamp);
  return same ? CommitFailure::none : CommitFailure::changed;
}

// Gives every destination that exists its kept copy: a second name, else a
// copy of its bytes. Null, or the file that has none.
static Replacement* keep_all(Replacement** files, int count) {
  for (int i = 0; i < count; i++) {
    Replacement* file = files[i];
    if (!file->replacing) continue;
    file->kept = make_named(file, ".old", system_keep_copy);
    if (file->kept.empty()) file->kept = make_named(file, ".old", system_copy_kept);
    if (file->kept.empty()) return file;
  }
  return nullptr;
}

// Moves every temporary into place, all or none; null, or the file whose
// move failed (put_back_failed set when a destination moved before it could
// not be put back: its kept copy and the journal then stay). The guard
// holds.
static Replacement* move_all(Replacement** files, int count, bool* put_back_failed) {
  for (int i = 0; i < count; i++) {
    Replacement* file = moved_at(files, count, i);
    if (move_into_place(file)) continue;
    for (int back = i - 1; back >= 0; back--)
      if (!put_back(moved_at(files, count, back))) *put_back_failed = true;
    return file;
  }
  return nullptr;
}

int platform_replace_commit_all(Replacement** files, int count, CommitFailure* why) {
  CommitFailure failure = CommitFailure::none;
  Replacement* failed = nullptr;
  for (int i = 0; i < count; i++) {
    bool ready = flush_buffer(files[i]);
    if (!system_finish(files[i])) ready = false;
    if (!ready && !failed) failed = files[i];
  }
  if (failed) failure = CommitFailure::write;
  std::vector<Replacement*> folders = folders_of(files, count);
  // Waited for outside the guard, so that an interrupt still ends the wait.
  if (!failed) {
    bool busy = false;
    failed = lock_folders(folders, &busy);
    if (failed) failure = busy ? CommitFailure::busy : CommitFailure::write;
  }
  // A commit another run left unfinished comes first: the next run finishes it.
  for (size_t k = 0; k < folders.size() && !failed; k++) {
    if (journal_there(folders[k])) {
      failed = folders[k];
      failure = CommitFailure::busy;
    } else {
      sweep_folder(folders[k]);
    }
  }
  for (int i = 0; i < count && !failed; i++) {
    failure = check_again(files[i]);
    if (failure != CommitFailure::none) failed = files[i];
  }
  SystemGuard guard;
  system_guard_begin(&guard);
  if (!failed && (failed = keep_all(files, count))) failure = CommitFailure::write;
  for (size_t k = 0; k < folders.size() && !failed; k++) {
    if (system_sync_folder(folders[k])) continue;
    failed = folders[k];
    failure = CommitFailure::write;
  }
  // An interrupt that came before the commit point changes nothing: it ends
  // the run once the guard ends.
  bool interrupted = !failed && system_end_pending();
  if (!failed && !interrupted && (failed = write_journals(files, count, folders))) failure = CommitFailure::write;
  // Another program that saved a destination while the kept copies and the
  // journals were written (it takes no lock of ours) is seen here, just
  // before the first move: the journals go again and nothing is moved.
  for (int i = 0; i < count && !failed && !interrupted; i++) {
    failure = check_again(files[i]);
    if (failure == CommitFailure::none) continue;
    failed = files[i];
    remove_journals(folders);
    for (Replacement* folder : folders) system_sync_folder(folder);
  }
  bool decided = !failed && !interrupted;
  bool put_back_failed = false;
  if (decided) {
    system_commit_decided();
    failed = move_all(files, count, &put_back_failed);
    if (failed) failure = CommitFailure::write;
  }
  // A failed move put back what had moved, and the commit is undone; the
  // journal and the kept copies stay only when something could not be put
  // back, for the next run to judge.
  if (decided && !put_back_failed) {
    for (size_t k = 0; k < folders.size(); k++)
      if (!system_sync_folder(folders[k]) && !failed) {
        failed = folders[k];
        failure = CommitFailure::write;
      }
    // The kept copies go before the journals: one that a run killed in
    // between leaves is named in a journal still, and goes with it.
    for (int i = 0; i < count; i++) {
      if (!files[i]->kept.empty()) system_remove(files[i], files[i]->kept.c_str());
      files[i]->kept.clear();
    }
    remove_journals(folders);
  }
  for (int i = 0; i < count; i++) {
    if (!files[i]->kept.empty() && !put_back_failed) system_remove(files[i], files[i]->kept.c_str());
    files[i]->kept.clear();
    drop_temporary(files[i]);  // whatever was not moved goes
  }
  system_guard_end(&guard);
  unlock_folders(folders);
  int result = replace_all_done;
  for (int i = 0; i < count; i++) {
    if (files[i] == failed && result == replace_all_done) result = i;
    system_close_temporary(files[i]);
  }
  if (interrupted && result == replace_all_done) {
    result = 0;
    failure = CommitFailure::write;
  }
  for (int i = 0; i < count; i++) release(files[i]);
  if (why) *why = failure;
  return result;
}

// ------------------------------------------------------------ recovery

std::string platform_folder_part(const char* name) {
  size_t cut = std::strlen(name);
  while (cut > 0 && name[cut - 1] != '/' && name[cut - 1] != '\\') {
#ifdef _WIN32
    if (cut == 2 && name[1] == ':') break;  // a drive's own folder
#endif
    cut--;
  }
  return std::string(name, cut);
}

// Opens the folder of the file named, as for reading; null when there is none.
static Replacement* folder_of_name(const char* name) {
  std::string folder = platform_folder_part(name);
  Replacement* handle = new_handle();
  if (!handle) return nullptr;
  if (!system_folder_open(folder.empty() ? std::string(".") : folder, handle)) {
    delete handle;
    return nullptr;
  }
  return handle;
}

bool platform_in_unfinished_commit(const char* name) {
  Replacement* folder = folder_of_name(name);
  if (!folder) return false;
  bool there = journal_there(folder);
  release(folder);
  return there;
}

// Whether another folder of a commit holds its journal (the one with this
// id): 1 it does, 0 it holds none or another commit's, -1 it cannot be told.
static int holds_journal(Replacement* folder, const std::string& id) {
  if (!journal_there(folder)) return 0;
  std::string text, other_id;
  std::vector<JournalEntry> entries;
  if (!system_read_entry(folder, journal_name, journal_limit, &text) || !parse_journal(text, &other_id, &entries))
    return -1;
  return other_id == id ? 1 : 0;
}

// The journal with this id in another folder of the commit goes with it.
static void remove_other_journal(Replacement* folder, const std::string& id) {
  if (holds_journal(folder, id) > 0) system_remove(folder, journal_name);
}

// Whether a destination is still what the journal says the run checked.
static bool still_pinned(const JournalEntry& entry, const EntryState& now) {
  if (!entry.pinned_exists) return !now.exists;
  return now.exists && now.regular && same_stamp(now.stamp, entry.pinned);
}

// Removes the kept copies the journal in home names, then the journals of
// the commit (home's last), then sweeps every folder of the commit and
// syncs it; the guard holds.
static void remove_journal_and_kept(Replacement* home, const std::string& id, const std::vector<JournalEntry>& entries,
                                    const std::vector<Replacement*>& folders) {
  for (const JournalEntry& entry : entries)
    if (!entry.kept.empty()) system_remove(entry.handle, entry.kept.c_str());
  for (Replacement* folder : folders)
    if (folder != home) remove_other_journal(folder, id);
  system_remove(home, journal_name);
  for (Replacement* folder : folders) {
    sweep_folder(folder);
    system_sync_folder(folder);
  }
}

EarlierCommit platform_finish_earlier_commit(const char* name, std::vector<std::string>* destinations,
                                             std::string* journal, std::string* missing) {
  destinations->clear();
  missing->clear();
  *journal = platform_folder_part(name) + journal_name;
  Replacement* home = folder_of_name(name);
  if (!home) return EarlierCommit::none;
  if (!journal_there(home)) {
    release(home);
    return EarlierCommit::none;
  }
  std::vector<Replacement*> folders = {home};
  bool busy = false;
  Replacement* unlocked = lock_folders(folders, &busy);
  std::string text, id;
  std::vector<JournalEntry> entries;
  EarlierCommit result = EarlierCommit::finished;
  if (unlocked) {
    result = busy ? EarlierCommit::busy : EarlierCommit::unfinished;
  } else if (!journal_there(home)) {
    result = EarlierCommit::none;  // another run finished it meanwhile
  } else if (!system_read_entry(home, journal_name, journal_limit, &text) || !parse_journal(text, &id, &entries)) {
    result = EarlierCommit::unfinished;
  }
  // Every folder it names, opened and locked.
  for (size_t i = 0; i < entries.size() && result == EarlierCommit::finished; i++) {
    JournalEntry& entry = entries[i];
    if (entry.folder == ".") {
      entry.handle = home;
      continue;
    }
    for (size_t j = 0; j < i && !entry.handle; j++)
      if (entries[j].folder == entry.folder) entry.handle = entries[j].handle;
    if (entry.handle) continue;
    Replacement* handle = new_handle();
    if (handle && system_folder_open(entry.folder, handle)) {
      entry.handle = handle;
      bool seen = false;
      for (Replacement* folder : folders) seen = seen || same_folder(folder, handle);
      if (!seen) folders.push_back(handle);
    } else {
      delete handle;
      result = EarlierCommit::unfinished;
      *missing = entry.folder;
    }
  }
  if (result == EarlierCommit::finished && lock_folders(folders, &busy)) {
    result = busy ? EarlierCommit::busy : EarlierCommit::unfinished;
  }
  // A commit is decided once its journal is in every one of its folders,
  // and its journals go once every file is moved: another folder without
  // it means that the run died while it wrote them (nothing was moved) or
  // while it removed them (everything was). Nothing is to be moved then;
  // this journal and the kept copies go.
  bool decided = true;
  for (Replacement* folder : folders) {
    if (folder == home || result != EarlierCommit::finished) continue;
    int holds = holds_journal(folder, id);
    if (holds < 0) result = EarlierCommit::unfinished;
    if (holds == 0) decided = false;
  }
  if (result == EarlierCommit::finished && !decided) {
    SystemGuard guard;
    system_guard_begin(&guard);
    remove_journal_and_kept(home, id, entries, folders);
    system_guard_end(&guard);
    result = EarlierCommit::none;
  }
  // What became of each file: moved (the destination is the temporary the
  // journal names), or still to move (the temporary is there).
  std::vector<bool> to_move(entries.size(), false);
  for (size_t i = 0; i < entries.size() && result == EarlierCommit::finished; i++) {
    JournalEntry& entry = entries[i];
    EntryState target, temporary;
    if (!system_entry_state(entry.handle, entry.target.c_str(), &target) ||
        !system_entry_state(entry.handle, entry.temporary.c_str(), &temporary)) {
      result = EarlierCommit::unfinished;
      *missing = shown_name(entry, entry.target);
    } else if (!entry.temporary_key.known && temporary.exists && temporary.regular) {
      to_move[i] = true;
    } else if (!entry.temporary_key.known && !temporary.exists && target.exists) {
      continue;
    } else if (target.exists && same_key(target.stamp.key, entry.temporary_key)) {
      continue;
    } else if (temporary.exists && temporary.regular && same_key(temporary.stamp.key, entry.temporary_key)) {
      to_move[i] = true;
    } else {
      result = EarlierCommit::unfinished;
      *missing = shown_name(entry, entry.temporary);
    }
    // A destination still to be moved over must be the file the dead run
    // checked (or still missing): one saved or made since is not written
    // over, and the journal stays for a person to judge.
    if (to_move[i] && entry.pinned_known && !still_pinned(entry, target)) {
      result = EarlierCommit::unfinished;
      missing->clear();
    }
  }
  if (result == EarlierCommit::finished) {
    SystemGuard guard;
    system_guard_begin(&guard);
    for (size_t i = 0; i < entries.size() && result == EarlierCommit::finished; i++) {
      JournalEntry& entry = entries[i];
      // A move that fails (a folder this user may not write) finds nothing
      // missing: the journal stays, named alone.
      if (to_move[i] && !system_move_over(entry.handle, entry.temporary.c_str(), entry.target.c_str())) {
        result = EarlierCommit::unfinished;
        missing->clear();
      }
    }
    bool synced = result == EarlierCommit::finished;
    for (Replacement* folder : folders) synced = system_sync_folder(folder) && synced;
    if (synced) {
      remove_journal_and_kept(home, id, entries, folders);
    } else if (result == EarlierCommit::finished) {
      result = EarlierCommit::unfinished;
    }
    system_guard_end(&guard);
  }
  if (result == EarlierCommit::finished)
    for (const JournalEntry& entry : entries) destinations->push_back(shown_name(entry, entry.target));
  unlock_folders(folders);
  for (Replacement* folder : folders) release(folder);
  return result;
}
