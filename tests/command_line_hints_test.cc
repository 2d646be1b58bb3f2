// What a run that gave options says to a user who mistyped or asked for
// less, on the bundled example: each command line and the first lines it
// writes on standard error (the banner left out), with its status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace {

// The first count lines of text.
std::string first_lines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count && end != std::string::npos; i++) {
    end = text.find('\n', end);
    if (end != std::string::npos) end++;
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

TEST(CommandLineHints, FirstLinesOfEachRun) {
  e2e::TempDir dir;
  e2e::RunOptions plain;
  plain.use_wrapper = false;
  e2e::RunResult made = e2e::run(MAKE_EXAMPLE_PATH, {"."}, dir.path(), plain);
  ASSERT_EQ(0, made.status) << made.err;
  ASSERT_EQ(0, e2e::run_reftally(dir, {"DEMO", "BOARD"}).status);
  struct Row {
    bool tally;  // RefTally, else PartDigest
    std::vector<std::string> args;
    int status;
    std::string err;  // what follows the banner, its first lines
  } rows[] = {
      {true, {"DEMO"}, 255, "USAGE:RefTally srcfile destfile\n"},
      {true, {"--check", "A", "B", "C"}, 255, "USAGE:RefTally srcfile destfile\nTry \"RefTally --help\".\n"},
      {true, {"--changes", "DEMO", "BOARD"}, 255, "USAGE:RefTally srcfile destfile\nTry \"RefTally --help\".\n"},
      {true, {"--dry", "DEMO"}, 255,
       "Unknown option \"--dry\".\nTry \"RefTally --help\".\nDid you mean \"--dry-run\"?\n"},
      {true, {"--chek", "DEMO"}, 255,
       "Unknown option \"--chek\".\nTry \"RefTally --help\".\nDid you mean \"--check\"?\n"},
      {true, {"--check", "BOARD"}, 0, "Check: \"BOARD.ZT2\" is numbered; renumbering would change nothing.\n"},
      {true, {"--check", "DEMO"}, 1, "Check: renumbering would change \"DEMO.ZT2\".\n"},
      {false, {"--format=JSON", "-q", "BOARD"}, 0, "Reading  TTL.LIB  ...\nReading  DISCRETE.LIB  ...\n"},
      {false, {"--format=pdf", "BOARD"}, 255, "Unknown format \"pdf\". The formats are text, json, html, kicad.\n"},
      {false, {"--formt=json", "BOARD"}, 255,
       "Unknown option \"--formt\".\nTry \"PartDigest --help\".\nDid you mean \"--format\"?\n"},
  };
  for (const Row& row : rows) {
    std::string trace = row.tally ? "RefTally" : "PartDigest";
    for (const std::string& a : row.args) trace += " " + a;
    SCOPED_TRACE(trace);
    e2e::RunResult r = row.tally ? e2e::run_reftally(dir, row.args) : e2e::run_partdigest(dir, row.args);
    EXPECT_EQ(row.status, r.status);
    std::string banner = row.tally ? e2e::reftally_banner : e2e::partdigest_banner;
    ASSERT_EQ(banner, r.err.substr(0, banner.size()));
    std::string rest = r.err.substr(banner.size());
    int lines = 0;
    for (char c : row.err) lines += c == '\n';
    EXPECT_EQ(row.err, first_lines(rest, lines));
  }
}

}  // namespace
