// A RefTally report that cannot be delivered, run for real: standard output
// that cannot be written, and a closed pipe, after which no file is written.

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

// --------------------------------------------------------- standard output

TEST(RefTallyOutput, StandardOutputThatCanNotBeWritten) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows has no /dev/full";
  e2e::RunOptions full;
  full.stdout_path = "/dev/full";
  const std::string write_error = "Write error \"standard output\".\n";

  TempDir dir;
  write_board(dir);
  dir.write("a.ZT2", board_schematic().source.bytes);
  RunResult r = e2e::run_reftally(dir, {"a", "b"}, full);
  expect_run(r, 255, "", banner + write_error);

  // A run that already fails keeps its status and gets the message too.
  Bytes bad = board_schematic().source.bytes;
  fixture::append(bad, fixture::plain_record(10));
  dir.write("bad.ZT2", bad);
  r = e2e::run_reftally(dir, {"bad", "c"}, full);
  expect_run(r, 255, "", banner + "\aData error.\nIn \"bad.ZT2\".\n" + write_error);
  EXPECT_FALSE(dir.exists("c.ZT2"));

  // The loader's message, lost with standard output, stands on standard
  // error.
  dir.write("ZT.CFG", std::string("LIB MISSING\n"));
  r = e2e::run_reftally(dir, {"a", "c"}, full);
  expect_run(r, 255, "", banner + "Can not open \"MISSING.LIB\".\n" + write_error);
  EXPECT_FALSE(dir.exists("c.ZT2"));
}

// ------------------------------------------------------- standard output

// Runs RefTally with standard output on a pipe whose reader has gone, and
// SIGPIPE ignored so that the write fails instead of ending the program.
RunResult run_into_closed_pipe(const TempDir& dir, const std::vector<std::string>& args) {
  int ends[2];
  if (pipe(ends) != 0) return RunResult();
  std::string err_path = dir.file("../" + std::to_string(getpid()) + ".err");
  std::vector<std::string> words;
  std::istringstream wrapper(getenv("ZT_TEST_WRAPPER") ? getenv("ZT_TEST_WRAPPER") : "");
  for (std::string w; wrapper >> w;) words.push_back(w);
  words.push_back(e2e::reftally_path());
  words.insert(words.end(), args.begin(), args.end());
  close(ends[0]);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_IGN);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || chdir(dir.path().c_str()) != 0) _exit(126);
    dup2(ends[1], 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  RunResult result;
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child)
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* f = fopen(err_path.c_str(), "rb");
  if (f) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) result.err.append(buffer, n);
    fclose(f);
  }
  unlink(err_path.c_str());
  if (e2e::crlf_mode()) {
    std::string plain;
    for (size_t i = 0; i < result.err.size(); i++)
      if (!(result.err[i] == '\r' && i + 1 < result.err.size() && result.err[i + 1] == '\n'))
        plain += result.err[i];
    result.err = plain;
  }
  return result;
}

// A report that did not reach standard output ends the run with 255 before
// any file is written, a check's answer included (it rests on the report):
// the destination and the list stay as they were.
TEST(RefTallyOutput, UndeliveredReportWritesNoFile) {
  const std::string write_error = "Write error \"standard output\".\n";
  const std::vector<std::vector<std::string>> runs = {
      {"a", "b"}, {"--changes=l.csv", "a", "b"}, {"-n", "--changes=l.csv", "a"}, {"a", "a"}, {"--check", "a"},
      {"-n", "--bom=l.csv", "a"}};
  for (bool pipe_closed : {false, true}) {
    if (!pipe_closed && e2e::windows_target()) continue;  // Windows has no /dev/full
    for (const std::vector<std::string>& args : runs) {
      SCOPED_TRACE(std::string(pipe_closed ? "closed pipe " : "/dev/full ") + trace_of(args));
      TempDir dir;
      write_library(dir);
      Bytes board = plain_board();
      dir.write("a.ZT2", board);
      dir.write("b.ZT2", std::string("old"));
      dir.write("l.csv", std::string("old list"));
      RunResult r;
      if (pipe_closed) {
        r = run_into_closed_pipe(dir, args);
      } else {
        e2e::RunOptions full;
        full.stdout_path = "/dev/full";
        r = e2e::run_reftally(dir, args, full);
      }
      EXPECT_EQ(255, r.status);
      EXPECT_EQ(banner + write_error, r.err);
      EXPECT_EQ(board, dir.read("a.ZT2"));
      EXPECT_EQ("old", text_of(dir.read("b.ZT2")));
      EXPECT_EQ("old list", text_of(dir.read("l.csv")));
      EXPECT_EQ((std::vector<std::string>{"PARTS.LIB", "ZT.CFG", "a.ZT2", "b.ZT2", "l.csv"}), dir.list());
    }
  }
}

// ------------------------------------------------- both streams, one file

// Where both streams go to one file, it holds every byte of each in the
// order written, each message of standard error whole: a run of sheets
// whose report is larger than the console gathers at once, with a message
// before many of its lines (references cut) and many messages in a row
// (the review's duplicates), against the same run with two files.
TEST(RefTallyOutput, BothStreamsInOneFileEachInOrder) {
  if (e2e::windows_target()) GTEST_SKIP() << "under wine a file both streams go to does not keep their order";
  TempDir dir;
  write_board(dir);
  for (const char* name : {"A.ZT2", "B.ZT2"}) {
    Schematic s;
    for (int i = 0; i < 1000; i++) s.add(filled_part(int16_t(i), 0, "10K", "ABCDEFG", "r"));
    dir.write(name, s.bytes);
  }
  const std::vector<std::string> args = {"--sheets", "--check", "--changes=C.CSV", "A", "B"};
  RunResult apart = e2e::run_reftally(dir, args);
  e2e::RunOptions one_file;
  one_file.one_output_file = true;
  RunResult together = e2e::run_reftally(dir, args, one_file);
  EXPECT_EQ(apart.status, together.status);
  ASSERT_GT(apart.out.size(), size_t(65536));
  // The messages, line by line, each matched whole where it stands; every
  // other byte is the report's next.
  std::vector<std::string> messages;
  for (size_t at = 0, end; (end = apart.raw_err.find('\n', at)) != std::string::npos; at = end + 1)
    messages.push_back(apart.raw_err.substr(at, end + 1 - at));
  ASSERT_GT(messages.size(), size_t(1000));
  const std::string& both = together.out;
  size_t out_at = 0, message = 0;
  for (size_t at = 0; at < both.size();) {
    if (message < messages.size() && both.compare(at, messages[message].size(), messages[message]) == 0) {
      at += messages[message++].size();
      continue;
    }
    ASSERT_LT(out_at, apart.out.size()) << "at " << at;
    ASSERT_EQ(apart.out[out_at], both[at]) << "at " << at;
    out_at++;
    at++;
  }
  EXPECT_EQ(out_at, apart.out.size());
  EXPECT_EQ(message, messages.size());
}

}  // namespace
