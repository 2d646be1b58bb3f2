// The program's standard output and standard error as text streams: on
// systems whose line end is CR LF, each "\n" is written as CR LF.
#pragma once

#include <cstddef>

enum ConsoleStream { console_output = 1, console_error = 2 };

// Writes bytes to one of the two streams; ctx is a ConsoleStream value.
void console_write(void* ctx, const char* data, size_t size);
// Flushes standard output; 1 when everything written to it was delivered.
int console_output_delivered();

// Writes the messages that wait for standard error at once, with write(2)
// alone: for a signal handler that ends the run (POSIX systems).
void console_write_waiting_errors();
// 1 when standard output and standard error are one file: one terminal,
// one pipe, or one file that both were sent to; 0 when they differ or one
// of them is closed.
int console_streams_one_file();

// While standard output or standard error is a file on disk, holds what is
// written to both, in order, until console_release: so that a run that
// finds one of them is a file it reads writes nothing into it. Anything
// still held goes out with console_output_delivered.
void console_hold();
// Hands over what was held, but the bytes of a stream to drop.
void console_release(bool drop_output, bool drop_error);
