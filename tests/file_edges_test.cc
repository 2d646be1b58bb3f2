// The edges of the file system, signals and limits, with the real programs:
// a run touches only the regular files it names, changes nothing when it
// fails, and never hangs or dies without its message.
//
// - every kind of file that is not a regular one, in every role a file has
//   (ZT.CFG, a library, the source, the destination), for both programs;
// - mode, owner and hard links of a replaced destination;
// - signals that arrive while the temporary file exists, a closed pipe, a
//   file size limit, and an address-space limit swept from 1 MB up.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/zt_files.h"
#include "platform/files.h"
#include "tests/e2e_support.h"

namespace {

using e2e::RunResult;
using e2e::TempDir;
using fixture::Bytes;

#if defined(__SANITIZE_ADDRESS__)
const bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool sanitized_build = true;
#else
const bool sanitized_build = false;
#endif
#else
const bool sanitized_build = false;
#endif

const int nobody = 65534;
const int run_timeout = 30;  // seconds; a run that hangs fails instead of stalling CI

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// ------------------------------------------------------------------ inputs

Bytes library_bytes() {
  fixture::LibrarySpec lib;
  fixture::DefinitionSpec gates;
  gates.devices = 4;
  gates.pins.push_back(fixture::named_pin(1, 0, 0, "A", {1, 4, 9, 12}));
  lib.parts = {{"7400", gates, -1}, {"RES", fixture::DefinitionSpec(), -1}};
  return fixture::library(lib);
}

Bytes schematic_bytes(int parts = 3) {
  std::vector<fixture::PartSpec> placed;
  for (int i = 0; i < parts; i++)
    placed.push_back(fixture::placed_part(int16_t(i), 0, "7400", "U", "7400"));
  placed.push_back(fixture::placed_part(0, 5, "10K", "R", "res"));
  return fixture::schematic_of_parts(placed);
}

void write_inputs(const TempDir& dir, int parts = 3) {
  dir.write("ZT.CFG", fixture::config({"LIB TTL"}));
  dir.write("TTL.LIB", library_bytes());
  dir.write("a.ZT2", schematic_bytes(parts));
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (struct dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Every entry under a folder, with what makes it what it is: its type, mode,
// owner, inode, device number, link text and content. Two equal snapshots
// mean nothing was created, removed, replaced or changed.
std::map<std::string, std::string> snapshot(const std::string& root, const std::string& below = "") {
  std::map<std::string, std::string> entries;
  for (const std::string& name : names_in(below.empty() ? root : root + "/" + below)) {
    std::string relative = below.empty() ? name : below + "/" + name;
    std::string path = root + "/" + relative;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    std::ostringstream what;
    what << std::oct << info.st_mode << std::dec << " " << info.st_uid << ":" << info.st_gid << " ino "
         << info.st_ino << " rdev " << info.st_rdev << " links " << info.st_nlink;
    if (S_ISLNK(info.st_mode)) {
      char link[4096];
      ssize_t length = readlink(path.c_str(), link, sizeof link);
      what << " -> " << std::string(link, length > 0 ? size_t(length) : 0);
    } else if (S_ISREG(info.st_mode)) {
      std::string content = text_of(fixture::read_file(path));
      what << " content " << content.size() << " bytes, hash " << std::hash<std::string>()(content);
    } else if (S_ISDIR(info.st_mode)) {
      auto inner = snapshot(root, relative);
      entries.insert(inner.begin(), inner.end());
    }
    entries[relative] = what.str();
  }
  return entries;
}

// ------------------------------------------------------ a runner of its own

// What the runs below need beyond e2e::run: extra environment, limits with
// the signals at their default actions, standard output to a closed pipe or
// a file, and the process id while the program runs. The program is started
// itself, never under ZT_TEST_WRAPPER: signals and limits are meant for it,
// not for a wrapper.
struct Launch {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::string> environment;  // "NAME=value" added
  long address_space_kb = -1;
  long file_size_limit = -1;              // SIGXFSZ left at its default action
  bool stdout_closed_pipe = false;        // the reader is gone before the run
  std::string stdout_path;                // else captured through a pipe
  int keep_fd = -1;                       // left open in the program
  std::function<void(pid_t)> while_running;  // called once the program is started
};

RunResult launch(const Launch& how) {
  // Everything the child needs is made before the fork: a child of a
  // process with other threads may not allocate (another thread may hold the
  // allocator's lock for ever), and pipes closed on exec are not left open
  // in the children that other threads start meanwhile.
  std::vector<std::string> words = how.args;
  words.insert(words.begin(), how.program);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  std::vector<std::string> settings;
  for (char** entry = environ; *entry; entry++) settings.push_back(*entry);
  for (const std::string& setting : how.environment) {
    std::string name = setting.substr(0, setting.find('=') + 1);
    auto same = std::find_if(settings.begin(), settings.end(),
                             [&](const std::string& s) { return s.compare(0, name.size(), name) == 0; });
    if (same != settings.end())
      *same = setting;
    else
      settings.push_back(setting);
  }
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(&setting[0]);
  envp.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  if (how.stdout_closed_pipe) {
    // Closed before the fork, so that no copy of the reading end exists
    // when the program first writes.
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  pid_t child = fork();
  if (child == 0) {
    if (how.stdout_path.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      int out = open(how.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (out < 0) _exit(126);
      dup2(out, 1);
    }
    dup2(err_pipe[1], 2);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      if (fd >= 0) close(fd);
    if (chdir(how.cwd.c_str()) != 0) _exit(126);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (how.file_size_limit >= 0) {
      struct rlimit limit = {rlim_t(how.file_size_limit), rlim_t(how.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (how.address_space_kb >= 0) {
      struct rlimit limit = {rlim_t(how.address_space_kb) * 1024, rlim_t(how.address_space_kb) * 1024};
      setrlimit(RLIMIT_AS, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (how.while_running) how.while_running(child);
  RunResult result;
  e2e::read_pipes(out_pipe[0], err_pipe[0], &result.out, &result.err, child, run_timeout);
  int wait_status = 0;
  if (waitpid(child, &wait_status, 0) == child)
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return result;
}

// ------------------------------------------- files that are no regular file

enum Role { role_config, role_library, role_source, role_destination };

struct RoleName {
  Role role;
  const char* name;  // the file of that role in the folder
  const char* what;
};

const RoleName roles[] = {
    {role_config, "ZT.CFG", "ZT.CFG"},
    {role_library, "TTL.LIB", "library"},
    {role_source, "a.ZT2", "source"},
    {role_destination, "b.ZT2", "destination"},
};

// Puts a file of one kind under name in dir. The regular file the role
// would hold, where a kind leads to one, is content; false when this kind
// cannot be made here (the reason goes to why).
struct Kind {
  const char* what;
  bool (*make)(const TempDir& dir, const std::string& name, const Bytes& content, std::string* why);
};

// A device node of the test's own, so that no run can touch the system's.
std::string private_device(const TempDir& dir) {
  std::string path = dir.file("devices/zero");
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return path;
  mkdir(dir.file("devices").c_str(), 0755);
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) != 0) return "/dev/zero";
  return path;
}

const Kind kinds[] = {
    {"FIFO",
     [](const TempDir& dir, const std::string& name, const Bytes&, std::string*) {
       return mkfifo(dir.file(name).c_str(), 0666) == 0;
     }},
    {"character device",
     [](const TempDir& dir, const std::string& name, const Bytes&, std::string* why) {
       if (mknod(dir.file(name).c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0) return true;
       *why = "making a device node needs root";
       return false;
     }},
    {"link to a device",
     [](const TempDir& dir, const std::string& name, const Bytes&, std::string*) {
       return symlink(private_device(dir).c_str(), dir.file(name).c_str()) == 0;
     }},
    {"socket",
     [](const TempDir& dir, const std::string& name, const Bytes&, std::string* why) {
       struct sockaddr_un address = {};
       address.sun_family = AF_UNIX;
       std::string path = dir.file(name);
       if (path.size() >= sizeof address.sun_path) {
         *why = "the folder's name is too long for a socket";
         return false;
       }
       std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
       int fd = socket(AF_UNIX, SOCK_STREAM, 0);
       bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
       if (fd >= 0) close(fd);
       return bound;
     }},
    {"folder",
     [](const TempDir& dir, const std::string& name, const Bytes&, std::string*) {
       return mkdir(dir.file(name).c_str(), 0755) == 0;
     }},
    {"loop of links",
     [](const TempDir& dir, const std::string& name, const Bytes&, std::string*) {
       return symlink("loop2", dir.file(name).c_str()) == 0 && symlink(name.c_str(), dir.file("loop2").c_str()) == 0;
     }},
    {"chain of 45 links",
     [](const TempDir& dir, const std::string& name, const Bytes& content, std::string*) {
       // Longer than the system follows, ending in the file the role needs.
       mkdir(dir.file("chain").c_str(), 0755);
       dir.write("chain/end", content);
       bool made = symlink("chain/l1", dir.file(name).c_str()) == 0;
       for (int i = 1; i < 45; i++) {
         std::string next = i + 1 < 45 ? "l" + std::to_string(i + 1) : "end";
         made = made && symlink(next.c_str(), dir.file("chain/l" + std::to_string(i)).c_str()) == 0;
       }
       return made;
     }},
    {"another user's link in a sticky folder",
     [](const TempDir& dir, const std::string& name, const Bytes& content, std::string* why) {
       if (geteuid() != 0) {
         *why = "a link of another user needs root to make";
         return false;
       }
       // The folder is shared and sticky; the link, to the very file the
       // role needs, belongs to neither the runner nor the folder's owner.
       mkdir(dir.file("real").c_str(), 0755);
       dir.write("real/" + name, content);
       return chmod(dir.path().c_str(), 01777) == 0 &&
              symlink(("real/" + name).c_str(), dir.file(name).c_str()) == 0 &&
              lchown(dir.file(name).c_str(), nobody, nobody) == 0;
     }},
    {"another user's dangling link in a sticky folder",
     [](const TempDir& dir, const std::string& name, const Bytes&, std::string* why) {
       if (geteuid() != 0) {
         *why = "a link of another user needs root to make";
         return false;
       }
       // As above, but the file it names is not there: nothing may be made.
       mkdir(dir.file("real").c_str(), 0755);
       return chmod(dir.path().c_str(), 01777) == 0 &&
              symlink(("real/" + name).c_str(), dir.file(name).c_str()) == 0 &&
              lchown(dir.file(name).c_str(), nobody, nobody) == 0;
     }},
};

// The content a role's regular file holds in a run that works.
Bytes content_of(Role role) {
  switch (role) {
    case role_config:
      return fixture::bytes_of(fixture::config({"LIB TTL"}));
    case role_library:
      return library_bytes();
    case role_source:
      return schematic_bytes();
    default:
      return fixture::bytes_of("an older destination\n");
  }
}

RunResult run_program(bool reftally, const TempDir& dir) {
  e2e::RunOptions options;
  options.timeout_seconds = run_timeout;
  return reftally ? e2e::run_reftally(dir, {"a", "b"}, options) : e2e::run_partdigest(dir, {"a"}, options);
}

// Every kind in every role: an input behaves exactly as if it were missing
// ("Can not open", without blocking), a destination is refused with "Can not
// create"; the status is 255 and nothing in the folder, nor what a link
// leads to, is created, removed or changed.
TEST(FileEdges, SpecialFilesRefusedInEveryRoleWithoutTouchingThem) {
  if (e2e::windows_target()) GTEST_SKIP() << "FIFOs, devices, sockets and symbolic links are POSIX files";
  int refused = 0, skipped_kinds = 0;
  for (bool reftally : {true, false}) {
    for (const RoleName& role : roles) {
      if (!reftally && role.role == role_destination) continue;  // PartDigest writes no file
      // What the run gives when the role's file is missing, or for a
      // destination when it is written.
      TempDir reference_dir;
      write_inputs(reference_dir);
      if (role.role != role_destination) unlink(reference_dir.file(role.name).c_str());
      RunResult reference = run_program(reftally, reference_dir);
      if (role.role == role_destination) {
        ASSERT_EQ(reference.status, 0) << reference.err;
        reference.status = 255;
        reference.err = std::string(e2e::reftally_banner) + "Can not create \"b.ZT2\".\n";
      }
      ASSERT_EQ(reference.status, 255) << role.what;
      for (const Kind& kind : kinds) {
        SCOPED_TRACE(std::string(reftally ? "RefTally" : "PartDigest") + ", " + role.what + ": " + kind.what);
        TempDir dir;
        write_inputs(dir);
        unlink(dir.file(role.name).c_str());
        std::string why;
        if (!kind.make(dir, role.name, content_of(role.role), &why)) {
          ASSERT_FALSE(why.empty()) << "could not make the file";
          skipped_kinds++;
          continue;
        }
        auto before = snapshot(dir.path());
        RunResult run = run_program(reftally, dir);
        EXPECT_EQ(run.status, 255) << (run.status == 128 + SIGKILL ? "the run hung" : "");
        EXPECT_EQ(run.out, reference.out);
        EXPECT_EQ(run.err, reference.err);
        EXPECT_EQ(snapshot(dir.path()), before);
        if (run.status == 255 && run.err == reference.err) refused++;
      }
    }
  }
  std::printf("special files refused as they should be: %d; kinds not made here: %d\n", refused, skipped_kinds);
}

struct SharedFolderCase {
  const char* what;
  int folder_owner;  // -1: the runner
  int link_owner;    // -1: the runner
  bool needs_root;
};

// In a sticky folder that others may write, a link is followed when it is
// the runner's own or the folder owner's, for reading as for writing.
TEST(FileEdges, SpecialFilesLinksInASharedFolderThatMayBeFollowed) {
  if (e2e::windows_target()) GTEST_SKIP() << "symbolic links are not tested on Windows";
  const SharedFolderCase cases[] = {
      {"the runner's own link", -1, -1, false},
      {"a link of the folder's owner", nobody, nobody, true},
  };
  for (const SharedFolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) {
      std::printf("skipped without root: %s\n", c.what);
      continue;
    }
    TempDir dir;
    write_inputs(dir);
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    ASSERT_EQ(rename(dir.file("a.ZT2").c_str(), dir.file("real/a.ZT2").c_str()), 0);
    for (const char* name : {"a.ZT2", "b.ZT2"}) {
      ASSERT_EQ(symlink((std::string("real/") + name).c_str(), dir.file(name).c_str()), 0);
      if (c.link_owner >= 0) {
        ASSERT_EQ(lchown(dir.file(name).c_str(), uid_t(c.link_owner), gid_t(c.link_owner)), 0);
      }
    }
    if (c.folder_owner >= 0) {
      ASSERT_EQ(chown(dir.path().c_str(), uid_t(c.folder_owner), gid_t(c.folder_owner)), 0);
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
    RunResult run = e2e::run_reftally(dir, {"a", "b"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(dir.exists("real/b.ZT2"));
    struct stat info;
    ASSERT_EQ(lstat(dir.file("b.ZT2").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
  }
}

// real/ and real/inner/ in the test's folder, each with a ZT.CFG, its
// library and a schematic a, for -C to enter.
void make_real_folders(TempDir* dir) {
  for (const std::string folder : {"real/", "real/inner/"}) {
    ASSERT_EQ(mkdir(dir->file(folder).c_str(), 0755), 0);
    dir->write(folder + "ZT.CFG", fixture::config({"LIB TTL"}));
    dir->write(folder + "TTL.LIB", library_bytes());
    dir->write(folder + "a.ZT2", schematic_bytes());
  }
}

struct SharedFolderEntryCase {
  const char* what;
  int folder_owner;    // of the shared folder; -1: the runner
  int link_owner;      // -1: the runner
  const char* folder;  // as -C names it
  const char* entered; // the folder the run works in; null: it is refused
};

// -C enters a folder through a link in a sticky folder that others may
// write only as a file is reached through one: the runner's own link or
// the folder owner's, wherever on the way it lies.
TEST(FileEdges, SpecialFilesFolderOfDashCThroughALinkInASharedFolder) {
  if (e2e::windows_target()) GTEST_SKIP() << "symbolic links are not tested on Windows";
  const SharedFolderEntryCase cases[] = {
      {"the runner's own link", -1, -1, "shared/work", "real"},
      {"a link of the folder's owner", nobody, nobody, "shared/work", "real"},
      {"another user's link", -1, nobody, "shared/work", nullptr},
      {"another user's link on the way", -1, nobody, "shared/work/inner", nullptr},
      {"another user's link, a slash after it", -1, nobody, "shared/work/", nullptr},
  };
  for (const SharedFolderEntryCase& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.folder_owner >= 0 || c.link_owner >= 0) && geteuid() != 0) {
      std::printf("skipped without root (a file of another user needs root to make): %s\n", c.what);
      continue;
    }
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_real_folders(&dir));
    ASSERT_EQ(mkdir(dir.file("shared").c_str(), 01777), 0);
    ASSERT_EQ(chmod(dir.file("shared").c_str(), 01777), 0);
    ASSERT_EQ(symlink("../real", dir.file("shared/work").c_str()), 0);
    if (c.link_owner >= 0) {
      ASSERT_EQ(lchown(dir.file("shared/work").c_str(), uid_t(c.link_owner), gid_t(c.link_owner)), 0);
    }
    if (c.folder_owner >= 0) {
      ASSERT_EQ(chown(dir.file("shared").c_str(), uid_t(c.folder_owner), gid_t(c.folder_owner)), 0);
    }
    auto before = snapshot(dir.path());
    RunResult run = e2e::run_reftally(dir, {"-C", c.folder, "a", "b"});
    if (c.entered) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(dir.exists(std::string(c.entered) + "/b.ZT2"));
      continue;
    }
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + "Can not change to folder \"" + c.folder + "\".\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
}

// -C enters a folder through links that name it by a path ending in ".",
// ".." or "/", as the system would.
TEST(FileEdges, SpecialFilesFolderOfDashCThroughLinksToFolderPaths) {
  if (e2e::windows_target()) GTEST_SKIP() << "symbolic links are not tested on Windows";
  const struct {
    const char* link;    // made in the test's folder
    const char* target;
    const char* folder;  // as -C names it
    const char* entered;
  } cases[] = {
      {"real/inner/up", "..", "real/inner/up", "real"},
      {"slashed", "real/", "slashed", "real"},
      {"dotted", "real/.", "dotted/inner", "real/inner"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(make_real_folders(&dir));
    ASSERT_EQ(symlink(c.target, dir.file(c.link).c_str()), 0);
    RunResult run = e2e::run_reftally(dir, {"-C", c.folder, "a", "b"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(dir.exists(std::string(c.entered) + "/b.ZT2"));
  }
}

// A name the system will not take (longer than a folder entry may be) is a
// destination that cannot be created; a long name it takes still gets its
// temporary file, cut to fit.
TEST(FileEdges, SpecialFilesNameTooLongForItsFolder) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows names are limited otherwise";
  TempDir dir;
  write_inputs(dir);
  auto before = snapshot(dir.path());
  std::string too_long(300, 'x');
  RunResult run = e2e::run_reftally(dir, {"a", too_long});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + "Can not create \"" + too_long + ".ZT2\".\n");
  EXPECT_EQ(snapshot(dir.path()), before);

  std::string longest(251, 'y');  // with ".ZT2", the 255 bytes a folder entry may hold
  run = e2e::run_reftally(dir, {"a", longest});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"TTL.LIB", "ZT.CFG", "a.ZT2", longest + ".ZT2"}));
}

// A folder that cannot be scanned while a name is looked for ignoring case
// says nothing about that name: the file is not found, and no second file
// beside B.ZT2 is made.
TEST(FileEdges, SpecialFilesFolderThatCannotBeScanned) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows file names do not tell letter case apart";
  TempDir dir(e2e::Reach::every_user);
  write_inputs(dir);
  dir.write("B.ZT2", std::string("an older destination\n"));
  e2e::RunOptions options;
  options.timeout_seconds = run_timeout;
  if (geteuid() == 0) options.run_as_uid = nobody;  // root reads any folder
  ASSERT_EQ(chmod(dir.path().c_str(), 0333), 0);  // entered and written, never listed
  RunResult run = e2e::run_reftally(dir, {"a", "b"}, options);
  RunResult input = e2e::run_reftally(dir, {"A", "c"}, options);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_NE(run.status, 125) << "could not drop to user " << nobody;
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + "Can not create \"b.ZT2\".\n");
  EXPECT_EQ(input.status, 255);
  EXPECT_EQ(input.err, std::string(e2e::reftally_banner) + "Can not open \"A.ZT2\"\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"B.ZT2", "TTL.LIB", "ZT.CFG", "a.ZT2"}));
  EXPECT_EQ(text_of(dir.read("B.ZT2")), "an older destination\n");
}

// A schematic that grows past the image after its length was told is as
// large as it is: the bytes read count, not the length.
TEST(FileEdges, SpecialFilesSizeLimitHoldsOnTheBytesRead) {
  if (e2e::windows_target()) GTEST_SKIP() << "/proc is a POSIX file system";
  // A file of /proc tells the length 0 and gives more: the environment of a
  // process of the test, made larger than a schematic may be.
  TempDir dir;
  write_inputs(dir);
  ASSERT_EQ(symlink("/proc/self/environ", dir.file("big.ZT2").c_str()), 0);
  Launch how;
  how.program = e2e::reftally_path();
  how.args = {"big", "b"};
  how.cwd = dir.path();
  how.environment = {"ZT_PADDING=" + std::string(70000, 'p')};
  RunResult run = launch(how);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + "File too large \"big.ZT2\".\n");
  EXPECT_FALSE(dir.exists("b.ZT2"));
}

// A read that fails is told apart from the end of the file: /proc/self/mem
// is a regular file whose first bytes (an address never mapped) cannot be
// read.
TEST(FileEdges, SpecialFilesReadErrorIsToldFromTheEnd) {
  if (e2e::windows_target()) GTEST_SKIP() << "/proc is a POSIX file system";
  PlatformFile* file = platform_open_read("/proc/self/mem");
  ASSERT_NE(file, nullptr);
  char bytes[16];
  EXPECT_EQ(platform_read(file, bytes, sizeof bytes), 0u);
  EXPECT_EQ(platform_read_failed(file), 1);
  platform_close(file);

  TempDir dir;
  dir.write("ZT.CFG", std::string("LIB TTL\n"));
  file = platform_open_read(dir.file("ZT.CFG").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform_read(file, bytes, sizeof bytes), 8u);
  EXPECT_EQ(platform_read(file, bytes, sizeof bytes), 0u);
  EXPECT_EQ(platform_read_failed(file), 0);
  platform_close(file);
}

// ------------------------------------------------- mode, owner, hard links

struct OwnerCase {
  const char* what;
  int file_owner;       // -1: the runner's own
  mode_t mode;
  int run_as;           // -1: the test's own user
  bool needs_root;
  mode_t mode_after;
  int owner_after;      // -1: the runner's
};

TEST(FileEdges, DestinationAttributesModeAndOwnerKeptOnlyWhereTheyMayBe) {
  if (e2e::windows_target()) GTEST_SKIP() << "Windows files have no owners and permission bits";
  const bool root = geteuid() == 0;
  const OwnerCase cases[] = {
      // Root gives the file back to its owner, set-user-ID and all.
      {"root replaces another user's set-user-ID file", nobody, 04755, -1, true, 04755, nobody},
      // The owner's own file: its bits are set once the data is written, so
      // writing does not drop set-user-ID and set-group-ID.
      {"the owner replaces a set-user-ID, set-group-ID file", root ? nobody : -1, 06755, root ? nobody : -1,
       false, 06755, root ? nobody : -1},
      // Another user may write the file but cannot give it back to its
      // owner: set-user-ID goes, as with cp.
      {"a user replaces another user's file open to all", 0, 04777, nobody, true, 0777, nobody},
  };
  for (const OwnerCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) {
      std::printf("skipped without root: %s\n", c.what);
      continue;
    }
    TempDir dir(e2e::Reach::every_user);
    write_inputs(dir);
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    dir.write("b.ZT2", std::string("an older destination\n"));
    if (c.file_owner >= 0) {
      ASSERT_EQ(chown(dir.file("b.ZT2").c_str(), uid_t(c.file_owner), gid_t(c.file_owner)), 0);
    }
    ASSERT_EQ(chmod(dir.file("b.ZT2").c_str(), c.mode), 0);
    e2e::RunOptions options;
    options.run_as_uid = c.run_as;
    RunResult run = e2e::run_reftally(dir, {"a", "b"}, options);
    ASSERT_NE(run.status, 125) << "could not drop to user " << c.run_as;
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat info;
    ASSERT_EQ(stat(dir.file("b.ZT2").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode_after);
    EXPECT_EQ(int(info.st_uid), c.owner_after >= 0 ? c.owner_after : int(geteuid()));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"TTL.LIB", "ZT.CFG", "a.ZT2", "b.ZT2"}));
  }
}

// A destination with several names becomes a file of its own; the other
// names keep the old content.
TEST(FileEdges, DestinationAttributesHardLinkedDestinationBecomesAFileOfItsOwn) {
  if (e2e::windows_target()) GTEST_SKIP() << "hard links are not tested on Windows";
  TempDir dir;
  write_inputs(dir);
  dir.write("b.ZT2", std::string("an older destination\n"));
  ASSERT_EQ(link(dir.file("b.ZT2").c_str(), dir.file("other.ZT2").c_str()), 0);
  RunResult run = e2e::run_reftally(dir, {"a", "b"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(text_of(dir.read("b.ZT2")), "an older destination\n");
  EXPECT_EQ(text_of(dir.read("other.ZT2")), "an older destination\n");
  struct stat info;
  ASSERT_EQ(stat(dir.file("b.ZT2").c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u);
}

// ------------------------------------------------------------------ signals

const char* hold_shim() { return HOLD_SHIM_PATH; }

bool is_temporary(const std::string& name) {
  return name.size() > 1 && name[0] == '.' &&
         (name.compare(0, 8, ".zt-tmp-") == 0 || (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0));
}

int temporaries_in(const TempDir& dir) {
  int count = 0;
  for (const std::string& name : dir.list()) count += is_temporary(name) ? 1 : 0;
  return count;
}

struct HoldCase {
  const char* what;
  std::vector<std::string> args;
  bool existing_destination;
  const char* destination;
};

// Held while its temporary file exists, RefTally is sent each signal that
// ends a program: the temporary goes, the program ends by that signal, and
// the folder is as it was.
TEST(FileEdges, SignalsTemporaryRemovedAndTheProgramEndsByTheSignal) {
  if (e2e::windows_target()) GTEST_SKIP() << "POSIX signals";
  const HoldCase cases[] = {
      {"new destination", {"a", "b"}, false, "b.ZT2"},
      {"existing destination", {"a", "b"}, true, "b.ZT2"},
      {"in place", {"a", "a"}, false, "a.ZT2"},
      // Held at the destination's sync, when the list's temporary exists too.
      {"destination and list of changes", {"--changes=l.csv", "a", "b"}, false, "b.ZT2"},
  };
  for (const HoldCase& c : cases) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(signal_number));
      TempDir dir;
      write_inputs(dir);
      if (c.existing_destination) dir.write("b.ZT2", std::string("an older destination\n"));
      auto before = snapshot(dir.path());
      int notify[2];
      ASSERT_EQ(pipe(notify), 0);
      std::vector<std::string> seen;
      std::string expected_temporary;
      Launch how;
      how.program = e2e::reftally_path();
      how.args = c.args;
      how.cwd = dir.path();
      how.environment = {std::string("LD_PRELOAD=") + hold_shim(), "ZT_HOLD_FD=" + std::to_string(notify[1]),
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
      how.while_running = [&](pid_t child) {
        close(notify[1]);
        struct pollfd wait_for = {notify[0], POLLIN, 0};
        char byte;
        if (poll(&wait_for, 1, run_timeout * 1000) == 1 && read(notify[0], &byte, 1) == 1) {
          seen = dir.list();
          expected_temporary = "." + std::string(c.destination) + "." + std::to_string(child) + ".tmp";
        }
        kill(child, signal_number);
      };
      RunResult run = launch(how);
      close(notify[0]);
      EXPECT_NE(std::find(seen.begin(), seen.end(), expected_temporary), seen.end())
          << "no temporary " << expected_temporary << " while the program was held";
      EXPECT_EQ(run.status, 128 + signal_number);
      EXPECT_EQ(snapshot(dir.path()), before);
    }
  }
}

// Killed at random moments by random ones of those signals, a run never
// leaves a temporary file behind.
TEST(FileEdges, SignalsRandomKillsLeaveNoTemporary) {
  if (e2e::windows_target()) GTEST_SKIP() << "POSIX signals";
  // The largest schematic there is, so that most of a run is its write;
  // standard output goes nowhere, so that no run waits on a pipe.
  const int parts = 1000;
  Launch how;
  how.program = e2e::reftally_path();
  how.args = {"a", "b"};
  how.stdout_path = "/dev/null";
  TempDir clean;
  write_inputs(clean, parts);
  how.cwd = clean.path();
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  RunResult first = launch(how);
  clock_gettime(CLOCK_MONOTONIC, &end);
  ASSERT_EQ(first.status, 0) << first.err;
  long run_micros = (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_nsec - start.tv_nsec) / 1000;
  std::mt19937 random(20261221);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  int left = 0, killed = 0;
  const int runs = 60;
  for (int i = 0; i < runs; i++) {
    TempDir dir;
    write_inputs(dir, parts);
    how.cwd = dir.path();
    int signal_number = signals[random() % 4];
    long delay = long(random() % uint32_t(run_micros + 1));
    how.while_running = [&](pid_t child) {
      usleep(useconds_t(delay));
      kill(child, signal_number);
    };
    RunResult run = launch(how);
    if (run.status == 128 + signal_number) killed++;
    EXPECT_TRUE(run.status == 0 || run.status == 128 + signal_number) << run.status << "\n" << run.err;
    left += temporaries_in(dir);
  }
  std::printf("%d of %d runs killed at random within %ld us: %d temporaries left\n", killed, runs, run_micros, left);
  EXPECT_EQ(left, 0);
}

// A closed pipe on standard output is a write error with its message, for
// both programs, not a silent death by SIGPIPE.
TEST(FileEdges, SignalsClosedPipeIsAWriteError) {
  if (e2e::windows_target()) GTEST_SKIP() << "POSIX signals";
  for (bool reftally : {true, false}) {
    SCOPED_TRACE(reftally ? "RefTally" : "PartDigest");
    TempDir dir;
    write_inputs(dir, 400);  // more report than a pipe holds
    Launch how;
    how.program = reftally ? e2e::reftally_path() : e2e::partdigest_path();
    how.args = reftally ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"};
    how.cwd = dir.path();
    how.stdout_closed_pipe = true;
    RunResult run = launch(how);
    EXPECT_EQ(run.status, 255);
    const std::string message = "Write error \"standard output\".\n";
    ASSERT_GE(run.err.size(), message.size());
    EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
    EXPECT_EQ(temporaries_in(dir), 0);
  }
}

// A file size limit, with SIGXFSZ at its default action, is a write error of
// the file it stops: RefTally's destination (its temporary file removed)
// or PartDigest's standard output.
TEST(FileEdges, SignalsFileSizeLimitIsAWriteError) {
  if (e2e::windows_target()) GTEST_SKIP() << "the Windows build has no RLIMIT_FSIZE";
  {
    SCOPED_TRACE("RefTally");
    TempDir dir;
    write_inputs(dir);
    dir.write("b.ZT2", std::string("an older destination\n"));
    auto before = snapshot(dir.path());
    Launch how;
    how.program = e2e::reftally_path();
    how.args = {"a", "b"};
    how.cwd = dir.path();
    how.file_size_limit = 100;
    RunResult run = launch(how);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, std::string(e2e::reftally_banner) + "Write error \"b.ZT2\".\n");
    EXPECT_EQ(snapshot(dir.path()), before);
  }
  {
    SCOPED_TRACE("PartDigest");
    TempDir dir, capture;
    write_inputs(dir);
    Launch how;
    how.program = e2e::partdigest_path();
    how.args = {"a"};
    how.cwd = dir.path();
    how.stdout_path = capture.file("digest");
    how.file_size_limit = 20;
    RunResult run = launch(how);
    EXPECT_EQ(run.status, 255);
    const std::string message = "Write error \"standard output\".\n";
    ASSERT_GE(run.err.size(), message.size());
    EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
  }
}

// ----------------------------------------------------------- runs at once

std::string changed_message(const std::string& name) {
  return "\"" + name + "\" changed while this run was working; nothing written.\n";
}

// Runs that write the same destination and the same list of changes from
// two different sources, four started together again and again: each pair
// of files is one run's, never the destination of one and the list of
// another. A run whose destination another run replaced after its check
// writes nothing and says so.
TEST(FileEdges, RunsAtOnceDestinationAndListStayOneRunsPair) {
  TempDir dir;
  write_inputs(dir);
  dir.write("c.ZT2", schematic_bytes(5));
  const std::vector<std::string> sources = {"a", "c"};
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& source : sources) {
    RunResult run = e2e::run_reftally(dir, {"--changes=l.csv", source, "b"});
    ASSERT_EQ(run.status, 0) << run.err;
    pairs.emplace_back(text_of(dir.read("b.ZT2")), text_of(dir.read("l.csv")));
  }
  ASSERT_NE(pairs[0].first, pairs[1].first);
  ASSERT_NE(pairs[0].second, pairs[1].second);
  const int trials = e2e::windows_target() ? 50 : 100;  // a run under wine is slow to start
  int mixed = 0;
  for (int trial = 0; trial < trials; trial++) {
    RunResult runs[4];
    std::vector<std::thread> others;
    for (int i = 1; i < 4; i++)
      others.emplace_back([&, i] { runs[i] = e2e::run_reftally(dir, {"--changes=l.csv", sources[i % 2], "b"}); });
    runs[0] = e2e::run_reftally(dir, {"--changes=l.csv", sources[0], "b"});
    for (std::thread& run : others) run.join();
    for (const RunResult& run : runs) {
      if (run.status == 0) continue;
      EXPECT_EQ(run.status, 255);
      EXPECT_TRUE(run.err == std::string(e2e::reftally_banner) + changed_message("b.ZT2") ||
                  run.err == std::string(e2e::reftally_banner) + changed_message("l.csv"))
          << run.err;
    }
    std::pair<std::string, std::string> now(text_of(dir.read("b.ZT2")), text_of(dir.read("l.csv")));
    if (now != pairs[0] && now != pairs[1]) mixed++;
  }
  EXPECT_EQ(mixed, 0) << "of " << trials << " trials";
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"TTL.LIB", "ZT.CFG", "a.ZT2", "b.ZT2", "c.ZT2", "l.csv"}));
}

