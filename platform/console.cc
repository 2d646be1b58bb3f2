#include "platform/console.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Both streams are text streams, each "\n" written as CR LF, whatever mode
// the C library started them in.
static void use_text_mode() {
  static bool done = false;
  if (done) return;
  done = true;
  _setmode(_fileno(stdout), _O_TEXT);
  _setmode(_fileno(stderr), _O_TEXT);
}

static bool is_terminal(FILE* stream) { return _isatty(_fileno(stream)) != 0; }

int console_streams_one_file() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE || !out || !err) return 0;
  if (out == err) return 1;
  DWORD mode;
  // Two handles of the console: one window.
  if (GetConsoleMode(out, &mode) && GetConsoleMode(err, &mode)) return 1;
  BY_HANDLE_FILE_INFORMATION a, b;
  if (!GetFileInformationByHandle(out, &a) || !GetFileInformationByHandle(err, &b)) return 0;
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
#else
#include <sys/stat.h>
#include <unistd.h>

static void use_text_mode() {}

static bool is_terminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

int console_streams_one_file() {
  struct stat out, err;
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return 0;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}
#endif

// Standard output that is not a terminal is gathered here and handed to the
// C library in large pieces, not line by line.
static char gathered[16384];
static size_t gathered_used;

static bool gathers_output() {
  static int gathers = -1;
  if (gathers < 0) gathers = is_terminal(stdout) ? 0 : 1;
  return gathers == 1;
}

// Standard error that is a file of its own is gathered as well, in a buffer
// of its own, and goes out when that is full and when the run asks whether
// its output was delivered (before it replaces any file, and at its end);
// from then on each message goes out at once. A signal that ends the run
// writes what waits first (console_write_waiting_errors). Where both
// streams are one file,
// the messages waiting also go out before any output is handed to the C
// library, and each message waits only after the output written before it
// was handed over: the C library passes output on to the file only while
// it is handed output or flushes it, so that each message reaches the file
// where it did when every message went out at once (where that file is
// the null device, messages wait as they do apart). A terminal, a pipe or
// device of its own, and every stream of the Windows build get each message
// at once, after the output before it.
static char gathered_errors[16384];
static size_t gathered_errors_used;
enum ErrorsWait { errors_at_once, errors_wait_apart, errors_wait_in_order };
static int errors_wait = -1;  // an ErrorsWait, once the first message decides

static bool is_disk_file(int stream);

#ifndef _WIN32
// Standard error is the null device, which keeps nothing: where standard
// output goes there too, no order between them can be seen, and the
// messages wait as they do apart.
static bool error_is_null_device() {
  struct stat err, null;
  return fstat(STDERR_FILENO, &err) == 0 && (err.st_mode & S_IFMT) == S_IFCHR && stat("/dev/null", &null) == 0 &&
         err.st_rdev == null.st_rdev && err.st_dev == null.st_dev && err.st_ino == null.st_ino;
}
#endif

#ifndef _WIN32
void console_write_waiting_errors() {
  size_t done = 0;
  while (done < gathered_errors_used) {
    ssize_t wrote = write(STDERR_FILENO, gathered_errors + done, gathered_errors_used - done);
    if (wrote <= 0) break;
    done += size_t(wrote);
  }
  gathered_errors_used = 0;
}
#endif

static void hand_over_errors() {
  if (gathered_errors_used) {
    std::fwrite(gathered_errors, 1, gathered_errors_used, stderr);
    std::fflush(stderr);  // unbuffered where the C library makes it so; not everywhere for a file
  }
  gathered_errors_used = 0;
}

// Bytes of standard output to the C library, after the messages waiting
// where both streams are one file.
static void output_to_library(const char* data, size_t size) {
  if (errors_wait == errors_wait_in_order) hand_over_errors();
  std::fwrite(data, 1, size, stdout);
}

static void hand_over() {
  if (gathered_used) output_to_library(gathered, gathered_used);
  gathered_used = 0;
}

// What is held, piece by piece in the order written, each with its stream.
struct HeldPiece {
  ConsoleStream stream;
  std::string bytes;
};
static bool holding;
static std::vector<HeldPiece> held;

static bool is_disk_file(int stream) {
  struct stat info;
  return fstat(stream, &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}

void console_hold() { holding = is_disk_file(1) || is_disk_file(2); }

static void write_now(ConsoleStream stream, const char* data, size_t size);

void console_release(bool drop_output, bool drop_error) {
  if (!holding) return;
  holding = false;
  std::vector<HeldPiece> pieces;
  pieces.swap(held);
  for (const HeldPiece& piece : pieces) {
    if ((piece.stream == console_output && drop_output) || (piece.stream == console_error && drop_error)) continue;
    write_now(piece.stream, piece.bytes.data(), piece.bytes.size());
  }
}

void console_write(void* ctx, const char* data, size_t size) {
  ConsoleStream stream = ConsoleStream(intptr_t(ctx));
  if (holding) {
    if (held.empty() || held.back().stream != stream) held.push_back(HeldPiece{stream, std::string()});
    held.back().bytes.append(data, size);
    return;
  }
  write_now(stream, data, size);
}

static void write_now(ConsoleStream stream, const char* data, size_t size) {
  use_text_mode();
  if (stream == console_error) {
    if (errors_wait < 0)
#ifdef _WIN32
      errors_wait = errors_at_once;
#else
      errors_wait = is_terminal(stderr)          ? errors_at_once
                    : console_streams_one_file() ? (error_is_null_device() ? errors_wait_apart : errors_wait_in_order)
                    : is_disk_file(2)            ? errors_wait_apart
                                                 : errors_at_once;
#endif
    if (errors_wait != errors_at_once) {
      if (errors_wait == errors_wait_in_order) hand_over();
      if (size > sizeof gathered_errors - gathered_errors_used) hand_over_errors();
      if (size < sizeof gathered_errors) {
        std::memcpy(gathered_errors + gathered_errors_used, data, size);
        gathered_errors_used += size;
        return;
      }
    }
    hand_over();
    std::fwrite(data, 1, size, stderr);
    std::fflush(stderr);  // unbuffered where the C library makes it so; not everywhere for a file
    return;
  }
  if (!gathers_output()) {
    output_to_library(data, size);
    return;
  }
  if (size > sizeof gathered - gathered_used) hand_over();
  if (size >= sizeof gathered) {
    output_to_library(data, size);
    return;
  }
  std::memcpy(gathered + gathered_used, data, size);
  gathered_used += size;
}

int console_output_delivered() {
  console_release(false, false);
  use_text_mode();
  hand_over_errors();
  errors_wait = errors_at_once;
  hand_over();
  int flushed = std::fflush(stdout);
  return flushed == 0 && !std::ferror(stdout) ? 1 : 0;
}
