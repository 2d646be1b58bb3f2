// The RefTally program run for real in a fresh folder: everything it writes
// on standard output and standard error, its exit status, and the files it
// leaves behind, on its main paths and on each way a run can fail.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace {

using e2e::RunResult;
using e2e::TempDir;
using e2e::expect_run;
using fixture::Bytes;
using fixture::PartSpec;

const std::string banner = e2e::reftally_banner;
const std::string usage = "USAGE:RefTally srcfile destfile\n";

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ----------------------------------------------------------------- the board

struct LibPart {
  const char* name;
  uint8_t devices;
};

Bytes library_of(const std::vector<LibPart>& parts) {
  fixture::LibrarySpec plan;
  for (const LibPart& p : parts) {
    fixture::LibPartSpec part;
    part.name = p.name;
    part.def.devices = p.devices;
    part.def.pins.push_back({fixture::pin_attributes(1, 0, 0), true, "A", -1, {1, 2, 3, 4}});
    plan.parts.push_back(part);
  }
  return fixture::library(plan);
}

Bytes ttl_library() { return library_of({{"7400", 4}, {"74LS161", 1}}); }
Bytes discrete_library() { return library_of({{"R", 1}, {"C", 1}, {"LED", 0}}); }

const char board_config[] = "; board libraries\nLIB ttl\nlib_print_inh\nLIB Discrete ; passives\n";
const char board_listing[] =
    "Reading  TTL.LIB  ...\n"
    "1     7400\n"
    "2     74LS161\n"
    "Reading  DISCRETE.LIB  ...\n";

void write_board(const TempDir& dir) {
  dir.write("ZT.CFG", std::string(board_config));
  dir.write("TTL.LIB", ttl_library());
  dir.write("DISCRETE.LIB", discrete_library());
}

// A placed part whose unused bytes are not zero, so that a run which loses
// or moves them shows in the file it writes.
PartSpec filled_part(int16_t pos1, int16_t pos2, const std::string& part_name, const std::string& reference,
                     const std::string& lib_part_name) {
  PartSpec p = fixture::placed_part(pos1, pos2, part_name, reference, lib_part_name);
  p.unused_fill = 0x2E;
  return p;
}

// A schematic put together record by record, remembering where each lies.
struct Schematic {
  Bytes bytes;
  std::vector<size_t> at;

  explicit Schematic(int id_variant = 0) : bytes(fixture::header_record(id_variant)) {}
  size_t add(const Bytes& record) {
    at.push_back(bytes.size());
    fixture::append(bytes, record);
    return at.size() - 1;
  }
  size_t add(const PartSpec& p) { return add(fixture::part_record(p)); }
};

// What renumbering changes in a record: the reference's length byte and
// characters, the device, and the library part name upper-cased in place.
void set_reference(Bytes& b, size_t record, const std::string& reference) {
  b[record + 32] = uint8_t(reference.size());
  std::memcpy(&b[record + 33], reference.data(), reference.size());
}
void set_device(Bytes& b, size_t record, uint8_t device) { b[record + 11] = device; }
void set_lib_name(Bytes& b, size_t record, const std::string& name) {
  std::memcpy(&b[record + 44], name.data(), name.size());
}

// The board's schematic, and the file RefTally makes of it.
struct Board {
  Schematic source;
  Bytes renumbered;
};

