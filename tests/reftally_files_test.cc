// The files of a RefTally run, run for real: a destination's permission
// bits, a read-only destination, a symbolic link, DOS names found ignoring
// letter case, and a library in a folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/reftally_e2e_support.h"

namespace {

using namespace reftally_e2e;
using e2e::expect_run;

TEST(RefTallyFiles, DestinationKeepsItsPermissionBits) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows files have no permission bits";
  for (mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0755)}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    write_board(dir);
    Board board = board_schematic();
    dir.write("a.ZT2", board.source.bytes);
    dir.write("b.ZT2", std::string("old"));
    ASSERT_EQ(chmod(dir.file("b.ZT2").c_str(), mode), 0);
    RunResult r = e2e::run_reftally(dir, {"a", "b"});
    expect_run(r, 0, std::string(board_listing) + board_report, banner);
    EXPECT_EQ(dir.read("b.ZT2"), board.renumbered);
    struct stat info;
    ASSERT_EQ(stat(dir.file("b.ZT2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}

// A destination its user may not write is refused, not replaced behind its
// back, as DOS refused to create over a read-only file.
TEST(RefTallyFiles, ReadOnlyDestinationIsRefused) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows files have no permission bits";
  TempDir dir(e2e::Reach::every_user);
  write_board(dir);
  Board board = board_schematic();
  dir.write("a.ZT2", board.source.bytes);
  dir.write("b.ZT2", std::string("old"));
  ASSERT_EQ(chmod(dir.file("b.ZT2").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the folder itself stays writable
  e2e::RunOptions options;
  if (geteuid() == 0) options.run_as_uid = 65534;  // root writes anything
  RunResult r = e2e::run_reftally(dir, {"a", "b"}, options);
  expect_run(r, 255, std::string(board_listing) + board_report, banner + "Can not create \"b.ZT2\".\n");
  EXPECT_EQ(dir.read("b.ZT2"), fixture::bytes_of("old"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2", "b.ZT2"}));
}

TEST(RefTallyFiles, SymbolicLinkDestinationIsWrittenThrough) {
  if (e2e::windows_target()) GTEST_SKIP() << "symbolic links are not tested on Windows";
  TempDir dir;
  write_board(dir);
  Board board = board_schematic();
  dir.write("a.ZT2", board.source.bytes);
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  dir.write("real/target.zt2", std::string("old"));
  ASSERT_EQ(symlink("real/target.zt2", dir.file("b.ZT2").c_str()), 0);
  ASSERT_EQ(symlink("real/none.zt2", dir.file("dangling.ZT2").c_str()), 0);

  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  char link[256] = {};
  ASSERT_GT(readlink(dir.file("b.ZT2").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "real/target.zt2");
  EXPECT_EQ(dir.read("real/target.zt2"), board.renumbered);

  // A link to a file not yet there makes that file.
  r = e2e::run_reftally(dir, {"a", "dangling"});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read("real/none.zt2"), board.renumbered);
  struct stat info;
  ASSERT_EQ(lstat(dir.file("dangling.ZT2").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// ------------------------------------------------------------ letter case

TEST(RefTallyFiles, DosNamesFoundIgnoringCase) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  TempDir dir;
  dir.write("zt.cfg", std::string("LIB TTL\nLIB_PRINT_INH\nLIB discrete\n"));
  dir.write("ttl.lib", ttl_library());        // upper-cased name, lower-case file
  dir.write("DISCRETE.LIB", discrete_library());  // lower-case line, upper-case file
  Board board = board_schematic();
  dir.write("A.zt2", board.source.bytes);
  dir.write("B.Zt2", std::string("old"));
  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read("B.Zt2"), board.renumbered);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.zt2", "B.Zt2", "DISCRETE.LIB", "ttl.lib", "zt.cfg"}));
}

// The exact name wins; among other matches the first in byte order.
TEST(RefTallyFiles, WhichOfSeveralNamesIsTaken) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  TempDir dir;
  write_board(dir);
  dir.write("ttl.lib", Bytes());  // never read: TTL.LIB exists as built
  Board board = board_schematic();
  dir.write("a.zt2", Bytes());    // A.ZT2 comes first in byte order
  dir.write("A.ZT2", board.source.bytes);
  dir.write("b.ZT2", std::string("exact"));
  dir.write("B.ZT2", std::string("other"));
  RunResult r = e2e::run_reftally(dir, {"A.Zt2", "b"});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read("b.ZT2"), board.renumbered);
  EXPECT_EQ(text_of(dir.read("B.ZT2")), "other");

  // Messages name the file as built, not as found.
  r = e2e::run_reftally(dir, {"missing", "b"});
  expect_run(r, 255, board_listing, banner + "Can not open \"missing.ZT2\"\n");
}

// A library named with a folder, in DOS fashion.
TEST(RefTallyFiles, LibraryInAFolder) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("Libs").c_str(), 0755), 0);
  dir.write("Libs/ttl.lib", ttl_library());
  dir.write("ZT.CFG", std::string("LIB libs\\ttl\nLIB_PRINT_INH\nLIB ..\\missing\n"));
  dir.write("a.ZT2", board_schematic().source.bytes);
  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 255,
             "Reading  LIBS\\TTL.LIB  ...\n1     7400\n2     74LS161\nCan not open \"..\\MISSING.LIB\".\n",
             banner + "Can not open \"..\\MISSING.LIB\".\n");
}

}  // namespace
