// Writes the benchmark workloads into a folder, each in a folder of its
// own that the programs run in:
//
//   worst/    ZT.CFG with LIB_PRINT_INH and sixteen libraries LIB00 to LIB15,
//             each exactly 65,535 bytes and holding as many part names as
//             fit, and WORST.ZT2 of exactly 65,520 bytes: 1,091 PartRecords
//             whose names are found only in the last library or in none,
//             among them multi-device parts and power symbols.
//   alike/    ZT.CFG with LIB_PRINT_INH and sixteen libraries of as many
//             names as fit, each of 8 bytes beginning "74LS" or "RES_", and
//             ALIKE.ZT2: 1,091 PartRecords naming such names of the last
//             library or of none, so that every name of every library
//             begins as some name asked does.
//   typical/  ZT.CFG with listing on and four libraries of about 500 names,
//             and TYPICAL.ZT2: about 300 placed parts among wires and labels.
//   design/   worst/'s ZT.CFG and libraries, and SHEET01.ZT2 to SHEET30.ZT2,
//             each made as WORST.ZT2 is (SHEET01.ZT2 is a copy of it), the
//             others from strings further on and tails of their own: a
//             design of 30 full sheets for RefTally --sheets.
//
// Names in the worst-case libraries share their text: each stored string of
// 16 characters is the name of one part, and each of its 15 tails is the
// name of another, so a name costs little more than its 6 bytes of tables
// and nearly every name is a distinct text.  A string of library l reads
// <11 characters><letter of l><4 serial characters>, so a tail of 5
// characters or more belongs to its library alone, while the shorter tails
// recur in every library: names stored twice in one library and in many.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"

using namespace fixture;

