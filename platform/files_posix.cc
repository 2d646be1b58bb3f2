// POSIX file access. DOS names are found on a file system that tells letter
// case apart: the name as given wins when it exists; otherwise each component
// is matched ignoring the case of a to z, the first match in byte order of
// names winning.
//
// Only regular files are read and replaced. Inputs are looked at with stat
// before they are opened (no device is ever opened), then opened without
// blocking and checked again on the open descriptor. A destination is
// resolved by the system first (stat follows its links with the system's own
// rules and limits), then its chain of links is walked to find the file the
// link leads to, and both answers must agree.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folder.h"
#include "platform/memory.h"
#include "platform/replace_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

struct PlatformFile {
  int fd;
  bool failed;
  struct stat opened;  // the descriptor as fstat found it just after the open
};

// The most links one name may pass through, as the system counts them.
static const int link_hops = 40;

// ------------------------------------------------------------------ names

static std::string posix_name(const char* name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

static bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

static char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

static bool same_ignoring_case(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] && i < b.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return a[i] == '\0' && i == b.size();
}

// The entry of directory that matches component ignoring case, the lowest in
// byte order, into best: 1 when found, 0 when there is none, -1 when the
// folder could not be scanned (then nothing may be concluded about the name).
// A folder scan needs a buffer that the C library allocates: when it finds
// no memory, the run ends as after any allocation that finds none, not with
// a verdict on the name.
static void end_when_out_of_memory(int error) {
  if (error != ENOMEM) return;
  if (std::new_handler handler = std::get_new_handler()) handler();
}

static int match_entry(const std::string& directory, const std::string& component, std::string* best) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) end_when_out_of_memory(errno);
  if (!dir) return -1;
  bool found = false;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) break;
    if (!same_ignoring_case(entry->d_name, component)) continue;
    if (!found || std::strcmp(entry->d_name, best->c_str()) < 0) *best = entry->d_name;
    found = true;
  }
  bool failed = errno != 0;
  closedir(dir);
  if (failed) return -1;
  return found ? 1 : 0;
}

static std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Finds every component of a path ignoring case; a component that matches
// nothing is kept as written, so the open fails on it as it would. 0 when a
// folder on the way could not be scanned.
static int resolve_components(const std::string& path, std::string* resolved) {
  resolved->clear();
  size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    *resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      std::string name = component;
      if (component != "." && component != "..") {
        std::string match;
        int found = match_entry(*resolved, component, &match);
        if (found < 0) return 0;
        if (found) name = match;
      }
      *resolved = join(*resolved, name);
    }
    start = end + 1;
  }
  return 1;
}

// The name to read, into path: as given where something is there, whose
// lstat then goes to named (*seen true), else found ignoring case (*seen
// false).
static int resolve_and_look(const char* name, std::string* path, struct stat* named, bool* seen) {
  *path = posix_name(name);
  *seen = !path->empty() && lstat(path->c_str(), named) == 0;
  if (path->empty() || *seen) return 1;
  std::string written = *path;
  return resolve_components(written, path);
}

static std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

static std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ------------------------------------------------------------------ links

