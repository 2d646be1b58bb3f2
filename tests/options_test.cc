// The shared option reader on a table of command lines, and each program's
// reading of its own options into its record, run in memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "partdigest/driver.h"
#include "shared/options.h"
#include "shared/output.h"

namespace {

// A small table like the programs': two flags, a value with a short and a
// long name, and a value with a long name only.
enum { opt_all, opt_quiet, opt_dir, opt_mode, opt_count };
const OptionEntry entries[opt_count] = {
    {'a', "all", nullptr, "every one"},
    {'q', nullptr, nullptr, "say less"},
    {'C', "directory", "DIR", "work in DIR"},
    {0, "mode", "MODE", "the mode"},
};

struct Argv {
  std::vector<std::string> words;
  std::vector<char*> pointers;
  explicit Argv(std::vector<std::string> args) : words(std::move(args)) {
    words.insert(words.begin(), "prog");
    for (std::string& w : words) pointers.push_back(&w[0]);
    pointers.push_back(nullptr);
  }
  int argc() const { return int(words.size()); }
  char** argv() { return pointers.data(); }
};

// Each option read as "name" or "name=value", then how the scan ended and
// where the file names begin.
std::string scan_all(std::vector<std::string> args) {
  Argv a(std::move(args));
  OptionScan scan;
  option_scan_start(&scan, a.argc(), a.argv());
  std::string seen;
  for (;;) {
    int found = option_next(&scan, entries, opt_count);
    if (found == option_end) {
      seen += "end@" + std::to_string(scan.index);
      for (int i = scan.index; i < a.argc(); i++) seen += std::string(" ") + a.argv()[i];
      return seen;
    }
    if (found < 0) {
      const char* kind = found == option_unknown ? "unknown" : found == option_missing_value ? "missing" : "unwanted";
      return seen + kind + "(" + scan.shown + ")";
    }
    seen += entries[found].long_name ? entries[found].long_name : "q";
    if (scan.value) seen += std::string("=") + scan.value;
    seen += " ";
  }
}

TEST(Options, OptionScanCommandLines) {
  struct Row {
    std::vector<std::string> args;
    const char* read;
  };
  const Row rows[] = {
      {{}, "end@1"},
      {{"file"}, "end@1 file"},
      {{"-a", "file"}, "all end@2 file"},
      {{"--all", "f1", "f2"}, "all end@2 f1 f2"},
      {{"-aq"}, "all q end@2"},
      {{"-aC", "dir", "f"}, "all directory=dir end@3 f"},
      {{"-aCdir", "f"}, "all directory=dir end@2 f"},
      {{"-C", "-a", "f"}, "directory=-a end@3 f"},  // a value may begin with "-"
      {{"--directory=d", "--directory", "e"}, "directory=d directory=e end@4"},
      {{"--directory="}, "directory= end@2"},
      {{"--mode=x=y"}, "mode=x=y end@2"},
      {{"--", "-a"}, "end@2 -a"},                    // "--" ends the options and is dropped
      {{"-a", "--", "--", "f"}, "all end@3 -- f"},   // only the first
      {{"-", "-a"}, "all end@2 -"},                  // "-" alone is a file name
      {{"f", "-a"}, "all end@2 f"},                  // an option after a file name is still one
      {{"f1", "-C", "d", "f2", "--", "-q"}, "directory=d end@4 f1 f2 -q"},  // file names keep their order
      {{"f", "--help"}, "unknown(--help)"},
      {{"-x"}, "unknown(-x)"},
      {{"-ax", "f"}, "all unknown(-x)"},
      {{"--bogus=1"}, "unknown(--bogus)"},
      {{"--al"}, "unknown(--al)"},  // long names match whole, never by a prefix
      {{"--m"}, "unknown(--m)"},
      {{"---a"}, "unknown(---a)"},
      {{"-C"}, "missing(-C)"},
      {{"-aC"}, "all missing(-C)"},
      {{"--mode"}, "missing(--mode)"},
      {{"--all=yes"}, "unwanted(--all)"},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& a : row.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    EXPECT_EQ(row.read, scan_all(row.args));
  }
}

// What an unknown long option is taken to have meant: the first long
// option it begins, else the first one edit away, else nothing.
TEST(Options, OptionScanDidYouMean) {
  const ProgramText text = {"Prog", "Prog 1.0", "", "", "", entries, opt_count};
  struct Row {
    const char* given;
    const char* meant;  // null: no line
  } rows[] = {
      {"--al", "all"},         {"--dir", "directory"},  {"--directroy", "directory"}, {"--directoryy", "directory"},
      {"--mdoe", "mode"},      {"--mod", "mode"},       {"--modes", "mode"},          {"--mxde", "mode"},
      {"--quiet", nullptr},    {"--xyz", nullptr},      {"--dirctry", nullptr},       {"-Z", nullptr},
      {"--alll=3", "all"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    Argv a({row.given});
    OptionScan scan;
    option_scan_start(&scan, a.argc(), a.argv());
    int found = option_next(&scan, entries, opt_count);
    ASSERT_EQ(option_unknown, found);
    std::string err;
    Sink sink = string_sink(&err);
    OptionFault fault{fault_option, found, scan.shown};
    option_fault_write(&fault, &text, &sink);
    std::string expected = "Unknown option \"" + scan.shown + "\".\nTry \"Prog --help\".\n";
    if (row.meant) expected += std::string("Did you mean \"--") + row.meant + "\"?\n";
    EXPECT_EQ(expected, err);
  }
}

TEST(Options, OptionScanFailureMessagesAndHelpLines) {
  Argv a({"-aZ"});
  OptionScan scan;
  option_scan_start(&scan, a.argc(), a.argv());
  ASSERT_EQ(opt_all, option_next(&scan, entries, opt_count));
  int found = option_next(&scan, entries, opt_count);
  std::string err;
  Sink sink = string_sink(&err);
  const ProgramText text = {"Prog", "Prog 1.0", "BANNER\n", "", "", entries, opt_count};
  OptionFault fault{fault_none, 0, std::string()};
  std::string help_none;
  Sink help_sink = string_sink(&help_none);
  ASSERT_EQ(parse_failed, option_common(&text, &scan, found, nullptr, &fault, &help_sink));
  EXPECT_EQ("", help_none);
  option_fault_write(&fault, &text, &sink);
  EXPECT_EQ("Unknown option \"-Z\".\nTry \"Prog --help\".\n", err);

  std::string help;
  Sink out = string_sink(&help);
  option_help_lines(entries, opt_count, &out);
  EXPECT_EQ(
      "  -a, --all               every one\n"
      "  -q                      say less\n"
      "  -C, --directory=DIR     work in DIR\n"
      "      --mode=MODE         the mode\n",
      help);
}

TEST(Options, OptionScanFolderListIsBounded) {
  FolderList folders{{}, 0};
  for (int i = 0; i < option_folder_capacity; i++) ASSERT_EQ(1, folder_list_add(&folders, "d"));
  EXPECT_EQ(0, folder_list_add(&folders, "d"));
  EXPECT_EQ(option_folder_capacity, folders.count);

  // One -C too many is refused as a fault, written after the banner.
  std::vector<std::string> args(size_t(option_folder_capacity) + 1, "-Cd");
  Argv a(args);
  OptionScan scan;
  option_scan_start(&scan, a.argc(), a.argv());
  const ProgramText text = {"Prog", "Prog 1.0", "BANNER\n", "", "", entries, opt_count};
  FolderList many{{}, 0};
  OptionFault fault{fault_none, 0, std::string()};
  std::string out, err;
  Sink o = string_sink(&out), e = string_sink(&err);
  int common = common_taken;
  while (common == common_taken)
    common = option_common(&text, &scan, option_next(&scan, entries, opt_count), &many, &fault, &o);
  EXPECT_EQ(parse_failed, common);
  EXPECT_EQ(option_folder_capacity, many.count);
  EXPECT_EQ(fault_folders_full, fault.kind);
  option_fault_write(&fault, &text, &e);
  EXPECT_EQ("", out);
  EXPECT_EQ("Too many folders to change to.\n", err);
}

// What each program makes of its command line, in memory: the record, or
// what was written and the result.
struct Parsed {
  int result;
  std::string out, err;
};

TEST(Options, PartDigestOptionsTable) {
  struct Row {
    std::vector<std::string> args;
    int result;
    DigestFormat format;
    int first_file, file_count, folders;
    const char* err;
  };
  const Row rows[] = {
      {{"a"}, parse_run, digest_format_text, 1, 1, 0, ""},
      {{"a", "b", "c"}, parse_run, digest_format_text, 1, 3, 0, ""},
      {{}, parse_run, digest_format_text, 1, 0, 0, ""},
      {{"--format=json", "a"}, parse_run, digest_format_json, 2, 1, 0, ""},
      {{"--format", "html", "a"}, parse_run, digest_format_html, 3, 1, 0, ""},
      {{"--format=html", "--format=text", "a"}, parse_run, digest_format_text, 3, 1, 0, ""},
      {{"-Cx", "-C", "y", "--directory=z", "--", "-a"}, parse_run, digest_format_text, 6, 1, 3, ""},
      // Format names in any case; the message names the formats there are.
      {{"--format=JSON", "a"}, parse_run, digest_format_json, 2, 1, 0, ""},
      {{"--format", "HtMl", "-q", "a"}, parse_run, digest_format_html, 4, 1, 0, ""},
      {{"--format=jso", "a"}, parse_failed, digest_format_text, 0, 0, 0,
       "Unknown format \"jso\". The formats are text, json, html, kicad.\n"},
      {{"--format=", "a"}, parse_failed, digest_format_text, 0, 0, 0,
       "Unknown format \"\". The formats are text, json, html, kicad.\n"},
      {{"-n", "a"}, parse_failed, digest_format_text, 0, 0, 0,
       "Unknown option \"-n\".\nTry \"PartDigest --help\".\n"},
      {{"--check", "a"}, parse_failed, digest_format_text, 0, 0, 0,
       "Unknown option \"--check\".\nTry \"PartDigest --help\".\n"},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const std::string& a : row.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    Argv a(row.args);
    DigestOptions options;
    std::string out, err;
    Sink o = string_sink(&out), e = string_sink(&err);
    ASSERT_EQ(row.result, digest_parse_options(a.argc(), a.argv(), &options, &o));
    EXPECT_EQ("", out);
    if (row.result != parse_run) {
      digest_option_fault(&options, &e);
      EXPECT_EQ(row.err, err);
      continue;
    }
    EXPECT_EQ(fault_none, options.fault.kind);
    EXPECT_EQ(row.format, options.format);
    EXPECT_EQ(row.first_file, options.first_file);
    EXPECT_EQ(row.file_count, options.file_count);
    EXPECT_EQ(row.folders, options.folders.count);
  }
}

}  // namespace
