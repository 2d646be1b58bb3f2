// The manual pages and the bash completion kept in step with --help: each
// lists exactly the options that --help lists, each page has its date and
// the sections of a page of section 1, and the completion offers what it
// should on a few command lines. Every message of shared/messages.h stands
// in docs/messages.md and in the manual page of each program that writes it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// ------------------------------------------------------------------ messages

// The texts of shared/messages.h by name: each string literal of a
// definition, joined, with ZT_VERSION put in and the escapes read.
std::map<std::string, std::string> message_texts() {
  std::string header = source_file("shared/messages.h");
  std::smatch version;
  EXPECT_TRUE(std::regex_search(header, version, std::regex(R"re(#define ZT_VERSION "([^"]*)")re")));
  std::map<std::string, std::string> texts;
  std::regex definition(R"re(inline constexpr char (msg_\w+)\[\] =((?:\s*(?:"(?:[^"\\]|\\.)*"|ZT_VERSION))+)\s*;)re");
  for (std::sregex_iterator it(header.begin(), header.end(), definition), end; it != end; ++it) {
    std::string body = std::regex_replace((*it)[2].str(), std::regex("ZT_VERSION"), "\"" + version[1].str() + "\"");
    EXPECT_FALSE(body.empty()) << (*it)[1];
    std::string text;
    std::regex literal(R"lit("((?:[^"\\]|\\.)*)")lit");
    for (std::sregex_iterator l(body.begin(), body.end(), literal), lend; l != lend; ++l) {
      std::string raw = (*l)[1];
      for (size_t i = 0; i < raw.size(); i++) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
          text += raw[i];
          continue;
        }
        char c = raw[++i];
        text += c == 'n' ? '\n' : c == 'a' ? '\a' : c;
      }
    }
    texts[(*it)[1]] = text;
  }
  return texts;
}

// The fixed pieces of a message, between its conversions (%s, %d), with
// the bell and the line end left off and blanks run together.
std::vector<std::string> fixed_pieces(const std::string& message) {
  std::vector<std::string> pieces;
  std::string text = std::regex_replace(message, std::regex("[\a\n]"), " ");
  std::regex conversion(R"(%-?\d*[sd])");
  std::sregex_token_iterator it(text.begin(), text.end(), conversion, -1), end;
  for (; it != end; ++it) {
    std::string piece = std::regex_replace(it->str(), std::regex(R"(\s+)"), " ");
    piece = std::regex_replace(piece, std::regex(R"(^ | $)"), "");
    if (!piece.empty()) pieces.push_back(piece);
  }
  return pieces;
}

// Whether the pieces stand in text in their order, each within a short
// way of the one before (a placeholder, a font change).
bool stands_in(const std::vector<std::string>& pieces, const std::string& text) {
  if (pieces.empty()) return true;
  for (size_t at = text.find(pieces[0]); at != std::string::npos; at = text.find(pieces[0], at + 1)) {
    size_t next = at + pieces[0].size();
    bool all = true;
    for (size_t k = 1; k < pieces.size() && all; k++) {
      size_t found = text.find(pieces[k], next);
      all = found != std::string::npos && found - next <= 40;
      next = found + pieces[k].size();
    }
    if (all) return true;
  }
  return false;
}

// A manual page as the reader sees its words: the arguments of the font
// macros joined (.B, .BI, .BR ...), roff's escapes read, blanks run together.
std::string page_words(const std::string& page) {
  std::string words;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    std::smatch macro;
    if (std::regex_match(line, macro, std::regex(R"(\.(B|I|BI|IB|BR|RB|IR|RI)\s+(.*))"))) {
      std::string joined, rest = macro[2];
      std::regex argument(R"lit("((?:[^"]|"")*)"|(\S+))lit");
      // .B and .I set their words in one font, blank between; the others
      // alternate two fonts and join their arguments.
      std::string between = macro[1].length() == 1 ? " " : "";
      for (std::sregex_iterator a(rest.begin(), rest.end(), argument), end; a != end; ++a) {
        if (!joined.empty()) joined += between;
        joined += (*a)[1].matched ? std::regex_replace((*a)[1].str(), std::regex("\"\""), "\"") : (*a)[2].str();
      }
      line = joined;
    } else if (!line.empty() && line[0] == '.') {
      line = "";
    }
    words += line + " ";
  }
  words = std::regex_replace(words, std::regex(R"(\\-)"), "-");
  words = std::regex_replace(words, std::regex(R"(\\\(dq)"), "\"");
  words = std::regex_replace(words, std::regex(R"(\\e)"), "\\");
  words = std::regex_replace(words, std::regex(R"(\\&|\\f[BIRP])"), "");
  return std::regex_replace(words, std::regex(R"(\s+)"), " ");
}

// Whether a source folder's code names the message.
bool used_in(const std::string& folder, const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ZT_SOURCE_DIR) + "/" + folder))
    if (std::regex_search(source_file(folder + "/" + entry.path().filename().string()), std::regex("\\b" + name + "\\b")))
      return true;
  return false;
}

TEST(ManPages, EveryMessageStandsInTheListAndInThePagesOfItsPrograms) {
  // Not messages: the programs' own texts (names, banners, help, version,
  // licence) and the pieces of other messages.
  const std::set<std::string> not_messages = {
      "msg_reftally_name",     "msg_reftally_name_and_version", "msg_partdigest_name",
      "msg_partdigest_name_and_version", "msg_reftally_banner", "msg_partdigest_banner",
      "msg_reftally_help_head", "msg_reftally_help_tail", "msg_partdigest_help_head",
      "msg_partdigest_help_tail", "msg_version_line", "msg_licence", "msg_format_separator",
      "msg_standard_output", "msg_standard_error"};
  // Shared code that only RefTally reaches: the finishing of a commit a
  // killed run left.
  const std::set<std::string> reftally_alone = {"msg_finished_commit", "msg_unfinished_commit",
                                                "msg_unfinished_journal"};
  std::string list = std::regex_replace(source_file("docs/messages.md"), std::regex(R"(\s+)"), " ");
  std::string tally_page = page_words(source_file("man/RefTally.1"));
  std::string digest_page = page_words(source_file("man/PartDigest.1"));
  std::map<std::string, std::string> texts = message_texts();
  EXPECT_GT(texts.size(), 50u);
  for (const auto& [name, text] : texts) {
    if (not_messages.count(name)) continue;
    SCOPED_TRACE(name + ": " + text);
    std::vector<std::string> pieces = fixed_pieces(text);
    EXPECT_TRUE(stands_in(pieces, list)) << "not in docs/messages.md";
    bool tally = used_in("reftally", name), digest = used_in("partdigest", name);
    if (!tally && !digest) {
      tally = true;  // shared code: both programs write it
      digest = !reftally_alone.count(name);
    }
    EXPECT_TRUE(!tally || stands_in(pieces, tally_page)) << "not in man/RefTally.1";
    EXPECT_TRUE(!digest || stands_in(pieces, digest_page)) << "not in man/PartDigest.1";
  }
}

}  // namespace
