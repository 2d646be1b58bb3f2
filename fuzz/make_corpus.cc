// Writes the fuzz targets' seed corpora, from readable descriptions, into
// DIR/schematic, DIR/library and DIR/config (made where missing):
//   make_corpus fuzz/corpus
// The committed corpus is this program's output; run it again after a change.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace fixture;

namespace {

// Set by main before the first call of seed, which builds its paths from it.
std::string folder;
// Cleared by a failed write and never set again; the other seeds are still written, and main turns
// it into the exit status.
bool all_written = true;

void seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  std::string path = folder + "/" + target + "/" + name;
  if (!write_file(path, bytes)) {
    std::fprintf(stderr, "make_corpus: cannot write \"%s\"\n", path.c_str());
    all_written = false;
  }
}


// The library follows the schematic directly, with no length or mark between them. The schematic
// is taken by value, so the caller's bytes stay as they were.
Bytes with_library(Bytes schematic_bytes, const Bytes& library_bytes) {
  append(schematic_bytes, library_bytes);
  return schematic_bytes;
}

// ------------------------------------------------------------- schematics

std::vector<PartSpec> board_parts() {
  // Mixes references with and without numbers, two parts both called U3, two HEX parts at the same
  // spot (-5, 7), and library names in lower case. SENSOR, GND and VCCPIN are in neither fixed
  // library, so their lookups fail there.
  return {placed_part(120, 40, "74LS00", "U7", "74ls00"),  placed_part(120, 80, "74LS00", "U?", "74LS00"),
          placed_part(40, 40, "74LS161", "U", "74LS161"),  placed_part(120, 120, "74LS00", "U3", "74LS00"),
          placed_part(120, 160, "74LS00", "U3", "74LS00"), placed_part(120, 200, "74LS00", "IC", "74LS00"),
          placed_part(200, 40, "74LS74", "U", "74LS74"),   placed_part(200, 80, "74LS74", "FF", "74LS74"),
          placed_part(300, 300, "LOGO", "L1", "BOARDLOGO"), placed_part(10, 10, "10K", "R", "RES"),
          placed_part(10, 30, "10K", "R9", "res"),         placed_part(10, 50, "470", "R007", "R"),
          placed_part(30, 10, "100N", "C", "CAP"),         placed_part(30, 30, "22P", "C1A", "CAP"),
          placed_part(250, 60, "SENSOR", "J4", "SENSOR"),  placed_part(180, 120, "74HC00", "U", "74HC00"),
          placed_part(-5, 7, "HEX", "5", "74LS04"),        placed_part(-5, 7, "HEX", "123", "74LS04"),
          placed_part(0, 0, "VCC", "#PWR", "VCC5"),        placed_part(0, 200, "VCC", "#PWR", "VCC5"),
          placed_part(0, 100, "GND", "#PWR", "GNDD"),      placed_part(5, 5, "GND", "", "GND"),
          placed_part(6, 6, "AGND", "#PWR9", "VSSA"),      placed_part(80, 200, "74LS00", "U", "VCCPIN"),
          placed_part(90, 90, "EMPTY", "", "RES")};
}

Bytes board() {
  SchematicSpec plan;
  for (const PartSpec& p : board_parts()) plan.records.push_back(part_record(p));
  plan.records.insert(plan.records.begin() + 3, plain_record(2));
  // This position counts the record inserted just above: seven parts and one plain record come
  // before it. Swapping the two inserts would move both.
  plan.records.insert(plan.records.begin() + 8, plain_record(20, 24));
  plan.records.push_back(plain_record(0));
  return schematic(plan);
}

