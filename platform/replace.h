// Replacing destination files without losing them on a failed write.
//
// The new content of a destination goes into a temporary file beside it
// (named after it, ".NAME.<process id>.tmp", or ".NAME.<pid>-N.tmp" when
// that name is taken), which only a successful commit moves over the
// destination. An existing destination keeps its permission bits and, where
// the system lets the run keep them, its owner and group (set-user-ID and
// set-group-ID are dropped where not). A symbolic link is written through to
// its target, except a link in a sticky folder that others may write, owned
// neither by the running user nor by the folder's owner, which is refused.
#pragma once

#include <cstddef>

#include <string>
#include <vector>

struct Replacement;
struct FileIdentity;
struct FileStamp;

// Pins the destination that name stands for: resolves it, opens its folder
// and keeps it open, and records the file it would replace (or that there
// is none), without creating anything yet. Null when the destination is
// refused. as_given: where the system tells letter case apart, no name is
// found ignoring case.
Replacement* platform_replace_pin(const char* name, bool as_given);
// What a pinned destination is: the file it would replace, its folder and
// its name there.
void platform_replace_identity(const Replacement* file, FileIdentity* identity);
// Whether the pinned destination is the file read under stamp (the same
// file); when it is, and its size or time differ from the stamp, the commit
// will refuse it as changed.
bool platform_replace_is_read(Replacement* file, const FileStamp* stamp);
// Marks the pinned destination as no longer the file the run read.
void platform_replace_mark_changed(Replacement* file);
// Creates the temporary file of a pinned destination: 1, or 0 when it
// cannot be created (the handle stays pinned, for abort).
int platform_replace_start(Replacement* file);

// Pins and starts at once; null when the destination is refused or the
// temporary file cannot be created.
Replacement* platform_replace_begin(const char* name);
Replacement* platform_replace_begin_as_given(const char* name);
// 1 when all bytes were taken, else 0.
int platform_replace_write(Replacement* file, const void* data, size_t size);
// Commits one replacement: as platform_replace_commit_all of that one file;
// 1 on success, else 0.
int platform_replace_commit(Replacement* file);
// Removes the temporary file, if any, and frees the handle.
void platform_replace_abort(Replacement* file);

// What platform_replace_commit_all returns when every file was committed.
constexpr int replace_all_done = -1;

// Why a commit failed.
enum class CommitFailure {
  none,
  write,    // a write, sync, copy or move failed
  busy,     // another run held a folder all the time the commit waits
  changed,  // a destination is no longer what the check saw
};

// Commits count replacements as one, all or none, also across a crash.
//   1. Every temporary file is written out and synced; when one fails,
//      nothing is moved.
//   2. Every folder is locked (an advisory lock, which the system lets go
//      when a process ends; a commit waits up to 5 seconds for one under
//      way), in the order of the folders' identities. An unfinished commit
//      of another run found there makes this one busy. Temporaries and kept
//      copies that no live run holds are removed.
//   3. Each destination is looked at again through its pinned folder,
//      without following a link: when it is not the file pinned (or a file
//      is there where none was), nothing is moved.
//   4. Every destination that exists gets a kept copy (".NAME.<pid>.old"):
//      a second name, else a synced copy of its bytes; when neither can be
//      made, nothing is moved. Every folder is synced.
//   5. The commit point: a journal (journal_name) is written into every
//      folder, synced, and the folders synced; it lists every destination,
//      its temporary (and that file's identity) and its kept copy. An
//      interrupt that arrived before ends the run with nothing changed; from
//      here on none stops the commit.
//   6. The temporaries are moved into place, the destinations that did not
//      exist first. A failed move puts back every destination moved before
//      it. The folders are synced, then the journals and kept copies go. A
//      folder that cannot be synced after the moves is reported as that
//      file's failure, though every file is then in place.
// A run killed after the commit point leaves the journal, which the next
// run finishes (platform_finish_earlier_commit). replace_all_done, or the
// index of the file that failed, with failure (when given) telling why.
// Frees every handle either way.
int platform_replace_commit_all(Replacement** files, int count, CommitFailure* failure = nullptr);

// The name of a commit's journal in each of its folders.
extern const char journal_name[];

// What platform_finish_earlier_commit found.
enum class EarlierCommit {
  none,        // no journal in the folder of the file named
  finished,    // the commit it holds was finished: destinations lists them
  busy,        // another run held the folder all the time the wait lasts
  unfinished,  // it cannot be finished: journal and missing say why
};

// Finishes the commit that a run killed after its commit point left in the
// folder of the file named (name as a run names a file it reads or writes):
// under the lock of every folder it lists, moves what was not moved,
// removes the kept copies and the journals. destinations: the destinations
// as the journal names them. A journal that another folder of its commit
// lacks was left while a run wrote or removed its journals: nothing is
// moved, it and the kept copies go, and none is found. A journal that
// cannot be finished (a folder gone, a temporary missing, a journal that
// cannot be read) is left as it is; journal then names it, and missing what
// is missing (empty when the journal itself cannot be read, or a folder
// locked or synced).
EarlierCommit platform_finish_earlier_commit(const char* name, std::vector<std::string>* destinations,
                                             std::string* journal, std::string* missing);
// The folder part of a name as given, its last separator (on Windows, a
// drive's colon) included; empty for a name in the current folder.
std::string platform_folder_part(const char* name);
// Whether the folder of the file named (as for reading) holds a journal.
bool platform_in_unfinished_commit(const char* name);

// For the programs' start: an interrupt, a termination, a hang-up or a quit
// (on Windows, a console event) removes every temporary file that exists at
// that moment, then ends the program by that same signal (after a commit's
// point it is let go, and the commit and the run go on); a closed pipe and
// a file size limit become failed writes instead of ending the program.
// Signals ignored at start stay ignored.
void platform_guard_signals();
// Removes every temporary file that exists now; for a run that ends at once
// (no memory left). Safe at any moment.
void platform_remove_temporary();
