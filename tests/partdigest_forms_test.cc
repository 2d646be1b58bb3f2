// PartDigest's JSON and HTML forms, run for real: what each holds of a small
// library, and that a run that fails writes no document at all where the
// text form keeps the blocks written before the failure. The forms are
// checked against the text form on many more inputs by
// digest_forms_check.py, and drawn by a browser in digest_render_check.py.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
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
  // The pattern alone and in the symbol, the REF text, the other name, the
  // marked character, the flagged number in the table of devices, the type.
  for (const char* shown : {"<h2>Pattern A0</h2>", "REF <span class=\"mono\">\xC2\xB5U</span>", "<h2>GATE</h2>",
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
    EXPECT_EQ(text.err + "Library files too many.\n", r.err);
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

// Each document stays within a small factor of the text form's size, and
// its run within 16 MB of data (heap and private mappings) whatever the
// input; the document is the same under the limit.
TEST(PartDigestForms, DocumentsStayBoundedOnAmplifyingInputs) {
  struct Row {
    const char* what;
    Bytes library;
    std::vector<std::string> names;
  };
  std::vector<std::string> shared, overlapping, aliases;
  for (int k = 0; k < 300; k++) shared.push_back("W" + std::to_string(k));
  for (int i = 0; i < 40; i++) overlapping.push_back("O" + std::to_string(i));
  for (int k = 0; k < 8; k++) aliases.push_back("P" + std::to_string(k));
  for (int k = 0; k < 800; k++) aliases.push_back("Q" + std::to_string(k));
  const Row rows[] = {
      {"one wide pattern shared by 300 definitions", shared_pattern_library(), shared},
      {"pins of 255 devices overlapping across 40 definitions", overlapping_pins_library(), overlapping},
      {"8000 typed pins and 800 further names", many_pins_library(), aliases},
  };
  struct Form {
    const char* option;
    size_t factor;
  };
  const Form forms[] = {{"--format=json", 4}, {"--format=html", 5}};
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
      EXPECT_LE(r.out.size(), form.factor * text.out.size() + slack) << "text form " << text.out.size();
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