Bytes every_record_type() {
  SchematicSpec plan;
  plan.id_variant = 1;
  for (uint8_t type = 0; type <= 9; type++) {
    // Type 8 gets a real part record; the other types get plain ones.
    if (type == 8) plan.records.push_back(part_record(placed_part(1, 2, "74LS00", "U", "74LS00")));
    else plan.records.push_back(plain_record(type));
  }
  // Has the contents of a part but type 9, so only the type tells a reader to pass over it.
  PartSpec not_a_part = placed_part(3, 4, "74LS00", "U", "74LS00");
  not_a_part.type = 9;
  plan.records.push_back(part_record(not_a_part));
  plan.records.push_back(plain_record(16, 12));
  plan.records.push_back(plain_record(255, 300));
  return schematic(plan);
}

// The references are 9, 7, 11, 9, 6 and 0 characters long, the last three on power symbols, to try
// lengths on both sides of a cut.
Bytes reference_cuts() {
  return schematic_of_parts({placed_part(1, 1, "ONE", "ABCDEFG12", "RES"), placed_part(2, 1, "ONE", "ABCDEFG", "RES"),
                             placed_part(3, 1, "TWO", "ABCDEFGHIJK", "CAP"), placed_part(4, 1, "VCC", "ABCDEFGHI", "VCC5"),
                             placed_part(5, 1, "VCC", "ABCDEF", "VCC5"), placed_part(6, 1, "GND", "", "GNDD")});
}

// Two length fields claim more than their text: 200 for the six characters of 74LS00, and 255 for
// a reference of twelve. The name of 16 characters fills its field and leaves no room for a 0
// byte. In the last name, upper-casing a to z must change r and s but leave the byte 0xE9 between
// them.
Bytes damaged_fields() {
  PartSpec long_name = placed_part(1, 1, "74LS00", "U1", "74LS00");
  long_name.part_name_len = 200;
  long_name.unused_fill = 0xEE;
  PartSpec long_reference = placed_part(2, 1, "CAP", "C12345678901", "CAP");
  long_reference.reference_len = 255;
  PartSpec full_lib_name = placed_part(3, 1, "X", "X", "0123456789ABCDEF");
  PartSpec high_bytes = placed_part(4, 1, "\xC4\xD6", "\xC4\xB9", "r\xE9s");
  return schematic_of_parts({long_name, long_reference, full_lib_name, high_bytes});
}

// Each spot is used twice, as given for a TTL part and with x and y swapped for a power symbol, so
// the 16-bit limits reach both coordinates. The spot (3, -9) comes twice in a row, once with each
// TTL part, because k alternates them.
Bytes positions() {
  std::vector<PartSpec> parts;
  const int16_t spots[][2] = {{32767, 0}, {-32768, 5}, {-5, 1}, {3, -9}, {3, -9}, {3, 4}, {0, 0}, {-5, -32768}};
  int k = 0;
  for (const auto& spot : spots) {
    parts.push_back(placed_part(spot[0], spot[1], k % 2 ? "74LS00" : "74LS74", "U", k % 2 ? "74LS00" : "74LS74"));
    parts.push_back(placed_part(spot[1], spot[0], "VCC", "#PWR", "VCC5"));
    k++;
  }
  return schematic_of_parts(parts);
}

Bytes many_power_symbols() {
  std::vector<PartSpec> parts = {placed_part(0, 0, "VCC", "#PWR", "RES")};
  // The remainder and quotient by 97 give each of these symbols its own position: the last, i =
  // 1029, lands at (59, 10). Only the first shares (0, 0) with the RES part above.
  for (int i = 0; i < 1030; i++) parts.push_back(placed_part(int16_t(i % 97), int16_t(i / 97), "VCC", "#PWR", "VCC5"));
  return schematic_of_parts(parts);
}

Bytes many_prefixes() {
  std::vector<PartSpec> parts;
  for (int i = 0; i < 1091; i++) {
    // The number makes all 1091 prefixes differ, from P0X to P1090X, and the closing X keeps any
    // of them from ending in a digit.
    std::string prefix = "P" + std::to_string(i) + "X";
    parts.push_back(placed_part(int16_t(i), 0, i % 3 ? "74LS00" : "HEX", prefix, i % 3 ? "74LS00" : "74LS04"));
  }
  return schematic_of_parts(parts);
}

