// The least a run that rewrites the sheets of a design can take: reads every
// file named, whole, then writes each schematic among them (a name ending in
// ".ZT2") again through a temporary beside it, synced and renamed over it,
// as any safe replacement must. Nothing is parsed or changed; scripts/bench.sh
// times it beside cat and RefTally --sheets.
//
//   rewrite_floor FILE...
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static bool read_whole(const char* name, std::vector<char>* data) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  char buffer[65536];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) data->insert(data->end(), buffer, buffer + got);
  close(fd);
  return got == 0;
}

static bool rewrite(const std::string& name, const std::vector<char>& data) {
  std::string temporary = name + ".floor.tmp";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  bool written = write(fd, data.data(), data.size()) == ssize_t(data.size()) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (written && rename(temporary.c_str(), name.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

int main(int argc, char** argv) {
  std::vector<std::vector<char>> files(static_cast<size_t>(argc));
  for (int i = 1; i < argc; i++) {
    if (!read_whole(argv[i], &files[size_t(i)])) {
      std::fprintf(stderr, "rewrite_floor: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  for (int i = 1; i < argc; i++) {
    size_t length = std::strlen(argv[i]);
    if (length < 4 || std::strcmp(argv[i] + length - 4, ".ZT2") != 0) continue;
    if (!rewrite(argv[i], files[size_t(i)])) {
      std::fprintf(stderr, "rewrite_floor: cannot rewrite %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
