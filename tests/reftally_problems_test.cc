// Duplicate references and --strict, run for real.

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

#include "tests/reftally_e2e_support.h"

namespace {

using namespace reftally_e2e;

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
      // IC1 is carried by a 7400 first, then by two 7404s: a package of
      // two parts.
      {"from packages", packages,
       "Duplicate reference \"IC1\".\nPackage \"IC1\" holds different parts: \"7400\" and \"7404\".\n"},
      {"not found alone", {placed_part(1, 0, "RED", "D1", "LED"), placed_part(2, 0, "10K", "R", "R")}, ""},
      // The report and the list show a reference up to its first NUL byte;
      // so does the comparison.
      {"alike as shown",
       {placed_part(1, 0, "A", "SW-", "LED"), placed_part(2, 0, "B", std::string("SW-\0\0", 5), "LED"),
        placed_part(3, 0, "C", std::string("SW-\0X", 5), "LED"), placed_part(4, 0, "10K", "R", "R")},
       "Duplicate reference \"SW-\".\n"},
      // References of 8 bytes and more, alike but in their last bytes or
      // past a NUL at the eighth.
      {"long references",
       {placed_part(1, 0, "A", "ABCDEFGHIJ1", "LED"), placed_part(2, 0, "B", "ABCDEFGHIJ2", "LED"),
        placed_part(3, 0, "C", "ABCDEFGH", "LED"), placed_part(4, 0, "D", std::string("ABCDEFGH\0X", 10), "LED"),
        placed_part(5, 0, "E", "ABCDEFGHIJ1", "LED"), placed_part(6, 0, "F", "ABCDEFGHI", "LED"),
        placed_part(7, 0, "10K", "R", "R")},
       "Duplicate reference \"ABCDEFGHIJ1\".\nDuplicate reference \"ABCDEFGH\".\n"},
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
    // A plain run reports what it always has: no duplicate lines, no
    // checks of packages.
    std::string plain = c.problems;
    for (const char* review : {"Duplicate reference", "Package \"", "Device "})
      for (size_t at; (at = plain.find(review)) != std::string::npos;)
        plain.erase(at, plain.find('\n', at) + 1 - at);
    RunResult p = e2e::run_reftally(dir, {"a", "c"});
    EXPECT_EQ(0, p.status);
    EXPECT_EQ(banner + plain, p.err);
  }
}

// --strict: a Not find, Reference cut to, Duplicate reference, Package or
// Device line ends the run with 2 after the report, the destination and the
// list not written.
TEST(RefTallyProblems, StrictWritesNothing) {
  for (const ProblemCase& c : problem_cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_library(dir);
    dir.write("a.ZT2", schematic(c.parts));
    RunResult plain = e2e::run_reftally(dir, {"-n", "a"});
    bool problem = !c.problems.empty() || plain.out.find("Not find ") != std::string::npos;
    // The problem lines: the Not find lines of the report, and every line
    // after the banner.
    int problem_lines = 0;
    for (size_t at = 0; (at = plain.out.find("Not find ", at)) != std::string::npos; at++) problem_lines++;
    for (char ch : plain.err.substr(banner.size())) problem_lines += ch == '\n';
    std::string stop = "Strict: " + std::to_string(problem_lines) + " problem lines; nothing written.\n";
    for (const char* option : {"--strict", "--check"}) {
      RunResult r = e2e::run_reftally(dir, {"--strict", option, "--changes=l.csv", "a", "b"});
      bool check = std::string(option) == "--check";
      EXPECT_EQ(problem ? 2 : check ? 1 : 0, r.status);
      EXPECT_EQ(plain.out, r.out);
      // A check that ran to its end gives its verdict; --strict's stop its own.
      EXPECT_EQ(plain.err + (check && !problem ? "Check: renumbering would change \"a.ZT2\".\n" : "") +
                    (problem ? stop : ""),
                r.err);
      EXPECT_EQ(!problem, dir.exists("l.csv"));
      EXPECT_EQ(!problem && std::string(option) == "--strict", dir.exists("b.ZT2"));
      unlink(dir.file("l.csv").c_str());
      unlink(dir.file("b.ZT2").c_str());
    }
  }
}

}  // namespace
