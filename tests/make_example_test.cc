// make_example, the writer of the bundled example: its command line, the
// folder it creates, and the files it will not replace unasked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace {

using e2e::TempDir;

// make_example is a program of the build system, never a Windows build: the
// Windows runs read output through CR LF, which it does not write.
#define SKIP_FOR_WINDOWS_RUNS() \
  if (e2e::windows_target()) GTEST_SKIP() << "make_example is this system's program, not a Windows build's"

e2e::RunResult make_example(const TempDir& dir, const std::vector<std::string>& args) {
  e2e::RunOptions plain;
  plain.use_wrapper = false;
  return e2e::run(MAKE_EXAMPLE_PATH, args, dir.path(), plain);
}

const std::vector<std::string> example_files = {"DEMO.ZT2", "DISCRETE.LIB", "TTL.LIB", "ZT.CFG"};

TEST(MakeExample, CommandLines) {
  SKIP_FOR_WINDOWS_RUNS();
  const std::string usage = "usage: make_example [--force] FOLDER\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string first_out_line, first_err_line;
  } cases[] = {
      {{}, 2, "", usage},
      {{"--help"}, 0, usage, ""},
      {{"-x", "here"}, 2, "", usage},
      {{"one", "two"}, 2, "", usage},
  };
  for (const Case& c : cases) {
    TempDir dir;
    e2e::RunResult r = make_example(dir, c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.first_out_line, r.out.substr(0, r.out.find('\n') + (r.out.empty() ? 0 : 1)));
    EXPECT_EQ(c.first_err_line, r.err.substr(0, r.err.find('\n') + (r.err.empty() ? 0 : 1)));
    EXPECT_TRUE(dir.list().empty()) << "nothing may be written";
  }
}

TEST(MakeExample, CreatesTheFolderAndReplacesOnlyWhenAsked) {
  SKIP_FOR_WINDOWS_RUNS();
  TempDir dir;
  e2e::RunResult made = make_example(dir, {"new/deeper"});
  ASSERT_EQ(0, made.status) << made.err;
  for (const std::string& name : example_files) EXPECT_TRUE(dir.exists("new/deeper/" + name)) << name;

  dir.write("new/deeper/ZT.CFG", std::string("LIB MINE\n"));
  e2e::RunResult refused = make_example(dir, {"new/deeper"});
  EXPECT_EQ(1, refused.status);
  EXPECT_EQ("make_example: \"new/deeper/ZT.CFG\" exists; give --force to replace it\n", refused.err);
  fixture::Bytes kept = dir.read("new/deeper/ZT.CFG");
  EXPECT_EQ("LIB MINE\n", std::string(kept.begin(), kept.end()));

  e2e::RunResult forced = make_example(dir, {"--force", "new/deeper"});
  EXPECT_EQ(0, forced.status) << forced.err;
  fixture::Bytes config = dir.read("new/deeper/ZT.CFG");
  EXPECT_NE("LIB MINE\n", std::string(config.begin(), config.end()));
}

}  // namespace
