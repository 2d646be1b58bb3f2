/*
 * Builds the two fixed libraries from LibrarySpec records on the first call of fuzz_libraries and
 * hands the same bytes to every later caller. The names in fuzz_part_names are kept by hand beside
 * those specs. The rest serves the checks: a failed property ends the process, a sink holds only
 * the ends of long output, and a linear scan gives the answer that the library target compares
 * find_part with.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/library_file.h"
#include "shared/output.h"

using namespace fixture;

void fuzz_property_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, condition);
  // abort raises a signal, which libFuzzer takes as a crash, so it saves the input that led here.
  std::abort();
}


// 74LS00 stands at index 0 and again at 5 with another definition, so a lookup must give 0.
// config_fuzz.cc repeats these names in this order as its expected listing; change both together.
static LibrarySpec ttl_spec() {
  LibrarySpec lib;
  lib.patterns.push_back({16, 3, {"****************", "*..**......**..*", "****************"}, {}});
  lib.patterns.push_back({10, 2, {"*****.....", "*...**...."}, {}});

  DefinitionSpec nand;
  nand.xsize = 4;
  nand.ysize = 3;
  nand.devices = 4;
  nand.pattern = 1;
  // A pin lists one number per device: four here, two in dual, one in counter.
  nand.pins = {named_pin(1, 0, 0, "A", {1, 4, 9, 12}), named_pin(2, 0, 0, "B", {2, 5, 10, 13}),
               named_pin(1, 2, 1, "\xD9", {3, 6, 8, 11})};
  nand.pins.push_back(named_pin(0, 3, 0, "", {0x8007, 0x8007, 0x8007, 0x8007}));
  nand.pins.back().has_name = false;

  DefinitionSpec dual;
  dual.devices = 2;
  dual.pins = {named_pin(1, 0, 2, "D", {2, 12}), named_pin(1, 2, 3, "Q", {5, 9})};

  DefinitionSpec counter;
  counter.xsize = 6;
  counter.ysize = 9;
  counter.pattern = 0;
  counter.pins = {named_pin(1, 0, 2, "CLR", {1}), named_pin(2, 0, 1, "CLK", {2}), named_pin(1, 2, 0, "QA", {14})};
  counter.pins[0].attributes = pin_attributes(1, 0, 3, true);

  DefinitionSpec logo;
  logo.devices = 0;
  logo.ref = "LOGO";
  logo.pattern = 0;

  lib.parts = {{"74LS00", nand, -1}, {"74HC00", {}, 0},     {"74LS74", dual, -1},
               {"74LS161", counter, -1}, {"BOARDLOGO", logo, -1}, {"74LS00", counter, -1}};
  return lib;
}

static LibrarySpec discrete_spec() {
  LibrarySpec lib;
  DefinitionSpec resistor;
  resistor.ref = "R";
  resistor.pins = {named_pin(0, 0, 2, "", {1}), named_pin(0, 2, 2, "", {2})};
  DefinitionSpec capacitor = resistor;
  capacitor.ref = "C";
  DefinitionSpec supply;
  supply.ref = "#PWR";
  supply.pins = {named_pin(0, 3, 0, "", {1})};
  supply.pins[0].attributes = pin_attributes(0, 3, 0, true);
  DefinitionSpec hex;
  hex.devices = 6;
  hex.pins = {named_pin(1, 0, 0, "A", {1, 3, 5, 9, 11, 13})};

  lib.parts = {{"RES", resistor, -1},  {"CAP", capacitor, -1}, {"VCC5", supply, -1},
               {"GNDD", supply, -1},   {"VSSA", supply, -1},    {"74LS04", hex, -1},
               {"R", {}, 0},           {"VCC", supply, -1}};
  return lib;
}

// Callers pick by position, [0] for TTL.LIB and [1] for DISCRETE.LIB, so the order must stay.
const std::vector<FuzzLibrary>& fuzz_libraries() {
  static const std::vector<FuzzLibrary> libraries = {{"TTL.LIB", library(ttl_spec())},
                                                     {"DISCRETE.LIB", library(discrete_spec())}};
  return libraries;
}

const std::vector<std::string>& fuzz_part_names() {
  static const std::vector<std::string> names = {"74LS00", "74HC00", "74LS74", "74LS161", "BOARDLOGO",
                                                 "RES",    "CAP",    "VCC5",   "GNDD",    "VSSA",
                                                 "74LS04", "R",      "74ls00", "res",     "SENSOR",
                                                 "GND",    "VCC",    "VEE1",   "VDD-",    "0123456789ABCDEF"};
  return names;
}

static const size_t ends_keep = 1024;

static void keep_ends(void* ctx, const char* data, size_t size) {
  EndsSink* ends = static_cast<EndsSink*>(ctx);
  ends->count += size;
  if (ends->head.size() < ends_keep) ends->head.append(data, std::min(size, ends_keep - ends->head.size()));
  ends->tail.append(data, size);
  // Cutting only past 2048 bytes saves moving the text on every write: 2000 bytes plus 100 make
  // 2100, and 1076 go to leave the last 1024. Up to 2048 bytes the tail is the whole output, which
  // library_fuzz.cc relies on when it compares whole messages.
  if (ends->tail.size() > 2 * ends_keep) ends->tail.erase(0, ends->tail.size() - ends_keep);
}

Sink ends_sink(EndsSink* ends) { return Sink{keep_ends, ends}; }

bool scan_for_part(const LibrarySet* set, const uint8_t* query, size_t length, uint16_t* library,
                   uint16_t* part) {
  // An empty query finds nothing, even where a library holds a part with an empty name.
  if (length == 0) return false;
  for (uint16_t lib = 0; lib < set->count; lib++) {
    const LibraryImage* image = &set->images[lib];
    for (uint32_t i = 0; i < image->part_count; i++) {
      const uint8_t* name = image->block + library_name_at(image, uint16_t(i));
      size_t same = 0;
      while (same < length && name[same] == query[same]) same++;
      // The 0 byte must follow at once, so "74LS0" does not match "74LS00". As the query holds no
      // 0 byte, the loop above cannot run past the end of a name.
      if (same == length && name[length] == 0) {
        *library = lib;
        *part = uint16_t(i);
        return true;
      }
    }
  }
  return false;
}