// cut takes the length to keep, not the length to drop.
Bytes cut_last_record() { return cut(board(), board().size() - 7); }

// A sound part stands on each side of the odd record, so both what was read before it and what
// happens after it can show.
Bytes bad_record(uint8_t type, uint16_t size_word) {
  SchematicSpec plan;
  plan.records = {part_record(placed_part(1, 1, "74LS00", "U", "74LS00")), plain_record(type, size_word),
                  part_record(placed_part(2, 1, "74LS00", "U", "74LS00"))};
  return schematic(plan);
}

Bytes big_record_size() {
  SchematicSpec plan;
  // 40000 fits an unsigned 16-bit word, but read as signed it would be -25536.
  plan.records = {part_record(placed_part(1, 1, "RES", "R", "RES")), plain_record(200, 40000)};
  return schematic(plan);
}

// The sheets of a design, one after the other, the first sheet's byte 1
// (which the file format leaves unused) choosing the options of the run
// (see the schematic target).
enum DesignBits : uint8_t {
  design_keep = 1,
  design_step = 2,  // of 1, 3, 10 or 100 by bits 2-3
  design_changes = 16,
  design_strict = 32,
  design_check_first = 64,
  design_dry_run = 128,
};

Bytes design(const std::vector<Bytes>& sheets, uint8_t bits) {
  Bytes bytes;
  for (const Bytes& sheet : sheets) append(bytes, sheet);
  bytes[1] = bits;
  return bytes;
}

// Numbered already, new parts among the numbered ones: what --keep works on.
Bytes partly_numbered() {
  return schematic_of_parts({placed_part(0, 0, "74LS00", "U1", "74LS00", 0), placed_part(0, 10, "74LS00", "U", "74LS00"),
                             placed_part(0, 20, "74LS00", "U3", "74LS00", 2), placed_part(0, 30, "74LS74", "U", "74LS74"),
                             placed_part(0, 40, "10K", "R2", "RES"), placed_part(0, 50, "10K", "R", "RES"),
                             placed_part(0, 60, "VCC", "#PWR", "VCC5"), placed_part(0, 70, "VCC", "#PWR4", "VCC5"),
                             placed_part(0, 80, "74LS00", "U", "VCCPIN"), placed_part(0, 90, "SENSOR", "J", "SENSOR")});
}

// ---------------------------------------------------------------- libraries

PinSpec pin(uint16_t attributes, const std::string& name, std::vector<uint16_t> numbers) {
  // The attributes go in as a whole word, so values such as 0xFFFF can be written directly.
  PinSpec p;
  p.attributes = attributes;
  p.name = name;
  p.numbers = std::move(numbers);
  return p;
}

// damaged_library patches the definitions of parts 0 and 1 by index, so ZERO and THREE must stay
// first.
LibrarySpec odd_shapes() {
  LibrarySpec lib;
  lib.patterns = {{0, 0, {}, {}}, {10, 2, {"*........*", ".*......*."}, {}}, {8, 0, {}, {}}, {0, 3, {}, {}},
                  {3, 2, {}, {0xFF, 0x1F}}};
  DefinitionSpec none;
  none.devices = 0;
  none.pattern = 0;
  none.pins = {pin(pin_attributes(3, 2, 0), "A", {}), pin(pin_attributes(255, 3, 3, true), "", {})};
  none.pins[1].has_name = false;
  DefinitionSpec three;
  three.devices = 3;
  three.pattern = 1;
  three.pin_count_high_bits = 0xF000;
  // 0x8000 and 0x7FFF lie on either side of the top bit of a pin number. The second pin lists no
  // numbers although the definition has three devices.
  three.pins = {pin(0xFFFF, "\xC1\xC2", {0x8000, 0x7FFF, 1}), pin(0x0000, "", {})};
  DefinitionSpec no_pins;
  no_pins.ref = "";
  no_pins.pattern = 4;
  DefinitionSpec many;
  many.devices = 255;
  many.pins = {pin(pin_attributes(1, 1, 1), "P", {1, 2, 3})};
  // ALIAS shares the definition of part 1, THREE. The second THREE is hidden by the first, and
  // "lower" cannot be found at all, since queries are upper-cased before they are compared with
  // the names as stored.
  lib.parts = {{"ZERO", none, -1}, {"THREE", three, -1}, {"BARE", no_pins, -1}, {"WIDE", many, -1},
               {"ALIAS", {}, 1},  {"", no_pins, -1},    {"lower", none, -1},   {"THREE", none, -1}};
  return lib;
}

