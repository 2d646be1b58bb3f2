// Writes folders for the checks of PartDigest's JSON and HTML forms
// (tests/digest_forms_check.py), each with ZT.CFG, its libraries, its
// schematics and a file FILES naming the schematics in the order they are
// given to PartDigest:
//
//   random-N/   seeded random libraries (patterns of odd sizes, every pin
//               attribute word, marked and 0 characters in pin names, bytes
//               0x80 to 0xFF in names and REF texts, flagged pin numbers,
//               aliases) and one or two schematics of their names, some
//               upper-cased late, some not found;
//   seed-NAME/  each library of a folder (the fuzz seeds) whole, with a
//               schematic that places every part name it holds.
//
//   make_digest_cases DIR [LIBRARY_FOLDER]
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "shared/library_file.h"
#include "shared/output.h"

using namespace fixture;

namespace {

// Raising this keeps the folders already numbered as they are and adds new ones after them,
// because the cases are drawn one after another from a single generator.
constexpr int random_cases = 24;

// splitmix64, so that every run writes the same cases.
struct Random {
  // The only state there is. Each draw advances it, so adding, dropping or moving a draw anywhere
  // below changes everything generated after it.
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // n must not be 0, since it is the divisor. Callers with a count that may be 0 test it first.
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }
  // The draw is 0 to 99, so 0 percent never holds and 100 always does.
  bool chance(int percent) { return below(100) < uint32_t(percent); }
};

std::string random_text(Random* random, size_t length, bool high_bytes) {
  // Holds the characters that HTML and JSON strings must escape, such as <, & and the double
  // quote. The "- 1" below keeps the literal's closing 0 byte from being picked.
  static const char plain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_/&<>\"' ";
  std::string text;
  for (size_t i = 0; i < length; i++) {
    if (high_bytes && random->chance(15)) text += char(0x80 + random->below(0x80));
    else text += plain[random->below(sizeof plain - 1)];
  }
  return text;
}

PatternSpec random_pattern(Random* random) {
  static const uint16_t widths[] = {0, 1, 7, 8, 9, 10, 16, 17, 33, 41};
  static const uint16_t heights[] = {0, 1, 2, 5, 10, 30};
  PatternSpec pattern;
  pattern.width = widths[random->below(10)];
  pattern.height = heights[random->below(6)];
  // Rows are rounded up to whole bytes: width 9 gives 16 / 8 = 2 bytes, width 0 gives none. Every
  // byte is then filled at random, so the bits beyond the width are set too.
  size_t row_bytes = (pattern.width + 7u) / 8u;
  pattern.raw_rows.resize(row_bytes * pattern.height);
  for (uint8_t& byte : pattern.raw_rows) byte = uint8_t(random->next());
  return pattern;
}

PinSpec random_pin(Random* random, uint8_t devices) {
  PinSpec pin;
  pin.attributes = uint16_t(random->next());
  // Drawn apart from the name itself, so a pin marked as having no name can still carry characters
  // in its spec.
  pin.has_name = !random->chance(20);
  size_t length = random->below(6);
  for (size_t i = 0; i < length; i++) {
    // Either a 0 or a printable character from 0x21 to 0x7E. The high bit is set afterwards, so a
    // 0 can also become 0x80.
    uint8_t c = uint8_t(random->chance(10) ? 0 : 0x21 + random->below(0x5E));
    if (random->chance(30)) c |= 0x80;
    pin.name += char(c);
  }
  // One number for each device, hence none when the part has 0 devices. The full 16 bits are
  // random, flags included.
  for (uint8_t d = 0; d < devices; d++) pin.numbers.push_back(uint16_t(random->next()));
  return pin;
}

DefinitionSpec random_definition(Random* random, size_t patterns) {
  DefinitionSpec def;
  def.xsize = uint8_t(random->chance(5) ? 255 : random->below(12));
  def.ysize = uint8_t(random->chance(5) ? 255 : random->below(12));
  def.devices = uint8_t(random->below(6));
  def.ref = random_text(random, random->below(5), true);
  // The test for patterns comes first because below(0) would divide by zero. A library without
  // patterns gives no_pattern to all its parts.
  def.pattern = patterns > 0 && random->chance(70) ? uint16_t(random->below(uint32_t(patterns))) : no_pattern;
  size_t pins = random->below(7);
  for (size_t j = 0; j < pins; j++) def.pins.push_back(random_pin(random, def.devices));
  // Fills only the top four bits, for example 5 becomes 0x5000, and leaves the low twelve clear.
  def.pin_count_high_bits = uint16_t(random->below(16) << 12);
  return def;
}

std::string random_name(Random* random) {
  std::string name = random_text(random, 1 + random->below(16), random->chance(20));
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return name;
}

