// Preloaded (LD_PRELOAD) into a program under test to kill it at one step
// of its commit: every rename, link, unlink and sync of a file or folder is
// a step, counted from the first, and the step numbered ZT_KILL_AT is not
// made: the process is killed by SIGKILL just before it, as a power cut or
// the out-of-memory killer would end it. ZT_KILL_COUNT, when set, names a
// file that gets the number of steps made, for a run that is not killed.
// ZT_FAIL_KEPT makes the kept copy of a destination fail: "link", its hard
// link (as on a file system out of inodes or links); "copy", the link and
// the creation of a copy (any new entry ending in ".old"). Without any of
// them it changes nothing.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

static long steps_made;

// Counts a step; kills the process when it is the one to stop at.
static void step() {
  steps_made++;
  const char* at = std::getenv("ZT_KILL_AT");
  if (at && *at && std::atol(at) == steps_made) {
    syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
    for (;;) pause();
  }
  const char* count = std::getenv("ZT_KILL_COUNT");
  if (count && *count) {
    int fd = int(syscall(SYS_openat, AT_FDCWD, count, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd >= 0) {
      char text[24];
      int length = snprintf(text, sizeof text, "%ld\n", steps_made);
      if (length > 0) syscall(SYS_write, fd, text, size_t(length));
      syscall(SYS_close, fd);
    }
  }
}

static bool failing_kept(const char* how) {
  const char* kept = std::getenv("ZT_FAIL_KEPT");
  return kept && std::strcmp(kept, how) == 0;
}

static bool is_kept_name(const char* name) {
  size_t length = std::strlen(name);
  return length > 4 && std::strcmp(name + length - 4, ".old") == 0;
}

// The mode is there only for a file that may be created.
static int open_at(int dir, const char* name, int flags, va_list args) {
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
  if ((flags & O_CREAT) && is_kept_name(name) && failing_kept("copy")) {
    errno = ENOSPC;
    return -1;
  }
  return int(syscall(SYS_openat, dir, name, flags, mode));
}

extern "C" {
int openat(int dir, const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_at(dir, name, flags, args);
  va_end(args);
  return fd;
}
int openat64(int dir, const char* name, int flags, ...) {
  va_list args;
  va_start(args, flags);
  int fd = open_at(dir, name, flags, args);
  va_end(args);
  return fd;
}
int rename(const char* from, const char* to) {
  step();
  return int(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  step();
  return int(syscall(SYS_renameat, from_dir, from, to_dir, to));
}
int link(const char* from, const char* to) {
  step();
  return int(syscall(SYS_linkat, AT_FDCWD, from, AT_FDCWD, to, 0));
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  step();
  if (failing_kept("link") || failing_kept("copy")) {
    errno = EMLINK;
    return -1;
  }
  return int(syscall(SYS_linkat, from_dir, from, to_dir, to, flags));
}
int unlink(const char* name) {
  step();
  return int(syscall(SYS_unlinkat, AT_FDCWD, name, 0));
}
int unlinkat(int dir, const char* name, int flags) {
  step();
  return int(syscall(SYS_unlinkat, dir, name, flags));
}
int fsync(int fd) {
  step();
  return int(syscall(SYS_fsync, fd));
}
}
