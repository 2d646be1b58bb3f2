// RefTally never writes over a file it reads or writes already: ZT.CFG, a
// library, the source (but for renumbering in place) or its other output,
// whatever case, link or folder the name takes to get there.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace {

using e2e::RunResult;
using e2e::TempDir;
using fixture::Bytes;

const std::string banner = e2e::reftally_banner;

// The names R and 7400 are the ones board() places its parts under, so a run finds both parts.
// Each has one device with a single pin, enough for numbering.
Bytes parts_library() {
  fixture::LibrarySpec plan;
  for (const char* name : {"R", "7400"}) {
    fixture::LibPartSpec part;
    part.name = name;
    part.def.devices = 1;
    part.def.pins.push_back(fixture::named_pin(1, 0, 0, "A", {1}));
    plan.parts.push_back(part);
  }
  return fixture::library(plan);
}

// Holds a resistor already marked R7 and a 7400 with the bare prefix U, so renumbering has
// something to change. Equal bytes come back from each call, which lets the tests compare a file
// on disk with a fresh board().
Bytes board() {
  return fixture::schematic_of_parts({fixture::placed_part(2, 0, "10K", "R7", "R"),
                                      fixture::placed_part(1, 0, "7400", "U", "7400")});
}

// The folder's files, each with its content, to see that nothing changed.
std::map<std::string, std::string> files_of(const TempDir& dir, const std::string& folder) {
  // Folder and name are simply joined, so folder must be empty or end in a slash. The keys leave
  // the folder out.
  std::map<std::string, std::string> files;
  for (const char* name : {"ZT.CFG", "PARTS.LIB", "DEMO.ZT2", "BOARD.ZT2"}) {
    Bytes bytes = dir.read(folder + name);
    files[name] = std::string(bytes.begin(), bytes.end());
  }
  return files;
}

// Lays out one configuration, its library and two boards with the same content, DEMO and BOARD.
// The function returns void because ASSERT_EQ needs that; a failed mkdir ends this helper alone,
// not the calling test.
void write_example(const TempDir& dir, const std::string& folder) {
  if (!folder.empty()) {
    ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
  }
  dir.write(folder + "ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB PARTS"}));
  dir.write(folder + "PARTS.LIB", parts_library());
  dir.write(folder + "DEMO.ZT2", board());
  dir.write(folder + "BOARD.ZT2", board());
}

struct OwnFileCase {
  // The words as given for a run in the folder itself; the test puts -C in front for the
  // subfolder.
  std::vector<std::string> args;
  const char* refused;  // the name the message shows
  bool links;           // the case needs the links beside the files
};

