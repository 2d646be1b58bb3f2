#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "shared/output.h"

// Every write a sink receives, one string each, so a test sees both the
// bytes and how many writes carried them.
static void record_write(void* ctx, const char* data, size_t size) {
  // Copies exactly size bytes, so the recorded string does not depend on a terminating null.
  static_cast<std::vector<std::string>*>(ctx)->emplace_back(data, size);
}

TEST(Output, MessageTextsInOrderInOneWrite) {
  const std::string long_name(1500, 'n');
  struct Case {
    const char* what;
    const char* format;
    std::vector<const char*> texts;
    std::string written;
  };
  const Case cases[] = {
      {"no mark", "Too many PTNs.\n", {}, "Too many PTNs.\n"},
      {"no mark, no line end", "Memory allocation error.", {"unused"}, "Memory allocation error."},
      {"one text", "Can not open \"%s\"\n", {"ZT.CFG"}, "Can not open \"ZT.CFG\"\n"},
      {"a null text leaves its place empty", "Read error %s.\n", {nullptr}, "Read error .\n"},
      {"three texts", "Sheet \"%s\" needs more than %s numbers for \"%s\".\n", {"S3.ZT2", "2", "R"},
       "Sheet \"S3.ZT2\" needs more than 2 numbers for \"R\".\n"},
      {"marks beyond the texts stay empty", "a%sb%sc%s.\n", {"1"}, "a1bc.\n"},
      {"a mark in a text is not replaced", "In \"%s\" and %s.\n", {"%s", "x"}, "In \"%s\" and x.\n"},
      {"marks side by side", "%s%s\n", {"A", "B"}, "AB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> writes;
    Sink sink{record_write, &writes};
    // The count limits which marks get a text: with one text "1", "a%sb%sc%s.\n" becomes
    // "a1bc.\n".
    sink_message_texts(&sink, c.format, c.texts.data(), int(c.texts.size()));
    // Stops the test here on a wrong count, since writes[0] needs an element.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], c.written);
  }
  // More than a line's buffer goes out whole, in pieces, in order.
  std::vector<std::string> writes;
  Sink sink{record_write, &writes};
  sink_message(&sink, "Not found \"%s\".\n", long_name.c_str());
  std::string joined;
  for (const std::string& piece : writes) joined += piece;
  EXPECT_GT(writes.size(), 1u);
  EXPECT_EQ(joined, "Not found \"" + long_name + "\".\n");
}

// The digits of numbers of every width, each ended by a 0 byte, and a line
// that puts them where it has room for any number and where it has not.
TEST(Output, DecimalDigitsOfEveryWidth) {
  const long values[] = {0, 7, 10, 99, 100, 999, 1000, 9999, 10000, 65535, 99999, 100000, 123456789,
                         -1, -10, -65536, LONG_MAX, LONG_MIN};
  for (long value : values) {
    SCOPED_TRACE(value);
    char text[decimal_room];
    std::memset(text, 'x', sizeof text);
    size_t length = decimal_text(value, text);
    EXPECT_EQ(std::string(text, length), std::to_string(value));
    EXPECT_EQ(text[length], '\0');
    for (size_t room : {size_t(64), size_t(30), size_t(3)}) {
      std::string written;
      Sink sink = string_sink(&written);
      std::vector<char> buffer(room);
      LineSink line;
      line_start_in(&line, &sink, buffer.data(), buffer.size());
      line_put(&line, "N=", 2);
      line_put_number(&line, value);
      line_put(&line, ";", 1);
      line_end(&line);
      EXPECT_EQ(written, "N=" + std::to_string(value) + ";") << room;
    }
  }
}
