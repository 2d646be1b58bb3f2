// RefTally's command line, run for real: the usage line, file names and
// their completion, --help and --version, failures of the command line that
// read and write nothing, and -C.

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/reftally_e2e_support.h"

namespace {

using namespace reftally_e2e;
using e2e::expect_run;

// ------------------------------------------------------------- command line

TEST(RefTallyCommandLine, Usage) {
  const std::vector<std::vector<std::string>> cases = {{}, {"a"}, {"a", "b", "c"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    TempDir dir;
    write_board(dir);
    dir.write("a.ZT2", board_schematic().source.bytes);
    RunResult r = e2e::run_reftally(dir, args);
    // A bare command is told where the help is.
    expect_run(r, 255, "", banner + usage + (args.empty() ? "Try \"RefTally --help\".\n" : ""));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2"}));
  }
}

// An argument that names no file ends the run before anything is read: the
// source is looked at first, and neither ZT.CFG nor the source is opened.
TEST(RefTallyCommandLine, NoFileName) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {
      {{"dir/", "b"}, "dir/"},   {{"dir\\", "b"}, "dir\\"}, {{".", "b"}, "."},
      {{"..", "b"}, ".."},       {{".ZT2", "b"}, ".ZT2"},   {{"C:", "b"}, "C:"},
      {{"sub/..", "b"}, "sub/.."}, {{"a", "out/"}, "out/"}, {{"a", "."}, "."},
      {{"a", ".."}, ".."},       {{"a", "x\\.ZT2"}, "x\\.ZT2"},
      {{"x/", "y/"}, "x/"},      {{"..", "."}, ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TempDir dir;  // empty: no ZT.CFG, no source
    RunResult r = e2e::run_reftally(dir, c.args);
    expect_run(r, 255, "", banner + "No file name in \"" + c.named + "\".\n");
    EXPECT_TRUE(dir.list().empty());
  }
}

// ".ZT2" is added where the last component has no extension; a trailing dot
// is an extension.
// A trailing dot is an extension of its own: "a." is opened as it stands.
TEST(RefTallyCommandLine, TrailingDotIsAnExtension) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows drops a trailing dot from a file name";
  TempDir dir;
  write_board(dir);
  Board board = board_schematic();
  dir.write("a.", board.source.bytes);
  RunResult r = e2e::run_reftally(dir, {"a.", "b."});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read("b."), board.renumbered);
  EXPECT_FALSE(dir.exists("b.ZT2"));
}

