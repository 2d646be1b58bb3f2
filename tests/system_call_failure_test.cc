// Both programs under failing system calls.
//
// SystemCallFailure.ReadErrors...: a file whose every read fails (/proc/self/mem read at offset
// 0 gives EIO) stands for ZT.CFG or the schematic.
//
// SystemCallFailureSweep: each scenario is run once under strace to list the
// system calls the program makes once it has started (from the first call
// made from the program's own code, its start-up included, on; mmap and brk
// are left to the address-space tests, and umask cannot fail), then once
// per listed call with that one call failing with EIO (strace -e
// inject=CALL:error=EIO:when=N). Every such run must
//   - end by itself, not by a signal;
//   - with status 0, give the clean run's standard output, standard error and
//     files (a failed write to standard error may change only that stream);
//   - with any other status, write a message that names what failed: a line
//     that the clean run does not write, on standard output or error, naming
//     the file the failed call was about, or "standard output" (any file of
//     the run when the call was about none: a folder scan); leave no temporary
//     file; and leave every file as it was before or exactly as the clean run
//     leaves it, never in between.
// A call the clean run made but an injected run did not reach (the C
// library asks for random bytes only now and then) is counted as not met.
// Each scenario prints how many failures it injected. The sweep needs
// strace; without it the tests skip, unless ZT_SYSCALL_SWEEP=required.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace {

using fixture::Bytes;

const char no_links_on_windows[] = "the Windows build has no symbolic links here";
const char failing_file[] = "/proc/self/mem";

// ------------------------------------------------------------ the fixtures

Bytes devices_library() {
  fixture::DefinitionSpec resistor;
  resistor.ref = "R";
  resistor.pins = {fixture::named_pin(1, 0, 0, "1", {1}), fixture::named_pin(1, 2, 0, "2", {2})};
  fixture::DefinitionSpec gates;
  gates.devices = 4;
  gates.pattern = 0;
  gates.pins = {fixture::named_pin(1, 0, 0, "A", {1, 4, 9, 12}), fixture::named_pin(1, 2, 0, "Y", {3, 6, 8, 11})};
  fixture::LibrarySpec lib;
  lib.patterns = {{8, 3, {"********", "*......*", "********"}, {}}};
  lib.parts = {{"RES", resistor, -1}, {"7400", gates, -1}, {"74LS00", gates, 1}};
  return fixture::library(lib);
}

Bytes power_library() {
  fixture::DefinitionSpec power;
  power.ref = "#PWR";
  fixture::LibrarySpec lib;
  lib.parts = {{"VCC5", power, -1}};
  return fixture::library(lib);
}

Bytes board() {
  return fixture::schematic_of_parts({fixture::placed_part(30, 0, "10K", "R7", "RES"),
                                      fixture::placed_part(10, 0, "7400", "U", "7400"),
                                      fixture::placed_part(20, 5, "7400", "U9", "74LS00"),
                                      fixture::placed_part(10, 5, "4K7", "R", "RES"),
                                      fixture::placed_part(0, 0, "VCC", "#PWR", "VCC5")});
}

const char old_content[] = "an older file that must survive\n";

// The names in which the files are stored; a scenario that finds them
// ignoring case stores them in other letter cases than the programs build.
struct Spelling {
  const char* config;
  const char* devices;
  const char* power;
};
const Spelling as_built = {"ZT.CFG", "DEVICES.LIB", "POWER.LIB"};
const Spelling other_case = {"zt.cfg", "devices.lib", "Power.Lib"};

// ZT.CFG holds more than one read of it takes, with a library named in
// each part, so that a read failing after the first leaves a library out.
void write_inputs(const std::string& dir, const Spelling& names, bool listing) {
  std::vector<std::string> lines = {"LIB devices"};
  for (int i = 0; i < 60; i++) lines.push_back("; " + std::string(70, char('a' + i % 26)));
  lines.push_back("LIB Power");
  if (!listing) lines.insert(lines.begin(), "LIB_PRINT_INH");
  fixture::write_file(dir + "/" + names.config, fixture::config(lines));
  fixture::write_file(dir + "/" + names.devices, devices_library());
  fixture::write_file(dir + "/" + names.power, power_library());
  fixture::write_file(dir + "/A.ZT2", board());
}

