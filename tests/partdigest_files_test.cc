// Several schematics in one PartDigest run, run for real: their digest is
// that of their PartRecords put one after the other; messages name the file,
// -q leaves the listing out, and the table of part names fills. -o writes
// the digest into a file, replaced only by a run that ends well.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/partdigest_e2e_support.h"

namespace {

using namespace partdigest_e2e;

// Several schematics give the digest of their PartRecords one after the
// other, in every form.
TEST(PartDigestFiles, SeveralSchematicsAreOneDigest) {
  std::vector<Bytes> a = {record_using("7400"), record_using("r"), record_using("NOWHERE")};
  std::vector<Bytes> b = {record_using("74ls00"), record_using("7404"), record_using("7400"), record_using("NOWHERE")};
  std::vector<Bytes> c = {record_using("7474"), record_using("7404"), record_using("R")};
  std::vector<Bytes> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  e2e::TempDir dir;
  write_gates(dir);
  dir.write("A.ZT2", schematic(a));
  dir.write("B.ZT2", schematic(b));
  dir.write("C.ZT2", schematic(c));
  dir.write("ALL.ZT2", schematic(all));

  e2e::RunResult one = e2e::run_partdigest(dir, {"ALL"});
  ASSERT_EQ(0, one.status);
  ASSERT_NE(std::string::npos, one.out.find("#EQU 74LS00 7400\n"));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"A", "B", "C"}, {"--format=text", "A", "B.ZT2", "C"}}) {
    SCOPED_TRACE(args[0]);
    e2e::RunResult r = e2e::run_partdigest(dir, args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(one.out, r.out);
    EXPECT_EQ(one.err, r.err);
  }
  for (const char* format : {"--format=json", "--format=html"}) {
    SCOPED_TRACE(format);
    e2e::RunResult whole = e2e::run_partdigest(dir, {format, "ALL"});
    e2e::RunResult r = e2e::run_partdigest(dir, {format, "--", "A", "B", "C"});
    EXPECT_EQ(0, r.status);
    EXPECT_NE(one.out, r.out);
    // The page's title names the schematics it digests.
    std::string expected = whole.out;
    for (size_t at = 0; (at = expected.find("PartDigest: ALL<", at)) != std::string::npos;)
      expected.replace(at, 16, "PartDigest: A, B, C<");
    EXPECT_EQ(expected, r.out);
    EXPECT_EQ(one.err, r.err);
  }
  // The first file alone gives the start of that digest.
  e2e::RunResult first = e2e::run_partdigest(dir, {"A"});
  EXPECT_EQ(one.out.substr(0, first.out.size()), first.out);

  // A file that cannot be read ends the run there, after the digest of those
  // before it.
  e2e::RunResult r = e2e::run_partdigest(dir, {"A", "GONE", "B"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(first.out, r.out);
  EXPECT_EQ(first.err + "Can not open \"GONE.ZT2\"\n", r.err);
  r = e2e::run_partdigest(dir, {"A", "B", "dir/"});  // every name is looked at first
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(banner + "No file name in \"dir/\".\n", r.err);
}

// The two messages that name no file (a wrong ID, a damaged record) are
// followed by the file's name, with one file as with several.
TEST(PartDigestFiles, MessagesThatNameNoFileAreFollowedByIt) {
  e2e::TempDir dir;
  write_gates(dir);
  dir.write("A.ZT2", schematic({record_using("7400")}));
  Bytes bad_id = schematic({record_using("7404")});
  bad_id[5] ^= 0x20;  // inside the file ID
  dir.write("ID.ZT2", bad_id);
  Bytes damaged = schematic({record_using("7404"), fixture::plain_record(12)});  // type 12: a damaged record
  dir.write("DAMAGED.ZT2", damaged);
  const std::string data_error = "\aData error.\n", id_error = "File header ID error.\n";
  struct Row {
    std::vector<std::string> args;
    std::string last_lines;
  } rows[] = {
      {{"ID"}, id_error + "In \"ID.ZT2\".\n"},
      {{"DAMAGED"}, data_error + "In \"DAMAGED.ZT2\".\n"},
      {{"A", "ID"}, id_error + "In \"ID.ZT2\".\n"},
      {{"--format=json", "A", "DAMAGED"}, data_error + "In \"DAMAGED.ZT2\".\n"},
      {{"A", "GONE"}, "Can not open \"GONE.ZT2\"\n"},  // names its file already
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& a : row.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    e2e::RunResult r = e2e::run_partdigest(dir, row.args);
    EXPECT_EQ(255, r.status);
    ASSERT_GE(r.err.size(), row.last_lines.size());
    EXPECT_EQ(row.last_lines, r.err.substr(r.err.size() - row.last_lines.size()));
  }
}

// -q leaves out the listing of the libraries' part names in both programs,
// the Reading lines kept; a run without it lists them.
TEST(PartDigestFiles, QuietLeavesTheListingOut) {
  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB GATES"}));
  dir.write("GATES.LIB", gates_library());
  dir.write("A.ZT2", schematic({record_using("7400")}));
  const std::string reading = "Reading  GATES.LIB  ...\n";
  e2e::RunResult listed = e2e::run_partdigest(dir, {"A"});
  EXPECT_EQ(banner + reading + "1     7400\n2     74LS00\n3     7404\n4     7474\n5     R\n", listed.err);
  for (const char* quiet : {"-q", "--quiet"}) {
    e2e::RunResult digest = e2e::run_partdigest(dir, {quiet, "A"});
    EXPECT_EQ(0, digest.status);
    EXPECT_EQ(listed.out, digest.out);
    EXPECT_EQ(banner + reading, digest.err);
    e2e::RunResult tally = e2e::run_reftally(dir, {quiet, "-n", "A"});
    EXPECT_EQ(0, tally.status);
    EXPECT_EQ(reading, tally.out.substr(0, reading.size()));
    EXPECT_EQ(std::string::npos, tally.out.find("1     7400")) << tally.out;
  }
}

// One schematic holds at most 1092 parts, so only several can fill the
// table of 1100 part names: the run ends at the 1101st distinct name with
// "Too many part names." and status 1, its line not written.
TEST(PartDigestFiles, TooManyPartNames) {
  fixture::LibrarySpec lib;
  lib.parts = {fixture::defined_part("N0", 1, 1, 1, "U", fixture::no_pattern, {})};
  for (int i = 1; i <= 1100; i++) lib.parts.push_back(alias_part("N" + std::to_string(i), 0));
  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB MANY"}));
  dir.write("MANY.LIB", fixture::library(lib));
  std::vector<Bytes> a, b;
  for (int i = 0; i < 600; i++) a.push_back(record_using("N" + std::to_string(i)));
  for (int i = 600; i <= 1100; i++) b.push_back(record_using("N" + std::to_string(i)));
  b.push_back(record_using("AFTER"));
  dir.write("A.ZT2", schematic(a));
  dir.write("B.ZT2", schematic(b));
  e2e::RunResult r = e2e::run_partdigest(dir, {"A", "B"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(banner + "Reading  MANY.LIB  ...\nToo many part names.\n", r.err);
  EXPECT_NE(std::string::npos, r.out.find("#EQU N1099 N0\n"));
  EXPECT_EQ(std::string::npos, r.out.find("N1100"));

  b.pop_back();
  b.pop_back();  // 1100 names fill the table exactly
  dir.write("B.ZT2", schematic(b));
  r = e2e::run_partdigest(dir, {"A", "B"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(banner + "Reading  MANY.LIB  ...\n", r.err);
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// -o FILE holds what standard output would, in every form and with --all;
// standard output stays empty and the messages are as they were.
TEST(PartDigestFiles, OutputFileHoldsTheDigest) {
  e2e::TempDir dir;
  write_gates(dir);
  dir.write("A.ZT2", schematic({record_using("7400"), record_using("74LS00"), record_using("NOWHERE")}));
  const std::vector<std::vector<std::string>> runs = {
      {"A"}, {"--format=json", "A"}, {"--format=html", "A"}, {"--format=kicad", "A"}, {"--all"},
      {"--all", "--format=kicad"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    e2e::RunResult plain = e2e::run_partdigest(dir, args);
    ASSERT_EQ(0, plain.status) << plain.err;
    for (const char* option : {"-o", "--output"}) {
      dir.write("OLD.OUT", fixture::bytes_of("old content"));
      std::vector<std::string> with = {option, "OLD.OUT"};
      with.insert(with.end(), args.begin(), args.end());
      e2e::RunResult r = e2e::run_partdigest(dir, with);
      EXPECT_EQ(0, r.status);
      EXPECT_EQ("", r.out);
      EXPECT_EQ(plain.err, r.err);
      EXPECT_EQ(plain.out, text_of(dir.read("OLD.OUT")));
    }
  }
  // --output=FILE, a name taken as given (no .ZT2), a file that did not exist.
  e2e::RunResult r = e2e::run_partdigest(dir, {"--output=NEW", "A"});
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(dir.exists("NEW"));
  EXPECT_FALSE(dir.exists("NEW.ZT2"));
}

// A run that fails leaves the file as it was, and so does a document whose
// table filled; the text form keeps what it digested before a full table,
// as on standard output. A file the run reads is refused with RefTally's
// message before anything is digested.
TEST(PartDigestFiles, OutputFileOnlyFromARunThatEndsWell) {
  fixture::LibrarySpec many;
  many.parts = {fixture::defined_part("N0", 1, 1, 1, "U", fixture::no_pattern, {})};
  for (int i = 1; i <= 1100; i++) many.parts.push_back(alias_part("N" + std::to_string(i), 0));
  std::vector<Bytes> first, second;  // 1101 names: one schematic holds at most about 600
  for (int i = 0; i <= 1100; i++) (i < 600 ? first : second).push_back(record_using("N" + std::to_string(i)));
  Bytes damaged = schematic({record_using("7400")});
  damaged.resize(damaged.size() - 3);
  struct Row {
    const char* what;
    std::vector<std::string> args;
    int status;
    bool replaced;
    std::string message;  // on standard error after the loader's lines; empty: not checked
  };
  const Row rows[] = {
      {"a damaged schematic", {"-o", "OUT", "BAD"}, 255, false, ""},
      {"a schematic not there", {"-o", "OUT", "A", "MISSING"}, 255, false, "Can not open \"MISSING.ZT2\"\n"},
      {"a full table, text form", {"-o", "OUT", "F1", "F2"}, 1, true, "Too many part names.\n"},
      {"a full table, JSON", {"-o", "OUT", "--format=json", "F1", "F2"}, 1, false, "Too many part names.\n"},
      {"a full table, KiCad", {"-o", "OUT", "--format=kicad", "F1", "F2"}, 1, false, "Too many part names.\n"},
      {"the schematic", {"-o", "A.ZT2", "A"}, 255, false,
       "Will not write \"A.ZT2\": this run reads or writes it already.\n"},
      {"ZT.CFG", {"-o", "ZT.CFG", "--all"}, 255, false,
       "Will not write \"ZT.CFG\": this run reads or writes it already.\n"},
      {"a library", {"--format=kicad", "-o", "GATES.LIB", "A"}, 255, false,
       "Will not write \"GATES.LIB\": this run reads or writes it already.\n"},
      {"a library, with --all", {"--all", "-o", "MANY.LIB"}, 255, false,
       "Will not write \"MANY.LIB\": this run reads or writes it already.\n"},
      {"a folder that is not there", {"-o", "NOWHERE/OUT", "A"}, 255, false, "Can not create \"NOWHERE/OUT\".\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    e2e::TempDir dir;
    dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB GATES", "LIB MANY"}));
    dir.write("GATES.LIB", gates_library());
    dir.write("MANY.LIB", fixture::library(many));
    dir.write("A.ZT2", schematic({record_using("7400")}));
    dir.write("BAD.ZT2", damaged);
    dir.write("F1.ZT2", schematic(first));
    dir.write("F2.ZT2", schematic(second));
    const std::vector<std::string> files = {"OUT", "A.ZT2", "ZT.CFG", "GATES.LIB", "MANY.LIB"};
    std::vector<Bytes> before;
    for (const std::string& f : files) {
      if (f == "OUT") dir.write(f, fixture::bytes_of("old content"));
      before.push_back(dir.read(f));
    }
    std::vector<std::string> plain;  // the same run on standard output
    for (size_t i = 0; i < row.args.size(); i++) {
      if (row.args[i] == "-o") i++;
      else plain.push_back(row.args[i]);
    }
    e2e::RunResult expected = e2e::run_partdigest(dir, plain);
    e2e::RunResult r = e2e::run_partdigest(dir, row.args);
    EXPECT_EQ(row.status, r.status) << r.err;
    EXPECT_EQ("", r.out);
    if (!row.message.empty()) {
      EXPECT_NE(std::string::npos, r.err.find(row.message)) << r.err;
    }
    if (row.replaced) {
      EXPECT_EQ(expected.out, text_of(dir.read("OUT")));
      EXPECT_EQ(expected.err, r.err);
    }
    for (size_t i = 0; i < files.size(); i++) {
      if (row.replaced && files[i] == "OUT") continue;
      EXPECT_TRUE(before[i] == dir.read(files[i])) << files[i];
    }
    std::vector<std::string> left = dir.list();
    EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n[0] == '.'; }), 0);
  }
}

}  // namespace
