#include "tests/e2e_support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace e2e {

const char reftally_banner[] = "RefTally Version 2.2  renumbers the part references of ZT schematics\n";
const char partdigest_banner[] = "PartDigest Version 2.2  prints the library material a ZT schematic uses\n";

// Deletes depth first, since rmdir takes only an empty folder. lstat does not follow links, so a
// symbolic link to a folder is itself unlinked and what it leads to stays.
static void remove_tree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    // A test may have taken away its folder's read permission (mode 0333, say); without this,
    // opendir would fail and the content would be left behind.
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") remove_tree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

TempDir::TempDir(Reach reach) {
  const char* base = std::getenv("TMPDIR");
  std::vector<std::string> bases = {"/tmp", "/var/tmp"};
  if (reach == Reach::runner) bases = {base && *base ? base : "/tmp"};
  for (const std::string& folder : bases) {
    std::string pattern = folder + "/zt-e2e-XXXXXX";
    // mkdtemp replaces the X's in place, so on success pattern holds the real folder name; on
    // failure the next base is tried.
    if (!mkdtemp(&pattern[0])) continue;
    // mkdtemp makes the folder with mode 0700, which would keep out a program run as another user.
    chmod(pattern.c_str(), 0755);
    path_ = pattern;
    return;
  }
  std::abort();
}

TempDir::~TempDir() { remove_tree(path_); }

void TempDir::write(const std::string& name, const fixture::Bytes& bytes) const {
  if (!fixture::write_file(file(name), bytes)) std::abort();
}

void TempDir::write(const std::string& name, const std::string& text) const {
  if (!fixture::write_file(file(name), text)) std::abort();
}

fixture::Bytes TempDir::read(const std::string& name) const { return fixture::read_file(file(name)); }

bool TempDir::exists(const std::string& name) const {
  struct stat info;
  // lstat also finds a link whose target is missing, so a dangling link counts as existing.
  return lstat(file(name).c_str(), &info) == 0;
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (struct dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting lets callers compare two listings directly.
  std::sort(names.begin(), names.end());
  return names;
}

// The current directory belongs to the whole process, so this also affects other threads, and
// nested objects must end in reverse order to restore the right folder.
InDir::InDir(const TempDir& dir) {
  char here[4096];
  if (!getcwd(here, sizeof here)) std::abort();
  previous_ = here;
  if (chdir(dir.path().c_str()) != 0) std::abort();
}

InDir::~InDir() {
  if (chdir(previous_.c_str()) != 0) std::abort();
}

static std::string from_env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::string reftally_path() { return from_env("ZT_REFTALLY", REFTALLY_PATH); }
std::string partdigest_path() { return from_env("ZT_PARTDIGEST", PARTDIGEST_PATH); }

bool crlf_mode() {
  const char* value = std::getenv("ZT_TEST_CRLF");
  return value && std::strcmp(value, "1") == 0;
}

bool windows_target() {
  const char* value = std::getenv("ZT_TEST_WINDOWS");
  return value && std::strcmp(value, "1") == 0;
}

static std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Turns "a\r\nb\n" into "a\nb<LF>": the pair becomes one line end, the lone line feed is made
// visible so that a comparison fails on it. A carriage return without a line feed after it is
// kept.
static std::string from_crlf(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      plain += '\n';
      i++;
    } else if (text[i] == '\n') {
      plain += "<LF>";
    } else {
      plain += text[i];
    }
  }
  return plain;
}

static std::vector<std::string> wrapper_words() {
  std::vector<std::string> words;
  std::istringstream in(from_env("ZT_TEST_WRAPPER", ""));
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// Reads both pipes to their ends, whichever the program writes first.
void read_pipes(int out_fd, int err_fd, std::string* out, std::string* err, pid_t child, int timeout_seconds) {
  std::string* texts[2] = {out, err};
  struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_pipes = (out_fd >= 0) + (err_fd >= 0);
  time_t deadline = timeout_seconds > 0 ? time(nullptr) + timeout_seconds : 0;
  while (open_pipes > 0) {
    // With a deadline, poll wakes at least once a second so that the clock is checked even when
    // the child writes nothing.
    if (poll(fds, 2, deadline ? 1000 : -1) < 0) break;
    if (deadline && time(nullptr) > deadline) {
      kill(child, SIGKILL);  // a hang fails the test, not CI
      // Cleared so that the kill is sent once; the loop then goes on until both pipes reach their
      // end.
      deadline = 0;
    }
    for (int i = 0; i < 2; i++) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN; it must still be read to
      // get the 0 that closes it below.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        texts[i]->append(buffer, size_t(got));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        open_pipes--;
      }
    }
  }
}

// The wrapper's words; under a file size limit valgrind's gdb server is
// switched off, as it writes a file of its own that the limit would stop.
static std::vector<std::string> wrapper_for(const RunOptions& options) {
  std::vector<std::string> words;
  if (!options.use_wrapper) return words;
  words = wrapper_words();
  if (!words.empty() && options.file_size_limit >= 0) {
    const std::string& tool = words[0];
    size_t slash = tool.rfind('/');
    if (tool.substr(slash == std::string::npos ? 0 : slash + 1) == "valgrind")
      words.insert(words.begin() + 1, "--vgdb=no");
  }
  return words;
}