void inputs_only(const std::string& dir) { write_inputs(dir, as_built, false); }
void inputs_with_listing(const std::string& dir) { write_inputs(dir, as_built, true); }
void inputs_in_other_case(const std::string& dir) { write_inputs(dir, other_case, false); }

void inputs_and_destination(const std::string& dir) {
  inputs_only(dir);
  fixture::write_file(dir + "/B.ZT2", std::string(old_content));
}

void inputs_destination_and_list(const std::string& dir) {
  inputs_and_destination(dir);
  fixture::write_file(dir + "/L.CSV", std::string(old_content));
}

void inputs_in_other_case_and_destination(const std::string& dir) {
  inputs_in_other_case(dir);
  fixture::write_file(dir + "/B.ZT2", std::string(old_content));
}

void inputs_and_linked_destination(const std::string& dir) {
  inputs_only(dir);
  fixture::write_file(dir + "/real.ZT2", std::string(old_content));
  if (symlink("real.ZT2", (dir + "/B.ZT2").c_str()) != 0) std::abort();
}

// ------------------------------------------------------------ read errors

struct ReadErrorCase {
  const char* what;
  bool reftally;
  const char* failing;  // the input whose reads fail
  const char* message;  // the last line on standard error
};

const ReadErrorCase read_error_cases[] = {
    {"RefTally, ZT.CFG", true, "ZT.CFG", "Read error \"ZT.CFG\".\n"},
    {"RefTally, the source", true, "A.ZT2", "Read error \"A.ZT2\".\n"},
    {"PartDigest, ZT.CFG", false, "ZT.CFG", "Read error \"ZT.CFG\".\n"},
    {"PartDigest, the schematic", false, "A.ZT2", "Read error \"A.ZT2\".\n"},
};

TEST(SystemCallFailure, ReadErrorsStopTheRunNamingTheFile) {
  if (e2e::windows_target()) GTEST_SKIP() << no_links_on_windows;
  for (const ReadErrorCase& c : read_error_cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir dir;
    inputs_and_destination(dir.path());
    unlink(dir.file(c.failing).c_str());
    ASSERT_EQ(symlink(failing_file, dir.file(c.failing).c_str()), 0);
    std::vector<std::string> before = dir.list();
    e2e::RunResult run = c.reftally ? e2e::run_reftally(dir, {"A", "B"}) : e2e::run_partdigest(dir, {"A"});
    EXPECT_EQ(run.status, 255);
    std::string banner = c.reftally ? e2e::reftally_banner : e2e::partdigest_banner;
    if (std::string(c.failing) == "ZT.CFG") {
      // Not a line of the libraries was read: nothing else is written.
      EXPECT_EQ(run.err, banner + c.message);
      EXPECT_EQ(run.out, "");
    } else {
      ASSERT_GE(run.err.size(), std::strlen(c.message));
      EXPECT_EQ(run.err.substr(run.err.size() - std::strlen(c.message)), c.message) << run.err;
      EXPECT_EQ(run.err.find("File header ID error"), std::string::npos) << run.err;
    }
    EXPECT_EQ(dir.list(), before);
    EXPECT_EQ(dir.read("B.ZT2"), fixture::bytes_of(old_content));
  }
}

// ------------------------------------------------------------ the sweep

struct Scenario {
  const char* what;
  bool reftally;
  std::vector<std::string> args;
  void (*setup)(const std::string& dir);
  std::vector<std::string> names;  // the files the run uses, as its messages name them
  const char* destination;         // the one written, as named; null for none
};

const std::vector<std::string> reftally_names = {"ZT.CFG", "DEVICES.LIB", "POWER.LIB", "A.ZT2", "B.ZT2"};
const std::vector<std::string> partdigest_names = {"ZT.CFG", "DEVICES.LIB", "POWER.LIB", "A.ZT2"};

