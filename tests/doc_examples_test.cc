// The command examples of the user's documents, run for real, so that what
// they show cannot drift from what the programs do.
//
// Every fenced block opened with ```console in README.md, examples/README.md
// and docs/*.md is a terminal session:
//   - a line that begins with "$ " is a command (a line ending in " \" goes
//     on to the next one);
//   - the lines after it, up to the next command or the end of the block,
//     are what the terminal shows of its standard output and standard error
//     together, compared without the blanks at their ends (which a terminal
//     does not show); a line "..." stands for any number of lines, none
//     included, and a command followed by no line must show nothing.
// The commands of one block run one after the other in one /bin/sh, on a
// terminal, with RefTally and PartDigest on PATH, in a fresh folder holding
// what scripts/example.sh leaves in build/example: the bundled example
// (ZT.CFG, TTL.LIB, DISCRETE.LIB, DEMO.ZT2) and BOARD.ZT2, written by
// "RefTally DEMO BOARD". Examples
// that install anything or need another folder go in ```sh blocks, which are
// not run.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e_support.h"

namespace {

using e2e::TempDir;

struct Command {
  int line = 0;  // where the command stands in its document
  std::string text;
  std::vector<std::string> shown;
};

struct Session {
  std::string where;  // "README.md:120"
  std::vector<Command> commands;
};

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The ```console blocks of one document.
std::vector<Session> console_sessions(const std::string& name, const std::string& text) {
  std::vector<Session> sessions;
  std::vector<std::string> lines = split_lines(text);
  bool inside = false;
  for (size_t i = 0; i < lines.size(); i++) {
    const std::string& line = lines[i];
    if (!inside) {
      if (line == "```console") {
        inside = true;
        sessions.push_back({name + ":" + std::to_string(i + 1), {}});
      }
      continue;
    }
    if (line.compare(0, 3, "```") == 0) {
      inside = false;
      continue;
    }
    Session& session = sessions.back();
    if (line.compare(0, 2, "$ ") == 0) {
      Command command;
      command.line = int(i + 1);
      command.text = line.substr(2);
      while (command.text.size() >= 2 && command.text.compare(command.text.size() - 2, 2, " \\") == 0 &&
             i + 1 < lines.size()) {
        command.text += "\n" + lines[++i];
      }
      session.commands.push_back(command);
    } else if (!session.commands.empty()) {
      session.commands.back().shown.push_back(line);
    } else {
      ADD_FAILURE() << session.where << ": a console block must start with a \"$ \" command line";
    }
  }
  EXPECT_FALSE(inside) << name << ": a console block is not closed";
  return sessions;
}

std::string without_end_blanks(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  return line;
}

// Whether the lines shown match the lines written, "..." standing for any
// run of lines; blanks at line ends do not count.
bool lines_match(const std::vector<std::string>& shown, const std::vector<std::string>& actual) {
  // can[i][j]: shown[i...] matches actual[j...]
  std::vector<std::vector<char>> can(shown.size() + 1, std::vector<char>(actual.size() + 1, 0));
  can[shown.size()][actual.size()] = 1;
  for (size_t i = shown.size(); i-- > 0;) {
    for (size_t j = actual.size() + 1; j-- > 0;) {
      if (shown[i] == "...") {
        can[i][j] = can[i + 1][j] || (j < actual.size() && can[i][j + 1]);
      } else {
        can[i][j] = j < actual.size() && without_end_blanks(shown[i]) == without_end_blanks(actual[j]) &&
                    can[i + 1][j + 1];
      }
    }
  }
  return can[0][0];
}

// A command on PATH that starts one of the programs, under ZT_TEST_WRAPPER
// where one is set.
void write_launcher(const TempDir& bin, const std::string& name, const std::string& program) {
  const char* wrapper = std::getenv("ZT_TEST_WRAPPER");
  std::string text = "#!/bin/sh\nexec " + std::string(wrapper ? wrapper : "") + " '" + program + "' \"$@\"\n";
  bin.write(name, text);
  ASSERT_EQ(chmod(bin.file(name).c_str(), 0755), 0);
}

