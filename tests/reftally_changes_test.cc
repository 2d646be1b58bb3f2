// RefTally's --changes list, run for real, cell by cell.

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

#include "reftally/change_list.h"
#include "shared/output.h"
#include "tests/reftally_e2e_support.h"

namespace {

using namespace reftally_e2e;

// ------------------------------------------------------------ the list

// Every kind of row: a part with an empty reference (not looked up, so its
// name is not upper-cased), multi-device parts, a part not found, cuts of a
// part and a power symbol, texts with a comma, quotes and a line end.
TEST(RefTallyChanges, CsvCellByCell) {
  TempDir dir;
  write_library(dir);
  Bytes source = schematic({
      placed_part(20, 0, "say \"hi\"", "LONGNAME", "R"),
      placed_part(5, 1, "7400", "U9", "7400", 3),
      placed_part(-3, 2, "X", "", "r"),
      placed_part(7, 0, "RED,1", "D3", "led", 2),
      placed_part(5, 0, "7400", "U", "7400"),
      placed_part(30, 0, "LINE\nTWO", "C\r", "R"),
      placed_part(10, 5, "10K", "R7", "r"),
      placed_part(2, -4, "FLAG", "PWRFLAG", "VCC1"),
      placed_part(1, 1, "VCC", "#PWR", "VCC5"),
      placed_part(0, 0, "GND", "G", "GND"),  // a bare supply name: neither list
  });
  dir.write("a.ZT2", source);
  RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "a", "b"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(banner + "Reference cut to \"LONGNAME\".\nReference cut to \"PWRFLAG\".\n", r.err);
  EXPECT_EQ(
      "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note\r\n"
      "part,X,r,,,0,0,-3,2,\r\n"
      "part,7400,7400,U,U1,0,0,5,0,\r\n"
      "part,7400,7400,U9,U1,3,1,5,1,\r\n"
      "part,\"RED,1\",LED,D3,D3,2,2,7,0,not found\r\n"
      "part,10K,R,R7,R1,0,0,10,5,\r\n"
      "part,\"say \"\"hi\"\"\",R,LONGNAME,LONGNAME,0,0,20,0,cut\r\n"
      "part,\"LINE\nTWO\",R,\"C\r\",\"C\r1\",0,0,30,0,\r\n"
      "power,VCC,VCC5,#PWR,#PWR1,0,0,1,1,\r\n"
      "power,FLAG,VCC1,PWRFLAG,PWRFLAG,0,0,2,-4,cut\r\n",
      text_of(dir.read("list.csv")));
  Bytes renumbered = dir.read("b.ZT2");

  // The same list under --dry-run and --check (status 1: the board changes),
  // "--changes FILE" as well; the destination is not written then.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-n", "--changes", "dry.csv", "a"}, {"--check", "--changes=dry.csv", "a", "c"}}) {
    SCOPED_TRACE(trace_of(args));
    ASSERT_EQ(0, unlink(dir.file("b.ZT2").c_str()));
    RunResult again = e2e::run_reftally(dir, args);
    EXPECT_EQ(args[0] == "-n" ? 0 : 1, again.status);
    EXPECT_EQ(r.out, again.out);
    EXPECT_EQ(dir.read("list.csv"), dir.read("dry.csv"));
    EXPECT_FALSE(dir.exists("c.ZT2"));
    dir.write("b.ZT2", renumbered);
  }
}

// Without an ordinary part nothing is numbered, and the rows still come in
// position order, the references as they were.
TEST(RefTallyChanges, PowerSymbolsAloneInPositionOrder) {
  TempDir dir;
  write_library(dir);
  dir.write("a.ZT2", schematic({placed_part(9, 0, "VCC", "#PWR3", "VCC5"), placed_part(1, 7, "GND", "#PWR1", "GNDA"),
                                placed_part(1, 2, "VCC", "#PWR2", "VCC5")}));
  RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "a", "b"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(listing, r.out);
  EXPECT_EQ(
      "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note\r\n"
      "power,VCC,VCC5,#PWR2,#PWR2,0,0,1,2,\r\n"
      "power,GND,GNDA,#PWR1,#PWR1,0,0,1,7,\r\n"
      "power,VCC,VCC5,#PWR3,#PWR3,0,0,9,0,\r\n",
      text_of(dir.read("list.csv")));
  EXPECT_EQ(dir.read("a.ZT2"), dir.read("b.ZT2"));
}