Board board_schematic(int id_variant = 0) {
  Board b{Schematic(id_variant), {}};
  Schematic& s = b.source;
  s.bytes[1] = 0x42;  // bytes of the header record beside the ID are carried over
  s.bytes[30] = 0x43;
  size_t r = s.add(filled_part(10, 5, "10K", "R7", "r"));
  s.add(fixture::plain_record(3));
  size_t u_a = s.add(filled_part(5, 0, "7400", "U", "7400"));
  size_t u_b = s.add(filled_part(5, 1, "7400", "U9", "7400"));
  size_t power = s.add(filled_part(1, 1, "7400", "U", "VCC-7400"));
  s.add(filled_part(0, 0, "GND", "G5", "GND"));
  size_t c = s.add(filled_part(-3, 0, "100N", "C", "c"));
  size_t led = s.add(filled_part(7, 0, "RED", "D3", "led"));
  size_t counter = s.add(filled_part(20, 0, "74LS161", "U", "74ls161"));
  PartSpec not_a_part = filled_part(0, 0, "7400", "U", "7400");
  not_a_part.type = 9;
  s.add(fixture::part_record(not_a_part));
  s.add(fixture::plain_record(200, 50));

  b.renumbered = s.bytes;
  Bytes& e = b.renumbered;
  set_reference(e, s.at[r], "R1");
  set_lib_name(e, s.at[r], "R");
  set_reference(e, s.at[u_a], "U1");
  set_reference(e, s.at[u_b], "U1");
  set_device(e, s.at[u_b], 1);
  set_reference(e, s.at[power], "U1");
  set_reference(e, s.at[c], "C1");
  set_lib_name(e, s.at[c], "C");
  set_lib_name(e, s.at[led], "LED");
  set_reference(e, s.at[counter], "U2");
  set_lib_name(e, s.at[counter], "74LS161");
  return b;
}

const char board_report[] =
    "PART:100N            NUM:C1      DEVICE:0\n"
    "PART:7400            NUM:U1      DEVICE:0\n"
    "PART:7400            NUM:U1      DEVICE:1\n"
    "Not find LED\n"
    "PART:10K             NUM:R1      DEVICE:0\n"
    "PART:74LS161         NUM:U2      DEVICE:0\n"
    "POWER_SYMBOL:7400            NUM:U1     \n";

// ------------------------------------------------------------ the main paths

// A folder with the board's ZT.CFG and libraries, in which a schematic is
// written to a.ZT2 and renumbered into b.ZT2.
struct BoardFolder {
  TempDir dir;
  BoardFolder() { write_board(dir); }
  RunResult renumber(const Schematic& s) {
    dir.write("a.ZT2", s.bytes);
    return e2e::run_reftally(dir, {"a", "b"});
  }
};

// The board renumbered from a.ZT2: into a new file, over itself, and over
// an existing destination longer than the new content.
TEST(RefTallyRun, RenumbersTheBoard) {
  struct Case {
    const char* what;
    int id_variant;
    std::vector<std::string> args;
    bool existing_destination;
    std::string destination;
  };
  const Case cases[] = {
      {"file ID $0000", 0, {"a", "b"}, false, "b.ZT2"},
      {"file ID $0001", 1, {"a", "b"}, false, "b.ZT2"},
      {"same file renumbered in place", 0, {"a.ZT2", "a"}, false, "a.ZT2"},
      {"replaces an existing destination", 0, {"a", "b"}, true, "b.ZT2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_board(dir);
    Board board = board_schematic(c.id_variant);
    dir.write("a.ZT2", board.source.bytes);
    if (c.existing_destination) dir.write(c.destination, Bytes(70000, 0x11));  // longer than the new content
    RunResult r = e2e::run_reftally(dir, c.args);
    expect_run(r, 0, std::string(board_listing) + board_report, banner);
    EXPECT_EQ(dir.read(c.destination), board.renumbered);
    std::vector<std::string> files = {"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2"};
    if (c.destination != "a.ZT2") {
      EXPECT_EQ(dir.read("a.ZT2"), board.source.bytes);
      files.push_back(c.destination);
    }
    EXPECT_EQ(dir.list(), files);
  }
}

TEST(RefTallyRun, PowerSymbolsWithoutPartsAreLeftAlone) {
  TempDir dir;
  write_board(dir);
  Schematic s;
  s.add(filled_part(3, 0, "VCC", "#PWR9", "VCC5"));
  s.add(filled_part(1, 0, "GND", "", "GNDA"));
  s.add(filled_part(0, 0, "GND", "G", "GND"));
  dir.write("a.ZT2", s.bytes);
  Schematic empty;
  dir.write("e.ZT2", empty.bytes);

  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 0, board_listing, banner);
  EXPECT_EQ(dir.read("b.ZT2"), s.bytes);

  r = e2e::run_reftally(dir, {"e", "f"});
  expect_run(r, 0, board_listing, banner);
  EXPECT_EQ(dir.read("f.ZT2"), empty.bytes);
}

