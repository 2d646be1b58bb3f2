// The name index behind find_part: whatever the libraries hold and whatever
// the expected image asks, a lookup gives exactly what a plain scan gives,
// going through the libraries in load order and each library's parts in part
// order and taking the first name equal byte for byte to the upper-cased
// query. The scan is written here from the file bytes, apart from the
// product code.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "shared/library_file.h"
#include "shared/name_index.h"
#include "shared/output.h"
#include "shared/schematic_file.h"

namespace {

using fixture::Bytes;

constexpr size_t query_room = 16;  // a lib_part_name field

// A library of the given part names, all names of one definition.
Bytes library_of(const std::vector<std::string>& names) {
  fixture::LibrarySpec plan;
  for (const std::string& name : names) {
    fixture::LibPartSpec part;
    part.name = name;
    part.alias_of = plan.parts.empty() ? -1 : 0;
    plan.parts.push_back(part);
  }
  return fixture::library(plan);
}

struct Found {
  bool found = false;
  uint16_t library = 0, part = 0;
};

bool operator==(const Found& a, const Found& b) {
  return a.found == b.found && (!a.found || (a.library == b.library && a.part == b.part));
}

std::ostream& operator<<(std::ostream& out, const Found& f) {
  if (!f.found) return out << "not found";
  return out << "library " << f.library << " part " << f.part;
}

// The query as find_part sees it: up to its first 0 byte within the field,
// a to z upper-cased.
std::string query_text(const std::string& field) {
  std::string text = field.substr(0, std::min(field.find('\0'), query_room));
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

// The plain scan, over the files' own bytes.
Found linear_scan(const std::vector<Bytes>& libraries, const std::string& field) {
  std::string query = query_text(field);
  Found result;
  if (query.empty()) return result;
  for (size_t l = 0; l < libraries.size(); l++) {
    const Bytes& b = libraries[l];
    uint16_t count = fixture::get_u16(b, fixture::lib_part_count);
    uint16_t names = fixture::get_u16(b, fixture::lib_name_index_ref);
    uint16_t text = fixture::get_u16(b, fixture::lib_text_section_ref);
    for (uint32_t i = 0; i < count; i++) {
      size_t at = size_t(text) + fixture::get_u16(b, names + 4 * i);
      size_t k = 0;
      while (k < query.size() && at + k < b.size() && b[at + k] == uint8_t(query[k])) k++;
      if (k == query.size() && at + k < b.size() && b[at + k] == 0) {
        result.found = true;
        result.library = uint16_t(l);
        result.part = uint16_t(i);
        return result;
      }
    }
  }
  return result;
}

// A library set whose memory starts out dirty, as the programs' blocks do,
// fed with libraries held in memory.
class Libraries {
 public:
  Libraries() : set_(static_cast<LibrarySet*>(::operator new(sizeof(LibrarySet)))) {
    std::memset(static_cast<void*>(set_), 0xA5, sizeof(LibrarySet));
    library_set_start(set_);  // as the programs start a set
    set_->list_library_parts = false;
    std::memset(static_cast<void*>(index_.get()), 0xA5, sizeof(NameIndex));
    name_index_start(index_.get(), set_);
  }
  ~Libraries() {
    name_index_release(index_.get());
    library_set_reset(set_);
    ::operator delete(set_);
  }
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;

  void add(const Bytes& bytes) {
    std::string name = "L" + std::to_string(files_.size()) + ".LIB";
    ASSERT_EQ(1, load_library_bytes(set_, name.c_str(), bytes.data(), bytes.size(), &streams_)) << messages_;
    files_.push_back(bytes);
  }
  void reset() {
    library_set_reset(set_);
    set_->list_library_parts = false;
    files_.clear();
  }
  // Tells the index of the names of a schematic's PartRecords, which will
  // be asked, as the programs do.
  void expect(const Bytes& schematic) {
    schematic_from_bytes(image_.get(), schematic.data(), schematic.size());
    RecordWalk walk;
    walk_start(&walk, image_.get());
    size_t offset;
    uint16_t size;
    std::vector<uint32_t> records;  // offsets from the image's buffer
    while (walk_next(&walk, image_.get(), &offset, &size, nullptr) == 1)
      if (image_->buffer[offset] == part_record_type) records.push_back(uint32_t(offset));
    std::vector<uint32_t> entries(records.size());
    name_index_expect_records(index_.get(), RecordList{image_->buffer, records.data()}, int32_t(records.size()),
                              entries.data());
  }
  SchematicImage* image() { return image_.get(); }

  // find_part on a 16-byte field holding the query (no 0 byte after a
  // 16-character query); checks that the field was only read.
  Found find(const std::string& query) {
    uint8_t field[query_room + 1] = {};
    std::memcpy(field, query.data(), std::min(query.size(), query_room));
    field[query_room] = 'z';  // past the field: never read
    std::string expected_field(reinterpret_cast<const char*>(field), query_room);
    PartRef ref = {0xEEEE, 0xEEEE};
    Found result;
    result.found = find_part(index_.get(), field, query_room, &ref) == 1;
    EXPECT_EQ(expected_field, std::string(reinterpret_cast<const char*>(field), query_room)) << query;
    EXPECT_EQ('z', field[query_room]);
    if (result.found) {
      result.library = ref.library;
      result.part = ref.part;
    } else {
      EXPECT_EQ(0xEEEE, ref.library) << "a miss leaves the result untouched";
      EXPECT_EQ(0xEEEE, ref.part);
    }
    return result;
  }

  // Looks the query up and compares with the scan.
  Found expect_as_scan(const std::string& query) {
    Found index = find(query);
    Found scan = linear_scan(files_, query);
    EXPECT_EQ(scan, index) << "query \"" << query << "\"";
    return index;
  }

  LibrarySet* set() { return set_; }
  NameIndex* index() { return index_.get(); }
  const std::vector<Bytes>& files() const { return files_; }

 private:
  LibrarySet* set_;
  std::unique_ptr<NameIndex> index_{static_cast<NameIndex*>(::operator new(sizeof(NameIndex)))};
  std::unique_ptr<SchematicImage> image_{new SchematicImage()};
  std::vector<Bytes> files_;
  std::string messages_;
  Sink sink_ = string_sink(&messages_);
  LoaderStreams streams_ = {&sink_, &sink_, true};
};

Found at(uint16_t library, uint16_t part) {
  Found f;
  f.found = true;
  f.library = library;
  f.part = part;
  return f;
}

const Found missing;

const std::string sixteen = "ABCDEFGHIJKLMNOP";

TEST(NameIndex, GivesTheFirstNameInLoadAndPartOrder) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> libraries;
    std::string query;
    Found expected;
  };
  const Case cases[] = {
      {"stored twice in one library: the lower part index",
       {{"7400", "7404", "7400", "7404"}}, "7404", at(0, 1)},
      {"stored in two libraries: the earlier library",
       {{"RES", "CAP"}, {"CAP", "LED"}, {"CAP"}}, "CAP", at(0, 1)},
      {"only in a later library", {{"RES"}, {"CAP"}, {"LED", "XTAL"}}, "XTAL", at(2, 1)},
      {"twice in a later library as well", {{"RES"}, {"X", "LED", "LED"}, {"LED"}}, "LED", at(1, 1)},
      {"lower case query, upper case name", {{"74ls00", "74LS00"}}, "74ls00", at(0, 1)},
      {"mixed case query", {{"Gnd", "GND"}}, "gNd", at(0, 1)},
      {"a stored name in lower case is never found", {{"res"}}, "res", missing},
      {"names differing only in case", {{"abc", "Abc", "ABC", "aBC"}}, "abc", at(0, 2)},
      {"an empty query, even with an empty name stored", {{"", "R"}, {""}}, "", missing},
      {"an empty name is not a prefix of every name", {{"", "R"}}, "R", at(0, 1)},
      {"16 characters, no 0 byte in the field", {{"ABCDEFGHIJKLMNO", sixteen}}, sixteen, at(0, 1)},
      {"a 17-character name that begins with the 16", {{sixteen + "Q"}}, sixteen, missing},
      {"the 16 characters after the 17", {{sixteen + "Q", sixteen}}, sixteen, at(0, 1)},
      {"a query is cut at the field's end", {{sixteen}}, sixteen + "Q", at(0, 0)},
      {"a longer stored name", {{"74LS000", "74LS0"}}, "74LS00", missing},
      {"a shorter stored name", {{"74LS0", "74LS00"}}, "74LS00", at(0, 1)},
      {"bytes above 0x7F compare as they are", {{"\xE4RGER", "\xC4RGER"}}, "\xE4rger", at(0, 0)},
      {"a query ends at its first 0 byte", {{"AB", "ABC"}}, std::string("AB\0C", 4), at(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Libraries libraries;
    for (const auto& names : c.libraries) libraries.add(library_of(names));
    EXPECT_EQ(c.expected, libraries.expect_as_scan(c.query));
  }
}

TEST(NameIndex, FollowsLibrariesAsTheyAreLoadedAndAfterAReset) {
  Libraries libraries;
  libraries.add(library_of({"A", "B"}));
  EXPECT_EQ(missing, libraries.expect_as_scan("C"));
  libraries.add(library_of({"C", "A"}));
  EXPECT_EQ(at(1, 0), libraries.expect_as_scan("C"));
  EXPECT_EQ(at(0, 0), libraries.expect_as_scan("A"));
  libraries.add(library_of({}));  // no parts: never a match
  libraries.add(library_of({"D", "C"}));
  EXPECT_EQ(at(3, 0), libraries.expect_as_scan("D"));
  EXPECT_EQ(at(1, 0), libraries.expect_as_scan("C"));

  // A set emptied and filled again knows nothing of what it held.
  libraries.reset();
  libraries.add(library_of({"E", "F"}));
  for (const char* gone : {"A", "B", "C", "D"}) EXPECT_EQ(missing, libraries.expect_as_scan(gone)) << gone;
  EXPECT_EQ(at(0, 1), libraries.expect_as_scan("F"));
}

// The most parts a library can index: 16,384 name index entries of 4 bytes
// starting at offset 0 fill 65,535 bytes, the header included. Each entry's
// bytes 2 and 3 hold a character and a 0 byte, and its name offset points
// somewhere into the entries, so the names are the short texts that end at
// the next 0 byte; the header's own entries point at the ID and elsewhere.
Bytes largest_library(uint16_t parts, std::mt19937* random) {
  Bytes b = fixture::bytes_of("LIB FOR ZT000\x1A");
  b.resize(65535, 0);
  fixture::put_u16(b, fixture::lib_part_count, parts);
  const size_t first = 11;  // entries 0 to 10 lie in the header
  for (size_t i = first; i < 16384; i++) {
    // Byte 1, 2 or 3 of an entry below the last, whose byte 3 lies past the file.
    uint16_t name = uint16_t(4 * (first + (*random)() % (16383 - first)) + 1 + (*random)() % 3);
    fixture::put_u16(b, 4 * i, name);
    if (4 * i + 2 < b.size() - 1) b[4 * i + 2] = uint8_t("ABCDabcd\x80\xFF"[(*random)() % 10]);
  }
  b[65534] = 0;  // the last entry's character: the name that starts there ends in the file
  return b;
}

TEST(NameIndex, TheLargestPartCountALibraryCanHold) {
  std::mt19937 random(5);
  Bytes bytes = largest_library(16384, &random);
  std::vector<std::string> queries = {"LIB FOR ZT000\x1A", "A", "a", "\x80", ""};
  const char letters[] = "ABCDabcd\x80\xFF";
  for (char x : letters)
    for (char y : letters) queries.push_back(std::string(1, x) + y);
  queries.push_back(std::string(1, '\x80') + "A" + "B");

  Libraries libraries;
  for (int copy = 0; copy < library_capacity; copy++) {
    SCOPED_TRACE(copy);
    libraries.add(copy % 2 ? bytes : largest_library(16384, &random));
  }
  for (const std::string& query : queries) libraries.expect_as_scan(query);

  // One entry more does not fit: its name index entry would end past the file.
  std::string messages;
  Sink sink = string_sink(&messages);
  LoaderStreams streams = {&sink, &sink, true};
  Bytes too_many = bytes;
  fixture::put_u16(too_many, fixture::lib_part_count, 16385);
  libraries.reset();
  EXPECT_EQ(0, load_library_bytes(libraries.set(), "BIG.LIB", too_many.data(), too_many.size(), &streams));
  EXPECT_EQ("Reading  BIG.LIB  ...\nLibrary format error. BIG.LIB\n", messages);
}

// Names from a small alphabet with both cases, lengths 0 to 17 and bytes
// above 0x7F, so that names recur within and across libraries and many
// share their start.
std::string random_name(std::mt19937* random, size_t longest) {
  static const char alphabet[] = "ABab0\xC4";
  size_t length = (*random)() % (longest + 1);
  std::string name;
  for (size_t i = 0; i < length; i++) name += alphabet[(*random)() % 6];
  return name;
}

TEST(NameIndex, AgreesWithTheScanOnRandomLibraries) {
  for (uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    size_t library_count = 1 + random() % library_capacity;
    // Short names recur a lot; with few names a library holds long ones.
    size_t longest = seed % 3 == 0 ? 17 : 4 + seed % 5;
    std::vector<std::vector<std::string>> contents;
    Libraries libraries;
    for (size_t l = 0; l < library_count; l++) {
      std::vector<std::string> names;
      size_t parts = random() % 3 == 0 ? random() % 8 : random() % 1500;
      for (size_t i = 0; i < parts; i++) names.push_back(random_name(&random, longest));
      contents.push_back(names);
      libraries.add(library_of(names));
    }
    for (int q = 0; q < 400; q++) {
      std::string query;
      if (q % 3 == 0) {
        query = random_name(&random, 17);
      } else {
        const std::vector<std::string>& names = contents[random() % contents.size()];
        if (names.empty()) continue;
        query = names[random() % names.size()];
        for (char& c : query)
          if (c >= 'A' && c <= 'Z' && random() % 4 == 0) c = char(c - 'A' + 'a');
      }
      libraries.expect_as_scan(query);
    }
  }
}

// Sixteen full libraries of distinct names and their tails, as in the
// benchmark's worst case, looked up by names of the last library, of none,
// and by names the first libraries share with the last.
TEST(NameIndex, AgreesWithTheScanOnSixteenFullLibraries) {
  std::mt19937 random(99);
  Libraries libraries;
  std::vector<std::string> last_names;
  for (int l = 0; l < library_capacity; l++) {
    std::vector<std::string> names;
    size_t bytes = fixture::lib_header_size;
    while (true) {
      std::string name = random_name(&random, 3) + char('A' + l) + std::to_string(names.size());
      bytes += 6 + name.size() + 1;  // table entries and text
      if (bytes > 65000) break;
      names.push_back(name);
    }
    names.push_back("SHARED");
    libraries.add(library_of(names));
    if (l == library_capacity - 1) last_names = names;
  }
  for (int q = 0; q < 600; q++) {
    std::string query = last_names[random() % last_names.size()];
    if (q % 3 == 1) query[query.size() / 2] = 'Z';  // most likely in no library
    if (q % 5 == 2) query = query.substr(query.size() / 3);
    libraries.expect_as_scan(query);
  }
  Found shared = libraries.expect_as_scan("shared");
  EXPECT_TRUE(shared.found);
  EXPECT_EQ(0, shared.library);
}

// The programs' way: the set expects an image and is asked its PartRecords'
// fields in place. Answers agree with the scan for the image's names, for
// names it does not hold, after another library joins, and when more
// distinct queries come than the index keeps at once; asking one field
// changes no other field of the image.
TEST(NameIndex, AnswersTheNamesOfTheExpectedImage) {
  std::mt19937 random(31);
  Libraries libraries;
  std::vector<std::vector<std::string>> contents;
  for (int l = 0; l < 5; l++) {
    std::vector<std::string> names;
    for (int i = 0; i < 400; i++) names.push_back(random_name(&random, 6));
    contents.push_back(names);
    libraries.add(library_of(names));
  }
  std::vector<fixture::PartSpec> parts;
  for (int i = 0; i < 1000; i++) {
    std::string name = i % 4 == 0 ? random_name(&random, 16) : contents[random() % 5][random() % 400];
    for (char& c : name)
      if (c >= 'A' && c <= 'Z' && random() % 3 == 0) c = char(c - 'A' + 'a');
    parts.push_back(fixture::placed_part(int16_t(i), 0, "P", "U1", name));
  }
  Bytes schematic = fixture::schematic_of_parts(parts);
  libraries.expect(schematic);
  const size_t first_record = fixture::header_record_size;
  auto field = [&](size_t i) {
    return libraries.image()->buffer + first_record + i * fixture::part_record_size + part_lib_name_field;
  };
  auto ask_record = [&](size_t i) {
    std::string query(reinterpret_cast<const char*>(field(i)), query_room);
    Found scan = linear_scan(libraries.files(), query);
    PartRef ref = {0xEEEE, 0xEEEE};
    Found index;
    index.found = find_part(libraries.index(), field(i), query_room, &ref) == 1;
    index.library = index.found ? ref.library : 0;
    index.part = index.found ? ref.part : 0;
    EXPECT_EQ(scan, index) << "record " << i;
    EXPECT_EQ(query, std::string(reinterpret_cast<const char*>(field(i)), query_room)) << "only read";
  };
  std::string untouched(reinterpret_cast<const char*>(field(999)), query_room);
  for (size_t i = 0; i < 500; i++) ask_record(i);
  EXPECT_EQ(untouched, std::string(reinterpret_cast<const char*>(field(999)), query_room));
  for (int q = 0; q < 50; q++) libraries.expect_as_scan(random_name(&random, 16));  // names of no record

  // A library that joins may hold names missing so far.
  std::vector<std::string> late;
  for (size_t i = 500; i < 1000; i += 2) late.push_back(query_text(std::string(reinterpret_cast<const char*>(field(i)), query_room)));
  libraries.add(library_of(late));
  for (size_t i = 0; i < 1000; i++) ask_record(i);

  // More distinct queries than the index keeps: it starts afresh as it fills.
  for (int q = 0; q < 3000; q++) libraries.expect_as_scan("Q" + std::to_string(q));
  for (size_t i = 0; i < 1000; i += 7) ask_record(i);
}

// As many distinct names as a schematic can ask, every one held by the
// libraries, some of them again later: among so many queries some are
// tried by the same filter count, and answering one of them must leave the
// others to be answered.
TEST(NameIndex, AnswersEveryNameOfAFullSchematic) {
  std::mt19937 random(7);
  const size_t record_count = 1090;
  std::vector<std::string> names;
  for (size_t i = 0; i < record_count; i++) {
    std::string name = "N" + std::to_string(i);
    while (name.size() < 9) name += char('A' + random() % 26);
    names.push_back(name);
  }
  Libraries libraries;
  for (size_t half = 0; half < 2; half++) {
    std::vector<std::string> held;
    for (size_t i = half; i < record_count; i += 2) held.push_back(names[record_count - 1 - i]);
    for (size_t i = 0; i < 200; i++) held.push_back(names[random() % record_count]);
    libraries.add(library_of(held));
  }
  std::vector<fixture::PartSpec> parts;
  for (size_t i = 0; i < record_count; i++) parts.push_back(fixture::placed_part(int16_t(i), 0, "P", "U1", names[i]));
  libraries.expect(fixture::schematic_of_parts(parts));
  for (const std::string& name : names) EXPECT_TRUE(libraries.expect_as_scan(name).found) << name;
}

// Names alike in their first 8 bytes share a first word, and so a place of
// the pass: expected together, each still takes the first name equal to it,
// whether the others meet theirs before it, after it or not at all.
TEST(NameIndex, NamesAlikeInTheirFirstWordAnsweredInOnePass) {
  Libraries libraries;
  libraries.add(library_of({"ABCDEFGHXY", "ABCDEFGH", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJ", "ABCDEFGHXY"}));
  libraries.add(library_of({"ABCDEFGHZ", "ABCDEFG", "ABCDEFGHIJ"}));
  const std::vector<std::string> queries = {"abcdefghij", "ABCDEFGH",   "ABCDEFGHIJKLMNOP", "ABCDEFGHZ",
                                            "ABCDEFGHZZ", "abcdefg",    "ABCDEFGHXY",       "ABCDEFGHIJKLMNOQ"};
  std::vector<fixture::PartSpec> parts;
  for (size_t i = 0; i < queries.size(); i++)
    parts.push_back(fixture::placed_part(int16_t(i), 0, "P", "U1", queries[i]));
  libraries.expect(fixture::schematic_of_parts(parts));
  EXPECT_EQ(queries.size(), libraries.index()->pending);
  for (const std::string& query : queries) libraries.expect_as_scan(query);
  EXPECT_EQ(0u, libraries.index()->pending) << "one pass answered them all";
  EXPECT_EQ(queries.size(), libraries.index()->table.count);
}

// A library whose parts have their own devices per package.
Bytes library_with_devices(const std::vector<std::pair<std::string, uint8_t>>& parts) {
  fixture::LibrarySpec plan;
  for (const auto& p : parts) {
    fixture::LibPartSpec part;
    part.name = p.first;
    part.def.devices = p.second;
    plan.parts.push_back(part);
  }
  return fixture::library(plan);
}

// A ticket gives what devices_per_package gives, by its entry while the
// index holds it, and by the name once the index has started afresh (a
// library loaded since); a name never kept has no ticket and is looked up.
TEST(NameIndex, TicketsGiveTheDevicesOfTheirNames) {
  Libraries libraries;
  libraries.add(library_with_devices({{"7400", 4}, {"R", 1}, {"LED", 0}}));
  auto field = [](const std::string& name) {
    std::vector<uint8_t> bytes(query_room, 0);
    std::memcpy(bytes.data(), name.data(), std::min(name.size(), query_room));
    return bytes;
  };
  struct Case {
    std::string name;
    int devices;
  };
  const Case cases[] = {{"7400", 4}, {"r", 1}, {"LED", 0}, {"NONE", 0}, {"", 0}, {"7400", 4}};
  std::vector<NameTicket> tickets;
  for (const Case& c : cases) tickets.push_back(name_index_expect(libraries.index(), field(c.name).data(), query_room));
  EXPECT_EQ(0u, tickets[4].entry) << "an empty name is not kept";
  EXPECT_EQ(tickets[0].entry, tickets[5].entry) << "one entry per name";
  std::string messages;
  Sink err = string_sink(&messages);
  for (size_t i = 0; i < tickets.size(); i++) {
    SCOPED_TRACE(cases[i].name);
    std::vector<uint8_t> bytes = field(cases[i].name);
    EXPECT_EQ(cases[i].devices, name_index_devices(libraries.index(), tickets[i], bytes.data(), query_room, &err));
    EXPECT_EQ(cases[i].devices, devices_per_package(libraries.index(), bytes.data(), query_room, &err));
  }
  // A library loaded before them now answers "R" first: the old tickets no
  // longer hold, and the name is looked up again.
  libraries.reset();
  libraries.add(library_with_devices({{"R", 2}}));
  libraries.add(library_with_devices({{"7400", 4}, {"R", 1}}));
  std::vector<uint8_t> r = field("r");
  EXPECT_EQ(2, name_index_devices(libraries.index(), tickets[1], r.data(), query_room, &err));
  EXPECT_EQ("", messages);
}

// The names of eight full schematics, more than the index's own room, all
// expected before the first lookup: the index grows to hold them, and every
// answer is the scan's, found or not; once released, the index answers from
// its own room.
TEST(NameIndex, GrowsToHoldTheNamesOfManySchematics) {
  const size_t name_count = 8 * 1090;
  std::vector<std::string> names;
  for (size_t i = 0; i < name_count; i++) names.push_back("W" + std::to_string(i * 7919 % 100003));
  std::vector<std::string> held;
  for (size_t i = 0; i < name_count; i += 2) held.push_back(names[i]);
  Libraries libraries;
  libraries.add(library_of(std::vector<std::string>(held.begin(), held.begin() + long(held.size() / 2))));
  libraries.add(library_of(std::vector<std::string>(held.begin() + long(held.size() / 2), held.end())));
  uint8_t field[query_room] = {};
  for (const std::string& name : names) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, name.data(), name.size());
    name_index_expect(libraries.index(), field, sizeof field);
  }
  EXPECT_EQ(name_count, libraries.index()->table.count);
  EXPECT_EQ(name_count, libraries.index()->pending);
  for (size_t i = 0; i < name_count; i++) EXPECT_EQ(i % 2 == 0, libraries.expect_as_scan(names[i]).found) << names[i];
  EXPECT_EQ(0u, libraries.index()->pending);
  EXPECT_EQ(name_count, libraries.index()->table.count) << "one pass answered every name";
  name_index_release(libraries.index());
  EXPECT_EQ(query_capacity, libraries.index()->table.capacity);
  for (size_t i = 0; i < name_count; i += 97) libraries.expect_as_scan(names[i]);
}

}  // namespace

// Names far longer than any query are checked and passed over, not hashed to
// their end: 16 libraries of 3,000 names that all point at one name of some
// 53,000 bytes once took seconds to load.
TEST(NameIndex, LongStoredNamesCostNothing) {
  const uint32_t count = 3000, name_at = 12100;
  Bytes bytes(65535, 'A');
  std::memcpy(bytes.data(), "LIB FOR ZT000\x1A", 15);
  fixture::put_u16(bytes, fixture::lib_part_count, uint16_t(count));
  fixture::put_u16(bytes, fixture::lib_name_index_ref, fixture::lib_header_size);
  fixture::put_u16(bytes, fixture::lib_def_table_ref, fixture::lib_header_size);
  fixture::put_u16(bytes, fixture::lib_text_section_ref, 0);
  for (uint32_t i = 0; i < count; i++) {
    fixture::put_u16(bytes, fixture::lib_header_size + 4 * i, uint16_t(name_at));
    fixture::put_u16(bytes, fixture::lib_header_size + 4 * i + 2, 0);
  }
  bytes.back() = 0;
  std::string long_name(bytes.begin() + name_at, bytes.end() - 1);

  std::unique_ptr<LibrarySet> set(new LibrarySet);
  library_set_start(set.get());
  set->list_library_parts = false;
  std::unique_ptr<NameIndex> index(new NameIndex);
  name_index_start(index.get(), set.get());
  std::string messages;
  Sink sink = string_sink(&messages);
  LoaderStreams streams = {&sink, &sink, true};
  auto start = std::chrono::steady_clock::now();
  for (int copy = 0; copy < library_capacity; copy++)
    ASSERT_EQ(1, load_library_bytes(set.get(), "LONG.LIB", bytes.data(), bytes.size(), &streams));
  PartRef ref = {0xEEEE, 0xEEEE};
  uint8_t query[17] = "AAAAAAAAAAAAAAAA";
  EXPECT_EQ(0, find_part(index.get(), query, 16, &ref));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 1.0);

  // A scan still finds such a name for a query that long.
  std::string wanted = long_name;
  EXPECT_EQ(1, find_part(index.get(), reinterpret_cast<uint8_t*>(&wanted[0]), wanted.size(), &ref));
  EXPECT_EQ(0, ref.library);
  EXPECT_EQ(0, ref.part);
  library_set_reset(set.get());
}
