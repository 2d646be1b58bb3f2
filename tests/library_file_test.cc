// The library set: loading a library (its checks, messages and part
// listing), looking part names up, and the devices per package of a part.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"

namespace {

using fixture::Bytes;

// A set with its message streams kept apart: the loader's own lines, and
// the stream of "Library files too many.".
struct Loader {
  std::unique_ptr<LibrarySet> set{new LibrarySet()};
  std::string loader_text, output_text, err_text;
  Sink loader = string_sink(&loader_text);
  Sink output = string_sink(&output_text);
  Sink err = string_sink(&err_text);
  LoaderStreams streams = {&loader, &output, true};

  std::unique_ptr<NameIndex> index{new NameIndex()};

  Loader() {
    library_set_reset(set.get());
    name_index_start(index.get(), set.get());
  }
  ~Loader() {
    name_index_release(index.get());
    library_set_reset(set.get());
  }

  int load(const std::string& file_name, const Bytes& bytes) {
    return load_library_bytes(set.get(), file_name.c_str(), bytes.data(), bytes.size(), &streams);
  }
  void clear() { loader_text.clear(), output_text.clear(), err_text.clear(); }
};

Bytes library_of(const std::vector<std::string>& names, uint8_t devices = 1) {
  fixture::LibrarySpec plan;
  for (const std::string& name : names) {
    fixture::LibPartSpec part;
    part.name = name;
    part.def.devices = devices;
    plan.parts.push_back(part);
  }
  return fixture::library(plan);
}

// A library written by hand: the ID, the part count and the six section
// offsets (name index, definition table, definitions, pattern table,
// patterns, text), zero bytes up to the given length.
Bytes raw_library(uint16_t parts, const std::vector<uint16_t>& sections, size_t length) {
  Bytes b = fixture::bytes_of("LIB FOR ZT000\x1A");
  b.resize(length < 42 ? 42 : length, 0);
  fixture::put_u16(b, 16, parts);
  for (size_t s = 0; s < sections.size(); s++) fixture::put_u16(b, 18 + 4 * s, sections[s]);
  b.resize(length);
  return b;
}

// One part "A": its name at 42 (text section 42), its name index entry at
// 44, its definition offset entry at 48 and its definition at 50, with 3
// devices per package; 62 bytes.
Bytes small_library() {
  Bytes b = raw_library(1, {44, 48, 50, 62, 62, 42}, 62);
  b[42] = 'A';
  b[52] = 3;
  return b;
}

// --------------------------------------------------------------- the listing

TEST(LibraryFile, LoadLibraryListsEveryPart) {
  Loader l;
  std::vector<std::string> names;
  for (int i = 1; i <= 12; i++) names.push_back("P" + std::to_string(i));
  EXPECT_EQ(l.load("TTL.LIB", library_of(names)), 1);
  EXPECT_EQ(l.loader_text,
            "Reading  TTL.LIB  ...\n"
            "1     P1\n2     P2\n3     P3\n4     P4\n5     P5\n6     P6\n7     P7\n8     P8\n9     P9\n"
            "10    P10\n11    P11\n12    P12\n");
  EXPECT_EQ(l.output_text, "");
  EXPECT_EQ(l.set->count, 1);
}

TEST(LibraryFile, LoadLibraryListingOfFourDigitPartNumbers) {
  fixture::LibrarySpec plan;
  for (int i = 0; i < 1001; i++) plan.parts.push_back({"N" + std::to_string(i + 1), {}, i ? 0 : -1});
  Loader l;
  ASSERT_EQ(l.load("BIG.LIB", fixture::library(plan)), 1);
  std::string expected = "Reading  BIG.LIB  ...\n";
  char line[64];
  for (int i = 1; i <= 1001; i++) {
    std::snprintf(line, sizeof line, "%-3d   N%d\n", i, i);
    expected += line;
  }
  EXPECT_EQ(l.loader_text, expected);
  EXPECT_NE(l.loader_text.find("\n99    N99\n100   N100\n"), std::string::npos);
  EXPECT_NE(l.loader_text.find("\n999   N999\n1000   N1000\n1001   N1001\n"), std::string::npos);
}

// A name no lookup finds, longer than 32 characters, is listed cut to its
// first 32; shorter ones whole.
TEST(LibraryFile, LoadLibraryListingCutsNamesLongerThan32) {
  const std::string long_name(100, 'L');
  Loader l;
  EXPECT_EQ(l.load("LONG.LIB", library_of({std::string(15, 'A'), std::string(32, 'B'), std::string(33, 'C'),
                                            long_name})),
            1);
  EXPECT_EQ(l.loader_text, "Reading  LONG.LIB  ...\n1     " + std::string(15, 'A') + "\n2     " +
                               std::string(32, 'B') + "\n3     " + std::string(32, 'C') + "\n4     " +
                               std::string(32, 'L') + "\n");

  // Every name entry of a full library pointing at one text of nearly all its
  // bytes: the listing stays within 40 bytes a part.
  const uint16_t parts = 1000;
  const uint16_t names = 42, definitions_table = uint16_t(names + 4 * parts);
  const uint16_t definitions = uint16_t(definitions_table + 2 * parts), text = uint16_t(definitions + 12);
  Bytes wide = raw_library(parts, {names, definitions_table, definitions, text, text, text}, 65535);
  for (size_t at = text; at + 1 < wide.size(); at++) wide[at] = 'W';  // the last byte stays 0
  Loader w;
  ASSERT_EQ(w.load("WIDE.LIB", wide), 1);
  std::string expected = "Reading  WIDE.LIB  ...\n";
  char number[16];
  for (int i = 1; i <= parts; i++) {
    std::snprintf(number, sizeof number, "%-3d   ", i);
    expected += number + std::string(32, 'W') + "\n";
  }
  EXPECT_EQ(w.loader_text, expected);
}

TEST(LibraryFile, LoadLibraryListingSwitchedOffAndNoParts) {
  Loader l;
  l.set->list_library_parts = false;
  EXPECT_EQ(l.load("TTL.LIB", library_of({"7400", "7404"})), 1);
  l.set->list_library_parts = true;
  EXPECT_EQ(l.load("EMPTY.LIB", library_of({})), 1);
  EXPECT_EQ(l.loader_text, "Reading  TTL.LIB  ...\nReading  EMPTY.LIB  ...\n");
  EXPECT_EQ(l.set->count, 2);
  uint8_t query[] = "7404";
  PartRef ref = {9, 9};
  EXPECT_EQ(find_part(l.index.get(), query, sizeof query, &ref), 1);
  EXPECT_EQ(ref.library, 0);
  EXPECT_EQ(ref.part, 1);
}

// ----------------------------------------------------------------- the checks

struct RefusedCase {
  const char* what;
  Bytes bytes;
  const char* message;  // after the "Reading" line
};

void expect_refused(const RefusedCase& c) {
  SCOPED_TRACE(c.what);
  Loader l;
  ASSERT_EQ(l.load("GOOD.LIB", small_library()), 1);
  l.clear();
  EXPECT_EQ(l.load("X.LIB", c.bytes), 0);
  EXPECT_EQ(l.loader_text, std::string("Reading  X.LIB  ...\n") + c.message);
  EXPECT_EQ(l.output_text, "");
  EXPECT_EQ(l.set->count, 1);
  // The set is as it was: the next library takes index 1.
  EXPECT_EQ(l.load("NEXT.LIB", library_of({"B"})), 1);
  uint8_t query[] = "B";
  PartRef ref;
  ASSERT_EQ(find_part(l.index.get(), query, sizeof query, &ref), 1);
  EXPECT_EQ(ref.library, 1);
}

TEST(LibraryFile, LoadLibraryIdErrors) {
  const Bytes good = library_of({"7400"});
  std::vector<RefusedCase> cases;
  for (size_t at : {0, 4, 12, 13, 14}) {
    Bytes b = good;
    b[at] ^= 0x01;
    cases.push_back({"one ID byte changed", b, "Library ID error. X.LIB\n"});
  }
  cases.push_back({"14 bytes", fixture::cut(good, 14), "Library ID error. X.LIB\n"});
  cases.push_back({"empty file", {}, "Library ID error. X.LIB\n"});
  cases.push_back({"schematic file", fixture::schematic({}), "Library ID error. X.LIB\n"});
  for (const RefusedCase& c : cases) expect_refused(c);
}

TEST(LibraryFile, LoadLibraryAcceptedAtTheEdges) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* listing;
  };
  std::vector<Case> cases;
  cases.push_back({"the hand-made library", small_library(), "1     A\n"});
  cases.push_back({"header alone, no parts", raw_library(0, {9999, 9999, 9999, 9999, 9999, 9999}, 42), ""});
  {
    Bytes b = small_library();  // name index entry's bytes 0-1 the last two bytes
    b.resize(64, 0);
    fixture::put_u16(b, 18, 62);
    cases.push_back({"name index entry ends the file", b, "1     A\n"});
  }
  {
    Bytes b = small_library();
    b.resize(64, 0);
    fixture::put_u16(b, 22, 62);
    cases.push_back({"definition entry ends the file", b, "1     A\n"});
  }
  {
    Bytes b = small_library();
    b.push_back('Z');
    b.push_back(0);
    fixture::put_u16(b, 44, 20);  // 42 + 20 = 62
    cases.push_back({"part name and its 0 byte end the file", b, "1     Z\n"});
  }
  {
    Bytes b = raw_library(3, {42, 42, 42, 42, 42, 42}, 52);  // every table on one spot
    cases.push_back({"sections overlapping", b, "1     \n2     \n3     \n"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Loader l;
    EXPECT_EQ(l.load("X.LIB", c.bytes), 1);
    EXPECT_EQ(l.loader_text, std::string("Reading  X.LIB  ...\n") + c.listing);
  }
}

// Every count and offset that the loader follows must stay inside the
// file, and none may wrap around at 16 bits. The check covers all parts
// before any listing line is written.
TEST(LibraryFile, LoadLibraryFormatErrors) {
  const char* message = "Library format error. X.LIB\n";
  std::vector<RefusedCase> cases;
  cases.push_back({"header cut to 41 bytes", raw_library(0, {}, 41), message});
  cases.push_back({"header cut to the ID", raw_library(0, {}, 15), message});
  {
    Bytes b = small_library();
    b.resize(63, 0);
    fixture::put_u16(b, 18, 62);
    cases.push_back({"name index entry's second byte outside", b, message});
  }
  {
    Bytes b = small_library();
    fixture::put_u16(b, 18, 62);
    cases.push_back({"name index entry outside", b, message});
  }
  {
    Bytes b = small_library();
    b.resize(63, 0);
    fixture::put_u16(b, 22, 62);
    cases.push_back({"definition entry's second byte outside", b, message});
  }
  {
    Bytes b = small_library();
    fixture::put_u16(b, 22, 0xFFFF);
    cases.push_back({"definition entry far outside", b, message});
  }
  {
    Bytes b = small_library();
    b.push_back('Z');
    fixture::put_u16(b, 44, 20);
    cases.push_back({"part name without its 0 byte", b, message});
  }
  {
    Bytes b = small_library();
    fixture::put_u16(b, 44, 20);
    cases.push_back({"part name just past the end", b, message});
  }
  {
    Bytes b = small_library();
    fixture::put_u16(b, 38, 0xFFF0);
    fixture::put_u16(b, 44, 0x0020);  // would wrap to 0x10, inside the ID
    cases.push_back({"part name offset wrapping at 16 bits", b, message});
  }
  {
    Bytes b = small_library();
    fixture::put_u16(b, 16, 6);  // the sixth name index entry lies past the end
    cases.push_back({"part count larger than the tables", b, message});
  }
  {
    // 64 KiB less one: the third name index entry starts at 0x10000, which
    // would wrap to the start of the file.
    Bytes b = raw_library(3, {0xFFF8, 44, 50, 0, 0, 42}, 65535);
    b[42] = 'A';
    cases.push_back({"name index entry wrapping at 16 bits", b, message});
  }
  {
    Bytes b = raw_library(2, {44, 0xFFFD, 52, 0, 0, 42}, 65535);
    b[42] = 'A';
    cases.push_back({"definition entry's second byte at 0x10000", b, message});
  }
  {
    Bytes b = raw_library(2, {44, 0xFFFF, 52, 0, 0, 42}, 65535);
    b[42] = 'A';
    cases.push_back({"definition entry wrapping at 16 bits", b, message});
  }
  for (const RefusedCase& c : cases) expect_refused(c);
}

TEST(LibraryFile, LoadLibraryNoListingLineBeforeTheLastPartIsChecked) {
  fixture::LibrarySpec plan;
  for (const char* name : {"A", "B", "C", "D"}) plan.parts.push_back({name, {}, -1});
  fixture::LibraryLayout layout;
  Bytes b = fixture::library(plan, &layout);
  b.push_back('E');  // the last part's name, with no 0 byte after it
  fixture::put_u16(b, layout.name_index + 3 * 4, uint16_t(b.size() - 1 - layout.text_section));
  expect_refused({"last part's name unterminated", b, "Library format error. X.LIB\n"});
}

// Each part's name is checked, wherever it stands among the parts: in
// either half of either word of four entries, and among the last three. A
// name on the block's last 0 byte (empty) is inside, one just past it is
// not.
TEST(LibraryFile, LoadLibraryEveryPartsNameIsChecked) {
  for (size_t count : {4, 7}) {
    fixture::LibrarySpec plan;
    for (size_t i = 0; i < count; i++) plan.parts.push_back({std::string(1, char('A' + i)), {}, -1});
    fixture::LibraryLayout layout;
    const Bytes good = fixture::library(plan, &layout);
    size_t last_zero = good.size() - 1;
    while (good[last_zero] != 0) last_zero--;
    for (size_t part = 0; part < count; part++) {
      SCOPED_TRACE(testing::Message() << part << " of " << count);
      for (bool inside : {true, false}) {
        Bytes b = good;
        fixture::put_u16(b, layout.name_index + part * 4, uint16_t(last_zero + !inside - layout.text_section));
        Loader l;
        EXPECT_EQ(l.load("X.LIB", b), inside ? 1 : 0) << (inside ? "on the last 0 byte" : "past it");
        if (!inside) {
          EXPECT_EQ(l.loader_text, "Reading  X.LIB  ...\nLibrary format error. X.LIB\n");
        }
      }
    }
  }
}

TEST(LibraryFile, LoadLibrarySizeLimit) {
  Loader l;
  Bytes largest = raw_library(0, {}, 65535);
  EXPECT_EQ(l.load("MAX.LIB", largest), 1);
  EXPECT_EQ(l.loader_text, "Reading  MAX.LIB  ...\n");
  l.clear();
  for (size_t size : {65536, 70000}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(l.load("HUGE.LIB", raw_library(0, {}, size)), 0);
    EXPECT_EQ(l.loader_text, "Library file too large. HUGE.LIB\n");  // before the "Reading" line
    EXPECT_EQ(l.set->count, 1);
    l.clear();
  }
}

TEST(LibraryFile, LoadLibrarySixteenLibrariesAtMost) {
  Loader l;
  l.set->list_library_parts = false;
  for (int i = 0; i < 16; i++) ASSERT_EQ(l.load("L" + std::to_string(i) + ".LIB", library_of({"P"})), 1);
  l.clear();
  EXPECT_EQ(l.load("L16.LIB", library_of({"Q"})), 0);
  EXPECT_EQ(l.output_text, "Library files too many.\n");
  EXPECT_EQ(l.loader_text, "");
  EXPECT_EQ(l.set->count, 16);
  // A file that would fail anyway is never looked at.
  l.clear();
  EXPECT_EQ(l.load("BAD.LIB", {}), 0);
  EXPECT_EQ(l.output_text, "Library files too many.\n");
  EXPECT_EQ(l.loader_text, "");
}

// ------------------------------------------------------------------ find_part

struct FindCase {
  const char* what;
  std::string query;     // the field, its bytes after the text included (0 up to capacity)
  size_t capacity;
  int found;
  PartRef ref;
};

TEST(LibraryFile, FindPartLookups) {
  Loader l;
  // Library 0: 7400 at part 2, LS00 twice; library 1: 7400 first, a
  // lower-case name and an empty name, 16-character names, a 10-character one.
  ASSERT_EQ(l.load("A.LIB", library_of({"R", "LS00", "7400", "LS00", "\xE4" "BC"})), 1);
  ASSERT_EQ(l.load("B.LIB",
                   library_of({"7400", "abc", "", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", "R", "ABCDEFGHIJ"})),
            1);
  const std::string sixteen = "abcdefghijklmnop";
  const FindCase cases[] = {
      {"upper-case query", "7400", 16, 1, {0, 2}},
      {"lower-case query matched upper-cased; lower part index wins", "ls00", 16, 1, {0, 1}},
      {"earlier library wins", "r", 16, 1, {0, 0}},
      {"not found", "xyz7", 16, 0, {7, 7}},
      {"no match on a stored name's beginning", "74", 16, 0, {7, 7}},
      {"no match on a longer query", "7400X", 16, 0, {7, 7}},
      {"a lower-case stored name is never found", "abc", 16, 0, {7, 7}},
      {"bytes above 0x7F unchanged", "\xE4" "bc", 16, 1, {0, 4}},
      {"empty query, even with an empty name", std::string("\0ab", 3), 16, 0, {7, 7}},
      {"only up to the first 0 byte", std::string("r\0ab", 4), 16, 1, {0, 0}},
      {"letters fill the field after the 0", std::string("ls00\0abcdefghijk", 16), 16, 1, {0, 1}},
      {"a 0 in the field's second word, letters after it", std::string("abcdefghij\0klmno", 16), 16, 1, {1, 6}},
      {"16 bytes without a 0 byte", sixteen + "q", 16, 1, {1, 3}},
      {"the field ends the name", "abcdefghijklmnopq", 17, 1, {1, 4}},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes field(c.query.begin(), c.query.end());
    field.resize(std::max(field.size() + 1, c.capacity));
    const Bytes before = field;
    PartRef ref = {7, 7};
    EXPECT_EQ(find_part(l.index.get(), field.data(), c.capacity, &ref), c.found);
    EXPECT_EQ(ref.library, c.ref.library);
    EXPECT_EQ(ref.part, c.ref.part);
    EXPECT_EQ(field, before) << "the query is only read";
  }
}

// Lookups made before a library is loaded do not hide its names afterwards.
TEST(LibraryFile, FindPartSeesLibrariesLoadedAfterEarlierLookups) {
  Loader l;
  ASSERT_EQ(l.load("A.LIB", library_of({"R", "C"})), 1);
  uint8_t query[] = "D1N4148";
  PartRef ref = {7, 7};
  EXPECT_EQ(find_part(l.index.get(), query, sizeof query, &ref), 0);
  ASSERT_EQ(l.load("B.LIB", library_of({"C", "1N4148", "D1N4148"})), 1);
  EXPECT_EQ(find_part(l.index.get(), query, sizeof query, &ref), 1);
  EXPECT_EQ(ref.library, 1);
  EXPECT_EQ(ref.part, 2);
  uint8_t c[] = "c";
  EXPECT_EQ(find_part(l.index.get(), c, sizeof c, &ref), 1);
  EXPECT_EQ(ref.library, 0);
  EXPECT_EQ(ref.part, 1);
}

// Releasing the blocks keeps what the run's checks ask of the libraries
// read (their names and keys) and leaves no part to find: the answers given
// before stand, by name and by ticket, a name not answered before is found
// nowhere, and a part whose devices byte lies outside its library is
// reported as before. A library loaded afterwards is found again.
TEST(LibraryFile, ReleasedBlocksKeepNamesKeysAndTheAnswersGiven) {
  Loader l;
  Bytes outside = small_library();  // part "A", its definition's byte 2 past the end
  fixture::put_u16(outside, 48, 10);
  ASSERT_EQ(l.load("A.LIB", library_of({"R", "C"}, 3)), 1);
  ASSERT_EQ(l.load("X.LIB", outside), 1);
  l.set->images[1].key = FileKey{3, 9, true};
  uint8_t r[16] = {'r'}, a[16] = {'a'}, c[16] = {'C'}, missing[16] = {'Q'};
  NameTicket ticket_r = name_index_expect(l.index.get(), r, sizeof r);
  name_index_expect(l.index.get(), a, sizeof a);
  name_index_expect(l.index.get(), missing, sizeof missing);
  EXPECT_TRUE(name_index_answer_all(l.index.get()));
  library_set_release_blocks(l.set.get());
  ASSERT_EQ(l.set->count, 2);
  EXPECT_STREQ(l.set->images[0].file_name, "A.LIB");
  EXPECT_STREQ(l.set->images[1].file_name, "X.LIB");
  EXPECT_TRUE(l.set->images[1].key.known);
  EXPECT_EQ(l.set->images[1].key.device, 3u);
  EXPECT_EQ(l.set->images[1].key.number, 9u);
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(l.set->images[i].part_count, 0);
    EXPECT_EQ(library_u8(&l.set->images[i], 0), 0) << "no byte is read from the block given back";
  }
  EXPECT_EQ(name_index_devices(l.index.get(), ticket_r, r, sizeof r, &l.err), 3);
  PartRef ref = {7, 7};
  EXPECT_EQ(find_part(l.index.get(), a, sizeof a, &ref), 1);
  EXPECT_EQ(ref.library, 1);
  EXPECT_EQ(ref.part, 0);
  EXPECT_EQ(devices_per_package(l.index.get(), missing, sizeof missing, &l.err), 0);
  EXPECT_EQ(l.err_text, "");
  EXPECT_EQ(devices_per_package(l.index.get(), a, sizeof a, &l.err), -1);
  EXPECT_EQ(l.err_text, "Library data error. X.LIB\n");
  ref = {7, 7};
  EXPECT_EQ(find_part(l.index.get(), c, sizeof c, &ref), 0) << "a name not answered before";
  EXPECT_EQ(ref.library, 7);
  ASSERT_EQ(l.load("B.LIB", library_of({"X", "C"})), 1);
  EXPECT_EQ(find_part(l.index.get(), c, sizeof c, &ref), 1);
  EXPECT_EQ(ref.library, 2);
  EXPECT_EQ(ref.part, 1);
}

// An index with nothing asked, or whose answers a library loaded since
// would drop, does not answer for a released set.
TEST(LibraryFile, AnswerAllOnlyForAnswersThatStand) {
  Loader l;
  ASSERT_EQ(l.load("A.LIB", library_of({"R"})), 1);
  EXPECT_FALSE(name_index_answer_all(l.index.get())) << "nothing asked";
  uint8_t r[16] = {'R'};
  name_index_expect(l.index.get(), r, sizeof r);
  ASSERT_EQ(l.load("B.LIB", library_of({"C"})), 1);
  EXPECT_FALSE(name_index_answer_all(l.index.get())) << "a library loaded since";
  name_index_expect(l.index.get(), r, sizeof r);
  EXPECT_TRUE(name_index_answer_all(l.index.get()));
}

TEST(LibraryFile, FindPartEmptySet) {
  Loader l;
  uint8_t query[] = "r";
  PartRef ref = {7, 7};
  EXPECT_EQ(find_part(l.index.get(), query, sizeof query, &ref), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(query), "r");
  EXPECT_EQ(ref.library, 7);
}

// -------------------------------------------------------- devices_per_package

TEST(LibraryFile, DevicesPerPackageByteTwoOfTheDefinition) {
  Loader l;
  fixture::LibrarySpec plan;
  for (uint8_t d : {1, 4, 0, 255}) {
    fixture::LibPartSpec part;
    part.name = "D" + std::to_string(d);
    part.def.devices = d;
    plan.parts.push_back(part);
  }
  ASSERT_EQ(l.load("A.LIB", fixture::library(plan)), 1);
  struct Case {
    std::string name;
    int devices;
  };
  const Case cases[] = {{"d1", 1}, {"D4", 4}, {"d0", 0}, {"D255", 255}, {"d9", 0}, {"", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char field[16] = {};
    std::memcpy(field, c.name.data(), c.name.size());
    EXPECT_EQ(devices_per_package(l.index.get(), reinterpret_cast<uint8_t*>(field), 16, &l.err), c.devices);
    EXPECT_EQ(std::string(field), c.name) << "the name is only read";
  }
  EXPECT_EQ(l.err_text, "");
}

// Only byte 2 of the definition is read: it must lie inside the library.
TEST(LibraryFile, DevicesPerPackageDataError) {
  struct Case {
    const char* what;
    uint16_t definitions;  // section offset
    uint16_t entry;        // the part's definition offset
    int result;
  };
  const Case cases[] = {
      {"byte 2 is the last byte", 50, 9, 7},
      {"byte 2 just past the end", 50, 10, -1},
      {"definition section far outside", 0xF000, 0, -1},
      {"offset wrapping at 16 bits", 0xFF00, 0x0110, -1},  // would wrap to 0x10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = small_library();
    fixture::put_u16(b, 26, c.definitions);
    fixture::put_u16(b, 48, c.entry);
    b[61] = 7;
    Loader l;
    ASSERT_EQ(l.load("X.LIB", b), 1);
    uint8_t name[16] = {'a'};
    EXPECT_EQ(devices_per_package(l.index.get(), name, sizeof name, &l.err), c.result);
    EXPECT_EQ(l.err_text, c.result < 0 ? "Library data error. X.LIB\n" : "");
    EXPECT_EQ(name[0], 'a');
  }
}

}  // namespace