// A part with an empty reference is passed over without a line, its name not
// even upper-cased; but it is a part, so the power symbols are numbered.
TEST(RefTallyRun, PartWithEmptyReference) {
  BoardFolder folder;
  Schematic s;
  s.add(filled_part(0, 0, "74LS00", "", "74ls00"));
  size_t power = s.add(filled_part(0, 0, "VCC", "#PWR", "VCC5"));
  RunResult r = folder.renumber(s);
  expect_run(r, 0, std::string(board_listing) + "POWER_SYMBOL:VCC             NUM:#PWR1  \n", banner);
  Bytes expected = s.bytes;
  set_reference(expected, s.at[power], "#PWR1");
  EXPECT_EQ(folder.dir.read("b.ZT2"), expected);
}

TEST(RefTallyRun, ReferenceCutIsReported) {
  BoardFolder folder;
  Schematic s;
  std::vector<size_t> parts;
  for (int i = 1; i <= 10; i++) parts.push_back(s.add(filled_part(int16_t(i), 0, "10K", "RESISTO", "R")));
  size_t flag = s.add(filled_part(1, 0, "FLAG", "PWRFLAG", "VCC1"));
  RunResult r = folder.renumber(s);
  std::string out = board_listing;
  for (int i = 1; i <= 9; i++) out += "PART:10K             NUM:RESISTO" + std::to_string(i) + " DEVICE:0\n";
  out += "PART:10K             NUM:RESISTO1 DEVICE:0\n";
  out += "POWER_SYMBOL:FLAG            NUM:PWRFLAG\n";
  // The cut makes the tenth part share the first one's reference.
  expect_run(r, 0, out,
             banner + "Reference cut to \"RESISTO1\".\nReference cut to \"PWRFLAG\".\n");
  Bytes expected = s.bytes;
  for (int i = 0; i < 10; i++) {
    set_reference(expected, s.at[parts[size_t(i)]], "RESISTO" + std::to_string(i + 1).substr(0, 1));
    set_lib_name(expected, s.at[parts[size_t(i)]], "R");
  }
  set_reference(expected, s.at[flag], "PWRFLAG");
  EXPECT_EQ(folder.dir.read("b.ZT2"), expected);
}

// Damaged records: a length byte beyond its field's room reads as the room,
// and a library part name without a 0 byte is its 16 bytes.
TEST(RefTallyRun, DamagedLengthBytes) {
  BoardFolder folder;
  Schematic s;
  PartSpec long_name = filled_part(1, 0, std::string(25, 'N'), "R", "R");
  PartSpec long_reference = filled_part(2, 0, "X", "U1", "R");
  long_reference.reference_len = 200;
  long_reference.unused_fill = '7';  // the field reads "U1777777777"
  PartSpec dotted = filled_part(3, 0, "Y", "C", "R");
  dotted.reference_len = 12;  // "C.........." reads as a prefix of 11
  PartSpec full_lib_name = filled_part(4, 0, "Z", "IC", "abcdefghijklmnop");
  size_t a = s.add(long_name);
  size_t b = s.add(long_reference);
  size_t c = s.add(dotted);
  size_t d = s.add(full_lib_name);
  s.add(fixture::plain_record(0));
  RunResult r = folder.renumber(s);
  expect_run(r, 0,
             std::string(board_listing) +
                 "PART:NNNNNNNNNNNNNNNNNNN NUM:R1      DEVICE:0\n"
                 "PART:X               NUM:U1      DEVICE:0\n"
                 "PART:Y               NUM:C....... DEVICE:0\n"
                 "Not find ABCDEFGHIJKLMNOP\n",
             banner + "Reference cut to \"C.......\".\n");
  Bytes expected = s.bytes;
  set_reference(expected, s.at[a], "R1");
  set_reference(expected, s.at[b], "U1");
  set_reference(expected, s.at[c], "C.......");
  set_lib_name(expected, s.at[d], "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(folder.dir.read("b.ZT2"), expected);
}

// Parts at one position are numbered in file order.
TEST(RefTallyRun, PartsAtOnePosition) {
  BoardFolder folder;
  Schematic s;
  for (const char* name : {"FIRST", "SECOND", "THIRD"}) s.add(filled_part(4, -4, name, "R", "R"));
  s.add(filled_part(4, -5, "ZERO", "R", "R"));
  RunResult r = folder.renumber(s);
  expect_run(r, 0,
             std::string(board_listing) +
                 "PART:ZERO            NUM:R1      DEVICE:0\n"
                 "PART:FIRST           NUM:R2      DEVICE:0\n"
                 "PART:SECOND          NUM:R3      DEVICE:0\n"
                 "PART:THIRD           NUM:R4      DEVICE:0\n",
             banner);
}

// The largest schematic the image holds is read and written whole.
TEST(RefTallyRun, SchematicFillingTheImage) {
  TempDir dir;
  write_board(dir);
  Schematic s;
  std::string out = board_listing;
  for (int i = 1; i <= 1091; i++) {
    s.add(filled_part(int16_t(i), 0, "10K", "R", "R"));
    out += "PART:10K             NUM:R" + std::to_string(i) + std::string(i < 10 ? 5 : i < 100 ? 4 : i < 1000 ? 3 : 2, ' ') +
           " DEVICE:0\n";
  }
  Bytes tail = fixture::plain_record(16, 22);
  tail.back() = 0x99;
  s.add(tail);
  ASSERT_EQ(s.bytes.size(), 65520u);
  dir.write("a.ZT2", s.bytes);
  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 0, out, banner);
  Bytes expected = s.bytes;
  for (int i = 0; i < 1091; i++) set_reference(expected, s.at[size_t(i)], "R" + std::to_string(i + 1));
  EXPECT_EQ(dir.read("b.ZT2"), expected);
}

