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

struct Replacement;

// Null when the destination is refused or the temporary file cannot be created.
Replacement* platform_replace_begin(const char* name);
// The same for a name taken as given: where the system tells letter case
// apart, no name is found ignoring case.
Replacement* platform_replace_begin_as_given(const char* name);
// 1 when all bytes were taken, else 0.
int platform_replace_write(Replacement* file, const void* data, size_t size);
// Commits one replacement: as platform_replace_commit_all of that one file;
// 1 on success, else 0.
int platform_replace_commit(Replacement* file);
// Removes the temporary file and frees the handle.
void platform_replace_abort(Replacement* file);

// What platform_replace_commit_all returns when every file was committed.
constexpr int replace_all_done = -1;

// Commits count replacements as one, all or none. Every temporary file is
// written out, synced and closed first; when one of them fails, nothing is
// moved. Then they are moved into place one after the other, the
// destinations that did not exist first (taking one back is removing it);
// the old content of every other destination but the last one moved stays
// reachable under a second name (".NAME.<pid>.old", chosen as the
// temporary's name is) until all have moved. A failed move puts back every
// destination moved before it: removed again when it did not exist, else
// given back its old content (unless the file system has no hard links for
// the kept name). Once all have moved, each destination's folder is synced;
// a folder that cannot be synced is reported as that file's failure, though
// every file is then in place.
//
// The moves hold off another process's commit into any of the same folders
// (an advisory lock of each folder, which the system lets go when a process
// ends): a commit waits up to 5 seconds for one under way. When the wait
// runs out, or a lock cannot be taken, nothing is moved; busy (when given)
// then tells whether it was the wait, the result naming a file of that
// folder.
//
// replace_all_done, or the index of the file that failed. Frees every
// handle either way.
int platform_replace_commit_all(Replacement** files, int count, bool* busy = nullptr);

// For the programs' start: an interrupt, a termination, a hang-up or a quit
// (on Windows, a console event) removes every temporary file that exists at
// that moment, then ends the program by that same signal; a closed pipe and
// a file size limit become failed writes instead of ending the program.
// Signals ignored at start stay ignored.
void platform_guard_signals();
// Removes every temporary file that exists now; for a run that ends at once
// (no memory left). Safe at any moment.
void platform_remove_temporary();
