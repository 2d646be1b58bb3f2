// Where the shared code writes its messages: a sink given by the program
// (its standard output or standard error) or by a test (a buffer). The few
// formatting helpers give exactly the printf conversions the messages use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

struct Sink {
  void (*write)(void* ctx, const char* data, size_t size);
  void* ctx;
};

// A sink that appends to a std::string, for tests and fuzz targets.
Sink string_sink(std::string* text);
// A sink that drops everything.
Sink null_sink();

void sink_bytes(Sink* sink, const char* data, size_t size);
// "%s"
void sink_text(Sink* sink, const char* text);
// "%-Ns": the text, then blanks up to width characters
void sink_text_left(Sink* sink, const char* text, int width);
// "%d", "%-Nd", "%Nd" and "%0Nd" (pad is '0' only for right alignment)
void sink_number(Sink* sink, long value);
void sink_number_left(Sink* sink, long value, int width);
void sink_number_right(Sink* sink, long value, int width, char pad);
// Room for the decimal digits of any long, with its sign.
constexpr size_t decimal_room = 24;
// Every pair of decimal digits, "00" to "99", one after the other.
extern const char decimal_pairs[201];
// decimal_text of any value: the loop over pairs of digits.
size_t decimal_text_wide(long value, char* out);
// The decimal digits of value, with its sign, into out (decimal_room bytes),
// then a 0 byte; returns the length. A value from 0 to 9999, the width of
// nearly every number the tools print, takes neither a loop nor a call.
inline size_t decimal_text(long value, char* out) {
  if (value < 0 || value >= 10000) return decimal_text_wide(value, out);
  uint32_t small = uint32_t(value);
  if (small < 10) {
    out[0] = char('0' + small);
    out[1] = '\0';
    return 1;
  }
  if (small < 100) {
    std::memcpy(out, decimal_pairs + 2 * small, 2);
    out[2] = '\0';
    return 2;
  }
  uint32_t high = small / 100;
  const char* low = decimal_pairs + 2 * (small - high * 100);
  if (small < 1000) {
    out[0] = char('0' + high);
    std::memcpy(out + 1, low, 2);
    out[3] = '\0';
    return 3;
  }
  std::memcpy(out, decimal_pairs + 2 * high, 2);
  std::memcpy(out + 2, low, 2);
  out[4] = '\0';
  return 4;
}
// "%c"
void sink_char(Sink* sink, char c);
// A message with its "%s" (at most one) replaced by text (none when null), handed to the sink
// in one write, so that a line on an unbuffered stream is never split. A
// message longer than the local buffer (a name of over a kilobyte) goes out
// in pieces.
void sink_message(Sink* sink, const char* format, const char* text);
// The same with each "%s" of format replaced by the next of count texts, in
// order (a "%s" beyond them by nothing).
void sink_message_texts(Sink* sink, const char* format, const char* const* texts, int count);
// The same with each "%s" replaced by the next of count numbers, in decimal
// (at most 4).
void sink_message_numbers(Sink* sink, const char* format, const long* numbers, int count);

// A line put together piece by piece through its sink and handed to the
// target in one write by line_end; more than the buffer holds goes out in
// pieces. The buffer is the line's own, or a larger one of the caller's
// for a writer of much output, which then reaches the target in pieces of
// about that size.
struct LineSink {
  Sink sink;  // write the pieces here
  Sink* target;
  size_t used;
  size_t capacity;
  char* text;
  char own[1024];
};

