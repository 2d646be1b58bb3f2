// Running the real programs for end-to-end tests: each test gets a fresh
// temporary folder as the programs' current directory, and a run gives back
// its exit status and everything it wrote on standard output and error.
//
// Environment knobs, so the same tests can drive other builds:
//   ZT_REFTALLY, ZT_PARTDIGEST  paths of the programs (default: this build's)
//   ZT_TEST_WRAPPER             words put before the program (valgrind, wine)
//   ZT_TEST_CRLF=1              the programs write CR LF line ends; each
//                               "\r\n" is read back as "\n" and a lone "\n"
//                               as "<LF>", so expected texts stay as written
//   ZT_TEST_WINDOWS=1           the programs are Windows builds: tests of what
//                               Windows lacks (permission bits, symbolic links,
//                               RLIMIT_FSIZE, names differing only in case)
//                               skip themselves, saying why
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "fixtures/zt_files.h"

namespace e2e {

// The hint after "Can not open "ZT.CFG"" names the folder the run works
// in; a run's standard error gives it as <cwd> (config_folder_line), so that
// expected texts need not know the temporary folder's name. raw_err keeps
// it.
extern const char config_folder_line[];

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  std::string raw_err;
};

struct RunOptions {
  std::string stdout_path;   // e.g. "/dev/full"; empty: captured
  long file_size_limit = -1; // RLIMIT_FSIZE in bytes with SIGXFSZ ignored; -1: none
  long data_limit = -1;      // RLIMIT_DATA in bytes (the heap and every private writable mapping); -1: none
  int run_as_uid = -1;       // drop to this user and group id (needs root)
  bool use_wrapper = true;   // false: never run under ZT_TEST_WRAPPER
  int timeout_seconds = 0;   // > 0: a run still going then is killed (status 128 + SIGKILL)
  // Standard output and error read through pipes instead of files, which a
  // file size limit would stop.
  bool capture_by_pipes = false;
  // Standard error sent to standard output's file, as 2>&1 does: out holds
  // both, err is empty.
  bool one_output_file = false;
};

// Who must reach a temporary folder: its own user, or every user too (a
// run as another user), whom TMPDIR may keep out (a private mode-700 one).
enum class Reach { runner, every_user };

// A fresh folder under the system's temporary folder (TMPDIR, else /tmp),
// removed with its content; one for every user lies in /tmp (else
// /var/tmp), which every user may enter, whatever TMPDIR is.
class TempDir {
 public:
  explicit TempDir(Reach reach = Reach::runner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const fixture::Bytes& bytes) const;
  void write(const std::string& name, const std::string& text) const;
  fixture::Bytes read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names in the folder (not "." and ".."), sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

// Makes a folder the current directory for the life of the object, the way
// the tools run from the folder that holds ZT.CFG.
class InDir {
 public:
  explicit InDir(const TempDir& dir);
  ~InDir();
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::string previous_;
};

std::string reftally_path();
std::string partdigest_path();
bool crlf_mode();
bool windows_target();

// Reads both pipes of a started program to their end (a descriptor of -1 is
// left out); with a time-out, a child still writing then is killed.
void read_pipes(int out_fd, int err_fd, std::string* out, std::string* err, pid_t child = -1,
                int timeout_seconds = 0);

// Runs program with args in cwd. A run as another user (run_as_uid) starts
// a copy of the program in a folder every user may enter, since the build
// may lie in a folder only its owner can reach; cwd must be such a folder
// too (a TempDir for Reach::every_user).
RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const RunOptions& options = RunOptions());
RunResult run_reftally(const TempDir& dir, const std::vector<std::string>& args,
                       const RunOptions& options = RunOptions());
RunResult run_partdigest(const TempDir& dir, const std::vector<std::string>& args,
                         const RunOptions& options = RunOptions());

// Checks a run's exit status, standard output and standard error. Short
// texts are compared whole, with gtest's diff; a long one reports its first
// differing line instead of the whole text.
void expect_run(const RunResult& r, int status, const std::string& out, const std::string& err);

// The banner lines, as the programs write them first on standard error.
extern const char reftally_banner[];
extern const char partdigest_banner[];

}  // namespace e2e
