// PartDigest's JSON and HTML forms, run for real: what each holds of a small
// library, and that a run that fails writes no document at all where the
// text form keeps the blocks written before the failure. The forms are
// checked against the text form on many more inputs by
// digest_forms_check.py, and drawn by a browser in digest_render_check.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "tests/e2e_support.h"

namespace {

using fixture::Bytes;
using fixture::part_using;
using Json = nlohmann::json;

const std::string banner = e2e::partdigest_banner;

fixture::PinSpec pin(uint16_t attributes, bool named, const std::string& name, std::vector<uint16_t> numbers) {
  fixture::PinSpec p;
  p.attributes = attributes;
  p.has_name = named;
  p.name = name;
  p.numbers = std::move(numbers);
  return p;
}

// FORMS.LIB: a gate of two devices with a pattern, a marked pin name, a
// flagged number and a REF text with a byte above 0x7F; a second name of
// it; a bare part of no devices, no pattern and no pins.
Bytes forms_library() {
  fixture::LibrarySpec lib;
  fixture::PatternSpec dots;
  dots.width = 9;
  dots.height = 2;
  dots.rows = {"*.......*", ".*"};
  lib.patterns = {dots};
  fixture::LibPartSpec gate = fixture::defined_part(
      "GATE", 4, 3, 2, "\xB5U", 0,
      {pin(fixture::pin_attributes(1, 0, 2), true, "\xC1" "B", {1, 0x8004}),
       pin(fixture::pin_attributes(2, 2, 3, true), false, "", {3, 0x7FFF})});
  fixture::LibPartSpec other;
  other.name = "GATE2";
  other.alias_of = 0;
  lib.parts = {gate, other, fixture::defined_part("BARE", 2, 1, 0, "X", fixture::no_pattern, {})};
  return fixture::library(lib);
}

void write_case(const e2e::TempDir& dir, const Bytes& library, const std::vector<fixture::PartSpec>& parts) {
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB FORMS"}));
  dir.write("FORMS.LIB", library);
  dir.write("S.ZT2", fixture::schematic_of_parts(parts));
}

TEST(PartDigestForms, JsonHoldsEveryFieldOfTheBlocks) {
  e2e::TempDir dir;
  write_case(dir, forms_library(), {part_using("gate"), part_using("NOWHERE"), part_using("GATE2"),
                                    part_using("BARE")});
  e2e::RunResult r = e2e::run_partdigest(dir, {"--format=json", "S"});
  ASSERT_EQ(0, r.status);
  EXPECT_EQ(banner + "Reading  FORMS.LIB  ...\nNot found \"NOWHERE\".\n", r.err);
  Json expected = Json::parse(R"({
    "libraries": [{"index": 0, "name": "FORMS.LIB"}],
    "blocks": [
      {"kind": "pattern", "library": 0, "index": 0, "label": "A0", "width": 9, "height": 2,
       "rows": ["*.......*", ".*......."]},
      {"kind": "definition", "name": "GATE", "library": 0, "xsize": 4, "ysize": 3, "devices_per_package": 2,
       "ref": "\u00b5U", "pattern": "A0",
       "pins": [
         {"side": "L", "position": 1, "type": "N", "name": "AB", "marked": [0], "numbers": [1, 4], "flagged": [1]},
         {"side": "R", "position": 2, "type": "S", "name": null, "marked": [], "numbers": [3, 32767],
          "flagged": []}]},
      {"kind": "equivalence", "name": "GATE2", "equals": "GATE"},
      {"kind": "definition", "name": "BARE", "library": 0, "xsize": 2, "ysize": 1, "devices_per_package": 0,
       "ref": "X", "pattern": null, "pins": []}
    ]})");
  Json got = Json::parse(r.out, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << r.out;
  EXPECT_EQ(expected, got) << got.dump(1);
  EXPECT_NE(std::string::npos, r.out.find("\"\xC2\xB5U\""));  // U+00B5 as UTF-8, not escaped

  // The same from another folder, with the format given after -C.
  e2e::TempDir elsewhere;
  std::string folder = "../" + dir.path().substr(dir.path().rfind('/') + 1);
  e2e::RunResult moved = e2e::run(e2e::partdigest_path(), {"-C", folder, "--format", "json", "S"}, elsewhere.path());
  EXPECT_EQ(0, moved.status);
  EXPECT_EQ(r.out, moved.out);
}

TEST(PartDigestForms, HtmlPageStandsAlone) {
  e2e::TempDir dir;
  write_case(dir, forms_library(), {part_using("GATE"), part_using("GATE2"), part_using("BARE")});
  e2e::RunResult r = e2e::run_partdigest(dir, {"--format=html", "S"});
  ASSERT_EQ(0, r.status);
  const std::string& page = r.out;
  EXPECT_EQ(0u, page.find("<!DOCTYPE html>"));
  // Nothing fetched and nothing run: the only addresses are the two namespaces.
  for (const char* absent : {"<script", "src=", "url(", "@import", "<link"}) {
    SCOPED_TRACE(absent);
    EXPECT_EQ(std::string::npos, page.find(absent));
  }
  auto count = [&page](const std::string& what) {
    size_t found = 0;
    for (size_t at = 0; (at = page.find(what, at)) != std::string::npos; at++) found++;
    return found;
  };
  EXPECT_EQ(count("http"), count("\"http://www.w3.org/1999/xhtml\"") + count("\"http://www.w3.org/2000/svg\""));
  // The pattern alone and in the symbol, the REF text, the size, the other
  // name, the marked character, the flagged number in the table of devices,
  // the type.
  for (const char* shown : {"<h2>Pattern A0</h2>", "REF <span class=\"mono\">\xC2\xB5U</span>; 4 x 3 units; ",
                            "<h2>GATE</h2>",
                            "Equivalent names: <span class=\"mono\">GATE2</span>",
                            "<tspan class=\"marked\" text-decoration=\"overline\">A</tspan>B", "<td>-4</td>",
                            ">S</text>", ">N</text>", "<h2>BARE</h2>",
                            "<span class=\"mono\">GATE2</span> is another name of <span class=\"mono\">GATE</span>"}) {
    SCOPED_TRACE(shown);
    EXPECT_NE(std::string::npos, page.find(shown));
  }
  EXPECT_EQ(1u, count("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"pattern-drawing\""));
  EXPECT_EQ(2u, count("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"symbol\""));
}

// Control bytes in a REF text, a pin name and the schematic's name, as each
// document shows them: the JSON as the symbols U+2400 to U+241F (a byte
// above 0x7F as the character of its value), the page as \xNN with no
// markup around it, in the title as in the text, KiCad as '?'.
TEST(PartDigestForms, ControlBytesInEveryDocument) {
  if (e2e::windows_target()) GTEST_SKIP() << "no control bytes in a Windows file name";
  e2e::TempDir dir;
  fixture::LibrarySpec lib;
  lib.parts = {fixture::defined_part("CTL", 2, 2, 1, "\x01\x1F" "A\x7F\x85\x9F\xA0", fixture::no_pattern,
                                     {pin(fixture::pin_attributes(0, 0, 0), true, "P\tQ", {1})})};
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB FORMS"}));
  dir.write("FORMS.LIB", fixture::library(lib));
  dir.write("S\x02.ZT2", fixture::schematic_of_parts({part_using("CTL")}));
  struct Row {
    const char* option;
    std::vector<std::string> shown;
  };
  const Row rows[] = {
      {"--format=json",
       {"\"ref\":\"\xE2\x90\x81\xE2\x90\x9F" "A\x7F\xC2\x85\xC2\x9F\xC2\xA0\"", "\"name\":\"P\xE2\x90\x89Q\""}},
      {"--format=html",
       {"<title>PartDigest: S\\x02</title>", "<h1>PartDigest: S\\x02</h1>",
        "REF <span class=\"mono\">\\x01\\x1F" "A\\x7F\\x85\\x9F\xC2\xA0</span>", ">P\\x09Q</text>"}},
      {"--format=kicad", {"(property \"Reference\" \"??A???\xC2\xA0\" (id 0)", "(name \"P?Q\")"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    e2e::RunResult r = e2e::run_partdigest(dir, {row.option, "S\x02"});
    ASSERT_EQ(0, r.status) << r.err;
    for (const std::string& shown : row.shown) EXPECT_NE(std::string::npos, r.out.find(shown)) << shown;
    EXPECT_EQ(std::string::npos, r.out.find("class=\"byte\""));
    for (char c : r.out) EXPECT_FALSE((c > 0 && c < 0x20 && c != '\n') || c == 0) << int(c);
  }
}

// Where the text form keeps what it wrote before the failure, the documents
// are not written at all; messages and status are those of the text form.
TEST(PartDigestForms, NoDocumentFromARunThatFails) {
  Bytes damaged = forms_library();  // BARE's definition moved past the end of the file
  fixture::put_u16(damaged, fixture::get_u16(damaged, fixture::lib_def_table_ref) + 4, 0xFFF0);
  fixture::LibrarySpec many;  // 257 definitions, each with a pattern of its own
  for (int k = 0; k < 257; k++) {
    fixture::PatternSpec p;
    p.width = 1;
    p.height = 1;
    p.rows = {"*"};
    many.patterns.push_back(p);
    many.parts.push_back(fixture::defined_part("P" + std::to_string(k), 1, 1, 1, "U", uint16_t(k), {}));
  }
  std::vector<fixture::PartSpec> every_pattern;
  for (int k = 0; k < 257; k++) every_pattern.push_back(part_using("P" + std::to_string(k)));
  std::vector<Bytes> records = {fixture::part_record(part_using("GATE")), fixture::plain_record(30, 0)};

  struct Row {
    const char* what;
    Bytes library;
    Bytes schematic;
    std::vector<std::string> files;
    int status;
  };
  const Row rows[] = {
      {"a definition outside its library", damaged,
       fixture::schematic_of_parts({part_using("GATE"), part_using("BARE")}), {"S"}, 255},
      {"a record of size 0", forms_library(), fixture::schematic(fixture::SchematicSpec{0, records}), {"S"}, 255},
      {"a 257th pattern", fixture::library(many), fixture::schematic_of_parts(every_pattern), {"S"}, 1},
      {"a second schematic that is missing", forms_library(), fixture::schematic_of_parts({part_using("GATE")}),
       {"S", "GONE"}, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    e2e::TempDir dir;
    dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB FORMS"}));
    dir.write("FORMS.LIB", row.library);
    dir.write("S.ZT2", row.schematic);
    e2e::RunResult text = e2e::run_partdigest(dir, row.files);
    EXPECT_EQ(row.status, text.status);
    EXPECT_NE("", text.out);  // the text form has blocks before the failure
    for (const char* format : {"--format=json", "--format=html", "--format=kicad"}) {
      SCOPED_TRACE(format);
      std::vector<std::string> args = {format};
      args.insert(args.end(), row.files.begin(), row.files.end());
      e2e::RunResult r = e2e::run_partdigest(dir, args);
      EXPECT_EQ(row.status, r.status);
      EXPECT_EQ("", r.out);
      EXPECT_EQ(text.err, r.err);
    }
  }
}

// "Library files too many." stands in the text form's output; a document
// holds only the digest, so there it is a message on standard error, and
// the run writes no document.
TEST(PartDigestForms, SeventeenthLibraryIsAMessage) {
  e2e::TempDir dir;
  std::vector<std::string> lines = {"LIB_PRINT_INH"};
  for (int i = 0; i < 17; i++) lines.push_back("LIB FORMS");
  dir.write("ZT.CFG", fixture::config(lines));
  dir.write("FORMS.LIB", forms_library());
  dir.write("S.ZT2", fixture::schematic_of_parts({part_using("GATE")}));
  e2e::RunResult text = e2e::run_partdigest(dir, {"S"});
  EXPECT_EQ(255, text.status);
  EXPECT_EQ("Library files too many.\n", text.out);
  for (const char* format : {"--format=json", "--format=html"}) {
    SCOPED_TRACE(format);
    e2e::RunResult r = e2e::run_partdigest(dir, {format, "S"});
    EXPECT_EQ(255, r.status);
    EXPECT_EQ("", r.out);
    // The text form's standard error holds the copy of the message already.
    EXPECT_EQ(text.err, r.err);
  }
}

// Two libraries for --all: in the first a gate with a pattern and a second
// name of it, a resistor, and the gate's name stored once more (met
// before); in the second the resistor's name again (met before), a name in
// lower case (no lookup finds it), two definitions of its own pattern 0 and
// a second name of the first of them.
void write_all_case(const e2e::TempDir& dir) {
  fixture::PatternSpec first, second;
  first.width = 3;
  first.height = 1;
  first.rows = {"*.*"};
  second.width = 2;
  second.height = 2;
  second.rows = {"**", ".*"};
  auto alias = [](const std::string& name, int of) {
    fixture::LibPartSpec other;
    other.name = name;
    other.alias_of = of;
    return other;
  };
  fixture::LibrarySpec one;
  one.patterns = {first};
  one.parts = {fixture::defined_part("GATE", 2, 1, 1, "U", 0,
                                     {pin(fixture::pin_attributes(0, 0, 1), true, "A", {1})}),
               alias("NAND", 0), fixture::defined_part("RES", 1, 1, 1, "R", fixture::no_pattern, {}),
               fixture::defined_part("GATE", 3, 3, 1, "X", fixture::no_pattern, {})};
  fixture::LibrarySpec two;
  two.patterns = {second};
  two.parts = {fixture::defined_part("RES", 4, 4, 1, "Z", fixture::no_pattern, {}),
               fixture::defined_part("cap", 1, 1, 1, "C", 0, {}),
               fixture::defined_part("CAP", 1, 2, 1, "C", 0, {}), alias("CAP2", 2),
               fixture::defined_part("POL", 2, 2, 1, "C", 0, {})};
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB ONE", "LIB TWO"}));
  dir.write("ONE.LIB", fixture::library(one));
  dir.write("TWO.LIB", fixture::library(two));
}

// Every name of every library once, in load order and part order, in each
// form; and --all takes no file.
TEST(PartDigestForms, AllLibrariesInEveryForm) {
  e2e::TempDir dir;
  write_all_case(dir);
  const std::string reading = banner + "Reading  ONE.LIB  ...\nReading  TWO.LIB  ...\n";
  e2e::RunResult text = e2e::run_partdigest(dir, {"--all"});
  ASSERT_EQ(0, text.status) << text.err;
  EXPECT_EQ(reading, text.err);
  EXPECT_EQ("\n{     label        X   Y  }\n#PTN  A0           0   0\n{000}  *.*\n#PTNEND\n\n"
            "\n#DEF  GATE\n   { Xsize   Ysize   Devices_per_Package  }\n      2       1         1 \n"
            "      REF     U\n      PTN     A0\n   { Pos    No.  Type    Name}\n     L0     1     C      A\n"
            "#DEFEND\n\n"
            "#EQU NAND GATE\n"
            "\n#DEF  RES\n   { Xsize   Ysize   Devices_per_Package  }\n      1       1         1 \n"
            "      REF     R\n   { Pos    No.  Type    Name}\n#DEFEND\n\n"
            "\n{     label        X   Y  }\n#PTN  B0           0   0\n{000}  **\n{001}  .*\n#PTNEND\n\n"
            "\n#DEF  CAP\n   { Xsize   Ysize   Devices_per_Package  }\n      1       2         1 \n"
            "      REF     C\n      PTN     B0\n   { Pos    No.  Type    Name}\n#DEFEND\n\n"
            "#EQU CAP2 CAP\n"
            "\n#DEF  POL\n   { Xsize   Ysize   Devices_per_Package  }\n      2       2         1 \n"
            "      REF     C\n      PTN     B0\n   { Pos    No.  Type    Name}\n#DEFEND\n\n",
            text.out);

  e2e::RunResult json = e2e::run_partdigest(dir, {"--all", "--format=json"});
  ASSERT_EQ(0, json.status) << json.err;
  EXPECT_EQ(reading, json.err);
  Json expected = Json::parse(R"({
    "libraries": [{"index": 0, "name": "ONE.LIB"}, {"index": 1, "name": "TWO.LIB"}],
    "blocks": [
      {"kind": "pattern", "library": 0, "index": 0, "label": "A0", "width": 3, "height": 1, "rows": ["*.*"]},
      {"kind": "definition", "name": "GATE", "library": 0, "xsize": 2, "ysize": 1, "devices_per_package": 1,
       "ref": "U", "pattern": "A0",
       "pins": [{"side": "L", "position": 0, "type": "C", "name": "A", "marked": [], "numbers": [1],
                 "flagged": []}]},
      {"kind": "equivalence", "name": "NAND", "equals": "GATE"},
      {"kind": "definition", "name": "RES", "library": 0, "xsize": 1, "ysize": 1, "devices_per_package": 1,
       "ref": "R", "pattern": null, "pins": []},
      {"kind": "pattern", "library": 1, "index": 0, "label": "B0", "width": 2, "height": 2, "rows": ["**", ".*"]},
      {"kind": "definition", "name": "CAP", "library": 1, "xsize": 1, "ysize": 2, "devices_per_package": 1,
       "ref": "C", "pattern": "B0", "pins": []},
      {"kind": "equivalence", "name": "CAP2", "equals": "CAP"},
      {"kind": "definition", "name": "POL", "library": 1, "xsize": 2, "ysize": 2, "devices_per_package": 1,
       "ref": "C", "pattern": "B0", "pins": []}
    ]})");
  Json got = Json::parse(json.out, nullptr, false);
  ASSERT_FALSE(got.is_discarded()) << json.out;
  EXPECT_EQ(expected, got) << got.dump(1);

  // The page: titled for all libraries, each name in the index, in order,
  // a second name listed on its definition's card.
  e2e::RunResult html = e2e::run_partdigest(dir, {"--all", "--format=html"});
  ASSERT_EQ(0, html.status) << html.err;
  EXPECT_NE(std::string::npos, html.out.find("<title>PartDigest: all libraries</title>"));
  size_t index = html.out.find("<nav>");
  ASSERT_NE(std::string::npos, index);
  size_t at = index;
  for (const char* name : {"GATE", "NAND", "RES", "CAP", "CAP2", "POL"}) {
    at = html.out.find(std::string("\">") + name + "</a>", at);
    EXPECT_NE(std::string::npos, at) << name;
  }
  EXPECT_NE(std::string::npos, html.out.find("Equivalent names: <span class=\"mono\">CAP2</span>"));
  EXPECT_EQ(std::string::npos, html.out.find("Not found"));

  // The KiCad library: a symbol per definition, a derived one per further
  // name, in digest order.
  e2e::RunResult kicad = e2e::run_partdigest(dir, {"--all", "--format=kicad"});
  ASSERT_EQ(0, kicad.status) << kicad.err;
  std::vector<std::string> symbols;  // each symbol's name, and its parent's after "<"
  const std::regex head("\n  \\(symbol \"([^\"]*)\"( \\(extends \"([^\"]*)\"\\))?");
  for (std::sregex_iterator m(kicad.out.begin(), kicad.out.end(), head), end; m != end; ++m)
    symbols.push_back((*m)[1].str() + ((*m)[2].matched ? " <" + (*m)[3].str() : ""));
  const std::vector<std::string> want = {"GATE", "NAND <GATE", "RES", "CAP", "CAP2 <CAP", "POL"};
  EXPECT_EQ(want, symbols) << kicad.out.substr(0, 2000);

  // A file besides --all is refused before anything is read.
  e2e::RunResult refused = e2e::run_partdigest(dir, {"--all", "S"});
  EXPECT_EQ(255, refused.status);
  EXPECT_EQ("", refused.out);
  EXPECT_EQ(banner + "Option \"--all\" takes no FILE: it digests every library of ZT.CFG.\n"
                     "Try \"PartDigest --help\".\n",
            refused.err);
}

// A library of exactly 65,535 bytes holding as many names as fit, all of
// one definition: strings of 16 characters, each the name of one part and
// each of its 15 tails the name of another. A string of library l is 11
// characters of its own, the letter of l and a serial, so that its tails
// of 5 characters or more are its library's alone and the shorter ones
// recur: names met before, in this library and in earlier ones.
Bytes full_library(int l) {
  const uint32_t names = fixture::lib_header_size, per_string = 16;
  uint32_t strings = 0;
  while (names + 6 * per_string * (strings + 1) + 12 + 2 + 17 * (strings + 1) <= 65535) strings++;
  const uint32_t count = strings * per_string, table = names + 4 * count, section = table + 2 * count;
  const uint32_t text = section + 12;
  Bytes b = fixture::bytes_of("LIB FOR ZT000\x1A");
  b.resize(text, 0);
  fixture::put_u16(b, 16, uint16_t(count));
  const uint32_t sections[] = {names, table, section, text, text, text};
  for (int k = 0; k < 6; k++) fixture::put_u16(b, 18 + 4 * size_t(k), uint16_t(sections[k]));
  const uint8_t head[12] = {2, 2, 1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};  // REF at 0, no pattern, no pins
  std::copy(head, head + 12, b.begin() + long(section));
  std::string texts = std::string("U") + '\0';
  const char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint32_t state = 2463534242u + uint32_t(l);
  for (uint32_t k = 0; k < strings; k++) {
    size_t at = texts.size();
    for (int i = 0; i < 11; i++) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      texts += characters[state % 36];
    }
    texts += char('A' + l);
    for (uint32_t v = k, i = 0; i < 4; i++, v /= 36) texts += characters[v % 36];
    texts += '\0';
    for (uint32_t t = 0; t < per_string; t++) fixture::put_u16(b, names + 4 * (k * per_string + t), uint16_t(at + t));
  }
  b.insert(b.end(), texts.begin(), texts.end());
  b.resize(65535, 0);
  return b;
}

// --all over 16 full libraries: every form within 16 MB of data, the
// document the same under the limit; names met before write nothing.
TEST(PartDigestForms, AllLibrariesStayBoundedOnFullLibraries) {
  e2e::TempDir dir;
  std::vector<std::string> config = {"LIB_PRINT_INH"};
  for (int l = 0; l < 16; l++) {
    std::string name = "FULL" + std::to_string(l);
    config.push_back("LIB " + name);
    dir.write(name + ".LIB", full_library(l));
  }
  dir.write("ZT.CFG", fixture::config(config));
  for (const char* form : {"--format=text", "--format=json", "--format=html", "--format=kicad"}) {
    SCOPED_TRACE(form);
    e2e::RunResult r = e2e::run_partdigest(dir, {"--all", form});
    ASSERT_EQ(0, r.status) << r.err.substr(0, 400);
    if (std::string(form) == "--format=text") {
      // One definition per library, every other distinct name an equivalent
      // of the first name of its library.
      size_t definitions = 0, equivalents = 0;
      for (size_t at = 0; (at = r.out.find("\n#DEF  ", at)) != std::string::npos; at++) definitions++;
      for (size_t at = 0; (at = r.out.find("#EQU ", at)) != std::string::npos; at++) equivalents++;
      EXPECT_EQ(16u, definitions);
      EXPECT_GT(equivalents, size_t(100000));
      EXPECT_LT(equivalents, size_t(16 * 9200));
    }
#ifndef ZT_SANITIZED_BUILD  // the sanitizers' own memory is far larger
    if (e2e::windows_target()) continue;
    e2e::RunOptions limited;
    limited.data_limit = 16L << 20;
    limited.use_wrapper = false;
    e2e::RunResult bounded = e2e::run(e2e::partdigest_path(), {"--all", form}, dir.path(), limited);
    EXPECT_EQ(0, bounded.status) << bounded.err.substr(0, 400);
    EXPECT_TRUE(bounded.out == r.out);
#endif
  }
}

// Libraries built to make a document far larger than the text form of the
// same digest.

// One pattern of 4000 by 100 dots, every other dot set, used by 300
// definitions: the pattern is drawn once, however many symbols show it.
Bytes shared_pattern_library() {
  fixture::LibrarySpec lib;
  fixture::PatternSpec wide;
  wide.width = 4000;
  wide.height = 100;
  for (int r = 0; r < wide.height; r++) {
    std::string row;
    for (int c = 0; c < wide.width; c++) row.push_back((r + c) % 2 ? '*' : '.');
    wide.rows.push_back(row);
  }
  lib.patterns = {wide};
  for (int k = 0; k < 300; k++) lib.parts.push_back(fixture::defined_part("W" + std::to_string(k), 2, 2, 1, "U", 0, {}));
  return fixture::library(lib);
}

// 40 definitions of 255 devices whose pins overlap: definition i stands
// i pin entries after the first and has every pin entry from there to the
// end of the section, so the library's 20 KB of pins give 820 pins of 255
// numbers each. Every pin attributes and name word is 0xFFFF (position 255
// on the bottom, type S, no name), every number word too where no
// definition head lies.
Bytes overlapping_pins_library() {
  const uint32_t count = 40, pin_size = 4 + 2 * 255;
  const uint32_t names = fixture::lib_header_size, table = names + 4 * count, section = table + 2 * count;
  const uint32_t text = section + count * pin_size + 12;
  Bytes b = fixture::bytes_of("LIB FOR ZT000\x1A");
  b.resize(text, 0xFF);
  std::fill(b.begin() + 14, b.begin() + section, 0);
  fixture::put_u16(b, 16, uint16_t(count));
  const uint32_t sections[] = {names, table, section, text, text, text};
  for (int k = 0; k < 6; k++) fixture::put_u16(b, 18 + 4 * size_t(k), uint16_t(sections[k]));
  std::string texts = std::string("U") + '\0';  // the REF text at 0, then the names
  for (uint32_t i = 0; i < count; i++) {
    fixture::put_u16(b, names + 4 * i, uint16_t(texts.size()));
    texts += "O" + std::to_string(i) + '\0';
    fixture::put_u16(b, table + 2 * i, uint16_t(i * pin_size));
    size_t head = section + i * pin_size;
    const uint8_t fields[12] = {2, 2, 255, 0, 0, 0, 0, 0, 0xFF, 0xFF, uint8_t(count - i), 0};
    std::copy(fields, fields + 12, b.begin() + long(head));
  }
  b.insert(b.end(), texts.begin(), texts.end());
  return b;
}

// 8 definitions of 1000 pins of one device each, every pin with a type,
// and 800 further names of the first.
Bytes many_pins_library() {
  fixture::LibrarySpec lib;
  std::vector<fixture::PinSpec> pins;
  for (int j = 0; j < 1000; j++)
    pins.push_back(pin(fixture::pin_attributes(uint8_t(j % 256), unsigned(j % 4), 1 + j % 3), false, "", {uint16_t(j)}));
  for (int k = 0; k < 8; k++)
    lib.parts.push_back(fixture::defined_part("P" + std::to_string(k), 9, 9, 1, "U", fixture::no_pattern, pins));
  for (int k = 0; k < 800; k++) {
    fixture::LibPartSpec other;
    other.name = "Q" + std::to_string(k);
    other.alias_of = 0;
    lib.parts.push_back(other);
  }
  return fixture::library(lib);
}

// count definitions "T0", "T1", ... that all point at one REF text, ref,
// put at the end of the text section.
Bytes shared_ref_library(const std::string& ref, int count) {
  fixture::LibrarySpec lib;
  for (int k = 0; k < count; k++)
    lib.parts.push_back(fixture::defined_part("T" + std::to_string(k), 2, 2, 1, "U", fixture::no_pattern, {}));
  fixture::LibraryLayout layout;
  Bytes b = fixture::library(lib, &layout);
  uint16_t at = uint16_t(b.size() - layout.text_section);
  b.insert(b.end(), ref.begin(), ref.end());
  b.push_back(0);
  for (int k = 0; k < count; k++)
    fixture::put_u16(b, layout.def_section + layout.def_offsets[size_t(k)] + 6, at);
  return b;
}

// A text of control bytes, 0x01 to 0x1F, 0x7F and 0x80 to 0x9F in turn,
// each after a letter when spaced.
std::string control_bytes(size_t length, bool spaced) {
  std::string text;
  for (size_t i = 0; text.size() < length; i++) {
    if (spaced) text.push_back(char('A' + i % 26));
    unsigned k = unsigned(i % 64);
    text.push_back(char(k < 31 ? 1 + k : k == 31 ? 0x7F : 0x80 + (k - 32)));
  }
  return text;
}

// Each document stays within a small factor of the text form's size, and
// its run within 16 MB of data (heap and private mappings) whatever the
// input; the document is the same under the limit.
TEST(PartDigestForms, DocumentsStayBoundedOnAmplifyingInputs) {
  struct Row {
    const char* what;
    Bytes library;
    std::vector<std::string> names;
    size_t kicad_factor;  // KiCad has no shared drawing and wants a pin per unit
  };
  std::vector<std::string> shared, overlapping, aliases, shared_ref;
  for (int k = 0; k < 300; k++) shared.push_back("W" + std::to_string(k));
  for (int i = 0; i < 40; i++) overlapping.push_back("O" + std::to_string(i));
  for (int k = 0; k < 8; k++) aliases.push_back("P" + std::to_string(k));
  for (int k = 0; k < 800; k++) aliases.push_back("Q" + std::to_string(k));
  for (int k = 0; k < 200; k++) shared_ref.push_back("T" + std::to_string(k));
  const Row rows[] = {
      // The pattern drawn once, 200,000 rectangles of single dots.
      {"one wide pattern shared by 300 definitions", shared_pattern_library(), shared, 50},
      {"pins of 255 devices overlapping across 40 definitions", overlapping_pins_library(), overlapping, 11},
      {"8000 typed pins and 800 further names", many_pins_library(), aliases, 4},
      // A control byte in a document takes no more bytes than a few,
      // in a run or alone among other bytes.
      {"a REF of 12,000 control bytes shared by 200 definitions",
       shared_ref_library(control_bytes(12000, false), 200), shared_ref, 4},
      {"a REF of 12,000 bytes, letters and control bytes in turn, shared by 200 definitions",
       shared_ref_library(control_bytes(12000, true), 200), shared_ref, 4},
      {"a REF of 12,000 quotes shared by 200 definitions", shared_ref_library(std::string(12000, '"'), 200),
       shared_ref, 4},
  };
  struct Form {
    const char* option;
    size_t factor;
  };
  const Form forms[] = {{"--format=json", 4}, {"--format=html", 5}, {"--format=kicad", 0}};  // 0: the row's
  const size_t slack = 128 * 1024;  // the page's head, key and index: a few bytes a name
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    e2e::TempDir dir;
    std::vector<fixture::PartSpec> parts;
    for (const std::string& name : row.names) parts.push_back(part_using(name));
    write_case(dir, row.library, parts);
    e2e::RunResult text = e2e::run_partdigest(dir, {"S"});
    ASSERT_EQ(0, text.status) << text.err;
    ASSERT_GT(text.out.size(), size_t(100000));
    for (const Form& form : forms) {
      SCOPED_TRACE(form.option);
      e2e::RunResult r = e2e::run_partdigest(dir, {form.option, "S"});
      ASSERT_EQ(0, r.status) << r.err.substr(0, 400);
      size_t factor = form.factor ? form.factor : row.kicad_factor;
      EXPECT_LE(r.out.size(), factor * text.out.size() + slack) << "text form " << text.out.size();
#ifndef ZT_SANITIZED_BUILD  // the sanitizers' own memory is far larger
      if (e2e::windows_target()) continue;
      e2e::RunOptions limited;
      limited.data_limit = 16L << 20;
      limited.use_wrapper = false;
      e2e::RunResult bounded = e2e::run(e2e::partdigest_path(), {form.option, "S"}, dir.path(), limited);
      EXPECT_EQ(0, bounded.status) << bounded.err.substr(0, 400);
      EXPECT_TRUE(bounded.out == r.out);
#endif
    }
  }
}

}  // namespace
