// The platform layer: DOS path splitting, the text-mode line reader, and how
// DOS names find their files on a file system that tells letter case apart.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "tests/e2e_support.h"

namespace {

using e2e::InDir;

// ------------------------------------------------------------ split_dos_path

struct SplitCase {
  const char* path;
  // The four lengths cover the path from left to right without a gap, so in every case below they
  // add up to its full length: "dir/sub/a.b.c" is 0 + 8 + 3 + 2 = 13. The directory length counts
  // its closing separator and the extension length counts its dot.
  size_t drive, directory, name, extension;
  bool has_name, has_extension;
};

TEST(Platform, SplitDosPathComponents) {
  // The last separator, '/' or '\\', ends the directory, and the last dot after it starts the
  // extension: in "dir/sub/a.b.c" the name is "a.b" and the extension ".c". A final "." or ".."
  // goes to the directory instead, so "dir/.." has a directory of 6 and no name.
  const SplitCase cases[] = {
      {"a", 0, 0, 1, 0, true, false},
      {"a.ZT2", 0, 0, 1, 4, true, true},
      {"C:a.ZT2", 2, 0, 1, 4, true, true},
      {"c:\\dir\\board", 2, 5, 5, 0, true, false},
      {"dir/sub/a.b.c", 0, 8, 3, 2, true, true},
      {"a/b\\c.d", 0, 4, 1, 2, true, true},
      {"dir.x/a", 0, 6, 1, 0, true, false},   // a dot in the folder is no extension
      {"dir\\", 0, 4, 0, 0, false, false},
      {"dir/", 0, 4, 0, 0, false, false},
      {"C:\\", 2, 1, 0, 0, false, false},
      {"C:", 2, 0, 0, 0, false, false},
      {".", 0, 1, 0, 0, false, false},
      {"..", 0, 2, 0, 0, false, false},
      {"dir/..", 0, 6, 0, 0, false, false},
      {"C:.", 2, 1, 0, 0, false, false},
      {".ZT2", 0, 0, 0, 4, false, true},
      {"dir/.ZT2", 0, 4, 0, 4, false, true},
      {"a.", 0, 0, 1, 1, true, true},         // a trailing dot is an extension
      {"1:a", 0, 0, 3, 0, true, false},       // only a letter makes a drive
      {"", 0, 0, 0, 0, false, false},
  };
  for (const SplitCase& c : cases) {
    // The empty path gives an empty trace line. The checks below are EXPECTs, so a wrong split
    // reports every field that differs, not just the first.
    SCOPED_TRACE(c.path);
    DosPath split = split_dos_path(c.path);
    EXPECT_EQ(split.drive_length, c.drive);
    EXPECT_EQ(split.directory_length, c.directory);
    EXPECT_EQ(split.name_length, c.name);
    EXPECT_EQ(split.extension_length, c.extension);
    EXPECT_EQ(split.has_name, c.has_name);
    EXPECT_EQ(split.has_extension, c.has_extension);
  }
}

// ---------------------------------------------------------------- text lines

std::vector<std::string> pieces_of(TextReader* reader) {
  std::vector<std::string> pieces;
  // Room for 127 characters and the closing NUL. A longer line comes back in several pieces, and
  // the cases below count on this size.
  char line[128];
  // The bound turns a reader that never reports the end into a failed comparison instead of a test
  // that hangs.
  for (int guard = 0; guard < 100000; guard++) {
    size_t count = text_read_line(reader, line, sizeof line);
    // Zero can stand for the end alone because the line feed is kept in the piece: an empty line
    // counts 1, not 0.
    if (count == 0) break;
    EXPECT_EQ(line[count], '\0');
    // Built from the count, not up to the first NUL, so that NUL bytes inside the text stay in the
    // piece.
    pieces.emplace_back(line, count);
  }
  return pieces;
}

std::vector<std::string> pieces_of_bytes(const std::string& text) {
  TextReader* reader = new TextReader;
  text_reader_from_bytes(reader, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::vector<std::string> pieces = pieces_of(reader);
  delete reader;
  return pieces;
}

struct LinesCase {
  const char* what;
  // A std::string, so that a case can hold NUL bytes; such a case must give its length, as a plain
  // literal would be cut at the first NUL.
  std::string text;
  std::vector<std::string> pieces;
};

TEST(Platform, TextLinesPieces) {
  // These lengths sit at the edge of the 128-byte buffer. 126 characters and the line feed make
  // 127 and fit in one piece; 127 fill it, so their line feed comes alone as the next piece.
  const std::string x126(126, 'x'), x127(127, 'x');
  std::string x126_with_returns;
  // 252 bytes of which 126 are kept. If dropped returns used up room in the buffer, the line would
  // be split near its middle instead of coming out as one piece of 127.
  for (int i = 0; i < 126; i++) x126_with_returns += "x\r";
  const LinesCase cases[] = {
      {"plain lines", "LIB A\nLIB B\n", {"LIB A\n", "LIB B\n"}},
      {"last line without line feed", "LIB A\nLIB B", {"LIB A\n", "LIB B"}},
      {"empty text", "", {}},
      {"empty lines", "\n\n", {"\n", "\n"}},
      {"carriage returns anywhere", "\rA\rB\r\n\r\rC\r", {"AB\n", "C"}},
      {"only carriage returns", "\r\r\r", {}},
      {"Ctrl-Z ends the text", "LIB A\nLI\x1A" "B X\nLIB C\n", {"LIB A\n", "LI"}},
      {"Ctrl-Z first", "\x1A" "LIB A\n", {}},
      {"NUL bytes are characters", std::string("A\0B\n", 4), {std::string("A\0B\n", 4)}},
      {"127 with the line feed", x126 + "\n", {x126 + "\n"}},
      {"128 with the line feed", x127 + "\n", {x127, "\n"}},
      {"131 with the line feed", x127 + "abc\n", {x127, "abc\n"}},
      {"two full pieces", x127 + x127 + "z", {x127, x127, "z"}},
      {"dropped returns take no room", x126_with_returns + "\r\n", {x126 + "\n"}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pieces_of_bytes(c.text), c.pieces);
  }
}

TEST(Platform, TextLinesNothingMoreAfterTheEnd) {
  TextReader* reader = new TextReader;
  // The literal is split because a hex escape takes in every hex digit that follows, and B is one:
  // "\x1AB" would not be a Ctrl-Z and a B.
  const std::string text = "A\x1A" "B\n";
  text_reader_from_bytes(reader, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  char line[128];
  EXPECT_EQ(text_read_line(reader, line, sizeof line), 1u);
  // Asking again after the end must not step over the Ctrl-Z and deliver the "B\n" behind it.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(text_read_line(reader, line, sizeof line), 0u);
    // The buffer still held "A" from the first call, so this shows that a call returning 0 writes
    // an empty string too.
    EXPECT_EQ(line[0], '\0');
  }
  delete reader;
}

// Reading from a file goes through a read-ahead buffer; a text much longer
// than it, with carriage returns and long lines around its edges, gives the
// same pieces as the same bytes read from memory.
TEST(Platform, TextLinesFileGivesTheSamePiecesAsBytes) {
  std::string text;
  for (int i = 0; text.size() < 20000; i++) {
    // Lengths run from 0 to 299 in a scattered order (0, 37, 74, ... 296, then 33), so empty
    // lines, short ones and lines that need two or three pieces all occur at shifting offsets.
    text += std::string(size_t(i * 37 % 300), char('a' + i % 26));
    text += i % 3 ? "\r\n" : "\n";
    // This lone return comes after the line feed, so it stands at the start of the next line and
    // must vanish there.
    if (i % 7 == 0) text += "\r";
  }
  text += "tail";
  e2e::TempDir dir;
  dir.write("ZT.CFG", text);
  PlatformFile* file = platform_open_read(dir.file("ZT.CFG").c_str());
  ASSERT_NE(file, nullptr);
  TextReader* reader = new TextReader;
  text_reader_from_file(reader, file);
  std::vector<std::string> from_file = pieces_of(reader);
  // The reader draws on the file while it is read, so the file stays open until the pieces are
  // collected and is closed after the reader is gone.
  delete reader;
  platform_close(file);
  std::vector<std::string> from_bytes = pieces_of_bytes(text);
  EXPECT_EQ(from_file, from_bytes);
  // Two empty or very short lists would compare equal as well; this makes sure the comparison
  // above covered real content.
  EXPECT_GT(from_bytes.size(), 150u);
  EXPECT_EQ(from_bytes.back(), "tail");

  // A Ctrl-Z deep inside the file ends it there, whatever follows.
  std::string stopped = text.substr(0, 9000) + "\x1A" + text.substr(9000);
  dir.write("ZT.CFG", stopped);
  file = platform_open_read(dir.file("ZT.CFG").c_str());
  ASSERT_NE(file, nullptr);
  reader = new TextReader;
  text_reader_from_file(reader, file);
  from_file = pieces_of(reader);
  delete reader;
  platform_close(file);
  // The text itself holds no Ctrl-Z, so the first 9000 bytes read alone give exactly the pieces
  // expected, including a last one that may be cut off in the middle of a line.
  EXPECT_EQ(from_file, pieces_of_bytes(text.substr(0, 9000)));
}

// A read that fails ends the text as its end does, but is told apart:
// /proc/self/mem read at offset 0 fails with EIO.
TEST(Platform, TextLinesReadErrorIsToldFromTheEnd) {
  e2e::TempDir dir;
  dir.write("ZT.CFG", std::string("LIB TTL\n"));
  const struct {
    std::string name;
    size_t pieces;
    bool failed;
  } cases[] = {{dir.file("ZT.CFG"), 1, false}, {"/proc/self/mem", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformFile* file = platform_open_read(c.name.c_str());
    // Opening works in both cases; the error of the second shows up at the first read.
    ASSERT_NE(file, nullptr);
    TextReader* reader = new TextReader;
    text_reader_from_file(reader, file);
    // This has to come before the two checks below, since the reading is what sets the failure
    // state. Both are then asked while the reader and the file still exist.
    EXPECT_EQ(pieces_of(reader).size(), c.pieces);
    EXPECT_EQ(reader->failed, c.failed);
    EXPECT_EQ(platform_read_failed(file), c.failed ? 1 : 0);
    delete reader;
    platform_close(file);
  }
}

// ------------------------------------------------- finding names ignoring case

std::string read_all(PlatformFile* file) {
  // Each block is appended with its own count, so the content may hold NUL bytes and need not fill
  // the buffer. A count of zero ends the loop.
  std::string content;
  char buffer[256];
  size_t got;
  while ((got = platform_read(file, buffer, sizeof buffer)) > 0) content.append(buffer, got);
  return content;
}

struct OpenCase {
  const char* what;
  // A parent has to stand before its child, as "Sub" before "Sub/Deep", because mkdir makes one
  // level at a time.
  std::vector<std::string> folders;                       // made first, in order
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  const char* name;
  const char* content;  // null: the open fails
};

TEST(Platform, CaseInsensitiveOpenFindsDosNames) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  // In byte order capitals come before small letters: for "Ttl.Lib", "TTL.lib" precedes "tTL.lib"
  // and "ttl.LIB" and wins although it was written last. The bytes 0xC4 and 0xE4 differ by 0x20
  // just as 'A' and 'a' do, yet they must not match, while ".lib" and ".LIB" beside them do.
  const OpenCase cases[] = {
      {"exact name", {}, {{"TTL.LIB", "upper"}}, "TTL.LIB", "upper"},
      {"upper-case name finds a lower-case file", {}, {{"ttl.lib", "lower"}}, "TTL.LIB", "lower"},
      {"lower-case name finds an upper-case file", {}, {{"ZT.CFG", "cfg"}}, "zt.cfg", "cfg"},
      {"the exact name wins over earlier matches", {}, {{"TTL.LIB", "upper"}, {"ttl.lib", "lower"}},
       "ttl.lib", "lower"},
      {"else the first match in byte order", {},
       {{"ttl.LIB", "a"}, {"tTL.lib", "b"}, {"TTL.lib", "c"}}, "Ttl.Lib", "c"},
      {"each folder found ignoring case", {"Sub", "Sub/Deep"}, {{"Sub/Deep/zt.cfg", "deep"}},
       "SUB\\DEEP\\ZT.CFG", "deep"},
      {"backslashes separate", {"libs"}, {{"libs/TTL.LIB", "in libs"}}, "libs\\TTL.LIB", "in libs"},
      {"an exact folder still lets the file be matched", {"libs"}, {{"libs/ttl.lib", "x"}}, "libs/TTL.LIB",
       "x"},
      // A folder is matched on its own: the first in byte order is taken,
      // and the file is looked for in it alone.
      {"the first folder in byte order is the one searched", {"A", "a"}, {{"a/x.zt2", "in a"}}, "A/X.ZT2",
       nullptr},
      {"no such name", {}, {{"TTL.LIB", "upper"}}, "TTL2.LIB", nullptr},
      {"a folder is no file", {"LIBS"}, {}, "libs", nullptr},
      {"bytes above 0x7F keep their case", {}, {{"\xE4.lib", "umlaut"}}, "\xC4.LIB", nullptr},
      {"bytes above 0x7F match themselves", {}, {{"\xE4.lib", "umlaut"}}, "\xE4.LIB", "umlaut"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    for (const std::string& folder : c.folders) ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    for (const auto& file : c.files) dir.write(file.first, file.second);
    // The names in the table are relative and have to be looked up in this folder. Declared after
    // dir, this object is destroyed before it.
    InDir in(dir);
    PlatformFile* file = platform_open_read(c.name);
    if (!c.content) {
      EXPECT_EQ(file, nullptr);
      // EXPECT does not leave the test, so a file that was opened against expectation is still
      // closed before the next case.
      if (file) platform_close(file);
      continue;
    }
    ASSERT_NE(file, nullptr);
    // The length is asked for before anything is read, so it is the size of the whole file and not
    // of what remains.
    EXPECT_EQ(platform_file_length(file), std::string(c.content).size());
    EXPECT_EQ(read_all(file), c.content);
    platform_close(file);
  }
}

struct ReplaceCase {
  const char* what;
  std::vector<std::string> folders;
  std::vector<std::string> files;  // each holds "old"
  const char* name;
  // The folders themselves are listed too, as "out" ahead of "out/b.ZT2".
  std::vector<std::string> after;  // every file of the folder and its subfolders, sorted
  // Spelled as the file is on disk, which may differ from the name asked for: replacing "b.ZT2"
  // where "B.zt2" exists keeps the old spelling.
  const char* replaced;            // the file that holds "new" afterwards
};

// Adds the entries of each given folder, one level deep and with the folder's name in front, to
// the list of the top folder. The folders must be given as spelled on disk, since opendir does not
// ignore case here.
std::vector<std::string> tree(const e2e::TempDir& dir, const std::vector<std::string>& folders) {
  std::vector<std::string> names = dir.list();
  for (const std::string& folder : folders) {
    if (DIR* d = opendir(dir.file(folder).c_str())) {
      while (struct dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(folder + "/" + name);
      }
      closedir(d);
    }
  }
  // readdir promises no order, so the names are sorted by bytes to match the order used in the
  // expected lists.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Platform, CaseInsensitiveReplaceFindsTheFileToReplace) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  // With "b.zt2", "B.ZT2" and "B.zt2" present, none is exactly "b.Zt2". 'B' comes before 'b' and
  // 'Z' before 'z', so "B.ZT2" is replaced and the other two must keep "old".
  const ReplaceCase cases[] = {
      {"new file under the name as built", {}, {}, "b.ZT2", {"b.ZT2"}, "b.ZT2"},
      {"existing file matched ignoring case", {}, {"B.zt2"}, "b.ZT2", {"B.zt2"}, "B.zt2"},
      {"the exact name first", {}, {"B.ZT2", "b.ZT2"}, "b.ZT2", {"B.ZT2", "b.ZT2"}, "b.ZT2"},
      {"else the first in byte order", {}, {"b.zt2", "B.ZT2", "B.zt2"}, "b.Zt2", {"B.ZT2", "B.zt2", "b.zt2"},
       "B.ZT2"},
      {"folder found ignoring case", {"out"}, {}, "OUT\\b.ZT2", {"out", "out/b.ZT2"}, "out/b.ZT2"},
      {"file in a folder found ignoring case", {"Out"}, {"Out/B.ZT2"}, "out/b.zt2", {"Out", "Out/B.ZT2"},
       "Out/B.ZT2"},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    for (const std::string& folder : c.folders) ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    for (const std::string& file : c.files) dir.write(file, std::string("old"));
    {
      // The inner block ends this object's life before the checks below, which reach the files
      // through dir.
      InDir in(dir);
      Replacement* file = platform_replace_begin(c.name);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(platform_replace_write(file, "new", 3), 1);
      // The commit ends the use of the handle, as an abort does in the next test; nothing is
      // called on it afterwards.
      EXPECT_EQ(platform_replace_commit(file), 1);
    }
    // The comparison is of the full list, so it also fails if a temporary file is left over or a
    // second spelling of the name appears.
    EXPECT_EQ(tree(dir, c.folders), c.after);
    for (const std::string& name : c.after) {
      struct stat info;
      ASSERT_EQ(stat(dir.file(name).c_str(), &info), 0);
      // A folder in the list has no content to compare; being listed is all that is asked of it.
      if (S_ISDIR(info.st_mode)) continue;
      std::string expected = name == c.replaced ? "new" : "old";
      fixture::Bytes content = dir.read(name);
      EXPECT_EQ(std::string(content.begin(), content.end()), expected) << name;
    }
  }
}

TEST(Platform, CaseInsensitiveReplaceAbortLeavesEverythingAsItWas) {
  e2e::TempDir dir;
  dir.write("b.ZT2", std::string("old"));
  InDir in(dir);
  Replacement* file = platform_replace_begin("b.ZT2");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform_replace_write(file, "new content", 11), 1);
  platform_replace_abort(file);
  // The new content had been written in full before the abort, so this shows that whatever held it
  // is gone, and the read below that the old file was not touched.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"b.ZT2"});
  fixture::Bytes content = dir.read("b.ZT2");
  EXPECT_EQ(std::string(content.begin(), content.end()), "old");
}

TEST(Platform, CaseInsensitiveReplaceNoTemporaryFileWhereNoneCanBeMade) {
  e2e::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("B.ZT2").c_str(), 0755), 0);
  InDir in(dir);
  // With either separator, a folder that does not exist makes the begin itself fail, so the caller
  // learns of it before writing anything.
  EXPECT_EQ(platform_replace_begin("missing/b.ZT2"), nullptr);
  EXPECT_EQ(platform_replace_begin("missing\\b.ZT2"), nullptr);
  EXPECT_EQ(platform_replace_begin("B.ZT2"), nullptr);  // a folder is not replaced
  // The folder made above is the sole entry: the three refusals left no temporary file behind and
  // did not create "missing".
  EXPECT_EQ(dir.list(), std::vector<std::string>{"B.ZT2"});
}