namespace {

constexpr size_t max_library_length = 65535;
constexpr size_t max_schematic_length = 65520;
constexpr int worst_libraries = 16;
constexpr size_t string_length = 16;  // a full lib_part_name field, no NUL

// A small deterministic generator, so every run writes the same bytes.
struct Random {
  uint32_t state;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

const char name_characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

char name_character(Random* random) { return name_characters[random->below(36)]; }

std::string serial(uint32_t value, size_t width) {
  std::string text(width, '0');
  for (size_t i = width; i-- > 0; value /= 36) text[i] = name_characters[value % 36];
  return text;
}


// The three definitions every worst-case library holds: a one-device part,
// a four-device part and a power symbol.
enum WorstKind { kind_single, kind_quad, kind_power, kind_count };

DefinitionSpec worst_definition(int kind) {
  DefinitionSpec def;
  switch (kind) {
    case kind_single:
      def.xsize = 6;
      def.ysize = 4;
      def.pattern = 0;
      def.pins = {named_pin(1, 0, 0, "D", {1}), named_pin(2, 0, 1, "CLK", {2}), named_pin(1, 2, 0, "Q", {5}),
                  named_pin(2, 2, 2, "\xD1", {6})};
      break;
    case kind_quad:
      def.xsize = 4;
      def.ysize = 3;
      def.devices = 4;
      def.pattern = 1;
      def.pins = {named_pin(1, 0, 0, "A", {1, 4, 9, 12}), named_pin(2, 0, 0, "B", {2, 5, 10, 13}),
                  named_pin(1, 2, 1, "Y", {3, 6, 8, 11})};
      break;
    default:
      def.xsize = 1;
      def.ysize = 1;
      def.ref = "#PWR";
      def.pins = {named_pin(0, 3, 0, "", {1})};
      def.pins[0].attributes = pin_attributes(0, 3, 0, true);
      break;
  }
  return def;
}

std::vector<PatternSpec> worst_patterns() {
  return {{16, 4, {"****************", "*..............*", "*..............*", "****************"}, {}},
          {10, 3, {"*****.....", "*...**....", "*****....."}, {}}};
}

// The kind of string s of a library: every eighth a power symbol (its text
// begins with a supply name), the others alternately one and four devices.
int string_kind(size_t s) {
  if (s % 8 == 7) return kind_power;
  return s % 2 == 0 ? kind_single : kind_quad;
}

// String s of library l.
std::string worst_string(int l, size_t s) {
  Random random{uint32_t(0x9E3779B9u * (l + 1) + 0x85EBCA6Bu * uint32_t(s + 1))};
  std::string text;
  if (string_kind(s) == kind_power) text = s % 16 == 7 ? "VCC" : "GND";
  while (text.size() < string_length - 5) text += name_character(&random);
  text += char('A' + l);
  text += serial(uint32_t(s), 4);
  return text;
}

Bytes with_name_tables(const Bytes& built, const LibraryLayout& layout, std::vector<uint16_t> names,
                       std::vector<uint16_t> definitions, size_t* part_count);

// One worst-case library of the given number of strings: the fixture
// builder writes one part per string, then the tables are rebuilt with a
// part for each tail of each string and, with the room that is left, parts
// that repeat names already stored, up to the largest file the format holds.
// Returns the file, empty when the strings do not fit.
Bytes worst_library(int l, size_t strings, size_t* part_count) {
  LibrarySpec plan;
  plan.patterns = worst_patterns();
  // Strings 0, 1 and 7 own the definitions; every other string is a name of
  // the definition of its kind.
  for (size_t s = 0; s < strings; s++) {
    LibPartSpec part;
    part.name = worst_string(l, s);
    int kind = string_kind(s);
    if (s == 0 || s == 1 || s == 7) {
      part.def = worst_definition(kind);
    } else {
      part.alias_of = kind == kind_power ? 7 : kind;
    }
    plan.parts.push_back(part);
  }

  LibraryLayout layout;
  Bytes built = library(plan, &layout);
  std::vector<uint16_t> names, definitions;
  for (size_t s = 0; s < strings; s++) {
    for (size_t tail = 0; tail < string_length; tail++) {
      names.push_back(uint16_t(layout.name_offsets[s] + tail));
      definitions.push_back(uint16_t(layout.def_offsets[s]));
    }
  }
  return with_name_tables(built, layout, names, definitions, part_count);
}

// The built library with its name index and definition offset table
// replaced: a part for each of the given names (text offsets) and
// definitions (definition offsets), and with the room that is left, parts
// that repeat them, up to the largest file the format holds. Everything from
// the pattern table on is kept as it stands and moved behind the larger
// tables. Empty when the given parts do not fit.
Bytes with_name_tables(const Bytes& built, const LibraryLayout& layout, std::vector<uint16_t> names,
                       std::vector<uint16_t> definitions, size_t* part_count) {
  size_t kept = built.size() - layout.pattern_table;
  size_t base = lib_header_size + 6 * names.size();
  if (base + kept > max_library_length) return Bytes();
  for (size_t repeat = 0; base + kept + 6 <= max_library_length; repeat++, base += 6) {
    names.push_back(names[repeat * 97 % names.size()]);
    definitions.push_back(definitions[repeat * 97 % definitions.size()]);
  }

  Bytes file(built.begin(), built.begin() + lib_header_size);
  uint32_t name_index = uint32_t(lib_header_size);
  uint32_t definition_table = uint32_t(name_index + 4 * names.size());
  uint32_t moved = uint32_t(definition_table + 2 * names.size()) - layout.pattern_table;
  put_u16(file, lib_part_count, uint16_t(names.size()));
  put_u16(file, lib_name_index_ref, uint16_t(name_index));
  put_u16(file, lib_def_table_ref, uint16_t(definition_table));
  put_u16(file, lib_def_section_ref, uint16_t(layout.def_section + moved));
  put_u16(file, lib_pattern_table_ref, uint16_t(layout.pattern_table + moved));
  put_u16(file, lib_pattern_section_ref, uint16_t(layout.pattern_section + moved));
  put_u16(file, lib_text_section_ref, uint16_t(layout.text_section + moved));
  for (uint16_t name : names) {
    Bytes entry(4, 0);
    put_u16(entry, 0, name);
    append(file, entry);
  }
  for (uint16_t definition : definitions) {
    Bytes entry(2, 0);
    put_u16(entry, 0, definition);
    append(file, entry);
  }
  file.insert(file.end(), built.begin() + layout.pattern_table, built.end());
  file.resize(max_library_length, 0);  // the last few bytes: a gap after the sections
  *part_count = names.size();
  return file;
}

// The largest worst-case library: as many strings as fit, found by halving.
Bytes largest_worst_library(int l, size_t* part_count) {
  size_t fits = 8, too_many = max_library_length / (string_length + 1) + 1;
  while (too_many - fits > 1) {
    size_t middle = (fits + too_many) / 2;
    size_t count;
    (worst_library(l, middle, &count).empty() ? too_many : fits) = middle;
  }
  return worst_library(l, fits, part_count);
}

std::string library_name(int l) {
  char name[8];
  std::snprintf(name, sizeof name, "LIB%02d", l);
  return name;
}


// A prefix of its own for part i, of letters only: "U" and i in base 26.
std::string own_prefix(size_t i) {
  std::string prefix = "U";
  do {
    prefix += char('A' + i % 26);
    i /= 26;
  } while (i);
  return prefix;
}

// The worst-case schematic: the header record, 1,091 PartRecords in a
// scattered order and one last record that fills the file to 65,520 bytes.
// A record names a tail of 5 to 16 characters of a string of the last
// library, or the same text under the letter of no library. Most parts have
// a prefix of their own and multi-device parts share their part text in threes,
// which keeps the PrefixCounter, PackageSlot and DefinitionSeen tables long.
// Sheet k of the design begins k x 1,091 strings further on, with tails of
// its own; sheet 0 is the worst case itself.
Bytes worst_schematic(size_t strings_in_last, uint32_t sheet = 0) {
  const int last = worst_libraries - 1;
  size_t records = (max_schematic_length - header_record_size) / part_record_size;
  SchematicSpec plan;
  Random random{12345 + sheet};
  for (size_t i = 0; i < records; i++) {
    size_t s = (i * 7 + 3 + sheet * records) % strings_in_last;
    int kind = string_kind(s);
    std::string text = worst_string(last, s);
    size_t tail = random.below(12);  // 16 to 5 characters stay, enough to name one library
    if (kind == kind_power) tail = 0;  // a power symbol keeps its supply name
    std::string lib_name = text.substr(tail);
    bool missing = i % 9 == 4;
    if (missing) lib_name[lib_name.size() - 5] = 'Z';  // the letter of no library
    if (i % 5 == 1) {
      for (char& c : lib_name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');  // stored in lower case, found in upper
    }
    int16_t x = int16_t(random.below(4000)), y = int16_t(random.below(3000));
    PartSpec p;
    if (kind == kind_power) {
      p = placed_part(x, y, text.substr(0, 3), i % 3 ? "#PWR" : "#PWR01", lib_name);
    } else if (kind == kind_quad) {
      p = placed_part(x, y, "QUAD" + serial(uint32_t(i / 3), 3), "U" + std::to_string(i % 100), lib_name);
    } else {
      std::string reference = i % 4 == 0 ? "R" : own_prefix(i) + "?";
      p = placed_part(x, y, "PART" + serial(uint32_t(i), 4), reference, lib_name);
    }
    plan.records.push_back(part_record(p));
  }
  size_t used = header_record_size + records * part_record_size;
  plan.records.push_back(plain_record(16, uint16_t(max_schematic_length - used)));
  return schematic(plan);
}

// -------------------------------------------------------------------- alike

// Names alike in their first characters, as libraries of one family hold
// them: string s of library l reads "74LS" or "RES_" (alternately), the
// letter of l and a serial of 3 characters, 8 bytes in all, so every name
// begins as the names asked do.
constexpr size_t alike_strings = 1200;

std::string alike_string(int l, size_t s) {
  return std::string(s % 2 ? "RES_" : "74LS") + char('A' + l) + serial(uint32_t(s / 2), 3);
}

// A library of alike_strings names of one-device parts, its tables filled
// with repeats of them up to the largest file the format holds.
Bytes alike_library(int l, size_t* part_count) {
  LibrarySpec plan;
  plan.patterns = worst_patterns();
  for (size_t s = 0; s < alike_strings; s++) {
    LibPartSpec part;
    part.name = alike_string(l, s);
    if (s == 0) part.def = worst_definition(kind_single);
    else part.alias_of = 0;
    plan.parts.push_back(part);
  }
  LibraryLayout layout;
  Bytes built = library(plan, &layout);
  std::vector<uint16_t> names, definitions;
  for (size_t s = 0; s < alike_strings; s++) {
    names.push_back(uint16_t(layout.name_offsets[s]));
    definitions.push_back(uint16_t(layout.def_offsets[s]));
  }
  return with_name_tables(built, layout, names, definitions, part_count);
}

// 1,091 placed parts naming strings of the last library, a ninth of them
// under the letter of no library, a fifth in lower case.
Bytes alike_schematic() {
  const int last = worst_libraries - 1;
  size_t records = (max_schematic_length - header_record_size) / part_record_size;
  SchematicSpec plan;
  Random random{2718};
  for (size_t i = 0; i < records; i++) {
    std::string lib_name = alike_string(last, (i * 7 + 3) % alike_strings);
    if (i % 9 == 4) lib_name[4] = 'Z';  // the letter of no library
    if (i % 5 == 1) {
      for (char& c : lib_name)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    int16_t x = int16_t(random.below(4000)), y = int16_t(random.below(3000));
    std::string reference = i % 4 == 0 ? "R" : own_prefix(i) + "?";
    plan.records.push_back(part_record(placed_part(x, y, "PART" + serial(uint32_t(i), 4), reference, lib_name)));
  }
  size_t used = header_record_size + records * part_record_size;
  plan.records.push_back(plain_record(16, uint16_t(max_schematic_length - used)));
  return schematic(plan);
}

bool write_alike(const std::string& folder) {
  std::vector<std::string> lines = {"; sixteen libraries of names alike in their first characters", "LIB_PRINT_INH"};
  for (int l = 0; l < worst_libraries; l++) {
    size_t parts = 0;
    Bytes file = alike_library(l, &parts);
    if (file.empty() || !write_file(folder + "/" + library_name(l) + ".LIB", file)) return false;
    lines.push_back("LIB " + library_name(l));
    std::printf("alike/%s.LIB: %zu bytes, %zu part names\n", library_name(l).c_str(), file.size(), parts);
  }
  Bytes data = alike_schematic();
  std::printf("alike/ALIKE.ZT2: %zu bytes\n", data.size());
  return write_file(folder + "/ZT.CFG", config(lines)) && write_file(folder + "/ALIKE.ZT2", data);
}

// ------------------------------------------------------------------ typical

const char* const families[] = {"74LS", "74HC", "74ALS", "74F", "CD40", "LM", "NE", "TL", "AD", "MAX"};

LibrarySpec typical_library(int l, Random* random) {
  LibrarySpec plan;
  plan.patterns = worst_patterns();
  plan.parts.push_back({"VCC" + std::to_string(l), worst_definition(kind_power), -1});
  plan.parts.push_back({"GND" + std::to_string(l), {}, 0});
  for (int n = 0; plan.parts.size() < 500; n++) {
    LibPartSpec part;
    part.name = std::string(families[(l * 3 + n) % 10]) + std::to_string(100 + l * 1000 + n);
    if (n % 6 == 0) {
      DefinitionSpec def = worst_definition(n % 12 == 0 ? kind_quad : kind_single);
      def.xsize = uint8_t(2 + random->below(8));
      def.ysize = uint8_t(2 + random->below(8));
      part.def = def;
    } else {
      part.alias_of = int(plan.parts.size() - 1 - random->below(uint32_t(n % 6)));
    }
    plan.parts.push_back(part);
  }
  return plan;
}

Bytes typical_schematic(const std::vector<LibrarySpec>& libraries) {
  SchematicSpec plan;
  Random random{777};
  for (int i = 0; i < 300; i++) {
    const LibrarySpec& lib = libraries[random.below(uint32_t(libraries.size()))];
    std::string name = lib.parts[2 + random.below(uint32_t(lib.parts.size() - 2))].name;
    if (i % 50 == 7) name = "NOSUCH" + std::to_string(i);
    int16_t x = int16_t(random.below(2000)), y = int16_t(random.below(1500));
    if (i % 20 == 0) {
      plan.records.push_back(part_record(placed_part(x, y, "VCC", "#PWR", lib.parts[0].name)));
    } else if (i % 20 == 10) {
      plan.records.push_back(part_record(placed_part(x, y, "GND", "#PWR", lib.parts[1].name)));
    } else {
      static const char* const prefixes[] = {"U", "U", "U", "R", "C", "IC"};
      std::string reference = std::string(prefixes[i % 6]) + (i % 3 ? std::to_string(i) : "?");
      plan.records.push_back(part_record(placed_part(x, y, name, reference, name)));
    }
    plan.records.push_back(plain_record(2));  // a wire
    if (i % 4 == 0) plan.records.push_back(plain_record(20, 24));  // a label
  }
  return schematic(plan);
}

constexpr int design_sheets = 30;

// The worst case, and a design of 30 sheets made as its schematic is, beside
// the same libraries.
bool write_worst(const std::string& folder, const std::string& design) {
  std::vector<std::string> lines = {"; sixteen libraries of the largest size", "LIB_PRINT_INH"};
  size_t strings_in_last = 0;
  for (int l = 0; l < worst_libraries; l++) {
    size_t parts;
    Bytes file = largest_worst_library(l, &parts);
    if (l == worst_libraries - 1) strings_in_last = parts / string_length;
    std::string name = "/" + library_name(l) + ".LIB";
    if (!write_file(folder + name, file) || !write_file(design + name, file)) return false;
    lines.push_back("LIB " + library_name(l));
    std::printf("worst/%s.LIB: %zu bytes, %zu part names\n", library_name(l).c_str(), file.size(), parts);
  }
  Bytes data = worst_schematic(strings_in_last);
  std::printf("worst/WORST.ZT2: %zu bytes\n", data.size());
  for (int k = 1; k <= design_sheets; k++) {
    char name[32];
    std::snprintf(name, sizeof name, "/SHEET%02d.ZT2", k);
    if (!write_file(design + name, k == 1 ? data : worst_schematic(strings_in_last, uint32_t(k - 1)))) return false;
  }
  std::printf("design/SHEET01.ZT2 to SHEET%02d.ZT2: 30 full sheets, the first a copy of WORST.ZT2\n", design_sheets);
  return write_file(folder + "/ZT.CFG", config(lines)) && write_file(folder + "/WORST.ZT2", data) &&
         write_file(design + "/ZT.CFG", config(lines));
}

bool write_typical(const std::string& folder) {
  std::vector<std::string> lines = {"; four libraries, listing on"};
  std::vector<LibrarySpec> libraries;
  Random random{4242};
  for (int l = 0; l < 4; l++) {
    libraries.push_back(typical_library(l, &random));
    Bytes file = library(libraries.back());
    if (!write_file(folder + "/" + library_name(l) + ".LIB", file)) return false;
    lines.push_back("LIB " + library_name(l));
    std::printf("typical/%s.LIB: %zu bytes, %zu part names\n", library_name(l).c_str(), file.size(),
                libraries.back().parts.size());
  }
  Bytes data = typical_schematic(libraries);
  std::printf("typical/TYPICAL.ZT2: %zu bytes\n", data.size());
  return write_file(folder + "/ZT.CFG", config(lines)) && write_file(folder + "/TYPICAL.ZT2", data);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '-') {  // "--help" is no folder to fill
    std::fprintf(stderr,
                 "usage: make_workload FOLDER  (writes FOLDER/worst, FOLDER/alike, FOLDER/typical and "
                 "FOLDER/design)\n");
    return 2;
  }
  std::string folder = argv[1];
  std::string worst = folder + "/worst", alike = folder + "/alike", typical = folder + "/typical";
  std::string design = folder + "/design";
  std::error_code error;
  std::filesystem::create_directories(worst, error);
  std::filesystem::create_directories(alike, error);
  std::filesystem::create_directories(typical, error);
  std::filesystem::create_directories(design, error);
  if (!write_worst(worst, design) || !write_alike(alike) || !write_typical(typical)) {
    std::fprintf(stderr, "make_workload: cannot write into \"%s\"\n",
                 folder.c_str());
    return 1;
  }
  return 0;
}
