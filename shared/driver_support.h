// What both programs do alike around their work: the working blocks and the
// end of a run.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

struct Sink;

// The exit status of a failed run.
constexpr int status_failure = 255;

// The working blocks of a run, obtained once and zeroed, which is how each
// of their records starts empty (a library set needs library_set_start as
// well). Null when there is not enough memory; free_blocks takes null.
void* allocate_zeroed(size_t size);
void free_zeroed(void* block);

// count records side by side (one unless said).
template <class Blocks>
Blocks* allocate_blocks(size_t count = 1) {
  static_assert(std::is_trivially_default_constructible<Blocks>::value &&
                    std::is_trivially_destructible<Blocks>::value,
                "plain records, empty when zeroed");
  if (count == 0 || count > size_t(-1) / sizeof(Blocks)) return nullptr;
  void* memory = allocate_zeroed(count * sizeof(Blocks));
  if (!memory) return nullptr;
  Blocks* blocks = static_cast<Blocks*>(memory);
  for (size_t i = 0; i < count; i++) new (blocks + i) Blocks;  // plain records: no constructor runs, the zeros stay
  return blocks;
}

template <class Blocks>
void free_blocks(Blocks* blocks) {
  free_zeroed(blocks);
}

// The status a run ends with once standard output was or was not delivered:
// an undelivered output gets msg_write_error for msg_standard_output on err and
// turns a status of 0 into 255.
int finish_status(int status, bool output_delivered, Sink* err);

// A program's whole life on the console, for its main(): the signals that
// end a run guarded, an allocation that finds no memory ending the run with
// msg_memory_allocation and 255, its temporary file
// removed, then run on standard output and standard error and the end
// status of finish_status. With answers_rest_on_output, a status of 1 or 2
// (an answer the run gave in its report) counts as a failure when standard
// output was not delivered.
int run_on_console(int argc, char** argv, int (*run)(int argc, char** argv, Sink* out, Sink* err),
                   bool answers_rest_on_output);