// File-name arguments of any length are taken as they are.
TEST(RefTallyRun, LongArguments) {
  TempDir dir;
  write_board(dir);
  Board board = board_schematic();
  const std::string source(100, 's'), destination = std::string(150, 'd') + ".OUT";
  dir.write(source + ".ZT2", board.source.bytes);
  RunResult r = e2e::run_reftally(dir, {source, destination});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read(destination), board.renumbered);
}

// ------------------------------------------------------------- command line

TEST(RefTallyCommandLine, Usage) {
  const std::vector<std::vector<std::string>> cases = {{}, {"a"}, {"a", "b", "c"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    TempDir dir;
    write_board(dir);
    dir.write("a.ZT2", board_schematic().source.bytes);
    RunResult r = e2e::run_reftally(dir, args);
    expect_run(r, 255, "", banner + usage);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2"}));
  }
}

// An argument that names no file ends the run before anything is read: the
// source is looked at first, and neither ZT.CFG nor the source is opened.
TEST(RefTallyCommandLine, NoFileName) {
  struct Case {
    std::vector<std::string> args;
    const char* named;
  };
  const Case cases[] = {
      {{"dir/", "b"}, "dir/"},   {{"dir\\", "b"}, "dir\\"}, {{".", "b"}, "."},
      {{"..", "b"}, ".."},       {{".ZT2", "b"}, ".ZT2"},   {{"C:", "b"}, "C:"},
      {{"sub/..", "b"}, "sub/.."}, {{"a", "out/"}, "out/"}, {{"a", "."}, "."},
      {{"a", ".."}, ".."},       {{"a", "x\\.ZT2"}, "x\\.ZT2"},
      {{"x/", "y/"}, "x/"},      {{"..", "."}, ".."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TempDir dir;  // empty: no ZT.CFG, no source
    RunResult r = e2e::run_reftally(dir, c.args);
    expect_run(r, 255, "", banner + "No file name in \"" + c.named + "\".\n");
    EXPECT_TRUE(dir.list().empty());
  }
}

// ".ZT2" is added where the last component has no extension; a trailing dot
// is an extension.
// A trailing dot is an extension of its own: "a." is opened as it stands.
TEST(RefTallyCommandLine, TrailingDotIsAnExtension) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows drops a trailing dot from a file name";
  TempDir dir;
  write_board(dir);
  Board board = board_schematic();
  dir.write("a.", board.source.bytes);
  RunResult r = e2e::run_reftally(dir, {"a.", "b."});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read("b."), board.renumbered);
  EXPECT_FALSE(dir.exists("b.ZT2"));
}

