// Preloaded (LD_PRELOAD) into a program under test to hold it at one of its
// syncs: the sync numbered ZT_HOLD_AT (the first when it is not set; the
// file layer makes the first once the temporary file is written and before
// it is moved over the destination) writes one byte to the descriptor named
// by ZT_HOLD_FD and then waits: for a signal, forever, or, with
// ZT_RESUME_FD, until a byte can be read from that descriptor, when the
// sync is made and the program goes on. Without ZT_HOLD_FD it is a plain
// fsync.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

static long syncs_made;

extern "C" int fsync(int fd) {
  const char* hold = std::getenv("ZT_HOLD_FD");
  const char* at = std::getenv("ZT_HOLD_AT");
  syncs_made++;
  if (hold && *hold && syncs_made == ((at && *at) ? std::atol(at) : 1)) {
    int notify = std::atoi(hold);
    if (write(notify, "h", 1) == 1) {
      const char* resume = std::getenv("ZT_RESUME_FD");
      char byte;
      if (!resume || !*resume || read(std::atoi(resume), &byte, 1) != 1)
        for (;;) pause();
    }
  }
  return int(syscall(SYS_fsync, fd));
}