// The list's header row.
const char list_header[] =
    "kind,part_name,lib_part_name,old_reference,new_reference,old_device,new_device,pos1,pos2,note\r\n";

// The --changes list of a run on a schematic of the parts given, which
// succeeds.
std::string list_of_run(const std::vector<PartSpec>& parts) {
  TempDir dir;
  write_library(dir);
  dir.write("a.ZT2", schematic(parts));
  RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "a", "b"});
  EXPECT_EQ(0, r.status) << r.err;
  return text_of(dir.read("list.csv"));
}

// Positions of every width, each side of where a digit is added, and the
// ends of their range: pos1 rising, pos2 falling, so that each row's pair
// differs in width.
TEST(RefTallyChanges, PositionsOfEveryWidth) {
  const int16_t values[] = {-32768, -10000, -9999, -1000, -999, -100, -99, -10, -9, -1, 0,
                            1,      9,      10,    99,    100,  999,  1000, 1001, 9999, 10000, 32767};
  const size_t count = sizeof values / sizeof values[0];
  std::vector<PartSpec> parts;
  std::string rows;
  for (size_t k = 0; k < count; k++) {
    int16_t pos1 = values[k], pos2 = values[count - 1 - k];
    parts.push_back(placed_part(pos1, pos2, "P", "", "NOLIB"));
    rows += "part,P,NOLIB,,,0,0," + std::to_string(pos1) + "," + std::to_string(pos2) + ",\r\n";
  }
  EXPECT_EQ(list_header + rows, list_of_run(parts));
}

// The list replaces an existing file only when the run succeeds.
TEST(RefTallyChanges, WrittenOnlyWhenTheRunSucceeds) {
  TempDir dir;
  write_library(dir);
  dir.write("a.ZT2", plain_board());
  dir.write("list.csv", std::string("old list"));
  RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "a", "nowhere/b"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(banner + "Can not create \"nowhere/b.ZT2\".\n", r.err);
  EXPECT_EQ("old list", text_of(dir.read("list.csv")));
  r = e2e::run_reftally(dir, {"--changes=nowhere/list.csv", "a", "b"});
  EXPECT_EQ(255, r.status);
  EXPECT_EQ(banner + "Can not create \"nowhere/list.csv\".\n", r.err);
  EXPECT_FALSE(dir.exists("b.ZT2"));
  EXPECT_EQ((std::vector<std::string>{"PARTS.LIB", "ZT.CFG", "a.ZT2", "list.csv"}), dir.list());
}

// ------------------------------------------------------------ the fields

// A field as RFC 4180 quotes it, with its comma: the writer's result, made
// the plain way.
std::string quoted_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text + ",";
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\",";
}

// Fields of every length up to 24 with each byte that asks for quotes, and
// bytes beside them that do not ('+', '-', '#', a blank, 0, Latin-1), at
// every place: written into a line with room and into one whose buffer is
// nearly full (the bytes then take the slow way), alone and as words.
TEST(RefTallyChanges, FieldsQuotedWhereTheyHoldACommaQuoteOrLineEnd) {
  const char marks[] = {',', '"', '\r', '\n', '+', '-', '#', ' ', '\0', '\xe9', '\x8c'};
  for (size_t length = 0; length <= 24; length++)
    for (char mark : marks)
      for (size_t at = 0; at <= length; at++) {
        std::string text(length, 'A');
        for (size_t i = 0; i < length; i++) text[i] = char('a' + i % 26);
        if (at < length) text[at] = mark;
        for (size_t room : {size_t(4096), size_t(8), length + 1}) {
          std::string out;
          Sink sink = string_sink(&out);
          std::vector<char> buffer(room);
          LineSink line;
          line_start_in(&line, &sink, buffer.data(), buffer.size());
          line_put(&line, "x", 1);
          csv_field(&line, text.data(), text.size());
          const char* words[] = {text.data(), "w", text.data()};
          size_t lengths[] = {text.size(), 1, text.size()};
          csv_words(&line, words, lengths, 3);
          csv_number(&line, long(length));
          line_end(&line);
          EXPECT_EQ("x" + quoted_field(text) + quoted_field(text + " w " + text) + std::to_string(length) + ",", out)
              << "length " << length << ", mark " << int(mark) << " at " << at << ", room " << room;
        }
      }
}

