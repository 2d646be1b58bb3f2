// RefTally's options, run for real: --help and --version, failures of the
// command line, -C, --dry-run, --check, the --changes list cell by cell,
// duplicate references, --strict, and a report that cannot be delivered.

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

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace {

using e2e::RunResult;
using e2e::TempDir;
using fixture::Bytes;
using fixture::PartSpec;
using fixture::placed_part;

const std::string banner = e2e::reftally_banner;
const std::string usage = "USAGE:RefTally srcfile destfile\n";
const std::string try_help = "Try \"RefTally --help\".\n";

// PARTS.LIB: single parts, gates of four, and a part with no devices.
Bytes parts_library() {
  fixture::LibrarySpec plan;
  const std::pair<const char*, uint8_t> parts[] = {{"R", 1}, {"7400", 4}, {"7432", 4}, {"7404", 4}, {"LED", 0}};
  for (const auto& p : parts) {
    fixture::LibPartSpec part;
    part.name = p.first;
    part.def.devices = p.second;
    part.def.pins.push_back(fixture::named_pin(1, 0, 0, "A", {1, 2, 3, 4}));
    plan.parts.push_back(part);
  }
  return fixture::library(plan);
}

const char listing[] = "Reading  PARTS.LIB  ...\n";

void write_library(const TempDir& dir, const std::string& folder = "") {
  dir.write(folder + "ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB PARTS"}));
  dir.write(folder + "PARTS.LIB", parts_library());
}

Bytes schematic(const std::vector<PartSpec>& parts) { return fixture::schematic_of_parts(parts); }

// A small board that renumbering changes, without a problem line.
Bytes plain_board() {
  return schematic({placed_part(1, 0, "10K", "R5", "R"), placed_part(2, 0, "7400", "U", "7400"),
                    placed_part(3, 0, "7400", "U", "7400"), placed_part(0, 0, "VCC", "#PWR", "VCC5")});
}
const char plain_report[] =
    "PART:10K             NUM:R1      DEVICE:0\n"
    "PART:7400            NUM:U1      DEVICE:0\n"
    "PART:7400            NUM:U1      DEVICE:1\n"
    "POWER_SYMBOL:VCC             NUM:#PWR1  \n";

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string trace_of(const std::vector<std::string>& args) {
  std::string trace;
  for (const std::string& a : args) trace += "[" + a + "]";
  return trace;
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

// ------------------------------------------------------------ the list

// Every kind of row: a part with an empty reference (not looked up, so its
// name is not upper-cased), multi-device parts, a part not found, cuts of a
// part and a power symbol, texts with a comma, quotes and a line end.
TEST(RefTallyChanges, CsvCellByCell) {
  TempDir dir;
  write_library(dir);
  Bytes source = schematic({
      placed_part(20, 0, "say \"hi\"", "LONGNAME", "R"),
      placed_part(5, 1, "7400", "U9", "7400", 3),
      placed_part(-3, 2, "X", "", "r"),
      placed_part(7, 0, "RED,1", "D3", "led", 2),
      placed_part(5, 0, "7400", "U", "7400"),
      placed_part(30, 0, "LINE\nTWO", "C\r", "R"),
      placed_part(10, 5, "10K", "R7", "r"),
      placed_part(2, -4, "FLAG", "PWRFLAG", "VCC1"),
      placed_part(1, 1, "VCC", "#PWR", "VCC5"),
      placed_part(0, 0, "GND", "G", "GND"),  // a bare supply name: neither list
  });
  dir.write("a.ZT2", source);
  RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "a", "b"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(banner + "Reference cut to \"LONGNAME\".\nReference cut to \"PWRFLAG\".\n", r.err);
  EXPECT_EQ(
      "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note\r\n"
      "part,X,r,,,0,0,-3,2,\r\n"
      "part,7400,7400,U,U1,0,0,5,0,\r\n"
      "part,7400,7400,U9,U1,3,1,5,1,\r\n"
      "part,\"RED,1\",LED,D3,D3,2,2,7,0,not found\r\n"
      "part,10K,R,R7,R1,0,0,10,5,\r\n"
      "part,\"say \"\"hi\"\"\",R,LONGNAME,LONGNAME,0,0,20,0,cut\r\n"
      "part,\"LINE\nTWO\",R,\"C\r\",\"C\r1\",0,0,30,0,\r\n"
      "power,VCC,VCC5,#PWR,#PWR1,0,0,1,1,\r\n"
      "power,FLAG,VCC1,PWRFLAG,PWRFLAG,0,0,2,-4,cut\r\n",
      text_of(dir.read("list.csv")));
  Bytes renumbered = dir.read("b.ZT2");

  // The same list under --dry-run and --check (status 1: the board changes),
  // "--changes FILE" as well; the destination is not written then.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-n", "--changes", "dry.csv", "a"}, {"--check", "--changes=dry.csv", "a", "c"}}) {
    SCOPED_TRACE(trace_of(args));
    ASSERT_EQ(0, unlink(dir.file("b.ZT2").c_str()));
    RunResult again = e2e::run_reftally(dir, args);
    EXPECT_EQ(args[0] == "-n" ? 0 : 1, again.status);
    EXPECT_EQ(r.out, again.out);
    EXPECT_EQ(dir.read("list.csv"), dir.read("dry.csv"));
    EXPECT_FALSE(dir.exists("c.ZT2"));
    dir.write("b.ZT2", renumbered);
  }
}

