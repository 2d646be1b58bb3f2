// RefTally's write path under real failures of the operating system: a file
// size limit that stops the destination at each record boundary, a folder
// the user may not write to, and a standard output on a full device. In
// every case the run must end with 255 and the right message, and leave the
// source, an existing destination and the folder exactly as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace {

using fixture::Bytes;

const char no_file_limit_on_windows[] = "the Windows build has no RLIMIT_FSIZE";
const char no_users_on_windows[] = "the Windows build has no POSIX users and permission bits";
const char no_dev_full_on_windows[] = "Windows has no /dev/full";

// Runs a program with RLIMIT_FSIZE set to limit bytes and SIGXFSZ ignored, so
// that a write past the limit fails with EFBIG. Standard output and error
// are read through pipes, which the limit does not apply to (it would to
// files that captured them).
e2e::RunResult run_with_file_limit(const std::string& program, const e2e::TempDir& dir,
                                   const std::vector<std::string>& args, long limit) {
  e2e::RunOptions options;
  options.file_size_limit = limit;
  options.capture_by_pipes = true;
  return e2e::run(program, args, dir.path(), options);
}

Bytes device_library() {
  fixture::LibrarySpec lib;
  fixture::DefinitionSpec resistor;
  resistor.ref = "R";
  fixture::DefinitionSpec gates;
  gates.devices = 4;
  lib.parts = {{"RES", resistor, -1}, {"7400", gates, -1}, {"VCC5", resistor, -1}};
  return fixture::library(lib);
}

struct Board {
  Bytes bytes;
  std::vector<size_t> boundaries;  // where each record starts
};

// Records of several sizes: header 38, parts 60, a 10-byte and a 24-byte
// record, a power symbol and a 6-byte record at the end.
Board small_board() {
  std::vector<Bytes> records = {fixture::header_record(),
                                fixture::part_record(fixture::placed_part(10, 0, "10K", "R7", "res")),
                                fixture::plain_record(2),
                                fixture::part_record(fixture::placed_part(20, 0, "7400", "U", "7400")),
                                fixture::plain_record(20, 24),
                                fixture::part_record(fixture::placed_part(0, 0, "VCC", "#PWR", "VCC5")),
                                fixture::plain_record(0)};
  Board board;
  for (const Bytes& record : records) {
    board.boundaries.push_back(board.bytes.size());
    fixture::append(board.bytes, record);
  }
  return board;
}

// More than a stdio buffer holds, so that writes fail in the middle of the
// record walk, not only when the file is flushed.
Board large_board() {
  Board board;
  board.bytes = fixture::header_record();
  for (int i = 0; i < 300; i++) {
    board.boundaries.push_back(board.bytes.size());
    fixture::append(board.bytes, fixture::part_record(fixture::placed_part(int16_t(i), 0, "7400", "U", "7400")));
  }
  return board;
}

const Bytes old_destination = fixture::bytes_of("an older file that must survive\n");

void write_inputs(const e2e::TempDir& dir, const Board& board) {
  dir.write("ZT.CFG", fixture::config({"LIB DEVICES"}));
  dir.write("DEVICES.LIB", device_library());
  dir.write("a.ZT2", board.bytes);
}

// What the run gives without any limit: its report and the destination.
struct Reference {
  e2e::RunResult run;
  Bytes destination;
};

Reference reference_run(const Board& board) {
  e2e::TempDir dir;
  write_inputs(dir, board);
  Reference reference;
  reference.run = e2e::run_reftally(dir, {"a", "b"});
  reference.destination = dir.read("b.ZT2");
  return reference;
}

struct LimitCase {
  const char* what;
  std::vector<std::string> args;
  bool existing_destination;
  const char* destination;  // as built, in the message
};

const LimitCase limit_cases[] = {
    {"new destination", {"a", "b"}, false, "b.ZT2"},
    {"existing destination", {"a", "b"}, true, "b.ZT2"},
    {"destination is the source", {"a", "a"}, false, "a.ZT2"},
};

