// The least a run that rewrites the sheets of a design can take: reads every
// file named, whole, keeping a copy of each schematic among them (a name
// ending in ".ZT2") in memory of its own, as a run that changes it must;
// then writes each copy again through a temporary beside it, synced, and
// only when all are written renames each over its schematic and syncs the
// folder, as a safe replacement of them all must. Nothing is parsed or
// changed. Only the C library is used, and the other files pass through one
// buffer as they do through cat, so that the figure is the work itself and
// not this program's start; scripts/bench.sh times it beside cat and
// RefTally --sheets.
//
//   rewrite_floor FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Sheet {
  const char* name;
  char* data;
  size_t size;
  char temporary[4096];
};

char passing[65536];

bool is_sheet(const char* name) {
  size_t length = std::strlen(name);
  return length >= 4 && std::strcmp(name + length - 4, ".ZT2") == 0;
}

bool read_file(const char* name, Sheet* sheet) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  ssize_t got = 0;
  if (!sheet) {
    while ((got = read(fd, passing, sizeof passing)) > 0) {
    }
  } else {
    struct stat st;
    if (fstat(fd, &st) != 0 || !(sheet->data = static_cast<char*>(std::malloc(size_t(st.st_size) + 1)))) {
      close(fd);
      return false;
    }
    sheet->name = name;
    sheet->size = 0;
    while ((got = read(fd, sheet->data + sheet->size, size_t(st.st_size) + 1 - sheet->size)) > 0)
      sheet->size += size_t(got);
  }
  close(fd);
  return got == 0;
}

bool write_temporary(Sheet* sheet) {
  std::snprintf(sheet->temporary, sizeof sheet->temporary, "%s.floor.tmp", sheet->name);
  int fd = open(sheet->temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  bool written = write(fd, sheet->data, sheet->size) == ssize_t(sheet->size) && fsync(fd) == 0;
  if (close(fd) == 0 && written) return true;
  unlink(sheet->temporary);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Sheet* sheets = static_cast<Sheet*>(std::calloc(size_t(argc), sizeof(Sheet)));
  if (!sheets) return 1;
  int count = 0;
  for (int i = 1; i < argc; i++) {
    bool sheet = is_sheet(argv[i]);
    if (!read_file(argv[i], sheet ? &sheets[count] : nullptr)) {
      std::fprintf(stderr, "rewrite_floor: cannot read %s\n", argv[i]);
      return 1;
    }
    if (sheet) count++;
  }
  for (int k = 0; k < count; k++) {
    if (!write_temporary(&sheets[k])) {
      std::fprintf(stderr, "rewrite_floor: cannot write beside %s\n", sheets[k].name);
      for (int j = 0; j < k; j++) unlink(sheets[j].temporary);
      return 1;
    }
  }
  for (int k = 0; k < count; k++) {
    if (rename(sheets[k].temporary, sheets[k].name) != 0) {
      std::fprintf(stderr, "rewrite_floor: cannot rename over %s\n", sheets[k].name);
      return 1;
    }
  }
  int folder = open(".", O_RDONLY | O_DIRECTORY);
  if (folder < 0 || fsync(folder) != 0) return 1;
  close(folder);
  return 0;
}
