#include "platform/console.h"

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

// Both streams are text streams, each "\n" written as CR LF, whatever mode
// the C library started them in.
static void use_text_mode() {
  static bool done = false;
  if (done) return;
  done = true;
  _setmode(_fileno(stdout), _O_TEXT);
  _setmode(_fileno(stderr), _O_TEXT);
}
#else
static void use_text_mode() {}
#endif

void console_write(void* ctx, const char* data, size_t size) {
  use_text_mode();
  std::FILE* stream = intptr_t(ctx) == console_error ? stderr : stdout;
  std::fwrite(data, 1, size, stream);
}

int console_output_delivered() {
  use_text_mode();
  int flushed = std::fflush(stdout);
  return flushed == 0 && !std::ferror(stdout) ? 1 : 0;
}
