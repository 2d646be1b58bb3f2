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

static bool output_is_terminal() { return _isatty(_fileno(stdout)) != 0; }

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

static bool output_is_terminal() { return isatty(STDOUT_FILENO) != 0; }

int console_streams_one_file() {
  struct stat out, err;
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return 0;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}
#endif

// Standard output that is not a terminal is gathered here and handed to the
// C library in large pieces, not line by line; whatever is gathered is
// handed over before anything goes to standard error where both streams
// are one file, so that both reach the C library in the order written, as
// they did line by line.
static char gathered[65536];
static size_t gathered_used;

static void hand_over() {
  if (gathered_used) std::fwrite(gathered, 1, gathered_used, stdout);
  gathered_used = 0;
}

static bool gathers_output() {
  static int gathers = -1;
  if (gathers < 0) gathers = output_is_terminal() ? 0 : 1;
  return gathers == 1;
}

// Standard error that is neither a terminal nor the file standard output
// goes to is gathered as well, in a buffer of its own, and handed over
// when that is full and when the run asks whether its output was delivered
// (before it replaces any file, and at its end); from then on each message
// goes out at once. Its bytes keep their order; where both streams are one
// file, or standard error is a terminal, each message goes out as it is
// written, after the output before it, so that the lines of both stand
// where they always stood.
static char gathered_errors[16384];
static size_t gathered_errors_used;
static int gathers_errors = -1;  // -1 until the first message decides

static bool error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

static void hand_over_errors() {
  if (gathered_errors_used) {
    std::fwrite(gathered_errors, 1, gathered_errors_used, stderr);
    std::fflush(stderr);
  }
  gathered_errors_used = 0;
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
    if (gathers_errors < 0) gathers_errors = error_is_terminal() || console_streams_one_file() ? 0 : 1;
    if (gathers_errors == 1) {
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
    std::fwrite(data, 1, size, stdout);
    return;
  }
  if (size > sizeof gathered - gathered_used) hand_over();
  if (size >= sizeof gathered) {
    std::fwrite(data, 1, size, stdout);
    return;
  }
  std::memcpy(gathered + gathered_used, data, size);
  gathered_used += size;
}

int console_output_delivered() {
  console_release(false, false);
  use_text_mode();
  hand_over_errors();
  gathers_errors = 0;
  hand_over();
  int flushed = std::fflush(stdout);
  return flushed == 0 && !std::ferror(stdout) ? 1 : 0;
}
