// The commit of RefTally's files, run for real: a run killed at every step
// of its commit leaves, after the next run, the old design or the new one
// whole; a signal before the commit point changes nothing, one after it
// stops nothing; a destination that changed after the check (a link swapped
// in, a file saved again, a new file) is not written over; a kept copy that
// cannot be linked is copied, and one that cannot be made stops the commit;
// standard output and standard error count as files the run writes; two
// paths to one folder name one output; and a journal left behind is
// finished by the next run, or named when it cannot be.

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

extern char** environ;

namespace {

using e2e::RunResult;
using e2e::TempDir;
using fixture::Bytes;
using fixture::placed_part;

const std::string banner = e2e::reftally_banner;
const char journal[] = ".zt-commit.journal";
const char posix_only[] = "the preloaded shims and POSIX signals are this system's";

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// DESIGN.LIB and three sheets whose parts all need new numbers; L.CSV an
// older list of changes.
void write_design(const TempDir& dir) {
  fixture::LibrarySpec plan;
  for (const char* name : {"R", "7400"}) {
    fixture::LibPartSpec part;
    part.name = name;
    part.def.devices = name[0] == 'R' ? 1 : 4;
    plan.parts.push_back(part);
  }
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB DESIGN"}));
  dir.write("DESIGN.LIB", fixture::library(plan));
  for (int k = 0; k < 3; k++) {
    std::string sheet = std::string(1, char('A' + k)) + ".ZT2";
    dir.write(sheet, fixture::schematic_of_parts({placed_part(int16_t(10 * k), 5, "R1K", "R7", "R"),
                                                  placed_part(int16_t(10 * k + 1), 5, "NAND", "U9", "7400")}));
  }
  dir.write("L.CSV", std::string("an older list\n"));
}

// Every entry of a folder and of its subfolders (as "SUB/NAME"): a file's
// bytes, or where a link leads.
std::map<std::string, std::string> snapshot(const TempDir& dir, const std::string& under = "") {
  std::map<std::string, std::string> files;
  DIR* folder = opendir((under.empty() ? dir.path() : dir.file(under)).c_str());
  std::vector<std::string> names;
  while (struct dirent* entry = folder ? readdir(folder) : nullptr)
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(under + entry->d_name);
  if (folder) closedir(folder);
  for (const std::string& name : names) {
    struct stat info;
    if (lstat(dir.file(name).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      std::map<std::string, std::string> inside = snapshot(dir, name + "/");
      files.insert(inside.begin(), inside.end());
    } else if (S_ISLNK(info.st_mode)) {
      char target[4096];
      ssize_t length = readlink(dir.file(name).c_str(), target, sizeof target);
      files[name] = "-> " + std::string(target, length > 0 ? size_t(length) : 0);
    } else {
      files[name] = text_of(dir.read(name));
    }
  }
  return files;
}

// How a run is started: its standard output and error opened on files (in
// place, read and write, for a file the run reads), and what it does while
// it is held by the hold shim.
struct Start {
  std::vector<std::string> args;
  std::vector<std::string> environment;
  std::string stdout_path, stderr_path;  // empty: a file of the test's own
  int stdout_flags = O_WRONLY | O_CREAT | O_TRUNC;
  int stderr_flags = O_WRONLY | O_CREAT | O_TRUNC;
  int hold_at = 0;                        // > 0: held at that sync
  std::function<void()> while_held;       // then called, and the run goes on
};

RunResult start(const TempDir& dir, const Start& how) {
  TempDir streams;
  std::string out_path = how.stdout_path.empty() ? streams.file("out") : how.stdout_path;
  std::string err_path = how.stderr_path.empty() ? streams.file("err") : how.stderr_path;
  std::vector<std::string> words = how.args;
  words.insert(words.begin(), e2e::reftally_path());
  std::vector<std::string> settings;
  for (char** entry = environ; *entry; entry++) settings.push_back(*entry);
  for (const std::string& setting : how.environment) settings.push_back(setting);
  int notify[2] = {-1, -1}, resume[2] = {-1, -1};
  if (how.hold_at > 0) {
    if (pipe(notify) != 0 || pipe(resume) != 0) std::abort();
    settings.push_back(std::string("LD_PRELOAD=") + HOLD_SHIM_PATH);
    settings.push_back("ZT_HOLD_FD=" + std::to_string(notify[1]));
    settings.push_back("ZT_RESUME_FD=" + std::to_string(resume[0]));
    settings.push_back("ZT_HOLD_AT=" + std::to_string(how.hold_at));
    settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  std::vector<char*> argv, envp;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  for (std::string& setting : settings) envp.push_back(&setting[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), how.stdout_flags, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), how.stderr_flags, 0644);
  char* cwd = get_current_dir_name();
  std::string previous = cwd ? cwd : ".";
  std::free(cwd);
  EXPECT_EQ(chdir(dir.path().c_str()), 0);
  // The run starts with the signals' default actions, whatever this
  // process set (a commit made in it ignores them once decided).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  EXPECT_EQ(chdir(previous.c_str()), 0);
  posix_spawn_file_actions_destroy(&actions);
  RunResult result;
  if (spawned != 0) return result;
  if (how.hold_at > 0) {
    close(notify[1]);
    close(resume[0]);
    struct pollfd wait_for = {notify[0], POLLIN, 0};
    char byte;
    bool held = poll(&wait_for, 1, 60000) == 1 && read(notify[0], &byte, 1) == 1;
    EXPECT_TRUE(held) << "the run was never held";
    if (held && how.while_held) how.while_held();
    EXPECT_EQ(write(resume[1], "r", 1), 1);
    close(notify[0]);
    close(resume[1]);
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream out(out_path, std::ios::binary), err(err_path, std::ios::binary);
  result.out.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return result;
}

std::string changed(const std::string& name) {
  return "\"" + name + "\" changed while this run was working; nothing written.\n";
}

// ------------------------------------------------------------ killed runs

struct KillCase {
  const char* what;
  std::vector<std::string> args;     // the run that is killed
  std::vector<std::string> written;  // the files its commit writes
  bool two_folders;                  // A.ZT2, B.ZT2 and L.CSV in X, C.ZT2 in Y
  std::vector<std::vector<std::string>> next;  // the runs after it, each writing NEXT.CSV where it says
};

// Moves the design's sheets and list into the folders X and Y.
void split_design(const TempDir& dir) {
  ASSERT_EQ(mkdir(dir.file("X").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.file("Y").c_str(), 0755), 0);
  for (const char* name : {"X/A.ZT2", "X/B.ZT2", "Y/C.ZT2", "X/L.CSV"})
    ASSERT_EQ(rename(dir.file(name + 2).c_str(), dir.file(name).c_str()), 0);
}

// Killed by SIGKILL just before each step of its commit in turn (every
// rename, link, unlink and sync), a run leaves a design that the next runs
// (ones that write a list of their own elsewhere in a folder of it) turn
// into the old files or the new ones, the list matching the sheets, and
// nothing else: no temporary, kept copy or journal. With sheets in two
// folders, a run in one of them alone comes first.
TEST(Commit, KilledAtEveryStepTheNextRunLeavesItOldOrNew) {
  if (e2e::windows_target()) GTEST_SKIP() << posix_only;
  const KillCase cases[] = {
      {"three sheets and a list", {"-q", "--sheets", "--changes=L.CSV", "A", "B", "C"},
       {"A.ZT2", "B.ZT2", "C.ZT2", "L.CSV"}, false, {{"-q", "-n", "--changes=NEXT.CSV", "A"}}},
      {"a source, a destination and a list", {"-q", "--changes=L.CSV", "A", "B"}, {"B.ZT2", "L.CSV"}, false,
       {{"-q", "-n", "--changes=NEXT.CSV", "A"}}},
      {"sheets in two folders", {"-q", "--sheets", "--changes=X/L.CSV", "X/A", "X/B", "Y/C"},
       {"X/A.ZT2", "X/B.ZT2", "Y/C.ZT2", "X/L.CSV"}, true,
       {{"-q", "-n", "--changes=Y/NEXT.CSV", "Y/C"}, {"-q", "-n", "--changes=X/NEXT.CSV", "X/A"}}},
  };
  for (const KillCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir clean, count;
    write_design(clean);
    if (c.two_folders) split_design(clean);
    std::map<std::string, std::string> old_files = snapshot(clean);
    Start counted;
    counted.args = c.args;
    counted.environment = {std::string("LD_PRELOAD=") + KILL_SHIM_PATH, "ZT_KILL_COUNT=" + count.file("steps"),
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    ASSERT_EQ(start(clean, counted).status, 0);
    std::map<std::string, std::string> new_files = snapshot(clean);
    int steps = std::atoi(text_of(count.read("steps")).c_str());
    ASSERT_GT(steps, int(c.written.size()));
    int old_seen = 0, new_seen = 0;
    for (int step = 1; step <= steps; step++) {
      SCOPED_TRACE("killed before step " + std::to_string(step));
      TempDir dir;
      write_design(dir);
      if (c.two_folders) split_design(dir);
      Start killed = counted;
      killed.environment = {std::string("LD_PRELOAD=") + KILL_SHIM_PATH, "ZT_KILL_AT=" + std::to_string(step),
                            "ASAN_OPTIONS=verify_asan_link_order=0"};
      ASSERT_EQ(start(dir, killed).status, 128 + SIGKILL);
      bool journal_left = dir.exists(journal) || dir.exists(std::string("X/") + journal) ||
                          dir.exists(std::string("Y/") + journal);
      bool finished = false;
      for (const std::vector<std::string>& args : c.next) {
        Start next;
        next.args = args;
        RunResult after = start(dir, next);
        EXPECT_EQ(after.status, 0) << after.err;
        finished = finished || after.err.find("Finished the commit of an earlier run: ") != std::string::npos;
        std::string list = args[2].substr(std::strlen("--changes="));
        ASSERT_TRUE(dir.exists(list));
        ASSERT_EQ(unlink(dir.file(list).c_str()), 0);
      }
      // A commit is finished only where a journal was left; in one folder,
      // always there.
      if (!c.two_folders) {
        EXPECT_EQ(finished, journal_left);
      } else if (finished) {
        EXPECT_TRUE(journal_left);
      }
      std::map<std::string, std::string> now = snapshot(dir);
      if (now == old_files) {
        old_seen++;
        EXPECT_FALSE(finished);
      } else {
        new_seen++;
        EXPECT_EQ(now, new_files) << "neither the old files nor the new ones";
      }
    }
    // Killed before its journal the run changed nothing; after it, all.
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
  }
}

// ------------------------------------------------------------- signals

struct SignalCase {
  const char* what;
  int hold_at;  // the sync the run is held at
  int status;
  bool written;
};

// A signal that arrives before the commit point (held at the sync of the
// folder once every temporary is written) ends the run by it with nothing
// changed; one that arrives once the journal is written (held at its
// folder's sync) stops nothing: every file is new and the status is 0.
// Either way standard error, a file of its own, keeps what the run wrote
// there before the signal.
TEST(Commit, SignalsBeforeTheCommitPointEndTheRunAfterItStopNothing) {
  if (e2e::windows_target()) GTEST_SKIP() << posix_only;
  // Syncs: the temporaries of B and L (1, 2), the folder (3), the journal
  // (4) and its folder (5), the folder after the moves (6).
  const SignalCase cases[] = {
      {"before the commit point", 3, 128 + SIGTERM, false},
      {"after the commit point", 5, 0, true},
  };
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir, clean;
    write_design(dir);
    write_design(clean);
    Start plain;
    plain.args = {"-q", "--changes=L.CSV", "A", "B"};
    ASSERT_EQ(start(clean, plain).status, 0);
    std::map<std::string, std::string> before = snapshot(dir);
    pid_t self = 0;
    Start held = plain;
    held.hold_at = c.hold_at;
    held.while_held = [&] {
      // The one RefTally process of the test, found by its temporary's name.
      for (const std::string& name : dir.list())
        if (name.compare(0, 7, ".B.ZT2.") == 0) self = pid_t(std::atol(name.c_str() + 7));
      ASSERT_GT(self, 0);
      kill(self, SIGTERM);
    };
    RunResult run = start(dir, held);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, banner);
    EXPECT_EQ(snapshot(dir), c.written ? snapshot(clean) : before);
  }
}

// --------------------------------------------------- changed after the check

struct ChangeCase {
  const char* what;
  std::vector<std::string> args;
  const char* changed_name;  // in the message
  std::function<void(const TempDir&)> change;
  int hold_at = 1;  // the sync the change is made at
};

// Held once its temporaries are written, the run finds its destination
// changed meanwhile: it writes nothing, says so, and what was put there
// stays.
TEST(Commit, ADestinationChangedAfterTheCheckIsNotWrittenOver) {
  if (e2e::windows_target()) GTEST_SKIP() << posix_only;
  auto saved_again = [](const char* name) {
    return [name](const TempDir& dir) {
      dir.write("saved", std::string("saved by another program\n"));
      ASSERT_EQ(rename(dir.file("saved").c_str(), dir.file(name).c_str()), 0);
    };
  };
  const ChangeCase cases[] = {
      {"a link to a library swapped in", {"-q", "A", "B"}, "B.ZT2",
       [](const TempDir& dir) {
         ASSERT_EQ(unlink(dir.file("B.ZT2").c_str()), 0);
         ASSERT_EQ(symlink("DESIGN.LIB", dir.file("B.ZT2").c_str()), 0);
       }},
      {"a sheet of the design saved again", {"-q", "--sheets", "A", "B", "C"}, "C.ZT2", saved_again("C.ZT2")},
      {"the source written in place", {"-q", "A", "A"}, "A.ZT2",
       [](const TempDir& dir) {
         std::ofstream more(dir.file("A.ZT2"), std::ios::binary | std::ios::app);
         more << "more";
       }},
      {"a new file where none was", {"-q", "--changes=NEW.CSV", "A", "B"}, "NEW.CSV",
       [](const TempDir& dir) { dir.write("NEW.CSV", std::string("made meanwhile\n")); }},
      // Syncs of "A B": the temporary (1), the folder once the kept copy is
      // made (2), the journal (3) and its folder (4), just before the move.
      {"saved again once the kept copy is made", {"-q", "A", "B"}, "B.ZT2", saved_again("B.ZT2"), 2},
      {"saved again once the journal is written", {"-q", "A", "B"}, "B.ZT2", saved_again("B.ZT2"), 4},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_design(dir);
    Start held;
    held.args = c.args;
    held.hold_at = c.hold_at;
    std::map<std::string, std::string> expected;
    held.while_held = [&] {
      c.change(dir);
      expected = snapshot(dir);
    };
    RunResult run = start(dir, held);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, banner + changed(c.changed_name));
    for (auto it = expected.begin(); it != expected.end();)
      it = it->first[0] == '.' ? expected.erase(it) : ++it;  // the run's temporaries go
    EXPECT_EQ(snapshot(dir), expected);
  }
}

// ------------------------------------------------------------ kept copies

// Every destination replaced has its kept copy before the first move: a
// copy of its bytes where no link can be made, and none at all stops the
// commit with every file as it was.
TEST(Commit, AKeptCopyIsCopiedWhereNoLinkIsMadeAndWithoutOneNothingMoves) {
  if (e2e::windows_target()) GTEST_SKIP() << posix_only;
  TempDir clean;
  write_design(clean);
  clean.write("B.ZT2", std::string("an older destination\n"));
  Start plain;
  plain.args = {"-q", "--changes=L.CSV", "A", "B"};
  ASSERT_EQ(start(clean, plain).status, 0);
  for (const char* failing : {"link", "copy"}) {
    SCOPED_TRACE(failing);
    TempDir dir;
    write_design(dir);
    dir.write("B.ZT2", std::string("an older destination\n"));
    std::map<std::string, std::string> before = snapshot(dir);
    Start run_how = plain;
    run_how.environment = {std::string("LD_PRELOAD=") + KILL_SHIM_PATH, std::string("ZT_FAIL_KEPT=") + failing,
                           "ASAN_OPTIONS=verify_asan_link_order=0"};
    RunResult run = start(dir, run_how);
    if (std::string(failing) == "link") {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(snapshot(dir), snapshot(clean));
    } else {
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err, banner + "Write error \"B.ZT2\".\n");
      EXPECT_EQ(snapshot(dir), before);
    }
  }
}