TEST(RefTallyCommandLine, NameCompletion) {
  struct Case {
    std::string source_arg, source_file, destination_arg, destination_file;
  };
  const Case cases[] = {
      {"a", "a.ZT2", "b", "b.ZT2"},
      {"a.sch", "a.sch", "b.zt2", "b.zt2"},
      {"sub/a", "sub/a.ZT2", "sub\\b", "sub/b.ZT2"},
      {"sub.d/a", "sub.d/a.ZT2", "sub.d/b", "sub.d/b.ZT2"},
      {"./a", "a.ZT2", "sub/../b", "b.ZT2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source_arg + " " + c.destination_arg);
    TempDir dir;
    write_board(dir);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("sub.d").c_str(), 0755), 0);
    Board board = board_schematic();
    dir.write(c.source_file, board.source.bytes);
    RunResult r = e2e::run_reftally(dir, {c.source_arg, c.destination_arg});
    expect_run(r, 0, std::string(board_listing) + board_report, banner);
    EXPECT_EQ(dir.read(c.destination_file), board.renumbered);
  }
}

// ------------------------------------------------- ZT.CFG and the libraries

struct FailureCase {
  const char* what;
  std::vector<std::pair<std::string, Bytes>> files;  // written over the board's
  std::string out, err;
  std::vector<std::string> removed = {};  // files of the board taken away
};

// Every failure before the destination is written ends the run with 255 and
// leaves an existing destination as it was.
void expect_failure(const FailureCase& c, const Bytes& source) {
  SCOPED_TRACE(c.what);
  TempDir dir;
  write_board(dir);
  dir.write("a.ZT2", source);
  dir.write("b.ZT2", std::string("the old destination"));
  for (const auto& file : c.files) dir.write(file.first, file.second);
  for (const std::string& name : c.removed) ASSERT_EQ(unlink(dir.file(name).c_str()), 0);
  std::vector<std::string> before = dir.list();
  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 255, c.out, banner + c.err);
  EXPECT_EQ(text_of(dir.read("b.ZT2")), "the old destination");
  EXPECT_EQ(dir.list(), before);
}

Bytes text_bytes(const std::string& s) { return fixture::bytes_of(s); }

TEST(RefTallyFailures, ConfigurationAndLibraries) {
  Bytes bad_id = ttl_library();
  bad_id[14] = 1;
  Bytes bad_format = ttl_library();
  fixture::put_u16(bad_format, 16, 5000);  // more parts than the tables hold
  std::string sixteen;
  std::string sixteen_read;
  for (int i = 0; i < 16; i++) {
    sixteen += "LIB DISCRETE\n";
    sixteen_read += "Reading  DISCRETE.LIB  ...\n";
  }
  const FailureCase cases[] = {
      {"no ZT.CFG", {}, "", "Can not open \"ZT.CFG\"\n", {"ZT.CFG", "a.ZT2"}},
      {"a library that is not there", {{"ZT.CFG", text_bytes("LIB DISCRETE\nLIB MISSING\nLIB TTL\n")}},
       "Reading  DISCRETE.LIB  ...\n1     R\n2     C\n3     LED\nCan not open \"MISSING.LIB\".\n", ""},
      {"a name already ending in .LIB", {{"ZT.CFG", text_bytes("LIB_PRINT_INH\nLIB TTL.LIB\n")}},
       "Can not open \"TTL.LIB.LIB\".\n", ""},
      {"library ID error", {{"TTL.LIB", bad_id}}, "Reading  TTL.LIB  ...\nLibrary ID error. TTL.LIB\n", ""},
      {"empty library file", {{"TTL.LIB", {}}}, "Reading  TTL.LIB  ...\nLibrary ID error. TTL.LIB\n", ""},
      {"library format error", {{"TTL.LIB", bad_format}},
       "Reading  TTL.LIB  ...\nLibrary format error. TTL.LIB\n", ""},
      {"library of 64 KiB", {{"TTL.LIB", Bytes(65536, 0)}}, "Library file too large. TTL.LIB\n", ""},
      {"library longer than 64 KiB", {{"TTL.LIB", Bytes(65536 + 100, 0)}}, "Library file too large. TTL.LIB\n",
       ""},
      {"seventeen libraries", {{"ZT.CFG", text_bytes("LIB_PRINT_INH\n" + sixteen + "LIB TTL\nLIB MISSING\n")}},
       sixteen_read + "Library files too many.\n", ""},
  };
  for (const FailureCase& c : cases) expect_failure(c, board_schematic().source.bytes);
}