TEST(RefTallyOwnFiles, AnOutputThatIsAFileOfTheRunIsRefused) {
  // A destination is refused when it lands on the library or ZT.CFG, and a list also when it lands
  // on the source or destination. DEMO to DEMO is allowed in itself, so that row fails on its list
  // alone. With -n the destination stays unwritten, yet a list of that name is still refused. In
  // the last row NEW stands for NEW.ZT2, which differs from new.zt2 in letter case only.
  const OwnFileCase cases[] = {
      {{"DEMO", "PARTS.LIB"}, "PARTS.LIB", false},
      {{"DEMO", "parts.lib"}, "parts.lib", false},
      {{"DEMO", "ZT.CFG"}, "ZT.CFG", false},
      {{"DEMO", "lib.lnk"}, "lib.lnk", true},
      {{"--changes=BOARD.ZT2", "DEMO", "BOARD"}, "BOARD.ZT2", false},
      {{"--changes=board.zt2", "DEMO", "BOARD"}, "board.zt2", false},
      {{"--changes=board.lnk", "DEMO", "BOARD"}, "board.lnk", true},
      {{"--changes=DEMO.ZT2", "DEMO", "DEMO"}, "DEMO.ZT2", false},
      {{"-n", "--changes=demo.zt2", "DEMO"}, "demo.zt2", false},
      {{"-n", "--changes=BOARD.ZT2", "DEMO", "BOARD"}, "BOARD.ZT2", false},
      {{"--check", "--changes=parts.lib", "DEMO"}, "parts.lib", false},
      {{"--changes=zt.cfg", "DEMO", "BOARD"}, "zt.cfg", false},
      {{"--changes=new.zt2", "DEMO", "NEW"}, "new.zt2", false},  // neither exists yet
  };
  // Run each case in the current folder and again through -C sub, where the names must be matched
  // after the change of folder.
  for (const char* folder : {"", "sub/"}) {
    for (const OwnFileCase& c : cases) {
      SCOPED_TRACE(std::string(folder) + " " + c.args[0] + " " + c.args.back());
      if (c.links && e2e::windows_target()) continue;
      TempDir dir;
      write_example(dir, folder);
      if (c.links) {
        // A relative link target is resolved from the link's own folder, so the same text works at
        // the top and in sub/.
        ASSERT_EQ(symlink("PARTS.LIB", dir.file(std::string(folder) + "lib.lnk").c_str()), 0);
        ASSERT_EQ(symlink("BOARD.ZT2", dir.file(std::string(folder) + "board.lnk").c_str()), 0);
      }
      // Taken after the links are made, so that they count as present beforehand. The contents
      // show an overwritten file, the listing a file added or removed.
      std::map<std::string, std::string> before = files_of(dir, folder);
      std::vector<std::string> listed = dir.list();
      std::vector<std::string> args = c.args;
      if (*folder) args.insert(args.begin(), {"-C", "sub"});
      RunResult r = e2e::run_reftally(dir, args);
      EXPECT_EQ(255, r.status);
      // The name appears as typed, without sub/ and not as the file it leads to: lib.lnk is shown,
      // not PARTS.LIB.
      EXPECT_EQ(banner + "Will not write \"" + c.refused + "\": this run reads or writes it already.\n", r.err);
      EXPECT_EQ(before, files_of(dir, folder));
      EXPECT_EQ(listed, dir.list());
      if (*folder) {
        EXPECT_FALSE(dir.exists("sub/NEW.ZT2"));
        EXPECT_FALSE(dir.exists("sub/new.zt2"));
      } else {
        EXPECT_FALSE(dir.exists("NEW.ZT2"));
      }
    }
  }
}

// The steps build on each other: DEMO is renumbered in place first, and its new content is then
// the measure for OUT.
TEST(RefTallyOwnFiles, InPlaceAndOrdinaryListsAsBefore) {
  TempDir dir;
  write_example(dir, "");
  RunResult r = e2e::run_reftally(dir, {"DEMO", "DEMO"});
  EXPECT_EQ(0, r.status) << r.err;
  Bytes renumbered = dir.read("DEMO.ZT2");
  EXPECT_NE(board(), renumbered);
  r = e2e::run_reftally(dir, {"--changes=L.CSV", "BOARD", "OUT"});
  EXPECT_EQ(0, r.status) << r.err;
  // BOARD began with the same bytes as DEMO, so writing to another file must give the same result
  // as writing in place.
  EXPECT_EQ(renumbered, dir.read("OUT.ZT2"));
  EXPECT_TRUE(dir.exists("L.CSV"));
  // L.CSV is left from the run before, which shows that a list may replace an existing file the
  // run does not otherwise use.
  r = e2e::run_reftally(dir, {"-n", "--changes=L.CSV", "BOARD"});
  EXPECT_EQ(0, r.status) << r.err;
}

// The list's name is taken as typed where the system tells case apart: a
// name in another case than an existing file's makes a file of its own.
TEST(RefTallyOwnFiles, ListNameTakenAsTyped) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  TempDir dir;
  write_example(dir, "");
  dir.write("LIST.CSV", std::string("kept"));
  // Unlike zt.cfg in the refused cases, list.csv matches no file of this run in any letter case,
  // so LIST.CSV beside it is no obstacle.
  RunResult r = e2e::run_reftally(dir, {"--changes=list.csv", "DEMO", "OUT"});
  EXPECT_EQ(0, r.status) << r.err;
  Bytes kept = dir.read("LIST.CSV");
  EXPECT_EQ("kept", std::string(kept.begin(), kept.end()));
  EXPECT_TRUE(dir.exists("list.csv"));
}

}  // namespace
