// PartDigest's command line, run for real: --help and --version, the
// options and their failures, -C, and several schematics in one run, whose
// digest is that of their PartRecords put one after the other.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace {

using fixture::Bytes;
using fixture::alias_part;

const std::string banner = e2e::partdigest_banner;

fixture::PinSpec pin(const std::string& name, uint16_t number) {
  return fixture::named_pin(1, 0, 0, name, {number});
}

fixture::PatternSpec dots(uint16_t width) {
  fixture::PatternSpec p;
  p.width = width;
  p.height = 1;
  p.rows = {std::string(width, '*')};
  return p;
}

// A further name of part of.

// Parts that share patterns and a definition under two names.
Bytes gates_library() {
  fixture::LibrarySpec lib;
  lib.patterns = {dots(3), dots(5)};
  lib.parts = {fixture::defined_part("7400", 4, 3, 1, "U", 0, {pin("A", 1)}),
               alias_part("74LS00", 0),
               fixture::defined_part("7404", 4, 2, 1, "U", 0, {pin("Y", 2)}),
               fixture::defined_part("7474", 3, 4, 1, "U", 1, {pin("D", 3)}),
               fixture::defined_part("R", 1, 3, 1, "R", fixture::no_pattern, {pin("1", 1)})};
  return fixture::library(lib);
}

// The record of a part that uses the library part lib_name.
Bytes record_using(const std::string& lib_name) { return fixture::part_record(fixture::part_using(lib_name)); }

Bytes schematic(const std::vector<Bytes>& records) {
  fixture::SchematicSpec plan;
  plan.records = records;
  return fixture::schematic(plan);
}

void write_gates(const e2e::TempDir& dir, const std::string& folder = "") {
  dir.write(folder + "ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB GATES"}));
  dir.write(folder + "GATES.LIB", gates_library());
}

TEST(PartDigestCommandLine, HelpAndVersion) {
  // Before "--", an option is one wherever it stands ("x --help" too).
  const std::vector<std::vector<std::string>> asking = {{"-h", "--bogus", "x"}, {"--help", "x"}, {"x", "--help"}};
  for (const std::vector<std::string>& args : asking) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    e2e::TempDir dir;  // no ZT.CFG: reading it would say so
    e2e::RunResult r = e2e::run_partdigest(dir, args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_NE(std::string::npos, r.out.find("Usage: PartDigest [OPTION]... FILE...\n"));
    EXPECT_NE(std::string::npos, r.out.find("--format=FORMAT"));
  }
  for (const char* option : {"-V", "--version"}) {
    SCOPED_TRACE(option);
    e2e::TempDir dir;
    e2e::RunResult r = e2e::run_partdigest(dir, {option});
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("PartDigest 2.2\n"
              "Licence: MIT. Its text: /usr/share/doc/zt-tools/copyright where the .deb\n"
              "installed the programs, LICENSE.txt beside the Windows programs, LICENSE in\n"
              "the sources.\n",
              r.out);
  }
}

// Every failure of the command line comes after the banner, before anything
// is read: the folder holds a ZT.CFG that names a missing library, so a read
// would show.
TEST(PartDigestCommandLine, FailuresReadNothing) {
  const std::string try_help = "Try \"PartDigest --help\".\n";
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {{"-x", "S"}, "Unknown option \"-x\".\n" + try_help},
      {{"--dry-run", "S"}, "Unknown option \"--dry-run\".\n" + try_help},
      {{"--format=pdf", "S"}, "Unknown format \"pdf\". The formats are text, json, html, kicad.\n"},
      {{"--format"}, "Option \"--format\" needs a value.\n" + try_help},
      {{"-C"}, "Option \"-C\" needs a value.\n" + try_help},
      {{"--version=2"}, "Option \"--version\" takes no value.\n" + try_help},
      {{"-C", "nowhere", "S"}, "Can not change to folder \"nowhere\".\n"},
      {{"-"}, "No file name in \"-\".\n"},
      {{"S", "-"}, "No file name in \"-\".\n"},
      {{"--"}, "USAGE:PartDigest datafile\n"},
      {{"--format=json"}, "USAGE:PartDigest datafile\n"},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& a : row.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    e2e::TempDir dir;
    dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH"}));
    dir.write("S.ZT2", schematic({record_using("7400")}));
    e2e::RunResult r = e2e::run_partdigest(dir, row.args);
    EXPECT_EQ(255, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(banner + row.err, r.err);
  }
}

// "-C DIR" works from DIR: ZT.CFG, the libraries and the file names are
// found there, and messages show the names as given.
TEST(PartDigestCommandLine, DirectoryOption) {
  e2e::TempDir dir;
  ASSERT_EQ(0, mkdir(dir.file("proj").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.file("proj/sub").c_str(), 0755));
  write_gates(dir, "proj/sub/");
  dir.write("proj/sub/S.ZT2", schematic({record_using("7404"), record_using("MISSING")}));
  e2e::RunResult here = e2e::run(e2e::partdigest_path(), {"S"}, dir.file("proj/sub"));
  ASSERT_EQ(0, here.status);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-C", "proj/sub", "S"}, {"--directory=proj/sub", "S"}, {"-Cproj", "--directory", "sub", "S"}}) {
    SCOPED_TRACE(args[0]);
    e2e::RunResult r = e2e::run_partdigest(dir, args);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(here.out, r.out);
    EXPECT_EQ(here.err, r.err);
  }
  e2e::RunResult r = e2e::run_partdigest(dir, {"-C", "proj/sub", "T"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(banner + "Reading  GATES.LIB  ...\nCan not open \"T.ZT2\"\n", r.err);
}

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

// With several files, the two messages that name no file (a wrong ID, a
// damaged record) are followed by the file's name; one file keeps them alone.
TEST(PartDigestFiles, MessagesOfSeveralFilesNameTheFile) {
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
      {{"ID"}, id_error},
      {{"DAMAGED"}, data_error},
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

}  // namespace
