// POSIX file access. DOS names are found on a file system that tells letter
// case apart: the name as given wins when it exists; otherwise each component
// is matched ignoring the case of a to z, the first match in byte order of
// names winning.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct PlatformFile {
  FILE* stream;
};

struct Replacement {
  FILE* stream;
  std::string temporary;
  std::string target;
  bool failed;
};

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
// byte order; empty when there is none.
static std::string match_entry(const std::string& directory, const std::string& component) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir) return std::string();
  std::string best;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    if (!same_ignoring_case(entry->d_name, component)) continue;
    if (!found || std::strcmp(entry->d_name, best.c_str()) < 0) best = entry->d_name;
    found = true;
  }
  closedir(dir);
  return best;
}

static std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Finds every component of a path ignoring case; a component that matches
// nothing is kept as written, so the open fails on it as it would.
static std::string resolve_components(const std::string& path) {
  std::string resolved;
  size_t start = 0;
  if (!path.empty() && path[0] == '/') {
    resolved = "/";
    start = 1;
  }
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(start, end - start);
    if (!component.empty()) {
      std::string name = component;
      if (component != "." && component != "..") {
        std::string match = match_entry(resolved, component);
        if (!match.empty()) name = match;
      }
      resolved = join(resolved, name);
    }
    start = end + 1;
  }
  return resolved;
}

static std::string resolve_for_reading(const char* name) {
  std::string path = posix_name(name);
  if (path.empty() || exists(path)) return path;
  return resolve_components(path);
}

PlatformFile* platform_open_read(const char* name) {
  std::string path = resolve_for_reading(name);
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (!stream) return nullptr;
  struct stat info;
  if (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode)) {
    // A folder is no file to read, as on DOS.
    std::fclose(stream);
    return nullptr;
  }
  return new PlatformFile{stream};
}

uint64_t platform_file_length(PlatformFile* file) {
  struct stat info;
  if (fstat(fileno(file->stream), &info) == 0 && S_ISREG(info.st_mode)) return uint64_t(info.st_size);
  long here = std::ftell(file->stream);
  if (std::fseek(file->stream, 0, SEEK_END) != 0) return 0;
  long end = std::ftell(file->stream);
  std::fseek(file->stream, here, SEEK_SET);
  return end < 0 ? 0 : uint64_t(end);
}

size_t platform_read(PlatformFile* file, void* data, size_t size) {
  return std::fread(data, 1, size, file->stream);
}

void platform_close(PlatformFile* file) {
  std::fclose(file->stream);
  delete file;
}

// The file a destination name stands for: its directory found as for
// reading, then an existing entry matching the name ignoring case (the exact
// name first), else the name as built; symbolic links are followed so that
// the link stays and its target is replaced.
static std::string resolve_destination(const char* name) {
  std::string path = posix_name(name);
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!directory.empty() && directory != "/") {
    std::string bare = directory.substr(0, directory.size() - 1);
    directory = join(exists(bare) ? bare : resolve_components(bare), "");
  }
  std::string target = directory + file;
  if (!exists(target)) {
    std::string match = match_entry(directory, file);
    if (!match.empty()) target = directory + match;
  }
  for (int hops = 0; hops < 40; hops++) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    char link[PATH_MAX];
    ssize_t length = readlink(target.c_str(), link, sizeof link - 1);
    if (length < 0) break;
    link[length] = '\0';
    if (link[0] == '/') {
      target = link;
    } else {
      size_t cut = target.rfind('/');
      target = (cut == std::string::npos ? std::string() : target.substr(0, cut + 1)) + link;
    }
  }
  return target;
}

static std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

Replacement* platform_replace_begin(const char* name) {
  std::string target = resolve_destination(name);
  struct stat existing;
  bool replacing = stat(target.c_str(), &existing) == 0;
  // A folder, or a file this user may not write, is no destination to
  // replace: DOS refused to create over either.
  if (replacing && (S_ISDIR(existing.st_mode) || access(target.c_str(), W_OK) != 0)) return nullptr;
  std::string temporary = directory_of(target) + "/.zt-tmp-XXXXXX";
  int fd = mkstemp(&temporary[0]);
  if (fd < 0) return nullptr;

  mode_t mode;
  if (replacing) {
    mode = existing.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  FILE* stream = fdopen(fd, "wb");
  if (!stream || fchmod(fd, mode) != 0) {
    if (stream) std::fclose(stream); else close(fd);
    unlink(temporary.c_str());
    return nullptr;
  }
  return new Replacement{stream, temporary, target, false};
}

int platform_replace_write(Replacement* file, const void* data, size_t size) {
  if (file->failed) return 0;
  if (size != 0 && std::fwrite(data, 1, size, file->stream) != size) file->failed = true;
  return file->failed ? 0 : 1;
}

int platform_replace_commit(Replacement* file) {
  bool ok = !file->failed;
  if (ok && std::fflush(file->stream) != 0) ok = false;
  if (ok && fsync(fileno(file->stream)) != 0) ok = false;
  if (std::fclose(file->stream) != 0) ok = false;
  if (ok && std::rename(file->temporary.c_str(), file->target.c_str()) != 0) ok = false;
  if (!ok) {
    unlink(file->temporary.c_str());
  } else {
    int dir = open(directory_of(file->target).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  delete file;
  return ok ? 1 : 0;
}

void platform_replace_abort(Replacement* file) {
  std::fclose(file->stream);
  unlink(file->temporary.c_str());
  delete file;
}

int platform_read_failed(PlatformFile* file) { return std::ferror(file->stream) ? 1 : 0; }
