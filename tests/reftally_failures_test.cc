// Each way a RefTally run can fail, run for real: ZT.CFG and the libraries,
// the source file, a data error, and a destination that cannot be created;
// the message, the exit status and the files left behind.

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

// ------------------------------------------------- ZT.CFG and the libraries

struct FailureCase {
  const char* what;
  std::vector<std::pair<std::string, Bytes>> files;  // written over the board's
  std::string out, err;
  std::vector<std::string> removed = {};  // files of the board taken away
};

// Every failure before the destination is written ends the run with 255 and
// leaves an existing destination as it was.
void expect_failure(const FailureCase& c, const Bytes& source) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  write_board(dir);
  dir.write("a.ZT2", source);
  dir.write("b.ZT2", std::string("the old destination"));
  for (const auto& file : c.files) dir.write(file.first, file.second);
  for (const std::string& name : c.removed) ASSERT_EQ(unlink(dir.file(name).c_str()), 0);
  std::vector<std::string> before = dir.list();
  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 255, c.out, banner + c.err);
  EXPECT_EQ(text_of(dir.read("b.ZT2")), "the old destination");
  EXPECT_EQ(dir.list(), before);
}

Bytes text_bytes(const std::string& s) { return fixture::bytes_of(s); }

TEST(RefTallyFailures, ConfigurationAndLibraries) {
  Bytes bad_id = ttl_library();
  bad_id[14] = 1;
  Bytes bad_format = ttl_library();
  fixture::put_u16(bad_format, 16, 5000);  // more parts than the tables hold
  std::string sixteen;
  std::string sixteen_read;
  for (int i = 0; i < 16; i++) {
    sixteen += "LIB DISCRETE\n";
    sixteen_read += "Reading  DISCRETE.LIB  ...\n";
  }
  // The loader's message on standard output stands on standard error as
  // well, which is a file of its own here.
  const FailureCase cases[] = {
      {"no ZT.CFG", {}, "", "Can not open \"ZT.CFG\"\n" + std::string(e2e::config_folder_line), {"ZT.CFG", "a.ZT2"}},
      {"a library that is not there", {{"ZT.CFG", text_bytes("LIB DISCRETE\nLIB MISSING\nLIB TTL\n")}},
       "Reading  DISCRETE.LIB  ...\n1     R\n2     C\n3     LED\nCan not open \"MISSING.LIB\".\n",
       "Can not open \"MISSING.LIB\".\n"},
      {"a name already ending in .LIB", {{"ZT.CFG", text_bytes("LIB_PRINT_INH\nLIB TTL.LIB\n")}},
       "Can not open \"TTL.LIB.LIB\".\n", "Can not open \"TTL.LIB.LIB\".\n"},
      {"library ID error", {{"TTL.LIB", bad_id}}, "Reading  TTL.LIB  ...\nLibrary ID error. TTL.LIB\n",
       "Library ID error. TTL.LIB\n"},
      {"empty library file", {{"TTL.LIB", {}}}, "Reading  TTL.LIB  ...\nLibrary ID error. TTL.LIB\n",
       "Library ID error. TTL.LIB\n"},
      {"library format error", {{"TTL.LIB", bad_format}},
       "Reading  TTL.LIB  ...\nLibrary format error. TTL.LIB\n", "Library format error. TTL.LIB\n"},
      {"library of 64 KiB", {{"TTL.LIB", Bytes(65536, 0)}}, "Library file too large. TTL.LIB\n",
       "Library file too large. TTL.LIB\n"},
      {"library longer than 64 KiB", {{"TTL.LIB", Bytes(65536 + 100, 0)}}, "Library file too large. TTL.LIB\n",
       "Library file too large. TTL.LIB\n"},
      {"seventeen libraries", {{"ZT.CFG", text_bytes("LIB_PRINT_INH\n" + sixteen + "LIB TTL\nLIB MISSING\n")}},
       sixteen_read + "Library files too many.\n", "Library files too many.\n"},
  };
  for (const FailureCase& c : cases) expect_failure(c, board_schematic().source.bytes);
}

TEST(RefTallyFailures, LibraryDataError) {
  fixture::LibrarySpec plan;
  for (const char* name : {"7400", "74LS161"}) plan.parts.push_back({name, {}, -1});
  fixture::LibraryLayout layout;
  Bytes ttl = fixture::library(plan, &layout);
  // 74LS161's definition lies beyond the end of the file.
  fixture::put_u16(ttl, layout.def_table + 2, uint16_t(ttl.size() - layout.def_section));
  FailureCase c = {"definition outside the library", {{"TTL.LIB", ttl}}, "", "Library data error. TTL.LIB\n"};
  c.out = board_listing;
  c.out += "PART:100N            NUM:C1      DEVICE:0\n"
           "PART:7400            NUM:U1      DEVICE:0\n"
           "PART:7400            NUM:U2      DEVICE:0\n"  // this 7400 has one device per package
           "Not find LED\n"
           "PART:10K             NUM:R1      DEVICE:0\n";
  expect_failure(c, board_schematic().source.bytes);
}