struct HeldFolderCase {
  const char* what;
  std::vector<std::string> args;
  const char* held;        // the folder whose lock the test holds
  int release_after_ms;    // -1: held all the time
  const char* busy;        // the name in the message; null: the run succeeds
};

// A commit waits for the lock of every folder it writes into, held here as
// another run's commit holds it: given up after its wait, with the message
// and every file as it was; let go during the wait, the run goes on.
TEST(FileEdges, RunsAtOnceFolderHeldByAnotherRun) {
  if (e2e::windows_target()) GTEST_SKIP() << "the lock of a folder on Windows is a mutex this test cannot hold";
  const HeldFolderCase cases[] = {
      {"the folder of a destination and its list", {"--changes=l.csv", "a", "b"}, ".", -1, "b.ZT2"},
      {"the folder of the list alone", {"--changes=out/l.csv", "a", "b"}, "out", -1, "out/l.csv"},
      {"a list written under -n", {"-n", "--changes=l.csv", "a"}, ".", -1, "l.csv"},
      {"a folder let go during the wait", {"--changes=l.csv", "a", "b"}, ".", 1000, nullptr},
  };
  struct Outcome {
    RunResult run;
    std::map<std::string, std::string> before, after;
    double seconds = 0;
  };
  std::vector<Outcome> outcomes(sizeof cases / sizeof cases[0]);
  std::vector<std::thread> threads;
  // All at once: each waits its few seconds.
  for (size_t i = 0; i < outcomes.size(); i++) {
    threads.emplace_back([&, i] {
      const HeldFolderCase& c = cases[i];
      Outcome& outcome = outcomes[i];
      TempDir dir;
      write_inputs(dir);
      if (mkdir(dir.file("out").c_str(), 0755) != 0) return;
      dir.write("b.ZT2", std::string("an older destination\n"));
      dir.write("l.csv", std::string("an older list\n"));
      dir.write("out/l.csv", std::string("an older list\n"));
      int held = open(dir.file(c.held).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (held < 0 || flock(held, LOCK_EX) != 0) return;
      outcome.before = snapshot(dir.path());
      std::thread release;
      if (c.release_after_ms >= 0) release = std::thread([&] {
        usleep(useconds_t(c.release_after_ms) * 1000);
        flock(held, LOCK_UN);
      });
      timespec start, end;
      clock_gettime(CLOCK_MONOTONIC, &start);
      e2e::RunOptions options;
      options.timeout_seconds = run_timeout;
      outcome.run = e2e::run_reftally(dir, c.args, options);
      clock_gettime(CLOCK_MONOTONIC, &end);
      outcome.seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
      if (release.joinable()) release.join();
      close(held);
      outcome.after = snapshot(dir.path());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < outcomes.size(); i++) {
    const HeldFolderCase& c = cases[i];
    const Outcome& outcome = outcomes[i];
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(outcome.before.empty()) << "the fixture could not be made";
    if (!c.busy) {
      EXPECT_EQ(outcome.run.status, 0) << outcome.run.err;
      EXPECT_GE(outcome.seconds, c.release_after_ms / 1000.0);
      EXPECT_NE(outcome.after, outcome.before);
      continue;
    }
    EXPECT_EQ(outcome.run.status, 255);
    std::string message = std::string("Busy \"") + c.busy + "\": another run is writing into its folder.\n";
    EXPECT_EQ(outcome.run.err, std::string(e2e::reftally_banner) + message);
    EXPECT_EQ(outcome.after, outcome.before);
    EXPECT_GE(outcome.seconds, 4.5);
    EXPECT_LT(outcome.seconds, 15.0);
  }
}

// ------------------------------------------------------------- low memory

// Under every address-space limit from 1 MB up, in steps of 64 KB, until
// runs complete: each run ends with 0 and the clean run's output, or with
// 255 and the program's own message, its files untouched; never by a
// signal or an uncaught exception. Below some limit the system's loader
// cannot map the C library: the program never starts, and the loader says so.
TEST(FileEdges, LowMemoryEveryAddressSpaceLimitEndsWithAMessage) {
  if (e2e::windows_target()) GTEST_SKIP() << "RLIMIT_AS is POSIX";
  if (sanitized_build) GTEST_SKIP() << "the sanitizers need more address space than any limit swept";
  int counts[3] = {};  // not started, 255, 0
  for (bool reftally : {true, false}) {
    TempDir clean;
    write_inputs(clean);
    std::vector<std::string> args = reftally ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{"a"};
    RunResult reference = reftally ? e2e::run_reftally(clean, args) : e2e::run_partdigest(clean, args);
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string banner = reftally ? e2e::reftally_banner : e2e::partdigest_banner;
    int completed = 0;
    for (long kb = 1024; completed < 8 && kb < 256 * 1024; kb += 64) {
      SCOPED_TRACE(std::string(reftally ? "RefTally" : "PartDigest") + " under " + std::to_string(kb) + " KB");
      TempDir dir;
      write_inputs(dir);
      auto before = snapshot(dir.path());
      Launch how;
      how.program = reftally ? e2e::reftally_path() : e2e::partdigest_path();
      how.args = args;
      how.cwd = dir.path();
      how.address_space_kb = kb;
      RunResult run = launch(how);
      if (run.status == 0) {
        completed++;
        counts[2]++;
        EXPECT_EQ(run.out, reference.out);
        EXPECT_EQ(run.err, reference.err);
        if (reftally) {
          EXPECT_EQ(dir.read("b.ZT2"), clean.read("b.ZT2"));
        }
        continue;
      }
      completed = 0;
      // The loader's own failures, before the program starts: it cannot map
      // a library, or cannot set up the first thread's storage.
      bool loader = run.err.find("error while loading shared libraries") != std::string::npos ||
                    run.err.find("cannot allocate TLS data structures") != std::string::npos;
      if (run.status == 127 && loader && run.err.compare(0, banner.size(), banner) != 0) {
        counts[0]++;
      } else {
        counts[1]++;
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.err.compare(0, banner.size(), banner), 0) << run.err;
        EXPECT_TRUE(run.err.find("Memory allocation error") != std::string::npos ||
                    run.out.find("Memory allocation error") != std::string::npos)
            << run.err;
      }
      EXPECT_EQ(snapshot(dir.path()), before);
    }
    EXPECT_GE(completed, 8) << "no limit up to 256 MB let the run complete";
  }
  std::printf("address-space limits: %d not started (loader), %d ended with 255, %d completed\n", counts[0],
              counts[1], counts[2]);
}

// ------------------------------------------------------------------ Windows

// What the Windows build refuses like a device or an unwritable file: a
// name that DOS takes for a device, with any extension, in any role, and a
// destination with the read-only attribute.
TEST(FileEdges, WindowsFilesDeviceNamesAndReadOnlyDestination) {
  if (!e2e::windows_target()) GTEST_SKIP() << "these names are devices on Windows only";
  e2e::RunOptions options;
  options.timeout_seconds = run_timeout;
  struct Case {
    std::vector<std::string> args;
    const char* config;
    std::string out, err;
  };
  const std::string banner = e2e::reftally_banner;
  const std::string listing = "Reading  TTL.LIB  ...\n1     7400\n2     RES\n";
  TempDir probe;
  write_inputs(probe);
  RunResult clean = e2e::run_reftally(probe, {"a", "b"}, options);
  ASSERT_EQ(clean.status, 0) << clean.err;
  const Case cases[] = {
      {{"a", "nul"}, nullptr, clean.out, banner + "Can not create \"nul.ZT2\".\n"},
      {{"a", "CON.TXT"}, nullptr, clean.out, banner + "Can not create \"CON.TXT\".\n"},
      {{"a", "com1"}, nullptr, clean.out, banner + "Can not create \"com1.ZT2\".\n"},
      {{"a", "Lpt9.x"}, nullptr, clean.out, banner + "Can not create \"Lpt9.x\".\n"},
      {{"aux", "b"}, nullptr, listing, banner + "Can not open \"aux.ZT2\"\n"},
      {{"prn.ZT2", "b"}, nullptr, listing, banner + "Can not open \"prn.ZT2\"\n"},
      // The loader's message on standard output stands on standard error too.
      {{"a", "b"}, "LIB NUL\n", "Can not open \"NUL.LIB\".\n", banner + "Can not open \"NUL.LIB\".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    TempDir dir;
    write_inputs(dir);
    if (c.config) dir.write("ZT.CFG", std::string(c.config));
    auto before = dir.list();
    RunResult run = e2e::run_reftally(dir, c.args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.list(), before);
  }
  TempDir dir;
  write_inputs(dir);
  dir.write("b.ZT2", std::string("an older destination\n"));
  ASSERT_EQ(chmod(dir.file("b.ZT2").c_str(), 0444), 0);  // the read-only attribute, as wine shows it
  RunResult run = e2e::run_reftally(dir, {"a", "b"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, banner + "Can not create \"b.ZT2\".\n");
  EXPECT_EQ(text_of(dir.read("b.ZT2")), "an older destination\n");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"TTL.LIB", "ZT.CFG", "a.ZT2", "b.ZT2"}));
}

}  // namespace