TEST(RefTallyCommandLine, NameCompletion) {
  struct Case {
    std::string source_arg, source_file, destination_arg, destination_file;
  };
  const Case cases[] = {
      {"a", "a.ZT2", "b", "b.ZT2"},
      {"a.sch", "a.sch", "b.zt2", "b.zt2"},
      {"sub/a", "sub/a.ZT2", "sub\\b", "sub/b.ZT2"},
      {"sub.d/a", "sub.d/a.ZT2", "sub.d/b", "sub.d/b.ZT2"},
      {"./a", "a.ZT2", "sub/../b", "b.ZT2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source_arg + " " + c.destination_arg);
    TempDir dir;
    write_board(dir);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sub.d").c_str(), 0755), 0);
    Board board = board_schematic();
    dir.write(c.source_file, board.source.bytes);
    RunResult r = e2e::run_reftally(dir, {c.source_arg, c.destination_arg});
    expect_run(r, 0, std::string(board_listing) + board_report, banner);
    EXPECT_EQ(dir.read(c.destination_file), board.renumbered);
  }
}
// ------------------------------------------------------------ command line

TEST(RefTallyCommandLine, HelpAndVersion) {
  // An option is one wherever it stands before "--": "a --help" asks for
  // help and writes no "--help.ZT2".
  const std::vector<std::vector<std::string>> asking = {
      {"-h", "a", "b"}, {"--help", "a", "b"}, {"-nh", "a"}, {"a", "--help"}, {"a", "b", "-h"}};
  for (const std::vector<std::string>& args : asking) {
    SCOPED_TRACE(trace_of(args));
    TempDir dir;  // empty: anything read would fail, anything written would show
    RunResult r = e2e::run_reftally(dir, args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_NE(std::string::npos, r.out.find("Usage: RefTally [OPTION]... SRC DST\n"));
    EXPECT_TRUE(dir.list().empty());
  }
  for (const char* option : {"-V", "--version"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    RunResult r = e2e::run_reftally(dir, {option});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("RefTally 2.2\n"
              "Licence: MIT. Its text: /usr/share/doc/zt-tools/copyright where the .deb\n"
              "installed the programs, LICENSE.txt beside the Windows programs, LICENSE in\n"
              "the sources.\n",
              r.out);
  }
}

// Every failure of the command line: the banner, the message, 255, and
// nothing read (ZT.CFG names a library that is not there) or written.
TEST(RefTallyCommandLine, FailuresReadAndWriteNothing) {
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{"--help-me", "a", "b"}, "Unknown option \"--help-me\".\n" + try_help},
      {{"-nx", "a"}, "Unknown option \"-x\".\n" + try_help},
      {{"--format=json", "a", "b"}, "Unknown option \"--format\".\n" + try_help},
      {{"--changes"}, "Option \"--changes\" needs a value.\n" + try_help},
      {{"--strict=yes", "a", "b"}, "Option \"--strict\" takes no value.\n" + try_help},
      {{"-", "b"}, "No file name in \"-\".\n"},
      {{"a", "-"}, "No file name in \"-\".\n"},
      {{"--changes=-", "a", "b"}, "No file name in \"-\".\n"},
      {{"--changes=", "a", "b"}, "No file name in \"\".\n"},
      {{"--changes=out/", "a", "b"}, "No file name in \"out/\".\n"},
      {{"-C", "nowhere", "a", "b"}, "Can not change to folder \"nowhere\".\n"},
      {{"-C", "a.ZT2", "a", "b"}, "Can not change to folder \"a.ZT2\".\n"},
      // A plain run keeps its usage line alone; a run that gave an option
      // is told where to look.
      {{"a"}, usage},
      {{"a", "b", "c"}, usage},
      {{"-n"}, usage + try_help},
      {{"--check", "a", "b", "c"}, usage + try_help},
      {{"--changes", "a", "b"}, usage + try_help},  // --changes took a as its value
      {{"--", "-n"}, usage},  // after "--", "-n" is a file name
      {{"a", "-n", "b", "c"}, usage + try_help},  // an option after a file name is still one
      {{"-C", ".", "a"}, usage + try_help},
      {{"a", "b", "--bogus"}, "Unknown option \"--bogus\".\n" + try_help},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(trace_of(row.args));
    TempDir dir;
    dir.write("ZT.CFG", fixture::config({"LIB MISSING"}));
    dir.write("a.ZT2", plain_board());
    std::vector<std::string> before = dir.list();
    RunResult r = e2e::run_reftally(dir, row.args);
    EXPECT_EQ(255, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(banner + row.err, r.err);
    EXPECT_EQ(before, dir.list());
  }
}

// -C DIR: ZT.CFG, the libraries, the file names and the --changes file are
// found from DIR; messages show the names as given.
TEST(RefTallyCommandLine, DirectoryOption) {
  const std::vector<std::vector<std::string>> ways = {
      {"-C", "proj/sub"}, {"-Cproj/sub"}, {"--directory=proj/sub"}, {"--directory", "proj", "-C", "sub"}};
  for (const std::vector<std::string>& way : ways) {
    SCOPED_TRACE(trace_of(way));
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("proj").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("proj/sub").c_str(), 0755));
    write_library(dir, "proj/sub/");
    dir.write("proj/sub/a.ZT2", plain_board());
    std::vector<std::string> args = way;
    for (const char* a : {"--changes", "list.csv", "a", "b"}) args.push_back(a);
    RunResult r = e2e::run_reftally(dir, args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(std::string(listing) + plain_report, r.out);
    EXPECT_EQ(banner, r.err);
    EXPECT_TRUE(dir.exists("proj/sub/b.ZT2"));
    EXPECT_TRUE(dir.exists("proj/sub/list.csv"));
    EXPECT_EQ((std::vector<std::string>{"proj"}), dir.list());
  }
  TempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("proj").c_str(), 0755));
  write_library(dir, "proj/");
  RunResult r = e2e::run_reftally(dir, {"-nC", "proj", "gone"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(banner + "Can not open \"gone.ZT2\"\n", r.err);
}

}  // namespace
