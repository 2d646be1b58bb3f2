// Writes the bundled example into a folder: ZT.CFG, the libraries TTL.LIB
// and DISCRETE.LIB, and the schematic DEMO.ZT2: a small logic board with
// unnumbered and misnumbered references, a 4-gate package, a part whose
// definition holds no devices, and power symbols. examples/README.md lists
// the files and every part, with what RefTally makes of each.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"

using namespace fixture;


// Builds the pin through named_pin, then clears has_name. An empty name alone would not do, as the
// power symbols of discrete_library have pins with an empty name and leave the flag as named_pin
// set it.
static PinSpec unnamed_pin(uint8_t position, unsigned side, std::vector<uint16_t> numbers) {
  PinSpec p = named_pin(position, side, 0, "", std::move(numbers));
  p.has_name = false;
  return p;
}

// The order of both lists matters. A definition picks its pattern by index into lib.patterns, and
// a part with alias_of 0 or more takes the definition of the part at that index in lib.parts,
// while -1 means it brings its own.
static LibrarySpec ttl_library() {
  LibrarySpec lib;
  // Pattern 0, used by the counter and the logo: 16 columns by 10 rows, so ten strings of 16
  // characters. The size and the strings must be changed together.
  lib.patterns.push_back({16, 10, {"****************", "*..............*", "*..**......**..*", "*..**......**..*",
                                   "*..............*", "*..............*", "*..**......**..*", "*..**......**..*",
                                   "*..............*", "****************"}, {}});
  lib.patterns.push_back({10, 6, {"*****.....", "*...**....", "*....**...", "*....**...", "*...**....",
                                  "*****....."}, {}});

  // Each pin lists one number per device, in device order, so every list has as many entries as
  // devices. The second gate takes the second of each: A is 4, B is 5 and Y is 6.
  DefinitionSpec nand;  // four 2-input NAND gates in one package
  nand.xsize = 4;
  nand.ysize = 3;
  nand.devices = 4;
  nand.ref = "U";
  nand.pattern = 1;
  nand.pins = {named_pin(1, 0, 0, "A", {1, 4, 9, 12}), named_pin(2, 0, 0, "B", {2, 5, 10, 13}),
               named_pin(1, 2, 1, "Y", {3, 6, 8, 11}), unnamed_pin(0, 3, {0x8007, 0x8007, 0x8007, 0x8007})};

  DefinitionSpec counter;  // one counter per package
  counter.xsize = 6;
  counter.ysize = 9;
  counter.devices = 1;
  counter.ref = "U";
  counter.pattern = 0;
  // A hex escape runs on as long as hex digits follow. It ends after C3 here because L is not one;
  // a name going on with A to F would need its literal split.
  counter.pins = {named_pin(1, 0, 2, "\xC3LR", {1}), named_pin(2, 0, 1, "CLK", {2}), named_pin(3, 0, 0, "A", {3}),
                  named_pin(1, 2, 0, "QA", {14}), named_pin(2, 2, 0, "QB", {13}), named_pin(3, 2, 3, "RCO", {15})};

  DefinitionSpec buffer;  // six inverters in one package
  buffer.xsize = 3;
  buffer.ysize = 2;
  buffer.devices = 6;
  buffer.ref = "U";
  buffer.pins = {named_pin(1, 0, 0, "A", {1, 3, 5, 9, 11, 13}), named_pin(1, 2, 0, "Y", {2, 4, 6, 8, 10, 12})};

  // The pin list stays empty, as there is no device whose numbers it could hold.
  DefinitionSpec logo;  // a drawing with no devices: nothing to number
  logo.xsize = 8;
  logo.ysize = 2;
  logo.devices = 0;
  logo.ref = "LOGO";
  logo.pattern = 0;

  // 74HC00 and 74ALS00 share the definition of entry 0, 74LS00, which must therefore stay first.
  // 74LS163 is no alias: it is given a copy of the counter definition of its own.
  lib.parts = {{"74LS00", nand, -1},  {"74LS161", counter, -1}, {"74LS04", buffer, -1},
               {"74HC00", {}, 0},     {"74ALS00", {}, 0},       {"74LS163", counter, -1},
               {"BOARDLOGO", logo, -1}};
  return lib;
}