void check_limited_runs(const Board& board, const std::vector<long>& limits) {
  Reference reference = reference_run(board);
  ASSERT_EQ(reference.run.status, 0) << reference.run.err;
  ASSERT_EQ(reference.destination.size(), board.bytes.size());
  for (const LimitCase& c : limit_cases) {
    for (long limit : limits) {
      SCOPED_TRACE(std::string(c.what) + ", file size limit " + std::to_string(limit));
      e2e::TempDir dir;
      write_inputs(dir, board);
      if (c.existing_destination) dir.write("b.ZT2", old_destination);
      std::vector<std::string> before = dir.list();
      e2e::RunResult run = run_with_file_limit(e2e::reftally_path(), dir, c.args, limit);
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.out, reference.run.out);
      EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + "Write error \"" + c.destination + "\".\n");
      EXPECT_EQ(dir.read("a.ZT2"), board.bytes);
      if (c.existing_destination) {
        EXPECT_EQ(dir.read("b.ZT2"), old_destination);
      }
      EXPECT_EQ(dir.list(), before);  // no temporary file, no new destination
    }
    // The limit is what fails the write: at the file's own length it succeeds.
    e2e::TempDir dir;
    write_inputs(dir, board);
    e2e::RunResult run = run_with_file_limit(e2e::reftally_path(), dir, c.args, long(board.bytes.size()));
    EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
    EXPECT_EQ(dir.read(c.destination), reference.destination) << c.what;
  }
}

TEST(WriteFailure, EveryRecordBoundaryOfASmallSchematic) {
  if (e2e::windows_target()) GTEST_SKIP() << no_file_limit_on_windows;
  Board board = small_board();
  std::vector<long> limits(board.boundaries.begin(), board.boundaries.end());
  limits.push_back(long(board.bytes.size()) - 1);  // inside the last record
  check_limited_runs(board, limits);
}

TEST(WriteFailure, BoundariesAroundTheStreamBufferOfALargeSchematic) {
  if (e2e::windows_target()) GTEST_SKIP() << no_file_limit_on_windows;
  Board board = large_board();
  std::vector<long> limits = {0, long(board.boundaries[1])};
  for (size_t buffer = 4096; buffer < board.bytes.size(); buffer += 4096) {
    // the boundaries on both sides of each multiple of the usual buffer size
    size_t k = 0;
    while (k + 1 < board.boundaries.size() && board.boundaries[k + 1] <= buffer) k++;
    limits.push_back(long(board.boundaries[k]));
    if (k + 1 < board.boundaries.size()) limits.push_back(long(board.boundaries[k + 1]));
  }
  limits.push_back(long(board.boundaries.back()));
  check_limited_runs(board, limits);
}

struct FolderCase {
  const char* what;
  std::vector<std::string> args;
  const char* existing;      // a destination already there (mode 0666), or null
  const char* destination;   // as built, in the message
};

TEST(WriteFailure, FolderNotWritableByTheUser) {
  if (e2e::windows_target()) GTEST_SKIP() << no_users_on_windows;
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  const FolderCase cases[] = {
      {"new destination", {"a", "b"}, nullptr, "b.ZT2"},
      // Writable itself, but a new file cannot be made beside it: it stays as it is.
      {"existing destination anyone may write", {"a", "b"}, "b.ZT2", "b.ZT2"},
      {"destination is the source", {"a", "a"}, nullptr, "a.ZT2"},
      {"destination in a subfolder", {"a", "out\\b"}, "out/b.ZT2", "out\\b.ZT2"},
  };
  Board board = small_board();
  Reference reference = reference_run(board);
  ASSERT_EQ(reference.run.status, 0) << reference.run.err;
  const int nobody = 65534;
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir(e2e::Reach::every_user);  // owned by root, mode 0755: others may read and enter only
    write_inputs(dir, board);
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    if (c.existing) {
      dir.write(c.existing, old_destination);
      ASSERT_EQ(chmod(dir.file(c.existing).c_str(), 0666), 0);
    }
    std::vector<std::string> before = dir.list();
    e2e::RunOptions options;
    options.run_as_uid = nobody;
    e2e::RunResult run = e2e::run_reftally(dir, c.args, options);
    ASSERT_NE(run.status, 125) << "could not drop to user " << nobody;
    if (run.status == 127) GTEST_SKIP() << "user " << nobody << " may not run " << e2e::reftally_path();
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, reference.run.out);
    EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + "Can not create \"" + c.destination + "\".\n");
    EXPECT_EQ(dir.read("a.ZT2"), board.bytes);
    if (c.existing) {
      EXPECT_EQ(dir.read(c.existing), old_destination);
      struct stat info;
      ASSERT_EQ(stat(dir.file(c.existing).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0666u);
    }
    EXPECT_EQ(dir.list(), before);
  }
}

