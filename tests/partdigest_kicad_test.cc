// PartDigest's KiCad form: millimetres from mils, pin names in KiCad's
// markup, pin places, and whole libraries written by runs: symbol names
// made valid and unique, derived symbols after their parents, power and
// graphic symbols, the size of many derived symbols. The checks against
// the JSON digest on many libraries, with a parser of KiCad files, are in
// kicad_library_check.mjs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "partdigest/digest_kicad.h"
#include "shared/definition_records.h"
#include "tests/e2e_support.h"

namespace {

using fixture::Bytes;
using fixture::part_using;

TEST(PartDigestKicad, MillimetresFromMilsWithoutRounding) {
  struct Row {
    long mil;
    const char* mm;
  };
  const Row rows[] = {
      {0, "0"},        {1, "0.0254"},    {-1, "-0.0254"},    {5, "0.127"},     {10, "0.254"},
      {50, "1.27"},    {100, "2.54"},    {150, "3.81"},      {-200, "-5.08"},  {1000, "25.4"},
      {25600, "650.24"}, {-12345, "-313.563"}, {39370, "999.998"},
  };
  for (const Row& row : rows) {
    char text[32];
    size_t length = kicad_mm(row.mil, text);
    EXPECT_EQ(std::string(row.mm), std::string(text, length)) << row.mil;
  }
}

std::string pin_name(const std::string& characters) {
  std::string counted(1, char(characters.size()));
  counted += characters;
  char out[kicad_pin_name_room];
  size_t length = kicad_pin_name(reinterpret_cast<const uint8_t*>(counted.data()), out);
  return std::string(out, length);
}

std::string marked(const std::string& text) {
  std::string out;
  for (char c : text) out.push_back(char(c | 0x80));
  return out;
}

TEST(PartDigestKicad, PinNamesInMarkup) {
  struct Row {
    std::string characters;
    const char* markup;
  };
  const Row rows[] = {
      {"CLK", "CLK"},
      {"", "~"},                                    // no name
      {"~", "~{}~"},                                // a lone tilde is not "no name"
      {marked("CLR"), "~{CLR}"},
      {"Q" + marked("AB") + "C" + marked("D"), "Q~{AB}C~{D}"},
      {"a_{b}", "a_~{}{b}"},                        // no subscript meant
      {"x^{2}~{y}", "x^~{}{2}~~{}{y}"},
      {marked("a}b"), "~{a}}~{b}"},                 // a marked brace closes the bar and loses it
      {marked("}"), "}"},
      {std::string("A\x01" "B", 3), "A?B"},         // control characters
      {std::string("AB\0CD", 5), "AB"},             // the name ends at a 0 byte, as the digest shows it
      {"A" + std::string(1, char(0x80)), "A~{?}"},  // a marked 0: its mark is shown
  };
  for (const Row& row : rows) EXPECT_EQ(row.markup, pin_name(row.characters)) << row.characters;
}

TEST(PartDigestKicad, PinEndsOnTheGridOnEverySide) {
  // A 5 by 3 body: origin 2.5 and 1.5 units in, so the outer ends of
  // 150 mil pins at p + 1/2 land on whole 100 mils.
  DefinitionView def = {};
  def.xsize = 5;
  def.ysize = 3;
  struct Row {
    uint8_t side, position;
    long x, y;
    int orientation;
  };
  const Row rows[] = {
      {0, 0, -400, 100, 0}, {0, 2, -400, -100, 0}, {2, 1, 400, 0, 180},
      {1, 0, -200, 300, 270}, {1, 4, 200, 300, 270}, {3, 2, 0, -300, 90},
  };
  for (const Row& row : rows) {
    PinView pin = {};
    pin.side = row.side;
    pin.position = row.position;
    KicadPinPlace place = kicad_pin_place(&def, &pin);
    EXPECT_EQ(row.x, place.x) << int(row.side) << " " << int(row.position);
    EXPECT_EQ(row.y, place.y) << int(row.side) << " " << int(row.position);
    EXPECT_EQ(row.orientation, place.orientation);
  }
}

fixture::PinSpec pin(uint16_t attributes, const std::string& name, std::vector<uint16_t> numbers) {
  fixture::PinSpec p;
  p.attributes = attributes;
  p.has_name = !name.empty();
  p.name = name;
  p.numbers = std::move(numbers);
  return p;
}

std::string run_kicad(const Bytes& library, const std::vector<std::string>& names) {
  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB K"}));
  dir.write("K.LIB", library);
  std::vector<fixture::PartSpec> parts;
  for (const std::string& name : names) parts.push_back(part_using(name));
  dir.write("S.ZT2", fixture::schematic_of_parts(parts));
  e2e::RunResult r = e2e::run_partdigest(dir, {"--format=kicad", "S"});
  EXPECT_EQ(0, r.status) << r.err;
  return r.out;
}

// The line of each top-level symbol, in order.
std::vector<std::string> symbol_lines(const std::string& library) {
  std::vector<std::string> lines;
  for (size_t at = library.find("\n  (symbol "); at != std::string::npos;
       at = library.find("\n  (symbol ", at + 1))
    lines.push_back(library.substr(at + 3, library.find('\n', at + 1) - at - 3));
  return lines;
}

TEST(PartDigestKicad, SymbolNamesValidUniqueAndDerivedAfterTheirParents) {
  fixture::LibrarySpec lib;
  lib.parts = {
      fixture::defined_part("A/B", 2, 1, 1, "U", fixture::no_pattern, {}),
      fixture::defined_part("A_B", 2, 1, 1, "U", fixture::no_pattern, {}),
      fixture::defined_part("A:B", 2, 1, 1, "R\"1", fixture::no_pattern, {}),
      // C1 bytes are control characters in every field; 0xA0 is a character
      fixture::defined_part("C1", 2, 1, 1, "X\x85\x9F\xA0\x7FY", fixture::no_pattern, {}),
  };
  fixture::LibPartSpec other;
  other.name = "A<B";
  other.alias_of = 1;
  lib.parts.push_back(other);
  std::string out = run_kicad(fixture::library(lib), {"A/B", "A_B", "A<B", "A:B", "C1", "NONE"});
  ASSERT_EQ(0u, out.find("(kicad_symbol_lib (version 20211014) (generator zt_partdigest)\n"));
  std::vector<std::string> expected = {
      "(symbol \"A_B\" (pin_names (offset 0.508)) (in_bom yes) (on_board yes)",
      "(symbol \"A_B_2\" (pin_names (offset 0.508)) (in_bom yes) (on_board yes)",
      // a derived symbol holds its Value alone, where its parent has it
      "(symbol \"A_B_3\" (extends \"A_B_2\") (property \"Value\" \"A_B_3\" (id 1) (at -1.27 -3.81 0))",
      "(symbol \"A_B_4\" (pin_names (offset 0.508)) (in_bom yes) (on_board yes)",
      "(symbol \"C1\" (pin_names (offset 0.508)) (in_bom yes) (on_board yes)",
  };
  EXPECT_EQ(expected, symbol_lines(out));
  EXPECT_NE(std::string::npos, out.find("(property \"ki_description\" \"library name A/B\""));
  EXPECT_NE(std::string::npos, out.find("(property \"Value\" \"A_B_2\" (id 1) (at -1.27 -3.81 0))"));
  EXPECT_NE(std::string::npos, out.find("-3.81 0))\n    (property \"ki_description\" \"library name A<B\""));
  EXPECT_NE(std::string::npos, out.find("(property \"Reference\" \"R\\\"1\" (id 0)"));  // quotes escaped
  EXPECT_NE(std::string::npos, out.find("(property \"Reference\" \"X??\xC2\xA0?Y\" (id 0)"));
  EXPECT_EQ(")\n", out.substr(out.size() - 2));
}

TEST(PartDigestKicad, UnitsPowerAndGraphicSymbols) {
  fixture::LibrarySpec lib;
  lib.parts = {
      // two devices: pin 7 on both is common, the others per unit
      fixture::defined_part("DUAL", 2, 2, 2, "U", fixture::no_pattern,
                            {pin(fixture::pin_attributes(0, 0, 1), "CK", {1, 4}),
                             pin(fixture::pin_attributes(0, 3, 0), "", {0x8007, 0x8007})}),
      fixture::defined_part("VDD", 1, 1, 1, "PWR", fixture::no_pattern,
                            {pin(fixture::pin_attributes(0, 3, 0, true), "", {1})}),
      // a REF that begins with "#" keeps the one it has
      fixture::defined_part("GNDD", 1, 1, 1, "#PWR", fixture::no_pattern,
                            {pin(fixture::pin_attributes(0, 3, 0, true), "", {1})}),
      fixture::defined_part("MARK", 3, 1, 0, "#G", fixture::no_pattern, {}),
      fixture::defined_part("LOGO", 3, 1, 0, "G", fixture::no_pattern,
                            {pin(fixture::pin_attributes(0, 0, 0), "X", {})}),
  };
  std::string out = run_kicad(fixture::library(lib), {"DUAL", "VDD", "GNDD", "LOGO", "MARK"});
  for (const char* piece : {
           "(symbol \"DUAL_0_1\"", "(symbol \"DUAL_1_1\"", "(symbol \"DUAL_2_1\"",
           "(pin passive clock (at -7.62 2.54 0) (length 3.81) (name \"CK\") (number \"1\"))",
           "(property \"ki_description\" \"flagged pin numbers: 7\"",
           "(symbol \"VDD\" (power) (pin_names (offset 0) hide) (pin_numbers hide) (in_bom yes) (on_board yes)",
           "(property \"Reference\" \"#PWR\" (id 0)",
           "(pin power_in line (at 0 -5.08 90) (length 3.81) (name \"VDD\") (number \"1\"))",
           "(symbol \"LOGO\" (pin_names (offset 0.508)) (pin_numbers hide) (in_bom no) (on_board no)",
           "(property \"Reference\" \"#G\" (id 0)",
       })
    EXPECT_NE(std::string::npos, out.find(piece)) << piece;
  // The common pin once, in unit 0; the graphic symbol's pin a stroke only.
  size_t common = out.find("(number \"7\"");
  EXPECT_NE(std::string::npos, common);
  EXPECT_EQ(std::string::npos, out.find("(number \"7\"", common + 1));
  EXPECT_LT(common, out.find("(symbol \"DUAL_1_1\""));
  EXPECT_EQ(std::string::npos, out.find("(symbol \"LOGO_1_1\""));
  EXPECT_NE(std::string::npos, out.find("(polyline (pts (xy -7.62 0) (xy -3.81 0))"));
  EXPECT_EQ(std::string::npos, out.find("\"##"));
  EXPECT_NE(out.find("(property \"Reference\" \"#PWR\" (id 0)"), out.rfind("(property \"Reference\" \"#PWR\" (id 0)"));
  EXPECT_NE(out.find("(property \"Reference\" \"#G\" (id 0)"), out.rfind("(property \"Reference\" \"#G\" (id 0)"));
}

// Further names cost a line each, as in the text form: a derived symbol
// holds its Value alone.
TEST(PartDigestKicad, FurtherNamesStayNearTheTextFormsSize) {
  fixture::LibrarySpec lib;
  lib.parts = {fixture::defined_part("GATE", 4, 3, 4, "U", fixture::no_pattern,
                                     {pin(fixture::pin_attributes(1, 0, 0), "A", {1, 4, 9, 12})})};
  std::vector<std::string> names = {"GATE"};
  for (int k = 0; k < 800; k++) {
    fixture::LibPartSpec other;
    other.name = "GATE_ALIAS_" + std::to_string(k);
    other.alias_of = 0;
    lib.parts.push_back(other);
    names.push_back(other.name);
  }
  e2e::TempDir dir;
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB K"}));
  dir.write("K.LIB", fixture::library(lib));
  std::vector<fixture::PartSpec> parts;
  for (const std::string& name : names) parts.push_back(part_using(name));
  dir.write("S.ZT2", fixture::schematic_of_parts(parts));
  e2e::RunResult text = e2e::run_partdigest(dir, {"S"});
  e2e::RunResult kicad = e2e::run_partdigest(dir, {"--format=kicad", "S"});
  ASSERT_EQ(0, kicad.status) << kicad.err;
  EXPECT_EQ(801u, symbol_lines(kicad.out).size());
  EXPECT_LE(kicad.out.size(), 5 * text.out.size()) << "text form " << text.out.size();
}

// A pattern of more than 64 rectangles is drawn in full in the first symbol
// that shows it, and as its outline in the later ones, which name that
// symbol; a smaller one is drawn in every symbol. An unnamed pin writes no
// name.
TEST(PartDigestKicad, LargePatternDrawnInFullOnce) {
  fixture::PatternSpec large, small;
  large.width = 12;
  large.height = 12;  // a checkerboard: 72 rectangles of one dot
  for (int r = 0; r < 12; r++) {
    std::string row;
    for (int c = 0; c < 12; c++) row.push_back((r + c) % 2 ? '.' : '*');
    large.rows.push_back(row);
  }
  small.width = 2;
  small.height = 1;
  small.rows = {"**"};
  fixture::LibrarySpec lib;
  lib.patterns = {large, small};
  lib.parts = {fixture::defined_part("L1", 2, 2, 1, "U", 0, {pin(fixture::pin_attributes(0, 0, 0), "", {1})}),
               fixture::defined_part("L2", 2, 2, 1, "U", 0, {}),
               fixture::defined_part("S1", 2, 2, 1, "U", 1, {}),
               fixture::defined_part("S2", 2, 2, 1, "U", 1, {})};
  std::string out = run_kicad(fixture::library(lib), {"L1", "L2", "S1", "S2"});
  auto symbol = [&](const std::string& name) {
    size_t from = out.find("\n  (symbol \"" + name + "\"");
    return from == std::string::npos ? std::string() : out.substr(from, out.find("\n  )\n", from) - from);
  };
  auto count = [](const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at++) n++;
    return n;
  };
  EXPECT_EQ(72u, count(symbol("L1"), "(fill (type outline))"));
  EXPECT_EQ(0u, count(symbol("L2"), "(fill (type outline))"));
  EXPECT_NE(std::string::npos, symbol("L2").find("(property \"ki_description\" "
                                                 "\"pattern drawn in full in symbol L1\""));
  // The outline: the 12 by 12 dots, half a dot round their points.
  EXPECT_NE(std::string::npos, symbol("L2").find("(rectangle (start -3.937 3.937) (end -0.889 0.889) "
                                                 "(stroke (width 0.0254)) (fill (type none)))"));
  EXPECT_EQ(std::string::npos, symbol("L1").find("ki_description"));
  EXPECT_EQ(1u, count(symbol("S1"), "(fill (type outline))"));
  EXPECT_EQ(1u, count(symbol("S2"), "(fill (type outline))"));
  EXPECT_NE(std::string::npos, symbol("L1").find("(length 3.81) (number \"1\"))"));
}

}  // namespace
