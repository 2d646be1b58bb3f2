// ZT.CFG: the line handling (normalize_line, next_token, keyword_index) and
// what the lines of a whole file load.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "platform/text_lines.h"
#include "shared/config_file.h"
#include "shared/library_file.h"
#include "shared/output.h"
#include "tests/e2e_support.h"

namespace {

// ------------------------------------------------------------- normalize_line

TEST(ConfigFile, NormalizeLineCaseTabsCommentsAndLineEnds) {
  // Each row pairs an input line with the full buffer expected after normalize_line, so a row
  // fixes both where the text now ends and that the bytes behind that end are untouched.
  struct Case {
    std::string line;
    std::string after;  // the whole buffer afterwards, past the new end too
  };
  // Rows with a NUL inside give their length, since a std::string made from a plain literal would
  // stop at the first NUL. In "ab;cd\nef" the semicolon becomes the NUL, and "cd", the line feed
  // and "ef" stay as they were, lower case included: 8 bytes before and after.
  const Case cases[] = {
      {"lib ttl\n", std::string("LIB TTL\0", 8)},
      {"LIB\tTTL;comment", std::string("LIB TTL\0comment", 15)},
      {"\tx\ty\t", " X Y "},
      {"ab;cd\nef", std::string("AB\0cd\nef", 8)},  // nothing is looked at after the end
      {"ab\ncd;ef", std::string("AB\0cd;ef", 8)},
      {";lib", std::string("\0lib", 4)},
      {"`az{@AZ[", "`AZ{@AZ["},
      {"\xE4\xFF\x80z", "\xE4\xFF\x80Z"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // normalize_line edits in place and needs a NUL-terminated text, so it gets a writable copy.
    // For the empty row the buffer holds the NUL alone.
    std::vector<char> buffer(c.line.begin(), c.line.end());
    buffer.push_back('\0');
    normalize_line(buffer.data());
    // Compares by the original length, not up to the new NUL; a comparison of C strings would miss
    // changes behind the cut.
    EXPECT_EQ(std::string(buffer.data(), c.line.size()), c.after);
  }
}

// ----------------------------------------------------------------- next_token

TEST(ConfigFile, NextTokenWordsOneAfterAnother) {
  const char line[] = "  LIB  TTL\t7400 ";
  // No word can be longer than the line it comes from, so a buffer of the line's own size holds
  // any of them with its NUL.
  char word[sizeof line];
  const char* position = next_token(line, word);
  // The position returned is the one just after the word: LIB stands at offsets 2 to 4, so 5.
  // Passing it back in continues the scan.
  ASSERT_EQ(position, line + 5);
  EXPECT_STREQ(word, "LIB");
  position = next_token(position, word);
  ASSERT_EQ(position, line + 15);  // a TAB is no blank here: normalize_line turns it into one
  EXPECT_STREQ(word, "TTL\t7400");
  // Old text is put in first, so that the empty string expected below proves that next_token
  // clears the word even when it finds none.
  std::strcpy(word, "stale");
  EXPECT_EQ(next_token(position, word), nullptr);
  EXPECT_STREQ(word, "");
}

TEST(ConfigFile, NextTokenNoWord) {
  for (const char* line : {"", " ", "     "}) {
    SCOPED_TRACE(std::string("'") + line + "'");
    char word[8] = "stale";
    EXPECT_EQ(next_token(line, word), nullptr);
    EXPECT_STREQ(word, "");
  }
  const char one[] = "LIB";
  char word[8];
  // A word that runs to the end of the line still counts as found: the result points at the
  // closing NUL, not null. Only a further call from there, on an empty rest, gives null.
  EXPECT_EQ(next_token(one, word), one + 3);
  EXPECT_STREQ(word, "LIB");
}

// -------------------------------------------------------------- keyword_index

TEST(ConfigFile, KeywordIndexWholeWordsExactly) {
  // LIB stands in the table twice, and index 0 is expected for it, so the first match wins.
  // LIB_PRINT is longer than one entry and a mere beginning of another, which catches a comparison
  // by prefix in either direction.
  const char* const table[] = {"LIB", "LIB_PRINT_INH", "LIB"};
  struct Case {
    const char* word;
    int index;
  };
  const Case cases[] = {{"LIB", 0},        {"LIB_PRINT_INH", 1}, {"LIB_PRINT", -1}, {"LIBX", -1},
                        {"LI", -1},        {"lib", -1},          {"", -1},          {"LIB_PRINT_INHX", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(keyword_index(c.word, table, 3), c.index);
  }
  // The count alone bounds the search: with 0 even a word that is in the table is not found.
  EXPECT_EQ(keyword_index("LIB", table, 0), -1);
}

// --------------------------------------------------------- read_config_lines

using e2e::InDir;

// The parts keep the order of names, which the expected listings rely on: 7400 is printed as
// number 1 and 7404 as number 2.
fixture::Bytes library_of(const std::vector<std::string>& names) {
  fixture::LibrarySpec plan;
  for (const std::string& name : names) plan.parts.push_back({name, {}, -1});
  return fixture::library(plan);
}

// With "LIB " before it this makes 4 + 123 = 127 characters, just what one piece of a line holds;
// a longer name would be split.
const std::string long_name(123, 'N');

// The libraries the tests load, as files in the current directory.
void write_libraries(const e2e::TempDir& dir) {
  // Each library holds different part names, so a listing shows which file was really opened.
  // There must be no MISSING.LIB here: the failed-load test depends on its absence.
  dir.write("TTL.LIB", library_of({"7400", "7404"}));
  dir.write("DISCRETE.LIB", library_of({"R"}));
  dir.write("TTL.LIB.LIB", library_of({"DOUBLE"}));
  dir.write("T\xE4L.LIB", library_of({"UMLAUT"}));
  dir.write(long_name + ".LIB", library_of({"LONG"}));
}

// The three texts are kept apart because the tests also check which stream a message went to, not
// only its wording.
struct ConfigRun {
  int result;
  std::string loader, output, err;
  int count;
};

// One read into a fresh set in dir: read(set, streams, err) gives the result.
template <class Read>
ConfigRun config_run(const e2e::TempDir& dir, Read read) {
  // ZT.CFG and the libraries are opened by bare names, so dir has to be the current directory for
  // the whole read.
  InDir in(dir);
  std::unique_ptr<LibrarySet> set(new LibrarySet());
  library_set_reset(set.get());
  ConfigRun run;
  Sink loader = string_sink(&run.loader);
  Sink output = string_sink(&run.output);
  Sink err = string_sink(&run.err);
  // The order matters: the first stream receives the "Reading" lines, the part listings and a
  // library's "Can not open", the second "Library files too many."
  LoaderStreams streams = {&loader, &output, true};
  run.result = read(set.get(), &streams, &err);
  // Taken before the set is reset again, while it still stands as the read left it.
  run.count = set->count;
  library_set_reset(set.get());
  return run;
}

// read_config itself, on the ZT.CFG of dir.
ConfigRun read_config_in(const e2e::TempDir& dir) { return config_run(dir, read_config); }

// The lines of text, beside the libraries of write_libraries.
ConfigRun run_config(const std::string& text) {
  e2e::TempDir dir;
  write_libraries(dir);
  // The text goes to the reader from memory with its explicit size, so NUL and Ctrl-Z bytes inside
  // it reach the code under test. read_config_lines takes no error sink, hence the unnamed
  // parameter; err stays empty in these runs.
  return config_run(dir, [&text](LibrarySet* set, const LoaderStreams* streams, Sink*) {
    std::unique_ptr<TextReader> reader(new TextReader);
    text_reader_from_bytes(reader.get(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return read_config_lines(reader.get(), set, streams);
  });
}

// The listed form is expected for a library loaded before any LIB_PRINT_INH line, the quiet one
// for those loaded after it.
const char ttl_listed[] = "Reading  TTL.LIB  ...\n1     7400\n2     7404\n";
const char ttl_quiet[] = "Reading  TTL.LIB  ...\n";
const char discrete_listed[] = "Reading  DISCRETE.LIB  ...\n1     R\n";
const char discrete_quiet[] = "Reading  DISCRETE.LIB  ...\n";

struct ConfigCase {
  const char* what;
  std::string text;
  std::string loader;
  int count;
};

TEST(ConfigFile, ReadConfigLinesWhatTheLinesLoad) {
  // "LIB DISCRETE" has 12 characters and 115 blanks fill it up to 127. The TTL appended in its row
  // therefore starts a new piece, where it is a first word that is no keyword and loads nothing.
  const std::string padded_discrete = "LIB DISCRETE" + std::string(127 - 12, ' ');
  // A long line is handled in pieces of 127 characters, each treated as a line of its own. So a
  // semicolon and 126 times "x" use up one piece, and the "LIB TTL" behind them is no longer part
  // of the comment and loads.
  const ConfigCase cases[] = {
      {"lower-case keyword and name", "lib ttl\n", ttl_listed, 1},
      {"mixed case", "Lib Ttl\nlIB dIsCrEtE\n", std::string(ttl_listed) + discrete_listed, 2},
      {"comment after the name", "LIB TTL ; the gates\n", ttl_listed, 1},
      {"comment right after LIB", "LIB;TTL\n", "", 0},
      {"comment line", "; LIB TTL\n  ;LIB TTL\n", "", 0},
      {"TAB as a blank", "LIB\tTTL\n\t LIB \t DISCRETE\t\n", std::string(ttl_listed) + discrete_listed, 2},
      {"only the first word after LIB", "LIB TTL DISCRETE\n", ttl_listed, 1},
      {"words that only begin like keywords",
       "LIBRARY TTL\nLIB_PRINT TTL\nLIB_PRINT_INHX\nXLIB TTL\nLIB_ TTL\nLIB DISCRETE\n", discrete_listed, 1},
      {"LIB_PRINT_INH above every LIB", "lib_print_inh\nLIB TTL\nLIB DISCRETE\n",
       std::string(ttl_quiet) + discrete_quiet, 2},
      {"LIB_PRINT_INH between two LIB lines", "LIB TTL\n  LiB_pRiNt_InH further words\nLIB DISCRETE\n",
       std::string(ttl_listed) + discrete_quiet, 2},
      {"LIB_PRINT_INH below every LIB", "LIB TTL\nLIB_PRINT_INH\n", ttl_listed, 1},
      {"no LIB line", "; nothing here\n\n   \n\t\nCOLOR 7\n", "", 0},
      {"empty file", "", "", 0},
      {"Ctrl-Z ends the file", "LIB TTL\n\x1ALIB DISCRETE\n", ttl_listed, 1},
      {"Ctrl-Z inside a line", "LIB TTL\x1A\nLIB DISCRETE\n", ttl_listed, 1},
      {"carriage returns", "LIB TTL\r\n\rLIB DIS\rCRETE\r\n", std::string(ttl_listed) + discrete_listed, 2},
      {"last line without line feed", "LIB DISCRETE\nLIB TTL", std::string(discrete_listed) + ttl_listed, 2},
      {"LIB without a name", "LIB\nLIB   \nLIB\t;TTL\n lib \n", "", 0},
      {"a NUL byte ends the line's text", std::string("LIB\0 TTL\nLIB\0DISCRETE\n", 22), "", 0},
      {"a name ending in .LIB gets a second one", "LIB TTL.LIB\n", "Reading  TTL.LIB.LIB  ...\n1     DOUBLE\n",
       1},
      {"bytes above 0x7F stay as they are", "lib t\xE4l\n", "Reading  T\xE4L.LIB  ...\n1     UMLAUT\n", 1},
      {"130 characters: 127 and 3", padded_discrete + "TTL\n", discrete_listed, 1},
      {"a comment does not reach the next piece", ";" + std::string(126, 'x') + "LIB TTL\n", ttl_listed, 1},
      {"a piece that begins with LIB and a name", std::string(127, ' ') + "LIB TTL ;\n", ttl_listed, 1},
      {"the longest name", "LIB " + long_name + "\n",
       "Reading  " + long_name + ".LIB  ...\n1     LONG\n", 1},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigRun run = run_config(c.text);
    // Lines that load nothing are no failure: unknown keywords, a LIB without a name and an empty
    // file give 1 as well, with a count of 0.
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.loader, c.loader);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.count, c.count);
  }
}

// A library that does not load ends the file: the lines below are not read.
TEST(ConfigFile, ReadConfigLinesStopsAtAFailedLoad) {
  ConfigRun run = run_config("LIB TTL\nLIB MISSING\nLIB DISCRETE\n");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.loader, std::string(ttl_listed) + "Can not open \"MISSING.LIB\".\n");
  EXPECT_EQ(run.output, "");
  // The library loaded before the failure stays in the set, so a result of 0 does not mean an
  // empty set.
  EXPECT_EQ(run.count, 1);
}

TEST(ConfigFile, ReadConfigLinesSeventeenthLibrary) {
  std::string text = "LIB_PRINT_INH\n";
  std::string loader;
  // The same library sixteen times: a repeated name is loaded again and takes a place of its own,
  // so these lines fill the set.
  for (int i = 0; i < 16; i++) {
    text += "LIB TTL\n";
    loader += ttl_quiet;
  }
  // The seventeenth is refused before its "Reading" line is written. MISSING would add a "Can not
  // open" if the lines after the refusal were still read.
  text += "LIB DISCRETE\nLIB MISSING\n";
  ConfigRun run = run_config(text);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.loader, loader);
  EXPECT_EQ(run.output, "Library files too many.\n");
  EXPECT_EQ(run.count, 16);
}

// read_config itself: ZT.CFG in the current directory.
TEST(ConfigFile, ReadConfigOpensZtCfg) {
  e2e::TempDir dir;
  write_libraries(dir);
  ConfigRun missing = read_config_in(dir);
  EXPECT_EQ(missing.result, 0);
  // The hint names the folder by its full name, links resolved.
  char* folder = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(missing.err, "Can not open \"ZT.CFG\"\nZT.CFG is read from the folder the run works in (\"" +
                             std::string(folder) + "\"); run there, or name the folder with -C.\n");
  free(folder);
  EXPECT_EQ(missing.loader, "");

  dir.write("ZT.CFG", std::string("LIB DISCRETE\r\n"));
  ConfigRun run = read_config_in(dir);
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.loader, discrete_listed);
  EXPECT_EQ(run.count, 1);
}