// A library of 257 one-pattern parts and a schematic that uses them all, so
// that PartDigest needs a 257th pattern and ends with status 1.
void write_too_many_patterns(const e2e::TempDir& dir) {
  fixture::LibrarySpec lib;
  std::vector<fixture::PartSpec> parts;
  for (int i = 0; i < 257; i++) {
    lib.patterns.push_back({1, 1, {"*"}, {}});
    fixture::DefinitionSpec def;
    def.pattern = uint16_t(i);
    std::string name = "P" + std::to_string(i);
    lib.parts.push_back({name, def, -1});
    parts.push_back(fixture::placed_part(int16_t(i), 0, name, "U", name));
  }
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB MANY"}));
  dir.write("MANY.LIB", fixture::library(lib));
  dir.write("m.ZT2", fixture::schematic_of_parts(parts));
}

TEST(WriteFailure, StandardOutputOnAFullDevice) {
  if (e2e::windows_target()) GTEST_SKIP() << no_dev_full_on_windows;
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "this system has no /dev/full";
  const std::string full = "Write error \"standard output\".\n";
  e2e::RunOptions to_full;
  to_full.stdout_path = "/dev/full";
  Board board = small_board();
  Reference reference = reference_run(board);
  ASSERT_EQ(reference.run.status, 0) << reference.run.err;

  {
    SCOPED_TRACE("RefTally: a report that was not delivered leaves the destination unwritten");
    e2e::TempDir dir;
    write_inputs(dir, board);
    e2e::RunResult run = e2e::run_reftally(dir, {"a", "b"}, to_full);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + full);
    EXPECT_FALSE(dir.exists("b.ZT2"));
    EXPECT_EQ(dir.read("a.ZT2"), board.bytes);
  }
  {
    SCOPED_TRACE("RefTally: a run that fails after its loader lines keeps its status");
    e2e::TempDir dir;
    write_inputs(dir, board);
    e2e::RunResult run = e2e::run_reftally(dir, {"missing", "b"}, to_full);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + "Can not open \"missing.ZT2\"\n" + full);
    EXPECT_FALSE(dir.exists("b.ZT2"));
  }
  {
    SCOPED_TRACE("PartDigest");
    e2e::TempDir dir;
    write_inputs(dir, board);
    e2e::RunResult normal = e2e::run_partdigest(dir, {"a"});
    ASSERT_EQ(normal.status, 0) << normal.err;
    ASSERT_FALSE(normal.out.empty());
    e2e::RunResult run = e2e::run_partdigest(dir, {"a"}, to_full);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, normal.err + full);
  }
  {
    SCOPED_TRACE("PartDigest: status 1 of a 257th pattern is kept");
    e2e::TempDir dir;
    write_too_many_patterns(dir);
    e2e::RunResult normal = e2e::run_partdigest(dir, {"m"});
    ASSERT_EQ(normal.status, 1) << normal.err;
    e2e::RunResult run = e2e::run_partdigest(dir, {"m"}, to_full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, normal.err + full);
  }
}

}  // namespace