// Starts the other two-pin parts as copies of the resistor, so a change to its size or pins also
// reaches the capacitor and the crystal. The LED keeps the size but replaces the pins.
static LibrarySpec discrete_library() {
  LibrarySpec lib;
  DefinitionSpec resistor;
  resistor.xsize = 2;
  resistor.ysize = 1;
  resistor.ref = "R";
  resistor.pins = {named_pin(0, 0, 2, "", {1}), named_pin(0, 2, 2, "", {2})};
  DefinitionSpec capacitor = resistor;
  capacitor.ref = "C";
  DefinitionSpec led = resistor;
  led.ref = "D";
  led.pins = {named_pin(0, 0, 0, "\xC1", {1}), named_pin(0, 2, 0, "K", {2})};
  DefinitionSpec crystal = resistor;
  crystal.ref = "Y";
  DefinitionSpec header;
  header.xsize = 2;
  header.ysize = 4;
  header.ref = "J";
  header.pins = {named_pin(1, 0, 3, "1", {1}), named_pin(2, 0, 3, "2", {2}), named_pin(3, 0, 3, "3", {3})};
  DefinitionSpec supply;  // power symbols: one pin, tied to the net of their name
  supply.xsize = 1;
  supply.ysize = 1;
  supply.ref = "#PWR";
  supply.pins = {named_pin(0, 3, 4 - 4, "", {1})};
  // Has to follow the assignment of pins, which creates the element and would overwrite attributes
  // set earlier.
  supply.pins[0].attributes = pin_attributes(0, 3, 0, true);

  // R is a second name for entry 0, RES, so RES must stay first.
  lib.parts = {{"RES", resistor, -1},   {"CAP", capacitor, -1}, {"LED", led, -1},
               {"XTAL", crystal, -1},   {"HEADER3", header, -1}, {"VCC5", supply, -1},
               {"GNDD", supply, -1},    {"R", {}, 0}};
  return lib;
}


// Each part gives its position, part text, reference and library name. The text and the library
// name may differ, as with LOGO and BOARDLOGO. Some library names are in lower case, and SENSOR,
// GND and VCCPIN are in neither library.
static Bytes demo_schematic() {
  std::vector<PartSpec> parts = {
      placed_part(120, 40, "74LS00", "U7", "74ls00"),   placed_part(120, 80, "74LS00", "U?", "74LS00"),
      placed_part(40, 40, "74LS161", "U", "74LS161"),   placed_part(120, 120, "74LS00", "U3", "74LS00"),
      placed_part(120, 160, "74LS00", "U3", "74LS00"),  placed_part(120, 200, "74LS00", "U", "74LS00"),
      placed_part(200, 40, "74LS04", "IC", "74LS04"),   placed_part(200, 80, "74LS04", "IC", "74LS04"),
      placed_part(40, 120, "74LS163", "U12", "74LS163"), placed_part(300, 300, "LOGO", "L1", "BOARDLOGO"),
      placed_part(10, 10, "10K", "R", "RES"),           placed_part(10, 30, "10K", "R9", "res"),
      placed_part(10, 50, "470", "R", "RES"),           placed_part(10, 70, "470", "R2", "R"),
      placed_part(30, 10, "100N", "C", "CAP"),          placed_part(30, 30, "100N", "C", "CAP"),
      placed_part(30, 50, "22P", "C5", "CAP"),          placed_part(30, 70, "22P", "C5", "CAP"),
      placed_part(50, 10, "RED", "D", "LED"),           placed_part(50, 30, "GREEN", "D", "LED"),
      placed_part(60, 60, "16MHZ", "Y1", "XTAL"),       placed_part(250, 10, "PROG", "J", "HEADER3"),
      placed_part(250, 60, "SENSOR", "J4", "SENSOR"),   placed_part(180, 120, "74HC00", "U", "74HC00"),
      placed_part(180, 160, "74ALS00", "U", "74ALS00"), placed_part(140, 240, "74LS00", "U", "74LS00"),
      placed_part(0, 0, "VCC", "#PWR", "VCC5"),         placed_part(0, 200, "VCC", "#PWR", "VCC5"),
      placed_part(0, 100, "GND", "#PWR", "GNDD"),       placed_part(5, 5, "GND", "", "GND"),
      placed_part(80, 200, "74LS00", "U", "VCCPIN"),
  };
  SchematicSpec plan;
  for (const PartSpec& p : parts) plan.records.push_back(part_record(p));
  // Puts other records among the parts, so that a part's place in the file is not its place in
  // this list. The wire goes between the third and fourth part.
  plan.records.insert(plan.records.begin() + 3, plain_record(2));
  // Index 8 already counts the wire, so the label lands between the two 74LS04 parts. Swapping the
  // two insertions would move it one part on. The list needs at least seven parts, or this
  // position lies past the end.
  plan.records.insert(plan.records.begin() + 8, plain_record(20, 24));
  plan.records.push_back(plain_record(0));
  return schematic(plan);
}

