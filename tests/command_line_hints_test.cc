// What a run says to a user who mistyped, asked for less or met a failure,
// on the bundled example: each command line and the lines it writes on
// standard error (the banner left out), with its status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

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

// A failure says why on standard error, also where standard output went
// to a file: the loader's message on standard output is copied there (once
// where both streams are one file), --strict's stop says it stopped, and
// the terse messages are followed by a hint.
TEST(CommandLineHints, FailuresSayWhyOnStandardError) {
  e2e::TempDir dir;
  e2e::RunOptions plain;
  plain.use_wrapper = false;
  ASSERT_EQ(0, e2e::run(MAKE_EXAMPLE_PATH, {"example"}, dir.path(), plain).status);
  ASSERT_EQ(0, e2e::run(MAKE_EXAMPLE_PATH, {"broken"}, dir.path(), plain).status);
  dir.write("broken/ZT.CFG", std::string("LIB TTL\nLIB NOPE\n"));
  dir.write("example/EMPTY.ZT2", std::string());
  const std::string try_tally = "Try \"RefTally --help\".\n", try_digest = "Try \"PartDigest --help\".\n";
  const std::string readings = "Reading  TTL.LIB  ...\nReading  DISCRETE.LIB  ...\n";
  struct Row {
    bool tally;  // RefTally, else PartDigest
    std::string folder;
    std::vector<std::string> args;
    bool one_file;  // standard error sent where standard output goes
    int status;
    std::string err;  // all that follows the banner
  } rows[] = {
      {true, "example", {}, false, 255, "USAGE:RefTally srcfile destfile\n" + try_tally},
      {false, "example", {}, false, 255, "USAGE:PartDigest datafile\n" + try_digest},
      {true, "broken", {"DEMO", "OUT"}, false, 255, "Can not open \"NOPE.LIB\".\n"},
      {true, "broken", {"DEMO", "OUT"}, true, 255, ""},
      {true, "broken", {"--check", "DEMO"}, false, 255, "Can not open \"NOPE.LIB\".\n"},
      {true, "example", {"--strict", "DEMO", "NEW"}, false, 2, "Strict: 2 problem lines; nothing written.\n"},
      {true, ".", {"example/DEMO", "OUT"}, false, 255, "Can not open \"ZT.CFG\"\n" + std::string(e2e::config_folder_line)},
      {false, ".", {"example/DEMO"}, false, 255, "Can not open \"ZT.CFG\"\n" + std::string(e2e::config_folder_line)},
      {true, "example", {"--sheets", "--sheet-step=20000", "DEMO", "BOARD"}, false, 255,
       "Bad sheet step \"20000\".\nThe step is a whole number from 1 to 10922 for 2 sheets.\n"},
      {true, "example", {"--sheets", "DEMO", "demo.zt2"}, false, 255,
       "Sheet \"demo.zt2\" named twice.\nIt is the same file as \"DEMO.ZT2\".\n"},
      {true, "example", {"EMPTY", "OUT"}, false, 255, "File header ID error.\nIn \"EMPTY.ZT2\".\nThe file is empty.\n"},
      {false, "example", {"-q", "EMPTY"}, false, 255,
       readings + "File header ID error.\nIn \"EMPTY.ZT2\".\nThe file is empty.\n"},
  };
  for (const Row& row : rows) {
    std::string trace = row.folder + ": " + (row.tally ? "RefTally" : "PartDigest");
    for (const std::string& a : row.args) trace += " " + a;
    if (row.one_file) trace += " 2>&1";
    SCOPED_TRACE(trace);
    // Under wine a file that both streams were sent to does not hold them
    // in the order they were written.
    if (row.one_file && e2e::windows_target()) continue;
    e2e::RunOptions options;
    options.one_output_file = row.one_file;
    e2e::RunResult r = e2e::run(row.tally ? e2e::reftally_path() : e2e::partdigest_path(), row.args,
                                dir.file(row.folder), options);
    EXPECT_EQ(row.status, r.status);
    std::string banner = row.tally ? e2e::reftally_banner : e2e::partdigest_banner;
    const std::string& err = row.one_file ? r.out : r.err;
    ASSERT_EQ(banner, err.substr(0, banner.size()));
    if (row.one_file) {
      // Written once, where the report is.
      std::string message = "Can not open \"NOPE.LIB\".\n";
      EXPECT_EQ(err.find(message), err.rfind(message)) << err;
      EXPECT_NE(std::string::npos, err.find(message)) << err;
    } else {
      EXPECT_EQ(row.err, err.substr(banner.size()));
    }
  }
  // The hint names the folder the run works in by its full name.
  if (!e2e::windows_target()) {
    e2e::RunResult r = e2e::run_reftally(dir, {"example/DEMO", "OUT"});
    char* folder = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(nullptr, folder);
    EXPECT_NE(std::string::npos, r.raw_err.find("(\"" + std::string(folder) + "\")")) << r.raw_err;
    free(folder);
  }
}

}  // namespace
