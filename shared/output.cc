#include "shared/output.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

static void append_to_string(void* ctx, const char* data, size_t size) {
  static_cast<std::string*>(ctx)->append(data, size);
}

static void drop(void*, const char*, size_t) {}

// The sink holds a pointer to the string, which must outlive it.
Sink string_sink(std::string* text) { return Sink{append_to_string, text}; }

Sink null_sink() { return Sink{drop, nullptr}; }

void sink_bytes(Sink* sink, const char* data, size_t size) {
  // An empty piece never reaches the write function.
  if (size) sink->write(sink->ctx, data, size);
}

void sink_text(Sink* sink, const char* text) { sink_bytes(sink, text, std::strlen(text)); }

void sink_char(Sink* sink, char c) { sink_bytes(sink, &c, 1); }

// Writes in runs of up to 32 characters. A count of zero or less writes nothing, which is how a
// text wider than its column goes out whole. A fill other than '0' gives blanks.
static void pad(Sink* sink, char c, long count) {
  static const char blanks[] = "                                ";
  static const char zeros[] = "00000000000000000000000000000000";
  const char* run = c == '0' ? zeros : blanks;
  while (count > 0) {
    long piece = count < 32 ? count : 32;
    sink_bytes(sink, run, size_t(piece));
    count -= piece;
  }
}

void sink_text_left(Sink* sink, const char* text, int width) {
  size_t length = std::strlen(text);
  sink_bytes(sink, text, length);
  pad(sink, ' ', long(width) - long(length));
}

// The digits of magnitude put two at a time before end, down to its
// first; in the narrowest type that holds it, whose division by 100 is the
// cheaper.
const char decimal_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

template <class Magnitude>
static void put_digit_pairs(char* end, Magnitude magnitude) {
  const char* pairs = decimal_pairs;
  while (magnitude >= 100) {
    Magnitude rest = magnitude / 100;
    end -= 2;
    std::memcpy(end, pairs + 2 * (magnitude - rest * 100), 2);
    magnitude = rest;
  }
  if (magnitude >= 10)
    std::memcpy(end - 2, pairs + 2 * magnitude, 2);
  else
    end[-1] = char('0' + magnitude);
}

size_t decimal_text_wide(long value, char* out) {
  unsigned long magnitude = value < 0 ? 0UL - (unsigned long)value : (unsigned long)value;
  size_t length = 0;
  if (value < 0) out[length++] = '-';
  // The count of digits first, so that they go straight to their places,
  // from the end, two at a time.
  size_t digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : magnitude < 1000 ? 3 : 4;
  for (unsigned long bound = 10000; digits >= 4 && magnitude >= bound; bound *= 10) {
    digits++;
    if (bound > ~0UL / 10) break;  // no power of 10 above it fits
  }
  length += digits;
  out[length] = '\0';
  if (magnitude <= UINT32_MAX)
    put_digit_pairs(out + length, uint32_t(magnitude));
  else
    put_digit_pairs(out + length, magnitude);
  return length;
}

void sink_number(Sink* sink, long value) {
  char text[decimal_room];
  sink_bytes(sink, text, decimal_text(value, text));
}

void sink_number_left(Sink* sink, long value, int width) {
  char text[decimal_room];
  size_t length = decimal_text(value, text);
  sink_bytes(sink, text, length);
  pad(sink, ' ', long(width) - long(length));
}

void sink_number_right(Sink* sink, long value, int width, char fill) {
  char text[decimal_room];
  size_t length = decimal_text(value, text);
  // The sign goes before the zeros: -5 in width 4 is "-", two zeros and "5", giving "-005".
  if (fill == '0' && value < 0) {
    sink_char(sink, '-');
    pad(sink, '0', long(width) - long(length));
    sink_bytes(sink, text + 1, length - 1);
    return;
  }
  pad(sink, fill, long(width) - long(length));
  sink_bytes(sink, text, length);
}

void line_spill(LineSink* line, const char* data, size_t size) {
  sink_bytes(line->target, line->text, line->used);
  line->used = 0;
  if (size > line->capacity) {
    sink_bytes(line->target, data, size);
    return;
  }
  std::memcpy(line->text, data, size);
  line->used = size;
}

static void gather(void* ctx, const char* data, size_t size) { line_put(static_cast<LineSink*>(ctx), data, size); }

void line_pad_spill(LineSink* line, size_t blanks) {
  for (; blanks > 0; blanks--) line_put(line, " ", 1);
}

// The digits go straight into the buffer where it has room for any number.
void line_put_number(LineSink* line, long value) {
  if (line->used + decimal_room <= line->capacity) {
    line->used += decimal_text(value, line->text + line->used);
    return;
  }
  char digits[decimal_room];
  line_put(line, digits, decimal_text(value, digits));
}

void line_start_in(LineSink* line, Sink* target, char* buffer, size_t size) {
  line->sink = Sink{gather, line};
  line->target = target;
  line->used = 0;
  line->capacity = size;
  line->text = buffer;
}

void line_start(LineSink* line, Sink* target) { line_start_in(line, target, line->own, sizeof line->own); }

void line_end(LineSink* line) {
  sink_bytes(line->target, line->text, line->used);
  line->used = 0;
}

// The first "%s" of format, or null.
static const char* text_mark(const char* format) {
  // A "%" not followed by s is passed over and goes out as it stands.
  for (const char* at = format; (at = std::strchr(at, '%')) != nullptr; at++)
    if (at[1] == 's') return at;
  return nullptr;
}

// The message's pieces, put into the line.
static void put_message(LineSink* line, const char* format, const char* const* texts, int count) {
  int used = 0;
  for (const char* mark; (mark = text_mark(format)) != nullptr; format = mark + 2) {
    line_put(line, format, size_t(mark - format));
    if (used < count && texts[used]) line_put_text(line, texts[used]);
    used++;
  }
  line_put_text(line, format);
}

// A message for a line's own sink goes straight into that line, which
// hands it on with its other bytes; any other sink gets it from a line of
// the message's own.
void sink_message_texts(Sink* sink, const char* format, const char* const* texts, int count) {
  if (sink->write == gather) return put_message(static_cast<LineSink*>(sink->ctx), format, texts, count);
  LineSink line;
  line_start(&line, sink);
  put_message(&line, format, texts, count);
  line_end(&line);
}

void sink_message(Sink* sink, const char* format, const char* text) { sink_message_texts(sink, format, &text, 1); }

void sink_message_numbers(Sink* sink, const char* format, const long* numbers, int count) {
  char digits[4][decimal_room];
  const char* texts[4];
  if (count > 4) count = 4;
  for (int i = 0; i < count; i++) {
    digits[i][decimal_text(numbers[i], digits[i])] = '\0';
    texts[i] = digits[i];
  }
  sink_message_texts(sink, format, texts, count);
}