const Scenario scenarios[] = {
    {"RefTally, destination another existing file", true, {"A", "B"}, inputs_and_destination, reftally_names,
     "B.ZT2"},
    {"RefTally, in place", true, {"A", "A"}, inputs_only, reftally_names, "A.ZT2"},
    {"RefTally, names found ignoring case", true, {"a", "b"}, inputs_in_other_case_and_destination,
     reftally_names, "B.ZT2"},
    {"RefTally, destination a link", true, {"A", "B"}, inputs_and_linked_destination, reftally_names, "B.ZT2"},
    {"RefTally, library listing on", true, {"A", "B"}, inputs_with_listing, reftally_names, "B.ZT2"},
    // Two files committed as one: both new, or both as they were.
    {"RefTally, destination and a list of changes", true, {"--changes=L.CSV", "A", "B"},
     inputs_destination_and_list, {"ZT.CFG", "DEVICES.LIB", "POWER.LIB", "A.ZT2", "B.ZT2", "L.CSV"}, "B.ZT2"},
    {"PartDigest, names as stored", false, {"A"}, inputs_only, partdigest_names, nullptr},
    {"PartDigest, names found ignoring case", false, {"a"}, inputs_in_other_case, partdigest_names, nullptr},
    {"PartDigest, library listing on", false, {"A"}, inputs_with_listing, partdigest_names, nullptr},
    {"PartDigest, the JSON document", false, {"--format=json", "A"}, inputs_only, partdigest_names, nullptr},
    {"PartDigest, the HTML page", false, {"--format=html", "A"}, inputs_only, partdigest_names, nullptr},
    {"PartDigest, the KiCad library", false, {"--format=kicad", "A"}, inputs_only, partdigest_names, nullptr},
};

// What a folder holds: per name, its kind, content (or link target) and
// permission bits.
struct Entry {
  char kind;  // 'f' file, 'l' symbolic link, 'd' folder, '?' other
  std::string content;
  unsigned mode;
  bool operator==(const Entry& other) const {
    return kind == other.kind && content == other.content && mode == other.mode;
  }
};
using Tree = std::map<std::string, Entry>;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Tree snapshot(const std::string& dir) {
  Tree tree;
  DIR* folder = opendir(dir.c_str());
  if (!folder) return tree;
  while (struct dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    Entry e{'?', "", unsigned(info.st_mode & 07777)};
    if (S_ISREG(info.st_mode)) {
      e.kind = 'f';
      e.content = slurp(path);
    } else if (S_ISLNK(info.st_mode)) {
      char target[4096];
      ssize_t length = readlink(path.c_str(), target, sizeof target);
      e.kind = 'l';
      e.content.assign(target, length > 0 ? size_t(length) : 0);
      e.mode = 0;
    } else if (S_ISDIR(info.st_mode)) {
      e.kind = 'd';
    }
    tree[name] = e;
  }
  closedir(folder);
  return tree;
}

// One program run in a folder of its own: root/work is its current
// directory, its output and strace's log go beside that folder.
struct Job {
  e2e::TempDir root;
  std::vector<std::string> argv;
  pid_t pid = -1;
  int status = -1;  // exit status, or 128 + signal
  bool signaled = false;
  bool timed_out = false;

  std::string work() const { return root.file("work"); }
  std::string log() const { return root.file("strace.log"); }
  std::string out() const { return slurp(root.file("stdout")); }
  std::string err() const { return slurp(root.file("stderr")); }
};

