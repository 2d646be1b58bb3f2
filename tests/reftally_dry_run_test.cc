// RefTally's --dry-run and --check, run for real: everything but writing.

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/reftally_e2e_support.h"

namespace {

using namespace reftally_e2e;

// ---------------------------------------------------------- dry run, check

// --dry-run and --check do everything but write: the same report, messages
// and (for --dry-run) status as a real run.
TEST(RefTallyDryRun, EverythingButWriting) {
  TempDir dir;
  write_library(dir);
  Bytes board = plain_board();
  dir.write("a.ZT2", board);
  dir.write("b.ZT2", std::string("old"));
  RunResult real = e2e::run_reftally(dir, {"a", "real"});
  ASSERT_EQ(0, real.status);
  Bytes renumbered = dir.read("real.ZT2");
  ASSERT_NE(board, renumbered);
  ASSERT_EQ(0, unlink(dir.file("real.ZT2").c_str()));
  struct Row {
    std::vector<std::string> args;
    int status;
  };
  const Row rows[] = {
      {{"-n", "a"}, 0},        {{"--dry-run", "a", "b"}, 0}, {{"-n", "--", "a", "b"}, 0},
      {{"--check", "a"}, 1},   {{"--check", "a", "b"}, 1},   {{"-n", "--check", "a"}, 1},
      {{"--check", "--strict", "a"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(trace_of(row.args));
    RunResult r = e2e::run_reftally(dir, row.args);
    EXPECT_EQ(row.status, r.status);
    EXPECT_EQ(real.out, r.out);
    // --check ends with its verdict, the status's words.
    bool check = std::find(row.args.begin(), row.args.end(), "--check") != row.args.end();
    EXPECT_EQ(real.err + (check ? "Check: renumbering would change \"a.ZT2\".\n" : ""), r.err);
    EXPECT_EQ(board, dir.read("a.ZT2"));
    EXPECT_EQ("old", text_of(dir.read("b.ZT2")));
    EXPECT_EQ((std::vector<std::string>{"PARTS.LIB", "ZT.CFG", "a.ZT2", "b.ZT2"}), dir.list());
  }
  // A schematic already numbered: renumbering gives it back byte for byte.
  dir.write("done.ZT2", renumbered);
  RunResult r = e2e::run_reftally(dir, {"--check", "done"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(real.out, r.out);
  EXPECT_EQ(real.err + "Check: \"done.ZT2\" is numbered; renumbering would change nothing.\n", r.err);
  // Upper-casing a library part name is a change too.
  Bytes lower = renumbered;
  lower[fixture::header_record_size + fixture::part_lib_name_field] = 'r';
  dir.write("lower.ZT2", lower);
  EXPECT_EQ(1, e2e::run_reftally(dir, {"--check", "lower"}).status);
  // Errors keep their 255.
  EXPECT_EQ(255, e2e::run_reftally(dir, {"--check", "missing"}).status);
}

}  // namespace