TEST(RefTallyFailures, LibraryDataError) {
  fixture::LibrarySpec plan;
  for (const char* name : {"7400", "74LS161"}) plan.parts.push_back({name, {}, -1});
  fixture::LibraryLayout layout;
  Bytes ttl = fixture::library(plan, &layout);
  // 74LS161's definition lies beyond the end of the file.
  fixture::put_u16(ttl, layout.def_table + 2, uint16_t(ttl.size() - layout.def_section));
  FailureCase c = {"definition outside the library", {{"TTL.LIB", ttl}}, "", "Library data error. TTL.LIB\n"};
  c.out = board_listing;
  c.out += "PART:100N            NUM:C1      DEVICE:0\n"
           "PART:7400            NUM:U1      DEVICE:0\n"
           "PART:7400            NUM:U2      DEVICE:0\n"  // this 7400 has one device per package
           "Not find LED\n"
           "PART:10K             NUM:R1      DEVICE:0\n";
  expect_failure(c, board_schematic().source.bytes);
}

// ------------------------------------------------------------ the source file

TEST(RefTallyFailures, SourceFile) {
  Bytes good = board_schematic().source.bytes;
  Bytes wrong_id = good;
  wrong_id[20] = 0;  // the 0x1A
  Bytes too_large = good;
  too_large.resize(65521, 0);
  Bytes too_large_bad_id = too_large;
  too_large_bad_id[2] = 'z';
  Bytes size_zero = good;
  fixture::append(size_zero, fixture::plain_record(12));
  fixture::append(size_zero, fixture::part_record(filled_part(0, 0, "X", "U", "7400")));
  Bytes size_word_zero = fixture::cut(good, 38 + 60);
  fixture::append(size_word_zero, fixture::plain_record(16, 0));
  Bytes cut_last = fixture::cut(good, good.size() - 1);
  Bytes cut_part = fixture::cut(good, 38 + 60 + 10 + 60 + 59);  // inside the second 7400
  const std::string listing = board_listing;
  const FailureCase cases[] = {
      {"no source", {}, listing, "Can not open \"a.ZT2\"\n", {"a.ZT2"}},
      {"wrong ID", {{"a.ZT2", wrong_id}}, listing, "File header ID error.\n"},
      {"empty source", {{"a.ZT2", {}}}, listing, "File header ID error.\n"},
      {"21 bytes", {{"a.ZT2", fixture::cut(good, 21)}}, listing, "File header ID error.\n"},
      {"65521 bytes", {{"a.ZT2", too_large}}, listing, "File too large \"a.ZT2\".\n"},
      {"65521 bytes and a wrong ID", {{"a.ZT2", too_large_bad_id}}, listing, "File too large \"a.ZT2\".\n"},
      {"record of size 0", {{"a.ZT2", size_zero}}, listing, "\aData error.\n"},
      {"size word 0", {{"a.ZT2", size_word_zero}}, listing, "\aData error.\n"},
      {"last record cut", {{"a.ZT2", cut_last}}, listing, "\aData error.\n"},
      {"PartRecord cut", {{"a.ZT2", cut_part}}, listing, "\aData error.\n"},
  };
  for (const FailureCase& c : cases) expect_failure(c, good);
}