// Whether the system, guarding links in shared folders, follows the link at
// path: in a sticky folder that others may write, only a link of the running
// user or of the folder's owner. Checked here whether or not the system
// itself is set to guard them.
static bool may_follow(const std::string& path, const struct stat& link) {
  struct stat folder;
  if (stat(directory_of(path).c_str(), &folder) != 0) return false;
  bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// The name the link at path leads to, its folder part resolved by the
// system; 0 when there is none to be had. A link that names a folder by a
// path ending in ".", ".." or "/" leads, when a folder is followed, to that
// folder as the system resolves it, and for a file to nothing.
static int next_in_chain(const std::string& path, std::string* next, bool to_folder) {
  char text[PATH_MAX];
  ssize_t length = readlink(path.c_str(), text, sizeof text);
  if (length <= 0 || size_t(length) >= sizeof text) return 0;
  std::string target(text, size_t(length));
  if (target[0] != '/') target = join(directory_of(path), target);
  std::string base = base_of(target);
  if (base.empty() || base == "." || base == "..") {
    char folder[PATH_MAX];
    if (!to_folder || !realpath(target.c_str(), folder)) return 0;
    *next = folder;
    return 1;
  }
  char folder[PATH_MAX];
  if (!realpath(directory_of(target).c_str(), folder)) return 0;
  *next = join(folder, base);
  return 1;
}

// Follows the links at the end of path, each as the system guarding links
// would, to the name they lead to, into path; what is there goes to end, or
// missing is set when nothing is. 0 when a link is not to be followed or the
// chain is broken or longer than the system follows. to_folder: the name is
// a folder's (next_in_chain).
static int follow_links(std::string* path, struct stat* end, bool* missing, bool to_folder = false) {
  for (int hops = 0;; hops++) {
    if (lstat(path->c_str(), end) != 0) {
      *missing = true;
      return errno == ENOENT ? 1 : 0;
    }
    *missing = false;
    if (!S_ISLNK(end->st_mode)) return 1;
    if (hops == link_hops || !may_follow(*path, *end)) return 0;
    std::string next;
    if (!next_in_chain(*path, &next, to_folder)) return 0;
    *path = next;
  }
}

static bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// ---------------------------------------------------------------- folders

// A folder is entered through no link that may not be followed: each
// component of the name that is a link is followed as above, hop by hop.
int platform_change_folder(const char* name) {
  std::string path(name);
  if (path.empty()) return 0;
  for (size_t end = 0; end != std::string::npos;) {
    end = path.find('/', end + 1);
    std::string prefix = path.substr(0, end);
    struct stat info;
    if (prefix.back() == '/' || lstat(prefix.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    bool missing;
    if (!follow_links(&prefix, &info, &missing, true)) return 0;
  }
  return chdir(name) == 0 ? 1 : 0;
}

bool platform_current_folder(std::string* name) {
  for (size_t room = 256; room <= (size_t(1) << 20); room *= 2) {
    name->resize(room);
    if (getcwd(&(*name)[0], room)) {
      name->resize(std::strlen(name->c_str()));
      return true;
    }
    if (errno != ERANGE) break;
  }
  name->clear();
  return false;
}

// ----------------------------------------------------------------- memory

void platform_advise_large_pages(void* start, size_t size) {
#ifdef MADV_HUGEPAGE
  madvise(start, size, MADV_HUGEPAGE);
#else
  (void)start;
  (void)size;
#endif
}

void platform_release_pages(void* start, size_t size) {
#ifdef MADV_DONTNEED
  static const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  uintptr_t from = (reinterpret_cast<uintptr_t>(start) + uintptr_t(page) - 1) / uintptr_t(page) * uintptr_t(page);
  uintptr_t to = (reinterpret_cast<uintptr_t>(start) + size) / uintptr_t(page) * uintptr_t(page);
  if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
  (void)start;
  (void)size;
#endif
}

// ---------------------------------------------------------------- reading

// What a name to read stands for, looked at without opening it: the name
// resolved into path, and the regular file there, or that its links lead
// to, into end; false when there is none. A name that is no link is the
// file its lstat saw; a link is followed hop by hop and the system's own
// answer (stat) must be the same file.
static bool regular_file_at(const char* name, std::string* path, struct stat* end) {
  bool seen;
  if (!resolve_and_look(name, path, end, &seen)) return false;
  if (seen && !S_ISLNK(end->st_mode)) return S_ISREG(end->st_mode);
  std::string end_name = *path;
  struct stat info;
  bool missing;
  if (!follow_links(&end_name, end, &missing) || missing) return false;
  return stat(path->c_str(), &info) == 0 && S_ISREG(info.st_mode) && same_file(info, *end);
}

PlatformFile* platform_open_read(const char* name) {
  // Looked at before it is opened, since opening a device may do something:
  // the file the system finds must be the regular file its links lead to.
  std::string path;
  struct stat end, info;
  if (!regular_file_at(name, &path, &end)) return nullptr;
  // Without blocking, in case the name was swapped for a FIFO meanwhile;
  // the open descriptor must still be that file.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !same_file(info, end)) {
    close(fd);
    return nullptr;
  }
  PlatformFile* file = new (std::nothrow) PlatformFile{fd, false, info};
  if (!file) close(fd);
  return file;
}

// The length, key and stamp of an open file are what its fstat found at
// the open: nothing was read between.
uint64_t platform_file_length(PlatformFile* file) {
  return file->opened.st_size < 0 ? 0 : uint64_t(file->opened.st_size);
}

size_t platform_read(PlatformFile* file, void* data, size_t size) {
  unsigned char* bytes = static_cast<unsigned char*>(data);
  size_t total = 0;
  while (total < size && !file->failed) {
    ssize_t got = read(file->fd, bytes + total, size - total);
    if (got > 0) {
      total += size_t(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      file->failed = true;
    }
  }
  return total;
}

int platform_read_failed(PlatformFile* file) { return file->failed ? 1 : 0; }

void platform_close(PlatformFile* file) {
  close(file->fd);
  delete file;
}

// ------------------------------------------------------------- replacing

// The destination file a name stands for, into target: its folders found as
// for reading, then an existing entry matching the name ignoring case (the
// exact name first), else the name as built; as_given, the name as built
// alone. A link leads on to the file it names, so that the link stays and
// that file is replaced. 0 when the destination is refused: no regular
// file, a link not to be followed, or a name the system will not resolve.
static int resolve_destination(const char* name, bool as_given, std::string* target) {
  std::string path = posix_name(name);
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (file.empty()) return 0;
  if (!as_given && !directory.empty() && directory != "/") {
    std::string bare = directory.substr(0, directory.size() - 1);
    std::string found = bare;
    if (!exists(bare) && !resolve_components(bare, &found)) return 0;
    directory = join(found, "");
  }
  *target = directory + file;
  // What is at the name: 1 found (into seen), 0 nothing there, -1 not
  // known.
  struct stat seen;
  int looked = lstat(target->c_str(), &seen) == 0 ? 1 : errno == ENOENT ? 0 : -1;
  if (!as_given && looked != 1) {
    std::string match;
    int found = match_entry(directory, file, &match);
    if (found < 0) return 0;
    if (found) {
      *target = directory + match;
      looked = -1;
    }
  }
  // Where no link ends the name, its lstat is the system's answer and the
  // end of the walk at once: a regular file, or nothing there.
  if (looked == 1 && !S_ISLNK(seen.st_mode)) return S_ISREG(seen.st_mode) ? 1 : 0;
  if (looked == 0) return 1;

  // The system's answer, what the name leads to or that it leads nowhere,
  // must be where the walk of its links ends. Another run that replaces
  // the same destination meanwhile makes the two differ once: asked again.
  const std::string named = *target;
  for (int attempt = 0; attempt < 3; attempt++) {
    *target = named;
    struct stat through;
    bool leads_to_file = stat(target->c_str(), &through) == 0;
    if (!leads_to_file && errno != ENOENT) return 0;
    if (leads_to_file && !S_ISREG(through.st_mode)) return 0;
    struct stat end;
    bool missing;
    if (!follow_links(target, &end, &missing)) return 0;
    if (leads_to_file ? !missing && same_file(end, through) : missing) return 1;
  }
  return 0;
}

// Writes every byte, going on after an interrupted write; true when all went.
static bool write_all(int fd, const void* data, size_t size) {
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= size_t(written);
  }
  return true;
}

// ------------------------------------------------------------ identity

static void key_of(const struct stat& info, FileKey* key) {
  key->device = uint64_t(info.st_dev);
  key->number = uint64_t(info.st_ino);
  key->known = true;
}

static void stamp_of(const struct stat& info, FileStamp* stamp) {
  key_of(info, &stamp->key);
  stamp->size = uint64_t(info.st_size);
  stamp->modified = int64_t(info.st_mtim.tv_sec) * 1000000000 + int64_t(info.st_mtim.tv_nsec);
}

void platform_open_key(PlatformFile* file, FileKey* key) { key_of(file->opened, key); }

void platform_open_stamp(PlatformFile* file, FileStamp* stamp) { stamp_of(file->opened, stamp); }

// A name that is no link is the file its lstat saw; else stat follows the
// links.
void platform_input_key(const char* name, FileKey* key) {
  key->known = false;
  std::string path;
  struct stat info;
  bool seen;
  if (!resolve_and_look(name, &path, &info, &seen)) return;
  if ((seen && !S_ISLNK(info.st_mode)) || stat(path.c_str(), &info) == 0) key_of(info, key);
}

void platform_stream_key(int stream, FileKey* key) {
  struct stat info;
  key->known = false;
  if (fstat(stream, &info) == 0 && S_ISREG(info.st_mode)) key_of(info, key);
}

static void entry_of(const std::string& name, FileIdentity* identity) {
  size_t length = std::min(name.size(), entry_name_capacity - 1);
  std::memcpy(identity->entry, name.data(), length);
  identity->entry[length] = '\0';
}

int platform_output_identity(const char* name, FileIdentity* identity) {
  identity->key.known = false;
  identity->folder.known = false;
  identity->entry[0] = '\0';
  std::string target;
  if (!resolve_destination(name, false, &target)) return 0;
  struct stat info;
  if (stat(directory_of(target).c_str(), &info) != 0) return 0;
  key_of(info, &identity->folder);
  entry_of(base_of(target), identity);
  if (lstat(target.c_str(), &info) == 0) key_of(info, &identity->key);
  return 1;
}

// ---------------------------------------------------- replacing, the calls

const size_t system_entry_limit = NAME_MAX;

long system_process_id() { return long(getpid()); }

static void state_of(const struct stat& info, EntryState* state) {
  state->exists = true;
  state->regular = S_ISREG(info.st_mode);
  stamp_of(info, &state->stamp);
}

// The folder's identity from its descriptor; false when it cannot be told.
static bool take_folder(Replacement* file) {
  struct stat folder;
  if (fstat(file->system.folder, &folder) != 0) return false;
  file->folder_device = uint64_t(folder.st_dev);
  file->folder_number = uint64_t(folder.st_ino);
  return true;
}

int system_target_open(const char* name, bool as_given, Replacement* file) {
  std::string path;
  if (!resolve_destination(name, as_given, &path)) return 0;
  file->target = base_of(path);
  file->system.fd = -1;
  file->system.folder = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file->system.folder < 0) return 0;
  bool refused = !take_folder(file);
  struct stat& existing = file->system.existing;
  file->replacing = !refused && fstatat(file->system.folder, file->target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (!refused) refused = file->replacing ? !S_ISREG(existing.st_mode) : errno != ENOENT;
  // A file this user may not write is no destination to replace: DOS
  // refused to create over it.
  if (!refused && file->replacing && faccessat(file->system.folder, file->target.c_str(), W_OK, 0) != 0)
    refused = true;
  file->pinned.exists = file->replacing;
  file->pinned.regular = file->replacing;
  file->pinned.stamp.key.known = false;
  if (file->replacing) state_of(existing, &file->pinned);
  if (!refused) return 1;
  close(file->system.folder);
  return 0;
}

int system_folder_open(const std::string& path, Replacement* file) {
  std::string folder = path;
  if (!exists(folder) && !resolve_components(posix_name(path.c_str()), &folder)) return 0;
  file->system.fd = -1;
  file->replacing = false;
  file->system.folder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (file->system.folder < 0) return 0;
  if (take_folder(file)) return 1;
  close(file->system.folder);
  return 0;
}

void system_target_close(Replacement* file) { close(file->system.folder); }

int system_folder_path(Replacement* file, std::string* path) {
  char link[64], resolved[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", file->system.folder);
  ssize_t length = readlink(link, resolved, sizeof resolved);
  if (length <= 0 || size_t(length) >= sizeof resolved || resolved[0] != '/') return 0;
  path->assign(resolved, size_t(length));
  return 1;
}

// The temporary is locked while this run holds it, so that a later run can
// tell it from one a dead run left. A sweep that found the entry between
// its creation and the lock may have removed it: then it is made again.
int system_create_exclusive(Replacement* file, const char* entry) {
  int fd = openat(file->system.folder, entry, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  struct stat opened, named;
  if (flock(fd, LOCK_EX) == 0 && fstat(fd, &opened) == 0 &&
      (fstatat(file->system.folder, entry, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(opened, named))) {
    close(fd);
    return 0;
  }
  file->system.fd = fd;
  return 1;
}

int system_write(Replacement* file, const void* data, size_t size) {
  return write_all(file->system.fd, data, size) ? 1 : 0;
}

// Gives the written temporary file the mode, owner and group it keeps, once
// its data is in (a write by another user than the owner would drop
// set-user-ID). Owner and group are kept where the system lets this run
// set them; where not, set-user-ID and set-group-ID are dropped.
static bool keep_attributes(const Replacement* file, int fd) {
  const struct stat& existing = file->system.existing;
  mode_t mode;
  if (file->replacing) {
    mode = existing.st_mode & 07777;
    struct stat now;
    if (fstat(fd, &now) != 0) return false;
    if (now.st_uid != existing.st_uid || now.st_gid != existing.st_gid) {
      // Owner and group, else the group alone.
      bool given = fchown(fd, existing.st_uid, existing.st_gid) == 0 ||
                   fchown(fd, uid_t(-1), existing.st_gid) == 0;
      if (given && fstat(fd, &now) != 0) return false;
      if (!given || now.st_uid != existing.st_uid || now.st_gid != existing.st_gid)
        mode &= ~mode_t(S_ISUID | S_ISGID);
    }
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  return fchmod(fd, mode) == 0;
}

// The temporary stays open (and locked) until it is moved or removed.
int system_finish(Replacement* file) {
  int fd = file->system.fd;
  if (fd < 0) return 0;
  struct stat info;
  bool ok = !file->failed && keep_attributes(file, fd) && fsync(fd) == 0 && fstat(fd, &info) == 0;
  if (ok) key_of(info, &file->temporary_key);
  return ok ? 1 : 0;
}

void system_close_temporary(Replacement* file) {
  if (file->system.fd >= 0) close(file->system.fd);
  file->system.fd = -1;
}

int system_entry_state(Replacement* file, const char* entry, EntryState* state) {
  struct stat info;
  state->exists = false;
  state->regular = false;
  state->stamp.key.known = false;
  if (fstatat(file->system.folder, entry, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    state_of(info, state);
    return 1;
  }
  return errno == ENOENT ? 1 : 0;
}

bool system_entry_exists(Replacement* file, const char* entry) {
  struct stat info;
  return fstatat(file->system.folder, entry, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

int system_move_over(Replacement* file, const char* from, const char* to) {
  return renameat(file->system.folder, from, file->system.folder, to) == 0 ? 1 : 0;
}

int system_keep_copy(Replacement* file, const char* kept) {
  if (linkat(file->system.folder, file->target.c_str(), file->system.folder, kept, 0) == 0) return 1;
  return errno == EEXIST ? 0 : -1;
}

// Copies every byte of from into to, both open; true when all went.
static bool copy_bytes(int from, int to) {
  static char block[65536];
  for (;;) {
    ssize_t got = read(from, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(to, block, size_t(got))) return false;
  }
}

int system_copy_kept(Replacement* file, const char* kept) {
  int from = openat(file->system.folder, file->target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (from < 0) return -1;
  int to = openat(file->system.folder, kept, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  if (to < 0) {
    int error = errno;
    close(from);
    return error == EEXIST ? 0 : -1;
  }
  bool ok = copy_bytes(from, to) && fsync(to) == 0;
  close(from);
  if (close(to) != 0) ok = false;
  if (ok) return 1;
  unlinkat(file->system.folder, kept, 0);
  return -1;
}

int system_write_entry(Replacement* file, const char* entry, const std::string& bytes) {
  int fd = openat(file->system.folder, entry, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? 0 : -1;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (ok) return 1;
  unlinkat(file->system.folder, entry, 0);
  return -1;
}

int system_read_entry(Replacement* file, const char* entry, size_t limit, std::string* bytes) {
  int fd = openat(file->system.folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat info;
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) <= limit;
  bytes->clear();
  char block[4096];
  while (ok) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    bytes->append(block, size_t(got));
    ok = bytes->size() <= limit;
  }
  close(fd);
  return ok ? 1 : 0;
}

int system_list_folder(Replacement* file, std::vector<std::string>* names) {
  int fd = openat(file->system.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return 0;
  }
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) break;
    if (entry->d_name[0] == '.' && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names->push_back(entry->d_name);
  }
  bool failed = errno != 0;
  closedir(dir);
  return failed ? 0 : 1;
}

// A live run holds its temporary locked: a lock that is free again is a
// dead run's. The entry is removed while this lock is held, since a run that
// has just created a file of that name takes its lock next, and then finds
// the name gone (system_create_exclusive). A file system without such locks
// tells nothing, and the temporary stays.
bool system_temporary_abandoned(Replacement* file, const char* entry) {
  int fd = openat(file->system.folder, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info, named;
  bool abandoned = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                   fstatat(file->system.folder, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(info, named) &&
                   unlinkat(file->system.folder, entry, 0) == 0;
  close(fd);
  return abandoned;
}

// Async-signal-safe: unlinkat only.
void system_remove(Replacement* file, const char* entry) { unlinkat(file->system.folder, entry, 0); }

int system_sync_folder(Replacement* file) { return fsync(file->system.folder) == 0 ? 1 : 0; }

static long elapsed_ms(const struct timespec& since) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return long(now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

// Whether a failed flock says that the file system locks no folder (some
// network file systems take locks on files open for writing only).
static bool no_folder_locks(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == EBADF || error == EINVAL;
}

// flock on the folder's descriptor: held by that open folder, so by this
// process alone, and let go when the descriptor is closed. Tried without
// blocking every few milliseconds, so that the wait has an end. Where the
// file system has no such lock, the commit goes on as it would without
// one: held off from no other run, but not kept from writing at all.
int system_lock_folder(Replacement* file, unsigned wait_ms) {
  struct timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  for (;;) {
    if (flock(file->system.folder, LOCK_EX | LOCK_NB) == 0) return 1;
    if (no_folder_locks(errno)) return 1;
    if (errno != EWOULDBLOCK && errno != EINTR) return -1;
    if (elapsed_ms(started) >= long(wait_ms)) return 0;
    struct timespec pause = {0, 5 * 1000000};
    nanosleep(&pause, nullptr);
  }
}

void system_unlock_folder(Replacement* file) { flock(file->system.folder, LOCK_UN); }

// ---------------------------------------------------------------- signals

static const int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

static void guarded_set(sigset_t* set) {
  sigemptyset(set);
  for (int signal_number : guarded_signals) sigaddset(set, signal_number);
}

void system_guard_begin(SystemGuard* guard) {
  sigset_t set;
  guarded_set(&set);
  sigprocmask(SIG_BLOCK, &set, &guard->previous);
}

void system_guard_end(SystemGuard* guard) { sigprocmask(SIG_SETMASK, &guard->previous, nullptr); }

bool system_end_pending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  for (int signal_number : guarded_signals)
    if (sigismember(&pending, signal_number) == 1) return true;
  return false;
}

// Ignoring a signal discards one that waits, and any that comes later.
void system_commit_decided() {
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal_number : guarded_signals) sigaction(signal_number, &ignore, nullptr);
}

// Async-signal-safe: unlinkat, write, sigaction and raise only. The guarded signals
// stay blocked until the handler returns; the default action then ends the
// program by this one.
static void end_by_signal(int signal_number) {
  replace_remove_temporaries_now();
  console_write_waiting_errors();
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
}

void platform_guard_signals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = end_by_signal;
  guarded_set(&action.sa_mask);
  for (int signal_number : guarded_signals) {
    struct sigaction before;
    if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}