// Copies the characters only; no terminating NUL goes into the file.
static Bytes as_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

static const char usage[] =
    "usage: make_example [--force] FOLDER\n"
    "Writes the bundled example (ZT.CFG, TTL.LIB, DISCRETE.LIB, DEMO.ZT2) into\n"
    "FOLDER, creating it where it does not exist. A file of the example that is\n"
    "there already is replaced only with --force.\n";

// Exit status 0 means written or help shown, 1 a folder or file that could not be used, 2 a wrong
// command line. Arguments are taken in order, so --force may also follow the folder.
int main(int argc, char** argv) {
  bool force = false;
  const char* folder_name = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (arg == "--force") {
      force = true;
    } else if ((arg.size() > 1 && arg[0] == '-') || folder_name) {
      // Reached by an unknown option or a second folder. A lone "-" is not taken for an option and
      // names a folder.
      std::fputs(usage, stderr);
      return 2;
    } else {
      // Points into argv, which lasts as long as the program; arg is gone after this round.
      folder_name = argv[i];
    }
  }
  if (!folder_name) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::error_code error;
  // A folder that is there already is no error, and missing parents are created too.
  std::filesystem::create_directories(folder_name, error);
  if (error) {
    std::fprintf(stderr, "make_example: cannot create the folder \"%s\": %s\n", folder_name,
                 error.message().c_str());
    return 1;
  }
  std::string folder = std::string(folder_name) + "/";
  // All four files are built in memory before the first is checked or written. The configuration
  // spells the library names in other case than the file names below.
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"ZT.CFG", as_bytes(config({"; libraries of the demo board", "LIB ttl", "LIB_PRINT_INH",
                                  "LIB Discrete   ; resistors and more"}))},
      {"TTL.LIB", library(ttl_library())},
      {"DISCRETE.LIB", library(discrete_library())},
      {"DEMO.ZT2", demo_schematic()},
  };
  // Checks every file before writing any, so a refusal leaves the folder's files as they were.
  if (!force) {
    for (const auto& file : files) {
      // Looks at the link itself, so a link to a missing target also counts as existing. A failed
      // lookup gives a type other than not_found and is refused as well.
      if (std::filesystem::symlink_status(folder + file.name, error).type() != std::filesystem::file_type::not_found) {
        std::fprintf(stderr, "make_example: \"%s%s\" exists; give --force to replace it\n", folder.c_str(),
                     file.name);
        return 1;
      }
    }
  }
  // Stops at the first failure and leaves the files already written, so another run then needs
  // --force.
  for (const auto& file : files) {
    if (!write_file(folder + file.name, file.bytes)) {
      std::fprintf(stderr, "make_example: cannot write \"%s%s\"\n", folder.c_str(), file.name);
      return 1;
    }
  }
  return 0;
}