// A text as the list shows it: up to its first NUL, quoted where it must be
// (the plain way), with its comma.
std::string listed(const std::string& bytes) { return quoted_field(bytes.substr(0, bytes.find('\0'))); }

// Part names and references of every length their fields hold, with a byte
// that asks for quotes, a NUL or a byte beside those ('#', a blank,
// Latin-1) at each place, inside the text or past its length byte: the rows
// in position order, each cell as it must read (the parts are not found,
// so their references stay).
TEST(RefTallyChanges, TextsOfEveryLengthWithMarksAtEveryPlace) {
  const char marks[] = {',', '"', '\n', '#', ' ', '\0', '\xe9'};
  std::vector<PartSpec> parts;
  std::string rows;
  int16_t x = 0;
  for (size_t length : {1, 3, 4, 7, 8, 9, 11, 12, 16, 19})
    for (char mark : marks)
      for (size_t at = 0; at < length; at += (length > 9 ? 2 : 1)) {
        std::string name(length, 'a'), reference(std::min<size_t>(length, 11), 'R');
        for (size_t i = 0; i < length; i++) name[i] = char('a' + i % 26);
        name[at] = mark;
        // A reference that begins with its mark might not stand for a part.
        if (at > 0 && at < reference.size()) reference[at] = mark;
        PartSpec part = placed_part(++x, 0, name, reference, "NOLIB");
        // Every other text ends before its mark by its length byte.
        bool cut_short = x % 2 == 0;
        if (cut_short) part.part_name_len = int(at);
        std::string name_shown = cut_short ? name.substr(0, at) : name;
        parts.push_back(part);
        rows += "part," + listed(name_shown) + "NOLIB," + listed(reference) + listed(reference) + "0,0," +
                std::to_string(x) + ",0,not found\r\n";
      }
  ASSERT_LE(parts.size(), size_t(1000));
  EXPECT_EQ(list_header + rows, list_of_run(parts));
}

// The old values of each row, whatever the record held: devices on both
// sides of 15 up to 255, and references whose length byte says less than
// their bytes, none, the whole room or more than it (the parts are not
// found, so they keep their references and devices); a power symbol's
// device as well.
TEST(RefTallyChanges, OldDevicesAndReferenceLengthsAsTheRecordHeldThem) {
  struct OldCase {
    uint8_t device;
    const char* reference;
    int reference_len;  // -1: the reference's size
    const char* listed;
  };
  const OldCase cases[] = {
      {0, "R1", -1, "R1"},          {14, "R22", -1, "R22"},        {15, "U3", -1, "U3"},
      {16, "U44", -1, "U44"},       {200, "C5", -1, "C5"},         {255, "ABCDEFGHIJK", -1, "ABCDEFGHIJK"},
      {3, "R12345", 3, "R12"},      {17, "X9", 0, ""},             {1, "ABCDEFGHIJK", 12, "ABCDEFGHIJK"},
      {255, "ABCDEFGHIJK", 255, "ABCDEFGHIJK"}, {15, "Q", -1, "Q"}, {9, "P,Q", -1, "\"P,Q\""},
  };
  std::vector<PartSpec> parts;
  std::string rows;
  int16_t x = 0;
  for (const OldCase& c : cases) {
    PartSpec part = placed_part(++x, 0, "P", c.reference, "NOLIB", c.device);
    part.reference_len = c.reference_len;
    parts.push_back(part);
    const std::string device = std::to_string(c.device);
    // An empty reference is not looked up.
    rows += "part,P,NOLIB," + std::string(c.listed) + "," + c.listed + "," + device + "," + device + "," +
            std::to_string(x) + ",0," + (*c.listed ? "not found" : "") + "\r\n";
  }
  parts.push_back(placed_part(40, 0, "VCC", "#PWR", "VCC5", 77));
  EXPECT_EQ(list_header + rows + "power,VCC,VCC5,#PWR,#PWR1,77,77,40,0,\r\n", list_of_run(parts));
}

}  // namespace
