// PartDigest's command line, run for real: --help and --version, the
// options and their failures, and -C.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/partdigest_e2e_support.h"

namespace {

using namespace partdigest_e2e;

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

}  // namespace