// ------------------------------------------------------ a commit of many

struct CommitCase {
  const char* what;
  std::vector<const char*> names;  // the destinations, in the order given
  std::vector<const char*> existing;
  const char* blocked;             // made a folder before the commit, so its move fails; null for none
  // Either replace_all_done or the index in names of the destination whose move failed: with
  // "L.CSV" blocked as the third of three, 2.
  int failed;                      // what the commit returns
};

// Every destination after a commit of many: all new, or (a destination
// that is no longer what was pinned) all as they were, whatever names of
// the run's own pattern were taken already beside them; those, left by a
// dead run, are swept away under the folder's lock.
TEST(Platform, ManyFilesCommittedAsOneAllOrNone) {
  if (e2e::windows_target()) GTEST_SKIP() << "this system's file layer only";
  const CommitCase cases[] = {
      {"three, one new", {"A.ZT2", "B.ZT2", "L.CSV"}, {"B.ZT2", "L.CSV"}, nullptr, replace_all_done},
      {"one", {"A.ZT2"}, {"A.ZT2"}, nullptr, replace_all_done},
      {"the last move fails", {"A.ZT2", "B.ZT2", "L.CSV"}, {"B.ZT2", "L.CSV"}, "L.CSV", 2},
      {"a middle move fails", {"A.ZT2", "B.ZT2", "L.CSV"}, {"A.ZT2", "B.ZT2", "L.CSV"}, "B.ZT2", 1},
      {"a new one and the only old one fails", {"A.ZT2", "B.ZT2"}, {"B.ZT2"}, "B.ZT2", 1},
  };
  const std::string pid = std::to_string(long(getpid()));
  for (const CommitCase& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    for (const char* name : c.existing) dir.write(name, std::string("old ") + name);
    // Names a killed run with this process id may have left: temporaries no
    // live run holds, and kept copies of the destinations that exist, which
    // the commit removes; and a file named alike that holds more than its
    // destination, which is another program's and stays.
    std::vector<std::string> planted;
    for (const char* name : c.names) {
      planted.push_back(std::string(".") + name + "." + pid + ".tmp");
      dir.write(planted.back(), std::string("planted"));
    }
    for (const char* name : c.existing) {
      if (c.blocked && std::string(name) == c.blocked) continue;  // no regular file at the commit
      planted.push_back(std::string(".") + name + "." + pid + ".old");
      dir.write(planted.back(), std::string("old ") + name);
      dir.write(std::string(".") + name + "." + pid + "-7.old", std::string("another program's"));
    }
    std::vector<std::string> before = dir.list();
    for (const std::string& name : planted) before.erase(std::find(before.begin(), before.end(), name));
    {
      InDir in(dir);
      std::vector<Replacement*> files;
      for (const char* name : c.names) {
        Replacement* file = platform_replace_begin(name);
        ASSERT_NE(file, nullptr) << name;
        EXPECT_EQ(platform_replace_write(file, "new", 3), 1);
        files.push_back(file);
      }
      if (c.blocked) {
        ASSERT_EQ(rename(c.blocked, "moved away"), 0);
        ASSERT_EQ(mkdir(c.blocked, 0755), 0);
        dir.write(std::string(c.blocked) + "/inside", std::string("x"));
      }
      EXPECT_EQ(platform_replace_commit_all(files.data(), int(files.size())), c.failed);
      if (c.blocked) {
        ASSERT_EQ(unlink((std::string(c.blocked) + "/inside").c_str()), 0);
        ASSERT_EQ(rmdir(c.blocked), 0);
        ASSERT_EQ(rename("moved away", c.blocked), 0);
      }
    }
    EXPECT_EQ(dir.list(), c.failed == replace_all_done ? [&] {
      std::vector<std::string> after = before;
      for (const char* name : c.names) after.push_back(name);
      std::sort(after.begin(), after.end());
      after.erase(std::unique(after.begin(), after.end()), after.end());
      return after;
    }() : before);
    for (const char* name : c.names) {
      bool existed = std::find_if(c.existing.begin(), c.existing.end(),
                                  [&](const char* e) { return std::string(e) == name; }) != c.existing.end();
      if (c.failed != replace_all_done && !existed) continue;
      fixture::Bytes content = dir.read(name);
      EXPECT_EQ(std::string(content.begin(), content.end()),
                c.failed == replace_all_done ? std::string("new") : std::string("old ") + name)
          << name;
    }
  }
}

}  // namespace