// ------------------------------------------------------------- the streams

struct StreamCase {
  const char* what;
  std::vector<std::string> args;
  const char* stdout_file;  // in the folder, opened read and write in place; null: the test's own
  const char* stderr_file;
  const char* err;          // after the banner; null: nothing written at all
};

// Standard output and standard error are files the run writes: an output
// that is one of them is refused, and one of them that is a file the run
// reads gets not a byte; either way nothing is written and the status is 255.
TEST(Commit, StandardOutputAndErrorCountAsFilesTheRunWrites) {
  if (e2e::windows_target()) GTEST_SKIP() << "/dev/stdout and the streams opened in place are this system's";
  const StreamCase cases[] = {
      {"the list of changes is standard output", {"--changes=/dev/stdout", "A", "B"}, "REPORT.TXT", nullptr,
       "Will not write \"/dev/stdout\": this run reads or writes it already.\n"},
      {"the destination is standard error", {"A", "ERRORS.TXT"}, nullptr, "ERRORS.TXT", nullptr},
      {"standard output is a library", {"A", "B"}, "DESIGN.LIB", nullptr,
       "Will not write \"standard output\": this run reads or writes it already.\n"},
      {"standard output is the source", {"A", "B"}, "A.ZT2", nullptr,
       "Will not write \"standard output\": this run reads or writes it already.\n"},
      {"standard error is ZT.CFG", {"A", "B"}, nullptr, "ZT.CFG", nullptr},
      {"both are the source", {"A", "B"}, "A.ZT2", "A.ZT2", nullptr},
      {"standard output is a library, and the run stops before its check", {"NOPE", "B"}, "DESIGN.LIB", nullptr,
       "Can not open \"NOPE.ZT2\"\n"
       "Will not write \"standard output\": this run reads or writes it already.\n"},
      {"standard error is a library, and the run stops before its check", {"NOPE", "B"}, nullptr, "DESIGN.LIB",
       nullptr},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_design(dir);
    dir.write("REPORT.TXT", std::string("an older report\n"));
    dir.write("ERRORS.TXT", std::string("older errors\n"));
    Start how;
    how.args = c.args;
    if (c.stdout_file) {
      how.stdout_path = dir.file(c.stdout_file);
      how.stdout_flags = std::string(c.stdout_file) == "REPORT.TXT" ? O_WRONLY | O_TRUNC : O_RDWR;
    }
    if (c.stderr_file) {
      how.stderr_path = dir.file(c.stderr_file);
      how.stderr_flags = std::string(c.stderr_file) == "ERRORS.TXT" ? O_WRONLY | O_TRUNC : O_RDWR;
    }
    std::map<std::string, std::string> before = snapshot(dir);
    RunResult run = start(dir, how);
    EXPECT_EQ(run.status, 255);
    std::map<std::string, std::string> after = snapshot(dir);
    if (c.stdout_file && std::string(c.stdout_file) == "REPORT.TXT") {
      // The report reached its file, and the list did not replace it.
      EXPECT_EQ(after["REPORT.TXT"], "Reading  DESIGN.LIB  ...\n");
      after["REPORT.TXT"] = before["REPORT.TXT"];
    }
    if (c.stderr_file && std::string(c.stderr_file) == "ERRORS.TXT") {
      EXPECT_EQ(after["ERRORS.TXT"], banner + "Will not write \"ERRORS.TXT\": this run reads or writes it already.\n");
      after["ERRORS.TXT"] = before["ERRORS.TXT"];
    } else if (!c.stderr_file) {
      EXPECT_EQ(run.err, c.err ? banner + c.err : std::string());
    }
    EXPECT_EQ(after, before);
  }
}

