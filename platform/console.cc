#include "platform/console.h"

#include <cstdint>
#include <cstdio>

void console_write(void* ctx, const char* data, size_t size) {
  std::FILE* stream = intptr_t(ctx) == console_error ? stderr : stdout;
  std::fwrite(data, 1, size, stream);
}

int console_output_delivered() {
  int flushed = std::fflush(stdout);
  return flushed == 0 && !std::ferror(stdout) ? 1 : 0;
}