// A ZT.CFG of more than 64 KB is refused whole, before any library is
// loaded: one of 65,535 bytes is read, one byte more is not, by both
// programs; a sparse one of 2 GiB is refused at once.
TEST(ConfigFile, ReadConfigLongerThan64KBIsRefusedBeforeAnyLibrary) {
  struct Row {
    const char* what;
    uint64_t length;
    bool refused;
  };
  const Row rows[] = {{"65,535 bytes", 65535, false}, {"65,536 bytes", 65536, true},
                      {"2 GiB, sparse", uint64_t(1) << 31, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    e2e::TempDir dir;
    write_libraries(dir);
    // The library line first, then comment lines up to the length.
    std::string config = "LIB DISCRETE\n";
    // Adds 65,522 semicolons to the 13 bytes of the library line for the 65,535 case. They hold no
    // line feed, but every piece cut from them begins with a semicolon and so is a comment.
    if (row.length < 100000) config.resize(size_t(row.length), ';');
    dir.write("ZT.CFG", config);
    // The big file is written short and then extended on disk, so the test never holds 2 GiB in
    // memory.
    if (row.length >= 100000) std::filesystem::resize_file(dir.path() + "/ZT.CFG", uintmax_t(row.length));
    dir.write("S.ZT2", fixture::schematic_of_parts({fixture::placed_part(0, 0, "R", "R?", "R")}));

    ConfigRun run = read_config_in(dir);
    EXPECT_EQ(run.result, row.refused ? 0 : 1);
    EXPECT_EQ(run.err, row.refused ? "File too large \"ZT.CFG\".\n" : "");
    // The LIB line stands first in the file, so an empty loader text shows that the length is
    // checked before any line is acted on.
    EXPECT_EQ(run.loader, row.refused ? "" : discrete_listed);
    EXPECT_EQ(run.count, row.refused ? 0 : 1);

    // The programs themselves are run for the refused lengths only; the accepted one ends with the
    // read_config checks above.
    if (!row.refused) continue;
    e2e::RunResult digest = e2e::run_partdigest(dir, {"S"});
    EXPECT_EQ(255, digest.status);
    EXPECT_EQ("", digest.out);
    // PartDigest writes its "Reading" lines on standard error, so matching that text whole also
    // shows that no library was begun.
    EXPECT_EQ(std::string(e2e::partdigest_banner) + "File too large \"ZT.CFG\".\n", digest.err);
    e2e::RunResult tally = e2e::run_reftally(dir, {"S", "D"});
    EXPECT_EQ(255, tally.status);
    EXPECT_EQ(std::string::npos, tally.out.find("Reading"));
    EXPECT_NE(std::string::npos, tally.err.find("File too large \"ZT.CFG\".\n"));
    // The refusal has to come before RefTally creates its destination file.
    EXPECT_FALSE(dir.exists("D.ZT2"));
  }
}

}  // namespace