// The patterns have the same single dot and differ only in index, so a digest of all 257 parts
// meets a different pattern index with each one.
LibrarySpec many_patterns() {
  LibrarySpec lib;
  for (int i = 0; i < 257; i++) {
    lib.patterns.push_back({1, 1, {"*"}, {}});
    DefinitionSpec def;
    def.pattern = uint16_t(i);
    lib.parts.push_back({"P" + std::to_string(i), def, -1});
  }
  return lib;
}

LibrarySpec empty_library() { return LibrarySpec{}; }

// Builds a sound library first, then overwrites one 16-bit word at a place taken from the layout,
// so each seed has a single fault. The loop in main runs which from 0 to 6; a new case needs a
// higher limit there.
Bytes damaged_library(int which) {
  LibraryLayout layout;
  Bytes bytes = library(odd_shapes(), &layout);
  switch (which) {
    case 0:  // a name offset past the end
      put_u16(bytes, layout.name_index, 0xFFF0);
      break;
    case 1:  // a definition past the end
      // Table entries are two bytes, so + 2 is the entry of part 1, THREE.
      put_u16(bytes, layout.def_table + 2, uint16_t(bytes.size()));
      break;
    case 2:  // a pattern index with no entry
      put_u16(bytes, layout.def_section + layout.def_offsets[1] + def_pattern, 0x7777);
      break;
    case 3:  // more pins than the file holds
      put_u16(bytes, layout.def_section + layout.def_offsets[1] + def_pin_count, 0x0FFF);
      break;
    case 4:  // a part count beyond the tables
      // Claims 16384 parts where the library has eight.
      put_u16(bytes, lib_part_count, 0x4000);
      break;
    case 5:  // a pin name running off the end
      // The + 2 steps over the first pin's attribute word to its name offset.
      put_u16(bytes, layout.def_section + layout.def_offsets[0] + def_pins + 2, uint16_t(bytes.size()));
      break;
    default:  // sections over one another: the text section at the file start
      put_u16(bytes, lib_text_section_ref, 0);
      break;
  }
  return bytes;
}

// ------------------------------------------------------------------- config