// Without an ordinary part nothing is numbered, and the rows still come in
// position order, the references as they were.
TEST(RefTallyChanges, PowerSymbolsAloneInPositionOrder) {
  TempDir dir;
  write_library(dir);
  dir.write("a.ZT2", schematic({placed_part(9, 0, "VCC", "#PWR3", "VCC5"), placed_part(1, 7, "GND", "#PWR1", "GNDA"),
                                placed_part(1, 2, "VCC", "#PWR2", "VCC5")}));
  RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "a", "b"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(listing, r.out);
  EXPECT_EQ(
      "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note\r\n"
      "power,VCC,VCC5,#PWR2,#PWR2,0,0,1,2,\r\n"
      "power,GND,GNDA,#PWR1,#PWR1,0,0,1,7,\r\n"
      "power,VCC,VCC5,#PWR3,#PWR3,0,0,9,0,\r\n",
      text_of(dir.read("list.csv")));
  EXPECT_EQ(dir.read("a.ZT2"), dir.read("b.ZT2"));
}

// The list replaces an existing file only when the run succeeds.
TEST(RefTallyChanges, WrittenOnlyWhenTheRunSucceeds) {
  TempDir dir;
  write_library(dir);
  dir.write("a.ZT2", plain_board());
  dir.write("list.csv", std::string("old list"));
  RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "a", "nowhere/b"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(banner + "Can not create \"nowhere/b.ZT2\".\n", r.err);
  EXPECT_EQ("old list", text_of(dir.read("list.csv")));
  r = e2e::run_reftally(dir, {"--changes=nowhere/list.csv", "a", "b"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(banner + "Can not create \"nowhere/list.csv\".\n", r.err);
  EXPECT_FALSE(dir.exists("b.ZT2"));
  EXPECT_EQ((std::vector<std::string>{"PARTS.LIB", "ZT.CFG", "a.ZT2", "list.csv"}), dir.list());
}

// ------------------------------------------- duplicate references, strict

struct ProblemCase {
  const char* what;
  std::vector<PartSpec> parts;
  std::string problems;  // the lines on standard error after the banner
};

std::vector<ProblemCase> problem_cases() {
  std::vector<PartSpec> cut;
  for (int i = 1; i <= 10; i++) cut.push_back(placed_part(int16_t(i), 0, "10K", "RESISTO", "R"));
  // Two packages of prefix U take numbers 1 and 2; a part text of its own
  // opens a package numbered from IC's own counter, so the second 7404 is
  // IC1 device 1, as the 7400 with prefix IC was.
  std::vector<PartSpec> packages = {placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "7400", "IC", "7400"),
                                    placed_part(3, 0, "7432", "U", "7432"), placed_part(4, 0, "7432", "IC", "7432"),
                                    placed_part(5, 0, "7404", "IC", "7404"), placed_part(6, 0, "7404", "IC", "7404")};
  return {
      {"none", {placed_part(1, 0, "7400", "U", "7400"), placed_part(2, 0, "7400", "U", "7400"),
                placed_part(3, 0, "VCC", "U", "VCC5")},
       ""},
      {"from a cut", cut, "Reference cut to \"RESISTO1\".\nDuplicate reference \"RESISTO1\".\n"},
      {"from a part not found",
       {placed_part(1, 0, "RED", "R1", "LED"), placed_part(2, 0, "10K", "R", "R"), placed_part(3, 0, "10K", "R", "R"),
        placed_part(4, 0, "GREEN", "R2", "LED"), placed_part(5, 0, "BLUE", "R2", "LED")},
       "Duplicate reference \"R1\".\nDuplicate reference \"R2\".\n"},
      {"from packages", packages, "Duplicate reference \"IC1\".\n"},
      {"not found alone", {placed_part(1, 0, "RED", "D1", "LED"), placed_part(2, 0, "10K", "R", "R")}, ""},
      // The report and the list show a reference up to its first NUL byte;
      // so does the comparison.
      {"alike as shown",
       {placed_part(1, 0, "A", "SW-", "LED"), placed_part(2, 0, "B", std::string("SW-\0\0", 5), "LED"),
        placed_part(3, 0, "C", std::string("SW-\0X", 5), "LED"), placed_part(4, 0, "10K", "R", "R")},
       "Duplicate reference \"SW-\".\n"},
  };
}

TEST(RefTallyProblems, DuplicateReferences) {
  for (const ProblemCase& c : problem_cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_library(dir);
    dir.write("a.ZT2", schematic(c.parts));
    RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "a", "b"});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(banner + c.problems, r.err);
    EXPECT_TRUE(dir.exists("b.ZT2"));
    EXPECT_EQ(banner + c.problems, e2e::run_reftally(dir, {"-n", "a"}).err);
    // A plain run reports what it always has: no duplicate lines.
    std::string plain = c.problems;
    for (size_t at; (at = plain.find("Duplicate reference")) != std::string::npos;)
      plain.erase(at, plain.find('\n', at) + 1 - at);
    RunResult p = e2e::run_reftally(dir, {"a", "c"});
    EXPECT_EQ(0, p.status);
    EXPECT_EQ(banner + plain, p.err);
  }
}