const char config_folder_line[] =
    "ZT.CFG is read from the folder the run works in (\"<cwd>\"); run there, or name the folder with -C.\n";

// Each folder name of the ZT.CFG hint replaced by <cwd>.
static std::string mask_config_folder(const std::string& err) {
  static const std::string head = "ZT.CFG is read from the folder the run works in (\"";
  static const std::string tail = "\"); run there, or name the folder with -C.\n";
  std::string masked;
  size_t at = 0;
  for (size_t found; (found = err.find(head, at)) != std::string::npos;) {
    size_t end = err.find(tail, found + head.size());
    if (end == std::string::npos) break;
    masked += err.substr(at, found - at) + head + "<cwd>";
    at = end;
  }
  return masked + err.substr(at);
}

RunResult run(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
              const RunOptions& options) {
  TempDir capture(options.run_as_uid >= 0 ? Reach::every_user : Reach::runner);
  std::string started = program;
  if (options.run_as_uid >= 0) {
    started = capture.file(program.substr(program.rfind('/') + 1));
    fixture::Bytes image = fixture::read_file(program);
    if (image.empty() || !fixture::write_file(started, image) || chmod(started.c_str(), 0755) != 0) std::abort();
  }
  std::string out_path = options.stdout_path.empty() ? capture.file("stdout") : options.stdout_path;
  std::string err_path = capture.file("stderr");
  std::vector<std::string> words = wrapper_for(options);
  words.push_back(started);
  words.insert(words.end(), args.begin(), args.end());
  // Everything the child needs is made before the fork: a child of a
  // process with other threads may not allocate (another thread may hold
  // the allocator's lock for ever), and pipes closed on exec are not left
  // open in the children that other threads start meanwhile.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (options.capture_by_pipes && (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)) std::abort();

  pid_t child = fork();
  if (child == 0) {
    int out, err;
    if (options.capture_by_pipes) {
      out = out_pipe[1];
      err = err_pipe[1];
      close(out_pipe[0]);
      close(err_pipe[0]);
    } else {
      out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    if (out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(out, 1);
    dup2(options.one_output_file ? out : err, 2);
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {rlim_t(options.file_size_limit), rlim_t(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (options.data_limit >= 0) {
      struct rlimit limit = {rlim_t(options.data_limit), rlim_t(options.data_limit)};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(125);
    }
    if (options.run_as_uid >= 0) {
      if (setgroups(0, nullptr) != 0 || setgid(gid_t(options.run_as_uid)) != 0 ||
          setuid(uid_t(options.run_as_uid)) != 0)
        _exit(125);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  if (options.capture_by_pipes) {
    close(out_pipe[1]);
    close(err_pipe[1]);
    read_pipes(out_pipe[0], err_pipe[0], &result.out, &result.err);
  }
  int wait_status = 0;
  pid_t waited = child > 0 ? waitpid(child, &wait_status, options.timeout_seconds > 0 ? WNOHANG : 0) : -1;
  for (int tick = 0; waited == 0; tick++) {
    if (tick == options.timeout_seconds * 100) kill(child, SIGKILL);  // a hang fails the test, not CI
    usleep(10000);
    waited = waitpid(child, &wait_status, tick >= options.timeout_seconds * 100 ? 0 : WNOHANG);
  }
  if (child > 0 && waited == child) {
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  }
  if (!options.capture_by_pipes) {
    if (options.stdout_path.empty()) result.out = slurp(out_path);
    result.err = slurp(err_path);
  }
  if (crlf_mode()) {
    result.out = from_crlf(result.out);
    result.err = from_crlf(result.err);
  }
  result.raw_err = result.err;
  result.err = mask_config_folder(result.err);
  return result;
}

RunResult run_reftally(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
  return run(reftally_path(), args, dir.path(), options);
}

RunResult run_partdigest(const TempDir& dir, const std::vector<std::string>& args, const RunOptions& options) {
  return run(partdigest_path(), args, dir.path(), options);
}

static void expect_text(const std::string& actual, const std::string& expected) {
  if (actual.size() + expected.size() < 8000) {
    EXPECT_EQ(actual, expected);
    return;
  }
  if (actual == expected) return;
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) at++;
  // Searching from the byte before the difference keeps a line feed at the difference itself from
  // counting as the line's start. For "ab\ncd" against "ab\ncX", at is 4, the line feed is found
  // at 2 and the line starts at 3.
  size_t line = actual.rfind('\n', at == 0 ? 0 : at - 1);
  line = line == std::string::npos ? 0 : line + 1;
  ADD_FAILURE() << "texts differ from byte " << at << " on; that line is\n  "
                << actual.substr(line, actual.find('\n', line) - line) << "\nand should be\n  "
                << expected.substr(line, expected.find('\n', line) - line);
}

void expect_run(const RunResult& r, int status, const std::string& out, const std::string& err) {
  EXPECT_EQ(r.status, status);
  expect_text(r.out, out);
  expect_text(r.err, err);
}

}  // namespace e2e