// ------------------------------------------------------------ the source file

TEST(RefTallyFailures, SourceFile) {
  Bytes good = board_schematic().source.bytes;
  Bytes wrong_id = good;
  wrong_id[20] = 0;  // the 0x1A
  Bytes too_large = good;
  too_large.resize(65521, 0);
  Bytes too_large_bad_id = too_large;
  too_large_bad_id[2] = 'z';
  Bytes size_zero = good;
  fixture::append(size_zero, fixture::plain_record(12));
  fixture::append(size_zero, fixture::part_record(filled_part(0, 0, "X", "U", "7400")));
  Bytes size_word_zero = fixture::cut(good, 38 + 60);
  fixture::append(size_word_zero, fixture::plain_record(16, 0));
  Bytes cut_last = fixture::cut(good, good.size() - 1);
  Bytes cut_part = fixture::cut(good, 38 + 60 + 10 + 60 + 59);  // inside the second 7400
  const std::string listing = board_listing;
  const FailureCase cases[] = {
      {"no source", {}, listing, "Can not open \"a.ZT2\"\n", {"a.ZT2"}},
      {"wrong ID", {{"a.ZT2", wrong_id}}, listing, "File header ID error.\nIn \"a.ZT2\".\n"},
      {"empty source", {{"a.ZT2", {}}}, listing, "File header ID error.\nIn \"a.ZT2\".\nThe file is empty.\n"},
      {"21 bytes", {{"a.ZT2", fixture::cut(good, 21)}}, listing, "File header ID error.\nIn \"a.ZT2\".\n"},
      {"65521 bytes", {{"a.ZT2", too_large}}, listing, "File too large \"a.ZT2\".\n"},
      {"65521 bytes and a wrong ID", {{"a.ZT2", too_large_bad_id}}, listing, "File too large \"a.ZT2\".\n"},
      {"record of size 0", {{"a.ZT2", size_zero}}, listing, "\aData error.\nIn \"a.ZT2\".\n"},
      {"size word 0", {{"a.ZT2", size_word_zero}}, listing, "\aData error.\nIn \"a.ZT2\".\n"},
      {"last record cut", {{"a.ZT2", cut_last}}, listing, "\aData error.\nIn \"a.ZT2\".\n"},
      {"PartRecord cut", {{"a.ZT2", cut_part}}, listing, "\aData error.\nIn \"a.ZT2\".\n"},
  };
  for (const FailureCase& c : cases) expect_failure(c, good);
}

// A data error leaves the source itself untouched when it is also the
// destination, and creates no destination that was not there.
TEST(RefTallyFailures, DataErrorWritesNothing) {
  TempDir dir;
  write_board(dir);
  Bytes bad = board_schematic().source.bytes;
  fixture::append(bad, fixture::plain_record(13));
  dir.write("a.ZT2", bad);
  RunResult r = e2e::run_reftally(dir, {"a", "a"});
  expect_run(r, 255, board_listing, banner + "\aData error.\nIn \"a.ZT2\".\n");
  EXPECT_EQ(dir.read("a.ZT2"), bad);
  r = e2e::run_reftally(dir, {"a", "new"});
  expect_run(r, 255, board_listing, banner + "\aData error.\nIn \"a.ZT2\".\n");
  EXPECT_FALSE(dir.exists("new.ZT2"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2"}));
}

// ------------------------------------------------------- the destination file

TEST(RefTallyFailures, DestinationCanNotBeCreated) {
  struct Case {
    const char* argument;
    const char* named;
  };
  const Case cases[] = {
      {"nodir/b", "nodir/b.ZT2"},
      {"nodir\\b", "nodir\\b.ZT2"},
      {"a.ZT2/b", "a.ZT2/b.ZT2"},  // a file where a folder should be
      {"folder", "folder.ZT2"},    // a folder where the file should be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    TempDir dir;
    write_board(dir);
    Board board = board_schematic();
    dir.write("a.ZT2", board.source.bytes);
    ASSERT_EQ(mkdir(dir.file("folder.ZT2").c_str(), 0755), 0);
    RunResult r = e2e::run_reftally(dir, {"a", c.argument});
    expect_run(r, 255, std::string(board_listing) + board_report,
               banner + "Can not create \"" + c.named + "\".\n");
    EXPECT_EQ(dir.read("a.ZT2"), board.source.bytes);
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2", "folder.ZT2"}));
  }
}

}  // namespace