// --strict: a Not find, Reference cut to or Duplicate reference line ends the
// run with 2 after the report, the destination and the list not written.
TEST(RefTallyProblems, StrictWritesNothing) {
  for (const ProblemCase& c : problem_cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_library(dir);
    dir.write("a.ZT2", schematic(c.parts));
    RunResult plain = e2e::run_reftally(dir, {"-n", "a"});
    bool problem = !c.problems.empty() || plain.out.find("Not find ") != std::string::npos;
    for (const char* option : {"--strict", "--check"}) {
      RunResult r = e2e::run_reftally(dir, {"--strict", option, "--changes=l.csv", "a", "b"});
      bool check = std::string(option) == "--check";
      EXPECT_EQ(problem ? 2 : check ? 1 : 0, r.status);
      EXPECT_EQ(plain.out, r.out);
      // A check that ran to its end gives its verdict; --strict's stop gives none.
      EXPECT_EQ(plain.err + (check && !problem ? "Check: renumbering would change \"a.ZT2\".\n" : ""), r.err);
      EXPECT_EQ(!problem, dir.exists("l.csv"));
      EXPECT_EQ(!problem && std::string(option) == "--strict", dir.exists("b.ZT2"));
      unlink(dir.file("l.csv").c_str());
      unlink(dir.file("b.ZT2").c_str());
    }
  }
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
      {"a", "b"}, {"--changes=l.csv", "a", "b"}, {"-n", "--changes=l.csv", "a"}, {"a", "a"}, {"--check", "a"}};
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

}  // namespace