void start(Job* job) {
  job->pid = fork();
  if (job->pid != 0) return;
  setpgid(0, 0);
  int in = open("/dev/null", O_RDONLY);
  int out = open(job->root.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  int err = open(job->root.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || err < 0 || chdir(job->work().c_str()) != 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  std::vector<char*> argv;
  for (std::string& word : job->argv) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs the jobs, as many at a time as the machine has processors. A job that
// is not done after a minute is killed, strace and program together.
void run_all(std::vector<Job*>& jobs) {
  const double limit = 60;
  size_t parallel = std::max(2u, std::thread::hardware_concurrency());
  size_t next = 0;
  std::map<pid_t, std::pair<Job*, double>> running;
  while (next < jobs.size() || !running.empty()) {
    while (next < jobs.size() && running.size() < parallel) {
      Job* job = jobs[next++];
      start(job);
      if (job->pid > 0) running[job->pid] = {job, now()};  // else it keeps status -1
    }
    int wait_status = 0;
    pid_t done = waitpid(-1, &wait_status, WNOHANG);
    if (done > 0 && running.count(done)) {
      Job* job = running[done].first;
      job->signaled = WIFSIGNALED(wait_status);
      job->status = job->signaled ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
      running.erase(done);
      continue;
    }
    for (auto& item : running) {
      if (!item.second.first->timed_out && now() - item.second.second > limit) {
        item.second.first->timed_out = true;
        kill(-item.first, SIGKILL);
      }
    }
    usleep(500);
  }
}

std::string program_of(const Scenario& scenario) {
  return scenario.reftally ? e2e::reftally_path() : e2e::partdigest_path();
}

void prepare(Job* job, const Scenario& scenario, const std::vector<std::string>& strace_words) {
  mkdir(job->work().c_str(), 0755);
  scenario.setup(job->work());
  job->argv = {"strace", "-f", "-o", job->log()};
  job->argv.insert(job->argv.end(), strace_words.begin(), strace_words.end());
  job->argv.push_back(program_of(scenario));
  job->argv.insert(job->argv.end(), scenario.args.begin(), scenario.args.end());
}

// A call to make fail: the count-th call of a system call, counted from the
// program's start as strace counts (every call of that name, the loader's
// included).
struct Call {
  std::string name;
  int count;
};

// The name of the system call a line of strace's log shows ("1234  read(3,
// ..."), or empty for other lines (stack frames, signals, exits).
std::string call_name(const std::string& line) {
  size_t start = line.find(' ');
  if (start == std::string::npos) return "";
  start = line.find_first_not_of(' ', start);
  size_t end = start;
  while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) end++;
  if (end == start || end >= line.size() || line[end] != '(') return "";
  return line.substr(start, end - start);
}

// The calls of a clean run logged with stack traces (strace -k) that the
// program makes once started: from the first call with a frame of the
// program's own file on its stack (the loader's calls have none), the
// frames following the call's line.
std::vector<Call> calls_after_start(const std::string& log, const std::string& program) {
  char* canonical = realpath(program.c_str(), nullptr);
  std::string own_frame = " > " + std::string(canonical ? canonical : program.c_str()) + "(";
  std::free(canonical);
  std::istringstream in(log);
  std::string line;
  std::map<std::string, int> seen;
  std::vector<std::pair<Call, bool>> calls;  // and whether the program had started
  bool started = false;
  while (std::getline(in, line)) {
    if (line.compare(0, 3, " > ") == 0) {
      if (!calls.empty() && line.compare(0, own_frame.size(), own_frame) == 0) started = true;
      if (!calls.empty()) calls.back().second = started;
      continue;
    }
    std::string name = call_name(line);
    if (name.empty()) continue;
    calls.push_back({{name, ++seen[name]}, started});
  }
  // umask has no error to give (the kernel's call always succeeds): an
  // injected one would only hand the program a nonsense mask.
  const char* const left_out[] = {"mmap", "brk", "umask"};
  std::vector<Call> result;
  for (auto& call : calls)
    if (call.second && std::find(std::begin(left_out), std::end(left_out), call.first.name) == std::end(left_out))
      result.push_back(call.first);
  return result;
}

// The lines of strace's log that show an injected failure, with the job's
// folders taken out of the names.
std::vector<std::string> injected_lines(const std::string& log, const Job& job) {
  std::istringstream in(log);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) {
    if (line.find("(INJECTED)") == std::string::npos) continue;
    size_t space = line.find(' ');
    line = line.substr(space == std::string::npos ? 0 : line.find_first_not_of(' ', space));
    const std::pair<std::string, std::string> shorter[] = {
        {job.work() + "/", ""}, {job.work(), "."}, {job.root.path() + "/", ""}};
    for (const auto& cut : shorter)
      for (size_t at; (at = line.find(cut.first)) != std::string::npos;) line.replace(at, cut.first.size(), cut.second);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The journal of a commit, beside the files it commits.
const char journal[] = ".zt-commit.journal";

// A temporary file of a destination: ".NAME.<pid>.tmp" beside it.
bool is_temporary(const std::string& name) {
  return name.size() > 5 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// The old content of a destination kept while two files are committed.
bool is_kept_copy(const std::string& name) {
  return name.size() > 5 && name[0] == '.' && name.compare(name.size() - 4, 4, ".old") == 0;
}

std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The name a message about the failed call must hold: the file the call
// was about (its name or open file, the destination for its temporary or
// the file its link leads to), as the run's messages name it; empty when
// the call names none of them (a folder scanned for a name).
std::string failed_name(const Scenario& scenario, const std::string& call) {
  std::string text = lower(call);
  if (text.find("<stdout>") != std::string::npos) return "standard output";
  // A temporary or kept file is named after its destination (".B.ZT2.<pid>.tmp").
  for (const std::string& name : scenario.names)
    if (text.find(lower(name)) != std::string::npos) return name;
  if (scenario.destination &&
      (text.find(".tmp") != std::string::npos || text.find("real.zt2") != std::string::npos))
    return scenario.destination;
  return "";
}

// A line of the run's output that the clean run does not write, naming the
// file of the failed call (any file of the run, or standard output, when
// the call names none); empty when there is none.
std::string naming_message(const Scenario& scenario, const Job& clean, const Job& job, const std::string& call) {
  std::vector<std::string> known = lines_of(clean.out() + clean.err());
  std::vector<std::string> names = {failed_name(scenario, call)};
  if (names[0].empty()) {
    names = scenario.names;
    names.push_back("standard output");
  }
  for (const std::string& line : lines_of(job.out() + job.err())) {
    if (std::find(known.begin(), known.end(), line) != known.end()) continue;
    for (const std::string& name : names)
      if (lower(line).find(lower(name)) != std::string::npos) return line;
  }
  return "";
}

const char* kind_name(char kind) {
  switch (kind) {
    case 'f': return "file";
    case 'l': return "symbolic link";
    case 'd': return "folder";
    default: return "special file";
  }
}

// How the folder after a run differs from what is allowed: the files of
// one of the given trees (any mix of them when mixed is set); empty when
// it does not.
std::string tree_faults(const Tree& after, const Tree& before, const Tree& clean, bool mixed) {
  std::ostringstream faults;
  std::map<std::string, bool> names;
  for (auto& item : after) names[item.first] = true;
  for (auto& item : before) names[item.first] = true;
  for (auto& item : clean) names[item.first] = true;
  for (auto& item : names) {
    const std::string& name = item.first;
    auto now_at = after.find(name), before_at = before.find(name), clean_at = clean.find(name);
    bool as_before = now_at == after.end() ? before_at == before.end()
                                           : before_at != before.end() && now_at->second == before_at->second;
    bool as_clean = now_at == after.end() ? clean_at == clean.end()
                                          : clean_at != clean.end() && now_at->second == clean_at->second;
    if (as_clean || (mixed && as_before)) continue;
    if (now_at == after.end()) {
      faults << " " << name << " is gone;";
    } else if (clean_at == clean.end() && before_at == before.end()) {
      faults << " " << name << " is new";
      for (auto& other : after)
        if (other.first != name && lower(other.first) == lower(name))
          faults << " beside " << other.first << " (a name differing only in letter case: a failed folder "
                 << "scan was taken for \"no such name\")";
      faults << ";";
    } else if (clean_at != clean.end() && now_at->second.kind != clean_at->second.kind) {
      faults << " " << name << " is a " << kind_name(now_at->second.kind) << ", after the clean run a "
             << kind_name(clean_at->second.kind) << ";";
    } else if (clean_at != clean.end() && now_at->second.content == clean_at->second.content) {
      faults << " " << name << " has mode " << std::oct << now_at->second.mode << " instead of "
             << clean_at->second.mode << std::dec << ";";
    } else {
      faults << " " << name << " holds something else (" << now_at->second.content.size() << " bytes);";
    }
  }
  return faults.str();
}

bool strace_found() { return std::system("strace -V > /dev/null 2>&1") == 0; }

bool sweep_required() {
  const char* value = std::getenv("ZT_SYSCALL_SWEEP");
  return value && std::strcmp(value, "required") == 0;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.what; }

class SystemCallFailureSweep : public testing::TestWithParam<Scenario> {};

TEST_P(SystemCallFailureSweep, EveryFailureIsNoticed) {
  const Scenario& scenario = GetParam();
#ifdef ZT_SANITIZED_BUILD
  GTEST_SKIP() << "the sweep counts the calls of the plain build's programs, not those of sanitized ones";
#endif
  const char* wrapper = std::getenv("ZT_TEST_WRAPPER");
  if (wrapper && *wrapper) GTEST_SKIP() << "the sweep traces the programs themselves, not under " << wrapper;
  if (e2e::windows_target()) GTEST_SKIP() << "the sweep traces this system's programs";
  if (!strace_found()) {
    if (sweep_required()) FAIL() << "strace is not installed";
    GTEST_SKIP() << "strace is not installed";
  }

  Job clean;
  prepare(&clean, scenario, {"-k"});
  Tree before = snapshot(clean.work());
  std::vector<Job*> one = {&clean};
  run_all(one);
  ASSERT_EQ(clean.status, 0) << "the clean run failed:\n" << clean.err() << slurp(clean.log());
  Tree result = snapshot(clean.work());
  std::vector<Call> calls = calls_after_start(slurp(clean.log()), program_of(scenario));
  ASSERT_FALSE(calls.empty()) << "strace -k showed no call made after the program started:\n"
                              << slurp(clean.log());

  std::vector<Job> jobs(calls.size());
  std::vector<Job*> pending;
  for (size_t i = 0; i < calls.size(); i++) {
    const Call& call = calls[i];
    prepare(&jobs[i], scenario,
            {"--seccomp-bpf", "-y", "-e", "trace=" + call.name, "-e",
             "inject=" + call.name + ":error=EIO:when=" + std::to_string(call.count)});
    pending.push_back(&jobs[i]);
  }
  run_all(pending);

  int injected = 0;
  int not_met = 0;
  int failing_runs = 0;
  for (size_t i = 0; i < calls.size(); i++) {
    const Job& job = jobs[i];
    std::vector<std::string> lines = injected_lines(slurp(job.log()), job);
    injected += int(lines.size());
    std::string call = calls[i].name + " #" + std::to_string(calls[i].count);
    if (!lines.empty()) call += ": " + lines[0];
    std::string log = slurp(job.log());
    std::string fault;
    Tree after = snapshot(job.work());
    if (job.status < 0) {
      fault = "the run could not be started";
    } else if (job.timed_out) {
      fault = "the run did not end";
    } else if (log.find("+++ killed by") != std::string::npos || job.signaled) {
      fault = "the program died by a signal (status " + std::to_string(job.status) + ")";
    } else if (lines.empty()) {
      // A call the C library makes only now and then (getrandom for the
      // name of a temporary file): this run did not make it that often.
      not_met++;
      continue;
    } else if (lines.size() != 1) {
      fault = std::to_string(lines.size()) + " failures were injected instead of one";
    } else if (job.status == 0) {
      bool stderr_write = lines[0].compare(0, 8, "write(2<") == 0 || lines[0].compare(0, 8, "write(2,") == 0;
      // The old content of a destination is kept under ".NAME.<pid>.old",
      // and the commit's journal lies beside the files, until all have
      // moved; a failed removal of either, once all are new, leaves it
      // behind (the next run removes it). Those are the files a complete
      // run may add, and only then.
      Tree named = after;
      if (lines[0].compare(0, 7, "unlink(") == 0 || lines[0].compare(0, 9, "unlinkat(") == 0)
        for (auto it = named.begin(); it != named.end();)
          it = (is_kept_copy(it->first) || it->first == journal) && lines[0].find(it->first) != std::string::npos
                   ? named.erase(it)
                   : ++it;
      std::string faults = tree_faults(named, before, result, false);
      if (job.out() != clean.out()) faults += " standard output differs;";
      if (!stderr_write && job.err() != clean.err()) faults += " standard error differs;";
      if (!faults.empty()) fault = "status 0, but" + faults;
    } else {
      std::string faults = tree_faults(after, before, result, true);
      for (auto& item : after)
        if (is_temporary(item.first) || is_kept_copy(item.first)) faults += " the temporary " + item.first + " is left;";
      if (naming_message(scenario, clean, job, lines[0]).empty()) faults += " no message names what failed;";
      if (!faults.empty()) fault = "status " + std::to_string(job.status) + "," + faults;
    }
    if (fault.empty()) continue;
    failing_runs++;
    ADD_FAILURE() << scenario.what << ", " << call << "\n  " << fault << "\n  standard error: " << job.err();
  }
  std::cout << "system call sweep: " << scenario.what << ": " << calls.size() << " calls, " << injected
            << " injected failures, " << not_met << " calls not met, " << failing_runs << " runs at fault"
            << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SystemCallFailureSweep, testing::ValuesIn(scenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c; c++)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

void inputs_and_list(const std::string& dir) {
  inputs_only(dir);
  fixture::write_file(dir + "/L.CSV", std::string(old_content));
}

// The destination and the list of changes are committed as one: whichever
// rename fails (the journal's, then each file's move), both files are as
// they were, never one new beside one old.
TEST(SystemCallFailure, TwoFilesCommittedAsOneAFailedMoveLeavesBothAsTheyWere) {
#ifdef ZT_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' leak check does not run under strace";
#endif
  if (e2e::windows_target()) GTEST_SKIP() << "this system's programs only";
  const char* wrapper = std::getenv("ZT_TEST_WRAPPER");
  if (wrapper && *wrapper) GTEST_SKIP() << "the programs are traced themselves, not under " << wrapper;
  if (!strace_found()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> names = {"ZT.CFG", "DEVICES.LIB", "POWER.LIB", "A.ZT2", "B.ZT2", "L.CSV"};
  const Scenario cases[] = {
      {"both exist", true, {"--changes=L.CSV", "A", "B"}, inputs_destination_and_list, names, "B.ZT2"},
      {"a new list", true, {"--changes=L.CSV", "A", "B"}, inputs_and_destination, names, "B.ZT2"},
      {"a new destination", true, {"--changes=L.CSV", "A", "B"}, inputs_and_list, names, "B.ZT2"},
      {"neither exists", true, {"--changes=L.CSV", "A", "B"}, inputs_only, names, "B.ZT2"},
  };
  for (const Scenario& c : cases) {
    SCOPED_TRACE(c.what);
    for (int move = 1; move <= 3; move++) {
      SCOPED_TRACE("move " + std::to_string(move));
      Job job;
      prepare(&job, c, {"-e", "trace=renameat", "-e", "inject=renameat:error=EIO:when=" + std::to_string(move)});
      Tree before = snapshot(job.work());
      std::vector<Job*> one = {&job};
      run_all(one);
      EXPECT_EQ(job.status, 255) << job.err();
      EXPECT_NE(job.err().find("Write error"), std::string::npos) << job.err();
      EXPECT_EQ(tree_faults(snapshot(job.work()), before, before, false), "");
    }
  }
}

}  // namespace