// Runs a shell script with standard output and standard error on one
// terminal and standard input from /dev/null; gives back what the terminal
// received, with output processing off so that every byte is the programs'.
std::string run_on_terminal(const std::string& script, const std::string& cwd, const std::string& path) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return {};
  }
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios mode{};
  tcgetattr(slave, &mode);
  mode.c_oflag &= ~tcflag_t(OPOST);
  tcsetattr(slave, TCSANOW, &mode);
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("PATH", path.c_str(), 1);
    setenv("LC_ALL", "C", 1);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string output;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                       .count());
    if (left <= 0 || poll(&ready, 1, left) == 0) {
      kill(-child, SIGKILL);
      ADD_FAILURE() << "the commands did not finish within 240 seconds";
      break;
    }
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got > 0) {
      output.append(buffer, size_t(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: every holder of the terminal has ended
    }
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  return output;
}

// The documents whose console blocks are run.
std::vector<std::string> documents() {
  std::vector<std::string> names = {"README.md", "examples/README.md"};
  std::vector<std::string> docs;
  if (DIR* folder = opendir(ZT_SOURCE_DIR "/docs")) {
    while (dirent* entry = readdir(folder)) {
      std::string name = entry->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".md") == 0) docs.push_back("docs/" + name);
    }
    closedir(folder);
  }
  std::sort(docs.begin(), docs.end());
  names.insert(names.end(), docs.begin(), docs.end());
  return names;
}

void run_session(const Session& session, const TempDir& bin) {
  SCOPED_TRACE(session.where);
  TempDir dir;
  e2e::RunOptions plain;
  plain.use_wrapper = false;
  e2e::RunResult made = e2e::run(MAKE_EXAMPLE_PATH, {"."}, dir.path(), plain);
  ASSERT_EQ(made.status, 0) << made.err;
  e2e::RunResult board = e2e::run_reftally(dir, {"DEMO", "BOARD"});
  ASSERT_EQ(board.status, 0) << board.err;

  // Before each command a separator byte, written with the status of the
  // command before it kept, so that "echo $?" works as typed.
  const char separator = '\036';
  std::string script;
  for (const Command& command : session.commands) {
    script += "zt_status=$?; printf '\\036'; (exit $zt_status)\n" + command.text + "\n";
  }
  std::string output = run_on_terminal(script, dir.path(), bin.path() + ":/usr/bin:/bin");

  std::vector<std::string> pieces;
  size_t start = output.find(separator);
  ASSERT_NE(start, std::string::npos) << "the shell wrote nothing:\n" << output;
  ASSERT_EQ(start, 0u) << "written before the first command:\n" << output.substr(0, start);
  while (start != std::string::npos) {
    size_t end = output.find(separator, start + 1);
    pieces.push_back(output.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    start = end;
  }
  ASSERT_EQ(pieces.size(), session.commands.size()) << output;

  for (size_t k = 0; k < session.commands.size(); k++) {
    const Command& command = session.commands[k];
    std::vector<std::string> actual = split_lines(pieces[k]);
    if (!lines_match(command.shown, actual)) {
      std::string shown, written;
      for (const std::string& line : command.shown) shown += "  | " + line + "\n";
      for (const std::string& line : actual) written += "  | " + line + "\n";
      ADD_FAILURE() << "line " << command.line << ": $ " << command.text << "\nthe document shows\n"
                    << shown << "but the terminal shows\n"
                    << written;
    }
  }
}

TEST(DocumentExamples, EveryConsoleBlockShowsWhatTheCommandsWrite) {
  if (e2e::windows_target() || e2e::crlf_mode()) {
    GTEST_SKIP() << "the documents show the programs in a terminal of this system";
  }
  TempDir bin;
  write_launcher(bin, "RefTally", e2e::reftally_path());
  write_launcher(bin, "PartDigest", e2e::partdigest_path());

  for (const std::string& name : documents()) {
    std::string text = read_text(std::string(ZT_SOURCE_DIR) + "/" + name);
    std::vector<Session> sessions = console_sessions(name, text);
    if (name == "README.md") {
      EXPECT_FALSE(sessions.empty()) << "README.md has no ```console block: the usage examples went unchecked";
    }
    for (const Session& session : sessions) run_session(session, bin);
  }
}

TEST(DocumentExamples, ShownLinesMatchWithElisions) {
  using Lines = std::vector<std::string>;
  struct Case {
    Lines shown, actual;
    bool match;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{}, {"a"}, false},
      {{"a", "b"}, {"a", "b"}, true},
      {{"a"}, {"a", "b"}, false},
      {{"..."}, {}, true},
      {{"a", "...", "d"}, {"a", "b", "c", "d"}, true},
      {{"a", "...", "d"}, {"a", "d"}, true},
      {{"a", "...", "d"}, {"a", "b", "c"}, false},
      {{"...", "b", "...", "b"}, {"b", "x", "b", "y"}, false},
      {{"...", "b", "..."}, {"x", "b", "y"}, true},
      {{"a", "b"}, {"a  ", "b\r"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines_match(c.shown, c.actual), c.match)
        << ::testing::PrintToString(c.shown) << " against " << ::testing::PrintToString(c.actual);
  }
}

}  // namespace