LibrarySpec random_library(Random* random, std::vector<std::string>* names) {
  LibrarySpec lib;
  size_t patterns = random->below(5);
  for (size_t k = 0; k < patterns; k++) lib.patterns.push_back(random_pattern(random));
  size_t parts = 1 + random->below(8);
  for (size_t i = 0; i < parts; i++) {
    LibPartSpec part;
    part.name = random_name(random);
    // An alias refers only to a part before it, so part 0 always has a definition of its own. The
    // target may itself be an alias.
    if (i > 0 && random->chance(30)) part.alias_of = int(random->below(uint32_t(i)));
    else part.def = random_definition(random, patterns);
    lib.parts.push_back(part);
    names->push_back(part.name);
  }
  return lib;
}

// names must not be empty. random_library adds at least one name per library, which ensures it.
Bytes schematic_of(Random* random, const std::vector<std::string>& names) {
  std::vector<PartSpec> parts;
  size_t count = 1 + random->below(20);
  for (size_t i = 0; i < count; i++) {
    std::string name = random->chance(10) ? random_name(random) : names[random->below(uint32_t(names.size()))];
    // Lookups match the upper-cased query, so a name lowered here can still be found.
    if (random->chance(20))
      for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    parts.push_back(placed_part(int16_t(i), 0, "P", "U?", name));
  }
  return schematic_of_parts(parts);
}

// Libraries are configured in the order given, which matters when two hold the same name. After
// the first failed write nothing more is written and the result is false.
bool write_case(const std::string& folder, const std::vector<std::pair<std::string, Bytes>>& libraries,
                const std::vector<Bytes>& schematics) {
  mkdir(folder.c_str(), 0755);
  std::vector<std::string> config_lines = {"LIB_PRINT_INH"};
  bool ok = true;
  for (const auto& library : libraries) {
    config_lines.push_back("LIB " + library.first);
    ok = ok && write_file(folder + "/" + library.first + ".LIB", library.second);
  }
  std::string files;
  for (size_t s = 0; s < schematics.size(); s++) {
    std::string name = "SHEET" + std::to_string(s + 1);
    ok = ok && write_file(folder + "/" + name + ".ZT2", schematics[s]);
    files += name + "\n";
  }
  return ok && write_file(folder + "/ZT.CFG", config(config_lines)) && write_file(folder + "/FILES", files);
}

bool random_cases_into(const std::string& dir) {
  Random random{20261221};
  bool ok = true;
  for (int n = 0; n < random_cases; n++) {
    std::vector<std::pair<std::string, Bytes>> libraries;
    // Gathered over all libraries of the case, so a sheet can place parts from any of them.
    std::vector<std::string> names;
    size_t count = 1 + random.below(3);
    for (size_t l = 0; l < count; l++)
      libraries.push_back({"LIB" + std::to_string(l), library(random_library(&random, &names))});
    std::vector<Bytes> schematics = {schematic_of(&random, names)};
    if (random.chance(30)) schematics.push_back(schematic_of(&random, names));
    ok = ok && write_case(dir + "/random-" + std::to_string(n), libraries, schematics);
  }
  return ok;
}

// A case for each library file of the folder: every name it holds, placed.
bool seed_cases_into(const std::string& dir, const std::string& seeds) {
  DIR* folder = opendir(seeds.c_str());
  if (!folder) return false;
  std::vector<std::string> files;
  while (struct dirent* entry = readdir(folder))
    if (entry->d_name[0] != '.') files.push_back(entry->d_name);
  closedir(folder);
  // readdir promises no order, so sorting fixes the order in which the cases are written.
  std::sort(files.begin(), files.end());
  static LibrarySet set;
  bool ok = true;
  for (const std::string& file : files) {
    Bytes bytes = read_file(seeds + "/" + file);
    std::vector<PartSpec> parts;
    library_set_start(&set);
    Sink quiet = null_sink();
    LoaderStreams streams = {&quiet, &quiet, false};
    // A library the loader refuses still gets its case, with a schematic that has no parts.
    if (load_library_bytes(&set, "SEED.LIB", bytes.data(), bytes.size(), &streams)) {
      const LibraryImage* image = &set.images[0];
      // The set is started afresh for each file, so its library is at index 0. At most the first
      // 1000 parts are placed, which also keeps the int16_t position in range.
      for (uint16_t part = 0; part < image->part_count && parts.size() < 1000; part++) {
        const char* name = reinterpret_cast<const char*>(image->block + library_name_at(image, part));
        // Names are cut to 16 characters. The text is copied here, before the reset below ends the
        // use of the library's block.
        parts.push_back(placed_part(int16_t(part), 0, "P", "U?", std::string(name).substr(0, 16)));
      }
    }
    library_set_reset(&set);
    ok = ok && write_case(dir + "/seed-" + file, {{"SEED", bytes}}, {schematic_of_parts(parts)});
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_digest_cases DIR [LIBRARY_FOLDER]\n");
    return 2;
  }
  std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  // The seed cases are tried only once the random ones have been written. Without a library folder
  // the random ones are the whole output.
  bool ok = random_cases_into(dir) && (argc < 3 || seed_cases_into(dir, argv[2]));
  if (!ok) std::fprintf(stderr, "make_digest_cases: cannot write the cases into \"%s\"\n", dir.c_str());
  return ok ? 0 : 1;
}
