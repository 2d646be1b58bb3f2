// PartDigest's JSON and HTML forms, run for real: what each holds of a small
// library, and that a run that fails writes no document at all where the
// text form keeps the blocks written before the failure. The forms are
// checked against the text form on many more inputs by
// digest_forms_check.py, and drawn by a browser in digest_render_check.py.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e_support.h"
#include "tests/test_images.h"

namespace {

using fixture::Bytes;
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

fixture::PartSpec placed(const std::string& name) { return fixture::placed_part(0, 0, "P", "U?", name); }

void write_case(const e2e::TempDir& dir, const Bytes& library, const std::vector<fixture::PartSpec>& parts) {
  dir.write("ZT.CFG", fixture::config({"LIB_PRINT_INH", "LIB FORMS"}));
  dir.write("FORMS.LIB", library);
  dir.write("S.ZT2", fixture::schematic_of_parts(parts));
}

TEST(PartDigestForms, JsonHoldsEveryFieldOfTheBlocks) {
  e2e::TempDir dir;
  write_case(dir, forms_library(), {placed("gate"), placed("NOWHERE"), placed("GATE2"), placed("BARE")});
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
  write_case(dir, forms_library(), {placed("GATE"), placed("GATE2"), placed("BARE")});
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
  for (int k = 0; k < 257; k++) every_pattern.push_back(placed("P" + std::to_string(k)));
  std::vector<Bytes> records = {fixture::part_record(placed("GATE")), fixture::plain_record(30, 0)};

  struct Row {
    const char* what;
    Bytes library;
    Bytes schematic;
    std::vector<std::string> files;
    int status;
  };
  const Row rows[] = {
      {"a definition outside its library", damaged,
       fixture::schematic_of_parts({placed("GATE"), placed("BARE")}), {"S"}, 255},
      {"a record of size 0", forms_library(), fixture::schematic(fixture::SchematicSpec{0, records}), {"S"}, 255},
      {"a 257th pattern", fixture::library(many), fixture::schematic_of_parts(every_pattern), {"S"}, 1},
      {"a second schematic that is missing", forms_library(), fixture::schematic_of_parts({placed("GATE")}),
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
    for (const char* format : {"--format=json", "--format=html"}) {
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
  dir.write("S.ZT2", fixture::schematic_of_parts({placed("GATE")}));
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

}  // namespace
