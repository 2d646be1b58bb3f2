// Preloaded (LD_PRELOAD) into a program under test to hold it while its
// temporary file exists: the first fsync, which the file layer makes once
// the temporary file is written and before it is moved over the
// destination, writes one byte to the descriptor named by ZT_HOLD_FD and
// then waits for a signal, forever. Without ZT_HOLD_FD it is a plain fsync.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int fd) {
  const char* hold = std::getenv("ZT_HOLD_FD");
  if (hold && *hold) {
    int notify = std::atoi(hold);
    if (write(notify, "h", 1) == 1) {
      for (;;) pause();
    }
  }
  return int(syscall(SYS_fsync, fd));
}
