// Times programs against each other: every round runs each command once, in
// the order given, so that the commands share whatever the machine is doing
// at the time; the first rounds only warm the caches. Each run has its
// standard output and error sent to /dev/null and is timed from fork to the
// end of wait4, which also gives its peak resident memory.
//
//   time_runs [--rounds N] [--warmup N] [--dir FOLDER] LABEL=COMMAND...
//
// A command is split at blanks (no quoting) and run in FOLDER. For each
// label, one tab-separated line goes to standard output: the label, the
// median, fastest and slowest time in milliseconds, and the largest peak
// resident memory of its runs in kilobytes. A run that does not end with
// status 0 is reported on standard error and makes the exit status 1.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string label;
  std::vector<std::string> words;
  std::vector<double> milliseconds;
  long peak_kilobytes = 0;
  bool failed = false;
};

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// One run; false when it could not be started or did not end with status 0.
bool run_once(Command* command, const std::string& folder, bool keep) {
  std::vector<char*> argv;
  for (std::string& word : command->words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  double start = now_ms();
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return false;
  double elapsed = now_ms() - start;
  if (keep) {
    command->milliseconds.push_back(elapsed);
    command->peak_kilobytes = std::max(command->peak_kilobytes, long(usage.ru_maxrss));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 31, warmup = 5;
  std::string folder;
  std::vector<Command> commands;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if ((arg == "--rounds" || arg == "--warmup" || arg == "--dir") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--rounds") rounds = std::atoi(value.c_str());
      if (arg == "--warmup") warmup = std::atoi(value.c_str());
      if (arg == "--dir") folder = value;
      continue;
    }
    size_t equals = arg.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::fprintf(stderr, "usage: time_runs [--rounds N] [--warmup N] [--dir FOLDER] LABEL=COMMAND...\n");
      return 2;
    }
    Command command;
    command.label = arg.substr(0, equals);
    std::istringstream words(arg.substr(equals + 1));
    for (std::string word; words >> word;) command.words.push_back(word);
    if (command.words.empty()) {
      std::fprintf(stderr, "time_runs: no command for %s\n", command.label.c_str());
      return 2;
    }
    commands.push_back(command);
  }
  if (commands.empty() || rounds < 1) {
    std::fprintf(stderr, "usage: time_runs [--rounds N] [--warmup N] [--dir FOLDER] LABEL=COMMAND...\n");
    return 2;
  }
  for (int round = 0; round < warmup + rounds; round++) {
    for (Command& command : commands) {
      if (!run_once(&command, folder, round >= warmup)) command.failed = true;
    }
  }
  int status = 0;
  for (const Command& command : commands) {
    if (command.failed) {
      std::fprintf(stderr, "time_runs: %s did not end with status 0\n", command.label.c_str());
      status = 1;
    }
    const std::vector<double>& ms = command.milliseconds;
    if (ms.empty()) continue;
    std::printf("%s\t%.2f\t%.2f\t%.2f\t%ld\n", command.label.c_str(), median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                command.peak_kilobytes);
  }
  return status;
}