std::string config_text(const std::vector<std::string>& lines) { return config(lines); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_corpus DIR\n");
    return 2;
  }
  folder = argv[1];
  for (const char* target : {"", "/schematic", "/library", "/config"}) mkdir((folder + target).c_str(), 0755);
  const Bytes& ttl = fuzz_libraries()[0].bytes;
  const Bytes& discrete = fuzz_libraries()[1].bytes;

  seed("schematic", "header_only", schematic(SchematicSpec{}));
  seed("schematic", "board", board());
  seed("schematic", "every_record_type", every_record_type());
  seed("schematic", "reference_cuts", reference_cuts());
  seed("schematic", "damaged_fields", damaged_fields());
  seed("schematic", "positions", positions());
  seed("schematic", "cut_last_record", cut_last_record());
  seed("schematic", "type_12", bad_record(12, 0));
  seed("schematic", "size_word_0", bad_record(30, 0));
  seed("schematic", "size_word_40000", big_record_size());
  seed("schematic", "many_power_symbols", many_power_symbols());
  seed("schematic", "many_prefixes", many_prefixes());
  seed("schematic", "board_and_library", with_library(board(), library(odd_shapes())));
  LibrarySpec outside;  // 74LS00 found first, its definition past the end of the file
  outside.parts = {{"74LS00", {}, -1}, {"RES", {}, -1}};
  LibraryLayout outside_layout;
  Bytes outside_bytes = library(outside, &outside_layout);
  put_u16(outside_bytes, outside_layout.def_table, 0xFFF0);
  seed("schematic", "board_and_damaged_library", with_library(board(), outside_bytes));
  LibrarySpec hex_override;
  DefinitionSpec two;
  two.devices = 2;
  hex_override.parts = {{"74LS04", two, -1}, {"RES", two, -1}};
  seed("schematic", "board_and_override", with_library(board(), library(hex_override)));

  seed("schematic", "design_one_sheet", design({board()}, 0));
  seed("schematic", "design_one_sheet_keep", design({partly_numbered()}, design_keep | design_check_first));
  seed("schematic", "design_three_sheets",
       design({board(), positions(), reference_cuts()}, design_check_first | design_changes));
  seed("schematic", "design_keep_step",
       design({partly_numbered(), board(), partly_numbered()}, design_keep | design_step | 2 << 2));
  seed("schematic", "design_small_step", design({board(), board()}, design_step | design_strict | design_check_first));
  seed("schematic", "design_dry_run", design({board(), partly_numbered()}, design_dry_run | design_keep | design_changes));
  seed("schematic", "design_damaged_sheet", design({board(), cut_last_record(), board()}, design_check_first));

  seed("library", "ttl", ttl);
  seed("library", "discrete", discrete);
  seed("library", "odd_shapes", library(odd_shapes()));
  seed("library", "many_patterns", library(many_patterns()));
  seed("library", "empty", library(empty_library()));
  seed("library", "cut_header", cut(ttl, 30));
  seed("library", "cut_tables", cut(ttl, 70));
  seed("library", "cut_definitions", cut(library(odd_shapes()), library(odd_shapes()).size() - 5));
  for (int which = 0; which <= 6; which++) seed("library", "damaged_" + std::to_string(which), damaged_library(which));
  Bytes wrong_id = ttl;
  wrong_id[14] = '0';
  seed("library", "wrong_id", wrong_id);

  seed("config", "example", bytes_of(config_text({"; libraries of the board", "LIB ttl", "LIB_PRINT_INH",
                                                   "LIB Discrete   ; resistors and more"})));
  seed("config", "dos_text", bytes_of("lib\tTTL\r\n  Lib_Print_Inh extra\r\nLIB;DISCRETE\r\nLIB DISCRETE x y\r\n"
                                      "\x1ALIB CUT\r\n"));
  seed("config", "failures", bytes_of(config_text({"LIB NONE", "LIB BADID", "LIB TTL"})));
  seed("config", "missing", bytes_of(config_text({"LIBRARY TTL", "LIB_PRINT", "LIB NOSUCH"})));
  seed("config", "empty_and_cut", bytes_of(config_text({"LIB EMPTY", "LIB CUT"})));
  std::vector<std::string> seventeen;
  for (int i = 0; i < 17; i++) seventeen.push_back(i % 2 ? "LIB TTL" : "LIB NONE");
  seed("config", "seventeen", bytes_of(config_text(seventeen)));
  seed("config", "long_line", bytes_of(std::string(123, ' ') + "LIB X" + "LIB TTL\n" + "LIB " +
                                       std::string(123, 'N') + "\nLIB DISCRETE"));
  seed("config", "nul_byte", bytes_of(std::string("LIB TTL\0DISCRETE\nLIB", 20) + std::string(1, '\0') +
                                      " DISCRETE\n"));
  return all_written ? 0 : 1;
}
