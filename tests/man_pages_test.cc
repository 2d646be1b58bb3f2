// The manual pages and the bash completion kept in step with --help: each
// lists exactly the options that --help lists, each page has its date and
// the sections of a page of section 1, and the completion offers what it
// should on a few command lines.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace {

std::string source_file(const std::string& name) {
  std::ifstream in(std::string(ZT_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every "-x" and "--name" in a text (a "\-" of roff read as "-").
std::set<std::string> options_in(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  std::set<std::string> found;
  std::regex option(R"((^|[^-\w])(--[a-z][a-z-]*|-[A-Za-z])\b)");
  for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert((*it)[2]);
  return found;
}

// The option lines of --help: those that begin with blanks and a "-".
std::set<std::string> help_options(const std::string& program) {
  e2e::TempDir dir;
  e2e::RunResult r = e2e::run(program, {"--help"}, dir.path());
  EXPECT_EQ(0, r.status);
  std::string lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, std::regex(R"(^  +-)"))) lines += line.substr(0, 26) + "\n";
  return options_in(lines);
}

// The tags of the OPTIONS section: the line after each ".TP".
std::set<std::string> page_options(const std::string& page) {
  size_t start = page.find("\n.SH OPTIONS\n");
  EXPECT_NE(std::string::npos, start);
  size_t end = page.find("\n.SH ", start + 1);
  std::string tags;
  std::istringstream in(page.substr(start, end - start));
  bool tag = false;
  for (std::string line; std::getline(in, line);) {
    if (tag) tags += line + "\n";
    tag = line == ".TP";
  }
  return options_in(tags);
}

// The words the completion of a program offers after "-": those its
// function hands on.
std::set<std::string> completion_options(const std::string& script, const std::string& program) {
  std::smatch words;
  EXPECT_TRUE(std::regex_search(script, words, std::regex("_" + program + R"(\(\) \{[^}]*_zt_complete '(-[^']*)')")));
  return options_in(words[1].str());
}

TEST(ManPages, ManualPagesInStepWithHelp) {
  struct Program {
    std::string path, page, name;
  };
  const Program programs[] = {{e2e::reftally_path(), "man/RefTally.1", "RefTally"},
                              {e2e::partdigest_path(), "man/PartDigest.1", "PartDigest"}};
  const char* sections[] = {"NAME",   "SYNOPSIS",    "DESCRIPTION", "OPTIONS",  "FILES",
                            "EXIT STATUS", "DIAGNOSTICS", "EXAMPLES",    "SEE ALSO", "COPYRIGHT"};
  for (const Program& p : programs) {
    SCOPED_TRACE(p.page);
    std::set<std::string> help = help_options(p.path);
    EXPECT_GE(help.size(), 6u);
    std::string page = source_file(p.page);
    EXPECT_EQ(help, page_options(page));
    EXPECT_EQ(help, completion_options(source_file("completion/zt-tools.bash"), p.name));
    EXPECT_TRUE(std::regex_search(page, std::regex(R"(^\.TH [A-Z]+ 1 \d{4}-\d\d-\d\d )")));
    size_t at = 0;
    for (const char* section : sections) {
      size_t found = page.find(std::string("\n.SH ") + section + "\n");
      EXPECT_NE(std::string::npos, found) << section;
      EXPECT_GT(found, at) << section << " out of order";
      at = found == std::string::npos ? at : found;
    }
    EXPECT_NE(std::string::npos, page.find("MIT"));
  }
}

// The completion functions run in bash on a few command lines, in a folder
// with a schematic, a library, a configuration file, another file and a
// folder that holds another schematic and a folder. Names are found
// ignoring case, from the folder the -C options lead to.
TEST(ManPages, BashCompletionOffersOptionsValuesAndSchematics) {
  struct Row {
    std::vector<std::string> words;  // the last is the one being completed
    std::set<std::string> offered;
  };
  const Row rows[] = {
      {{"RefTally", "--ch"}, {"--check", "--changes="}},
      {{"RefTally", "-n", ""}, {"BOARD.ZT2", "sub/"}},
      {{"RefTally", "b"}, {"BOARD.ZT2"}},
      {{"RefTally", "sub/i"}, {"sub/Inner.zt2"}},
      {{"RefTally", "-C", ""}, {"sub/"}},
      {{"RefTally", "-C", "sub/", ""}, {"Inner.zt2", "deeper/"}},
      {{"RefTally", "-C", "sub", "-C", ""}, {"deeper/"}},
      {{"RefTally", "--directory", "=", "sub", "--changes", ""}, {"other.csv", "deeper/"}},
      {{"RefTally", "-Csub", "I"}, {"Inner.zt2"}},
      {{"RefTally", "--changes", ""}, {"notes.txt", "sub/"}},  // nothing a run reads
      {{"RefTally", "--changes", "=", ""}, {"notes.txt", "sub/"}},
      {{"RefTally", "--b"}, {"--bom="}},
      {{"RefTally", "--bom", "=", ""}, {"notes.txt", "sub/"}},
      {{"RefTally", "--format", ""}, {}},
      {{"PartDigest", "--format", ""}, {"text", "json", "html", "kicad"}},
      {{"PartDigest", "--format", "=", "j"}, {"json"}},
      {{"PartDigest", "--format", "H"}, {"html"}},
      {{"PartDigest", "--f"}, {"--format="}},
      {{"PartDigest", "B"}, {"BOARD.ZT2"}},
      {{"PartDigest", "--all", "B"}, {}},
      {{"PartDigest", "--all", "-C", ""}, {"sub/"}},
      {{"PartDigest", "-C", "sub", ""}, {"Inner.zt2", "deeper/"}},
  };
  e2e::TempDir dir, driver;
  dir.write("BOARD.ZT2", std::string("x"));
  dir.write("notes.txt", std::string("x"));
  dir.write("ttl.Lib", std::string("x"));
  dir.write("zt.cfg", std::string("x"));
  ASSERT_EQ(0, mkdir(dir.file("sub").c_str(), 0755));
  ASSERT_EQ(0, mkdir(dir.file("sub/deeper").c_str(), 0755));
  dir.write("sub/Inner.zt2", std::string("x"));
  dir.write("sub/other.csv", std::string("x"));
  driver.write("complete.sh", std::string("source \"$1\"; function=_$2; shift 2\n"
                                          "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
                                          "$function; printf '%s\\n' \"${COMPREPLY[@]}\"\n"));
  for (const Row& row : rows) {
    std::string command = "cd '" + dir.path() + "' && bash '" + driver.file("complete.sh") + "' '" +
                          ZT_SOURCE_DIR + "/completion/zt-tools.bash' " + row.words[0];
    for (const std::string& word : row.words) command += " '" + word + "'";
    SCOPED_TRACE(command);
    FILE* shell = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, shell);
    std::string offered;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, shell)) > 0;) offered.append(buffer, n);
    EXPECT_EQ(0, pclose(shell));
    std::istringstream lines(offered);
    std::set<std::string> actual;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) actual.insert(line);
    EXPECT_EQ(row.offered, actual);
  }
}

}  // namespace
