// What both programs do alike around their work: the working blocks and the
// end of a run.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Arrays sized at run time, carved one after the other out of one zeroed
// block: a first pass over the arrays with no block measures them, a second
// over the block obtained places them, so that a record of many arrays is
// one allocation. A pass gives null arrays without a block, and marks the
// carver failed when the sizes overflow.
struct BlockCarver {
  char* block;
  size_t used;
  bool failed;
  size_t boundary;  // what the block's start is aligned to, at least carve_page
};

template <class T>
T* carve(BlockCarver* carver, size_t count) {
  static_assert(std::is_trivially_default_constructible<T>::value && std::is_trivially_destructible<T>::value,
                "plain records, empty when zeroed");
  size_t at = carver->used + (alignof(T) - carver->used % alignof(T)) % alignof(T);
  if (at < carver->used || count > (size_t(-1) - at) / sizeof(T)) {
    carver->failed = true;
    return nullptr;
  }
  carver->used = at + count * sizeof(T);
  if (!carver->block) return nullptr;
  T* first = reinterpret_cast<T*>(carver->block + at);
  for (size_t i = 0; i < count; i++) new (first + i) T;  // plain records: no constructor runs, the zeros stay
  return first;
}

// The arrays are placed from a page boundary, so that an array aligned to
// a page (an image of a whole number of pages) touches no page beyond its
// own.
constexpr size_t carve_page = 4096;

// Places the next array at a multiple of boundary (a power of two) from the
// block's start, and the block's start at a multiple of it, so that the
// array starts at such an address.
inline void carve_boundary(BlockCarver* carver, size_t boundary) {
  if (boundary > carver->boundary) carver->boundary = boundary;
  size_t at = (carver->used + boundary - 1) & ~(boundary - 1);
  if (at < carver->used) carver->failed = true;
  carver->used = at;
}

// Runs place (a function of a BlockCarver*) to measure, obtains the block
// and runs it again to place the arrays: the block, for free_zeroed, or
// null when there is not enough memory (the arrays are then null).
template <class Place>
void* carve_block(Place place) {
  BlockCarver measure = {nullptr, 0, false, carve_page};
  place(&measure);
  size_t boundary = measure.boundary;
  if (measure.failed || measure.used > size_t(-1) - boundary) return nullptr;
  char* block = static_cast<char*>(allocate_zeroed(measure.used + boundary));
  if (!block) return nullptr;
  size_t skipped = (boundary - reinterpret_cast<uintptr_t>(block) % boundary) % boundary;
  BlockCarver carver = {block + skipped, 0, false, boundary};
  place(&carver);
  return block;
}

// Where a run writes again a failure's message that it wrote on out, so
// that a user who sent the output to a file sees it too: err, unless both
// are one console file (one terminal, or both redirected to one file),
// which holds the message once already; null then.
Sink* copy_of_output_failures(Sink* out, Sink* err);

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
