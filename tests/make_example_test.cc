// make_example, the writer of the bundled example: its command line, the
// folder it creates, and the files it will not replace unasked; and
// scripts/example.sh, which writes the example and runs both programs on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

// Run again over a folder that holds a user's files, the script writes the
// example's files afresh and leaves the user's alone.
TEST(ExampleScript, RunTwiceKeepsTheFilesOfTheUser) {
  SKIP_FOR_WINDOWS_RUNS();
  std::string built = REFTALLY_PATH;
  built.erase(built.rfind('/'));
  ASSERT_EQ(0, setenv("ZT_EXAMPLE_BUILD", built.c_str(), 1));
  TempDir dir;
  e2e::RunOptions plain;
  plain.use_wrapper = false;
  const std::vector<std::string> script = {ZT_SOURCE_DIR "/scripts/example.sh", dir.file("example")};
  e2e::RunResult first = e2e::run("bash", script, dir.path(), plain);
  ASSERT_EQ(0, first.status) << first.err;
  dir.write("example/board.csv", std::string("kind,part_name\n"));
  dir.write("example/MINE.ZT2", std::string("a sheet of my own"));
  dir.write("example/DEMO.ZT2", std::string("changed by hand"));
  e2e::RunResult second = e2e::run("bash", script, dir.path(), plain);
  ASSERT_EQ(0, second.status) << second.err;
  EXPECT_EQ(first.out, second.out);
  std::string folder = std::filesystem::canonical(dir.file("example")).string();
  EXPECT_NE(std::string::npos, second.out.find("The example is in " + folder + ".\n")) << second.out;
  fixture::Bytes list = dir.read("example/board.csv"), mine = dir.read("example/MINE.ZT2");
  EXPECT_EQ("kind,part_name\n", std::string(list.begin(), list.end()));
  EXPECT_EQ("a sheet of my own", std::string(mine.begin(), mine.end()));
  fixture::Bytes demo = dir.read("example/DEMO.ZT2");
  EXPECT_NE("changed by hand", std::string(demo.begin(), demo.end())) << "the example's own files are written afresh";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"BOARD.ZT2", "DEMO.ZT2", "DISCRETE.LIB", "MINE.ZT2", "TTL.LIB", "ZT.CFG",
                                      "board.csv"}),
            names);
}

}  // namespace