void line_start(LineSink* line, Sink* target);
// The same over buffer (size bytes), which outlives the line's use.
void line_start_in(LineSink* line, Sink* target, char* buffer, size_t size);
void line_end(LineSink* line);
// The pieces of a line, put into its buffer: bytes, "%s", "%-Ns" and "%d".
// What does not fit goes out first (line_spill).
void line_spill(LineSink* line, const char* data, size_t size);
inline void line_put(LineSink* line, const char* data, size_t size) {
  if (line->used + size > line->capacity) return line_spill(line, data, size);
  std::memcpy(line->text + line->used, data, size);
  line->used += size;
}
// Room for size bytes at the end of the line, which the caller fills: null
// where the buffer has not that much room left.
inline char* line_reserve(LineSink* line, size_t size) {
  if (line->used + size > line->capacity) return nullptr;
  char* at = line->text + line->used;
  line->used += size;
  return at;
}
inline void line_put_text(LineSink* line, const char* text) { line_put(line, text, std::strlen(text)); }
inline void line_put_char(LineSink* line, char c) { line_put(line, &c, 1); }
void line_pad_spill(LineSink* line, size_t blanks);
inline void line_put_left(LineSink* line, const char* text, size_t width) {
  size_t length = std::strlen(text);
  line_put(line, text, length);
  if (length >= width) return;
  size_t blanks = width - length;
  if (line->used + blanks > line->capacity) return line_pad_spill(line, blanks);
  std::memset(line->text + line->used, ' ', blanks);
  line->used += blanks;
}
void line_put_number(LineSink* line, long value);
// Room for size bytes at the end of the line, as line_reserve, after
// handing on what the line holds where it has not that much room left:
// null only where size is more than the whole buffer.
inline char* line_reserve_whole(LineSink* line, size_t size) {
  if (line->used + size > line->capacity && line->used > 0) line_end(line);
  return line_reserve(line, size);
}
// Room for a field that field_put_left puts, with N below 32.
template <size_t Room>
constexpr size_t field_room() {
  return Room + 32;
}
// "%-Ns" at at, with N below 32, of the first length bytes (fewer than
// Room) of a text held in a buffer of Room bytes: the whole buffer and 32
// blanks are put at
// fixed sizes (at has field_room<Room>() bytes) and the end of the text or
// of its blanks is returned; what lies beyond it is the next piece's room.
template <size_t Room>
inline char* field_put_left(char* at, const char (&text)[Room], size_t length, size_t width) {
  static const char blanks[] = "                                ";
  static_assert(sizeof blanks == 33, "32 blanks");
  std::memcpy(at, text, Room);
  std::memcpy(at + length, blanks, 32);
  return at + (length > width ? length : width);
}

// A text of a message put at fixed places: its first length bytes, with
// the whole room the message's writer is told of readable from text.
struct MessageText {
  const char* text;
  size_t length;
};

// Where the n-th "%s" (from 0) of format stands, or its end where it has
// fewer.
constexpr size_t message_mark(const char* format, size_t n) {
  size_t at = 0;
  for (; format[at]; at++)
    if (format[at] == '%' && format[at + 1] == 's' && n-- == 0) break;
  return at;
}

// The room of message Format put by put_message_at with texts of Rooms bytes.
template <const char* Format, size_t... Rooms>
constexpr size_t message_room_of() {
  return std::char_traits<char>::length(Format) + (Rooms + ... + 0);
}

// The bytes of Format before its mark I (after mark I - 1), then the whole
// Room bytes of the text; returns the end of the text's length.
template <const char* Format, size_t I, size_t Room>
inline char* put_message_piece(char* at, MessageText text) {
  constexpr size_t start = I == 0 ? 0 : message_mark(Format, I - 1) + 2, end = message_mark(Format, I);
  std::memcpy(at, Format + start, end - start);
  std::memcpy(at + (end - start), text.text, Room);
  return at + (end - start) + text.length;
}

template <const char* Format, size_t... Rooms, size_t... I>
inline char* put_message_pieces(char* at, const MessageText* texts, std::index_sequence<I...>) {
  ((at = put_message_piece<Format, I, Rooms>(at, texts[I])), ...);
  constexpr size_t count = sizeof...(Rooms);
  constexpr size_t rest = count == 0 ? 0 : message_mark(Format, count - 1) + 2;
  constexpr size_t length = std::char_traits<char>::length(Format);
  std::memcpy(at, Format + rest, length - rest);
  return at + (length - rest);
}

// The message Format with its "%s" replaced in order by texts, one for
// each of Rooms, text i of which has Rooms[i] bytes readable; the same
// bytes as sink_message_texts makes of the texts' first lengths, put at
// fixed sizes from at (message_room_of bytes): each piece of the format, then
// the text's whole room, the next piece over its bytes past its length.
// Returns the message's end. A message of a run's many lines takes it.
template <const char* Format, size_t... Rooms>
inline char* put_message_at(char* at, const MessageText (&texts)[sizeof...(Rooms)]) {
  static_assert(message_mark(Format, sizeof...(Rooms) - 1) < std::char_traits<char>::length(Format),
                "a text for each mark");
  return put_message_pieces<Format, Rooms...>(at, texts, std::make_index_sequence<sizeof...(Rooms)>{});
}