// ------------------------------------------------------------- one folder

// Two paths that lead to one folder, one of them through a bind mount, name
// one output for files that do not exist yet: the run refuses the second.
TEST(Commit, TwoPathsToOneFolderNameOneOutput) {
  if (e2e::windows_target()) GTEST_SKIP() << "bind mounts are this system's";
  TempDir dir, mounted;
  write_design(dir);
  std::string command = "mount --bind '" + dir.path() + "' '" + mounted.path() + "' 2>/dev/null";
  if (geteuid() != 0 || std::system(command.c_str()) != 0)
    GTEST_SKIP() << "the suite may not mount here (a bind mount needs root and a mount namespace that allows it)";
  Start how;
  how.args = {"--changes=" + mounted.file("NEW.ZT2"), "A", "new"};
  RunResult run = start(dir, how);
  EXPECT_EQ(std::system(("umount '" + mounted.path() + "'").c_str()), 0);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, banner + "Will not write \"" + mounted.file("NEW.ZT2") +
                         "\": this run reads or writes it already.\n");
  EXPECT_FALSE(dir.exists("NEW.ZT2"));
  EXPECT_FALSE(dir.exists("new.ZT2"));
}

// ------------------------------------------------------------ journals

// The journal a run killed after its commit point leaves, with the
// identities of its temporaries not known ("- -"), as a test can write it
// on every system: A.ZT2 and L.CSV still to be moved.
const char left_journal[] =
    "ZT commit journal 1\n"
    "id 4242 0 0\n"
    "file . A.ZT2 .A.ZT2.4242.tmp .A.ZT2.4242.old - -\n"
    "file . L.CSV .L.CSV.4242.tmp .L.CSV.4242.old - -\n"
    "end\n";