// A data error leaves the source itself untouched when it is also the
// destination, and creates no destination that was not there.
TEST(RefTallyFailures, DataErrorWritesNothing) {
  TempDir dir;
  write_board(dir);
  Bytes bad = board_schematic().source.bytes;
  fixture::append(bad, fixture::plain_record(13));
  dir.write("a.ZT2", bad);
  RunResult r = e2e::run_reftally(dir, {"a", "a"});
  expect_run(r, 255, board_listing, banner + "\aData error.\n");
  EXPECT_EQ(dir.read("a.ZT2"), bad);
  r = e2e::run_reftally(dir, {"a", "new"});
  expect_run(r, 255, board_listing, banner + "\aData error.\n");
  EXPECT_FALSE(dir.exists("new.ZT2"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2"}));
}

// ------------------------------------------------------- the destination file

TEST(RefTallyFailures, DestinationCanNotBeCreated) {
  struct Case {
    const char* argument;
    const char* named;
  };
  const Case cases[] = {
      {"nodir/b", "nodir/b.ZT2"},
      {"nodir\\b", "nodir\\b.ZT2"},
      {"a.ZT2/b", "a.ZT2/b.ZT2"},  // a file where a folder should be
      {"folder", "folder.ZT2"},    // a folder where the file should be
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    TempDir dir;
    write_board(dir);
    Board board = board_schematic();
    dir.write("a.ZT2", board.source.bytes);
    ASSERT_EQ(mkdir(dir.file("folder.ZT2").c_str(), 0755), 0);
    RunResult r = e2e::run_reftally(dir, {"a", c.argument});
    expect_run(r, 255, std::string(board_listing) + board_report,
               banner + "Can not create \"" + c.named + "\".\n");
    EXPECT_EQ(dir.read("a.ZT2"), board.source.bytes);
    EXPECT_EQ(dir.list(),
              (std::vector<std::string>{"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2", "folder.ZT2"}));
  }
}

TEST(RefTallyFiles, DestinationKeepsItsPermissionBits) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows files have no permission bits";
  for (mode_t mode : {mode_t(0640), mode_t(0604), mode_t(0755)}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    write_board(dir);
    Board board = board_schematic();
    dir.write("a.ZT2", board.source.bytes);
    dir.write("b.ZT2", std::string("old"));
    ASSERT_EQ(chmod(dir.file("b.ZT2").c_str(), mode), 0);
    RunResult r = e2e::run_reftally(dir, {"a", "b"});
    expect_run(r, 0, std::string(board_listing) + board_report, banner);
    EXPECT_EQ(dir.read("b.ZT2"), board.renumbered);
    struct stat info;
    ASSERT_EQ(stat(dir.file("b.ZT2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}

// A destination its user may not write is refused, not replaced behind its
// back, as DOS refused to create over a read-only file.
TEST(RefTallyFiles, ReadOnlyDestinationIsRefused) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows files have no permission bits";
  TempDir dir(e2e::Reach::every_user);
  write_board(dir);
  Board board = board_schematic();
  dir.write("a.ZT2", board.source.bytes);
  dir.write("b.ZT2", std::string("old"));
  ASSERT_EQ(chmod(dir.file("b.ZT2").c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // the folder itself stays writable
  e2e::RunOptions options;
  if (geteuid() == 0) options.run_as_uid = 65534;  // root writes anything
  RunResult r = e2e::run_reftally(dir, {"a", "b"}, options);
  expect_run(r, 255, std::string(board_listing) + board_report, banner + "Can not create \"b.ZT2\".\n");
  EXPECT_EQ(dir.read("b.ZT2"), fixture::bytes_of("old"));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"DISCRETE.LIB", "TTL.LIB", "ZT.CFG", "a.ZT2", "b.ZT2"}));
}

TEST(RefTallyFiles, SymbolicLinkDestinationIsWrittenThrough) {
  if (e2e::windows_target()) GTEST_SKIP() << "symbolic links are not tested on Windows";
  TempDir dir;
  write_board(dir);
  Board board = board_schematic();
  dir.write("a.ZT2", board.source.bytes);
  ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
  dir.write("real/target.zt2", std::string("old"));
  ASSERT_EQ(symlink("real/target.zt2", dir.file("b.ZT2").c_str()), 0);
  ASSERT_EQ(symlink("real/none.zt2", dir.file("dangling.ZT2").c_str()), 0);

  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  char link[256] = {};
  ASSERT_GT(readlink(dir.file("b.ZT2").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "real/target.zt2");
  EXPECT_EQ(dir.read("real/target.zt2"), board.renumbered);

  // A link to a file not yet there makes that file.
  r = e2e::run_reftally(dir, {"a", "dangling"});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read("real/none.zt2"), board.renumbered);
  struct stat info;
  ASSERT_EQ(lstat(dir.file("dangling.ZT2").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// ------------------------------------------------------------ letter case

TEST(RefTallyFiles, DosNamesFoundIgnoringCase) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  TempDir dir;
  dir.write("zt.cfg", std::string("LIB TTL\nLIB_PRINT_INH\nLIB discrete\n"));
  dir.write("ttl.lib", ttl_library());        // upper-cased name, lower-case file
  dir.write("DISCRETE.LIB", discrete_library());  // lower-case line, upper-case file
  Board board = board_schematic();
  dir.write("A.zt2", board.source.bytes);
  dir.write("B.Zt2", std::string("old"));
  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read("B.Zt2"), board.renumbered);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.zt2", "B.Zt2", "DISCRETE.LIB", "ttl.lib", "zt.cfg"}));
}

// The exact name wins; among other matches the first in byte order.
TEST(RefTallyFiles, WhichOfSeveralNamesIsTaken) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  TempDir dir;
  write_board(dir);
  dir.write("ttl.lib", Bytes());  // never read: TTL.LIB exists as built
  Board board = board_schematic();
  dir.write("a.zt2", Bytes());    // A.ZT2 comes first in byte order
  dir.write("A.ZT2", board.source.bytes);
  dir.write("b.ZT2", std::string("exact"));
  dir.write("B.ZT2", std::string("other"));
  RunResult r = e2e::run_reftally(dir, {"A.Zt2", "b"});
  expect_run(r, 0, std::string(board_listing) + board_report, banner);
  EXPECT_EQ(dir.read("b.ZT2"), board.renumbered);
  EXPECT_EQ(text_of(dir.read("B.ZT2")), "other");

  // Messages name the file as built, not as found.
  r = e2e::run_reftally(dir, {"missing", "b"});
  expect_run(r, 255, board_listing, banner + "Can not open \"missing.ZT2\"\n");
}

// A library named with a folder, in DOS fashion.
TEST(RefTallyFiles, LibraryInAFolder) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("Libs").c_str(), 0755), 0);
  dir.write("Libs/ttl.lib", ttl_library());
  dir.write("ZT.CFG", std::string("LIB libs\\ttl\nLIB_PRINT_INH\nLIB ..\\missing\n"));
  dir.write("a.ZT2", board_schematic().source.bytes);
  RunResult r = e2e::run_reftally(dir, {"a", "b"});
  expect_run(r, 255,
             "Reading  LIBS\\TTL.LIB  ...\n1     7400\n2     74LS161\nCan not open \"..\\MISSING.LIB\".\n",
             banner);
}

// --------------------------------------------------------- standard output

TEST(RefTallyOutput, StandardOutputThatCanNotBeWritten) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows has no /dev/full";
  e2e::RunOptions full;
  full.stdout_path = "/dev/full";
  const std::string write_error = "Write error \"standard output\".\n";

  TempDir dir;
  write_board(dir);
  dir.write("a.ZT2", board_schematic().source.bytes);
  RunResult r = e2e::run_reftally(dir, {"a", "b"}, full);
  expect_run(r, 255, "", banner + write_error);

  // A run that already fails keeps its status and gets the message too.
  Bytes bad = board_schematic().source.bytes;
  fixture::append(bad, fixture::plain_record(10));
  dir.write("bad.ZT2", bad);
  r = e2e::run_reftally(dir, {"bad", "c"}, full);
  expect_run(r, 255, "", banner + "\aData error.\n" + write_error);
  EXPECT_FALSE(dir.exists("c.ZT2"));

  dir.write("ZT.CFG", std::string("LIB MISSING\n"));
  r = e2e::run_reftally(dir, {"a", "c"}, full);
  expect_run(r, 255, "", banner + write_error);
  EXPECT_FALSE(dir.exists("c.ZT2"));
}

}  // namespace