void leave_commit(const TempDir& dir) {
  write_design(dir);
  dir.write(".A.ZT2.4242.tmp", dir.read("B.ZT2"));
  dir.write(".A.ZT2.4242.old", dir.read("A.ZT2"));
  dir.write(".L.CSV.4242.tmp", std::string("the new list\n"));
  dir.write(".L.CSV.4242.old", std::string("an older list\n"));
  dir.write(journal, std::string(left_journal));
}

// The next run of RefTally in the folder, whatever it does, first finishes
// the commit and says so; one that cannot be finished (a temporary gone)
// stops the run, naming the journal and what is missing, and changes
// nothing; PartDigest reads the schematic as it is and says that it is part
// of an unfinished commit.
TEST(Commit, AJournalLeftBehindIsFinishedByTheNextRun) {
  {
    SCOPED_TRACE("finished");
    TempDir dir;
    leave_commit(dir);
    Bytes new_sheet = dir.read("B.ZT2");
    RunResult run = e2e::run_reftally(dir, {"-q", "-n", "C"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, banner + "Finished the commit of an earlier run: \"A.ZT2\", \"L.CSV\".\n");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"A.ZT2", "B.ZT2", "C.ZT2", "DESIGN.LIB", "L.CSV", "ZT.CFG"}));
    EXPECT_EQ(dir.read("A.ZT2"), new_sheet);
    EXPECT_EQ(text_of(dir.read("L.CSV")), "the new list\n");
  }
  if (!e2e::windows_target()) {
    // Only Windows has drives: "C:X" is a file of the current folder.
    SCOPED_TRACE("a name with a colon");
    TempDir dir;
    leave_commit(dir);
    dir.write("C:X.ZT2", dir.read("C.ZT2"));
    RunResult run = e2e::run_reftally(dir, {"-q", "-n", "C:X"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, banner + "Finished the commit of an earlier run: \"A.ZT2\", \"L.CSV\".\n");
    EXPECT_FALSE(dir.exists(journal));
  }
  {
    SCOPED_TRACE("a temporary missing, and the file it was to become");
    TempDir dir;
    leave_commit(dir);
    ASSERT_EQ(unlink(dir.file(".L.CSV.4242.tmp").c_str()), 0);
    ASSERT_EQ(unlink(dir.file("L.CSV").c_str()), 0);
    std::vector<std::string> before = dir.list();
    Bytes old_sheet = dir.read("A.ZT2");
    RunResult run = e2e::run_reftally(dir, {"-q", "-n", "C"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, banner + "Can not finish the commit of an earlier run in \".zt-commit.journal\": "
                                "\".L.CSV.4242.tmp\" is missing.\n");
    EXPECT_EQ(dir.list(), before);
    EXPECT_EQ(dir.read("A.ZT2"), old_sheet);
  }
  {
    SCOPED_TRACE("a move that fails: the journal is named, and nothing said missing");
    TempDir dir;
    leave_commit(dir);
    ASSERT_EQ(unlink(dir.file("L.CSV").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("L.CSV").c_str(), 0755), 0);
    dir.write("L.CSV/inside", std::string("x"));
    RunResult run = e2e::run_reftally(dir, {"-q", "-n", "C"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, banner + "Can not finish the commit of an earlier run in \".zt-commit.journal\".\n");
    EXPECT_TRUE(dir.exists(journal));
    EXPECT_TRUE(dir.exists(".L.CSV.4242.tmp"));
  }
  {
    SCOPED_TRACE("a journal that would move another file than the destination's own temporary");
    TempDir dir;
    leave_commit(dir);
    std::string text = left_journal;
    text.replace(text.find(".A.ZT2.4242.tmp"), 15, "B.ZT2");
    dir.write(journal, text);
    std::vector<std::string> before = dir.list();
    Bytes old_sheet = dir.read("A.ZT2");
    RunResult run = e2e::run_reftally(dir, {"-q", "-n", "C"});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, banner + "Can not finish the commit of an earlier run in \".zt-commit.journal\".\n");
    EXPECT_EQ(dir.list(), before);
    EXPECT_EQ(dir.read("A.ZT2"), old_sheet);
  }
  {
    // Nor one that names a destination by a path, a folder by a relative
    // one, a kept copy that is another file, or a temporary named for
    // another destination: it moves and removes nothing, and stays.
    const char* crafted[] = {
        "file . A.ZT2 .A.ZT2.4242.tmp precious.txt - -",
        "file . A.ZT2 .B.ZT2.4242.tmp .A.ZT2.4242.old - -",
        "file . A.ZT2 .A.4242.tmp %00 - -",
        "file . sub/../victim.txt .sub.4242.tmp %00 - -",
        "file . sub/A.ZT2 .sub.4242.tmp .sub.4242.old - -",
        "file . .. ...4242.tmp %00 - -",
        "file sub A.ZT2 .A.ZT2.4242.tmp .A.ZT2.4242.old - -",
    };
    for (const char* line : crafted) {
      SCOPED_TRACE(line);
      TempDir dir;
      leave_commit(dir);
      dir.write("victim.txt", std::string("a file of the user's\n"));
      dir.write("precious.txt", std::string("another\n"));
      for (const char* name : {".A.4242.tmp", ".sub.4242.tmp", ".sub.4242.old", "...4242.tmp"})
        dir.write(name, std::string(name));
      ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
      for (const char* name : {"A.ZT2", ".A.ZT2.4242.tmp", ".A.ZT2.4242.old"})
        dir.write(std::string("sub/") + name, std::string(name));
      dir.write(journal, std::string("ZT commit journal 1\nid 4242 0 0\n") + line +
                             "\nfile . L.CSV .L.CSV.4242.tmp .L.CSV.4242.old - -\nend\n");
      std::map<std::string, std::string> before = snapshot(dir);
      RunResult run = e2e::run_reftally(dir, {"-q", "-n", "C"});
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err, banner + "Can not finish the commit of an earlier run in \".zt-commit.journal\".\n");
      before.erase("sub");
      std::map<std::string, std::string> now = snapshot(dir);
      now.erase("sub");
      EXPECT_EQ(now, before);
      for (const char* name : {"A.ZT2", ".A.ZT2.4242.tmp", ".A.ZT2.4242.old"})
        EXPECT_EQ(text_of(dir.read(std::string("sub/") + name)), name);
    }
  }
  // The pins below are this system's file identities; a journal of the
  // Windows programs pins by their own (the finish above, with no pins,
  // runs under both).
  if (!e2e::windows_target()) {
    // A journal says what each destination was when the run checked it: a
    // destination still to be moved over that was saved since, or made
    // where none was, is not written over, and the journal stays; one that
    // is as it was is finished.
    struct PinCase {
      const char* what;
      bool saved;  // A.ZT2 saved again after the crash
      bool new_list;  // L.CSV did not exist at the check
      int status;
    };
    const PinCase pins[] = {
        {"as the run checked them", false, false, 0},
        {"a destination saved since", true, false, 255},
        {"a file made where none was", false, true, 255},
    };
    for (const PinCase& c : pins) {
      SCOPED_TRACE(c.what);
      TempDir dir;
      leave_commit(dir);
      // A file as a journal pins it: device, number, size, time.
      auto pin_of = [&](const char* name) {
        struct stat info;
        if (stat(dir.file(name).c_str(), &info) != 0) return std::string("none");
        return std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_size) +
               " " + std::to_string(int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec);
      };
      std::string pinned = pin_of("A.ZT2"), l_pin = c.new_list ? "- - - -" : pin_of("L.CSV");
      dir.write(journal, std::string("ZT commit journal 1\nid 4242 0 0\n"
                                     "file . A.ZT2 .A.ZT2.4242.tmp .A.ZT2.4242.old - - ") +
                             pinned + "\nfile . L.CSV .L.CSV.4242.tmp " + (c.new_list ? "%00" : ".L.CSV.4242.old") +
                             " - - " + l_pin + "\nend\n");
      if (c.saved) dir.write("A.ZT2", std::string("the user's own save"));
      std::map<std::string, std::string> before = snapshot(dir);
      RunResult run = e2e::run_reftally(dir, {"-q", "-n", "C"});
      EXPECT_EQ(run.status, c.status) << run.err;
      if (c.status == 0) {
        EXPECT_EQ(text_of(dir.read("L.CSV")), "the new list\n");
        EXPECT_FALSE(dir.exists(journal));
      } else {
        EXPECT_EQ(run.err, banner + "Can not finish the commit of an earlier run in \".zt-commit.journal\".\n");
        EXPECT_EQ(snapshot(dir), before);
      }
    }
  }
  {
    SCOPED_TRACE("PartDigest");
    TempDir dir;
    leave_commit(dir);
    std::vector<std::string> before = dir.list();
    RunResult run = e2e::run_partdigest(dir, {"A"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("\"A.ZT2\" is part of an unfinished commit; the next RefTally run in its folder "
                           "finishes it.\n"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(dir.list(), before);
  }
}

}  // namespace
