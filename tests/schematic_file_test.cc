// The schematic data file: record sizes, reading a file into the image and
// checking its ID, the record walk, writing the image back, and the
// CountedText fields of a PartRecord.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/zt_files.h"
#include "platform/replace.h"
#include "shared/output.h"
#include "shared/run_files.h"
#include "shared/schematic_file.h"
#include "tests/e2e_support.h"

namespace {

using fixture::Bytes;

// The caller owns the returned image, and the tests put it into a unique_ptr at once. No ID is
// checked on this way in, so an image may begin directly with the record under test instead of a
// header.
SchematicImage* image_of(const Bytes& bytes) {
  SchematicImage* image = new SchematicImage;
  schematic_from_bytes(image, bytes.data(), bytes.size());
  return image;
}

// ---------------------------------------------------------------- record_size

TEST(SchematicFile, RecordSizeEveryType) {
  // Indexed by record type, 0 to 9. The sizes are written out here and not taken from the code
  // under test.
  const uint16_t fixed[10] = {6, 6, 10, 10, 10, 18, 18, 38, 60, 60};
  for (int type = 0; type < 256; type++) {
    SCOPED_TRACE(type);
    Bytes record(64, 0xEE);  // a size word of 0xEEEE unless set below
    record[0] = uint8_t(type);
    // Set for every type, also those of fixed size. A type such as 8 must still give 60, which
    // shows that the size word is ignored below type 16.
    fixture::put_u16(record, 10, 0x1234);
    std::unique_ptr<SchematicImage> image(image_of(record));
    // Types 10 to 15 have no size, and 0 stands for that. From 16 on the word at byte 10 decides,
    // here 0x1234.
    uint16_t expected = type <= 9 ? fixed[type] : type < 16 ? 0 : 0x1234;
    EXPECT_EQ(record_size(image.get(), 0), expected);
  }
}

TEST(SchematicFile, RecordSizeSizeWordOfTypesFromSixteen) {
  struct Case {
    uint8_t type;
    uint16_t word;
  };
  // A size word is passed on unchecked, even 0 or a value too small to cover the word itself;
  // judging it is left to the walk. 32768 and 0xFFFF would come out negative if the word were
  // treated as signed.
  const Case cases[] = {{16, 0}, {16, 1}, {16, 12}, {200, 32767}, {255, 32768}, {17, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.word);
    // A type 0 record takes 6 bytes, so the size word sits at offset 16 of the image. Code that
    // always looked at byte 10 of the buffer would fail here.
    Bytes bytes = fixture::plain_record(0);  // the record under test starts at offset 6
    Bytes record(12, 0x55);
    record[0] = c.type;
    fixture::put_u16(record, 10, c.word);
    fixture::append(bytes, record);
    std::unique_ptr<SchematicImage> image(image_of(bytes));
    EXPECT_EQ(record_size(image.get(), 6), c.word);
  }
}

// ------------------------------------------------------------- read_schematic

struct ReadResult {
  // The image is held by pointer because its buffer has room for 65520 bytes, a lot for a stack
  // frame. It is there after a refused read too, but the tests look into it only when result is 1.
  int result;
  std::string err;
  std::unique_ptr<SchematicImage> image;
};

// The folder is removed when this returns, which is fine because the content has been copied into
// the image by then.
ReadResult read_file_bytes(const Bytes& bytes) {
  e2e::TempDir dir;
  dir.write("a.ZT2", bytes);
  ReadResult r;
  r.image.reset(new SchematicImage);
  // The sink is used only within this function, so nothing writes through the address of r.err
  // after r has been returned.
  Sink err = string_sink(&r.err);
  r.result = read_schematic(r.image.get(), dir.file("a.ZT2").c_str(), &err);
  return r;
}

TEST(SchematicFile, ReadSchematicAcceptsBothIds) {
  // The header ID exists in two variants, and the image must take over either one byte for byte,
  // with no conversion from one to the other.
  for (int variant : {0, 1}) {
    SCOPED_TRACE(variant);
    fixture::PartSpec part;
    part.part_name = "74LS00";
    part.reference = "U1";
    part.lib_part_name = "74LS00";
    Bytes bytes = fixture::schematic({variant, {fixture::part_record(part), fixture::plain_record(3)}});
    ReadResult r = read_file_bytes(bytes);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.image->byte_count, bytes.size());
    EXPECT_EQ(Bytes(r.image->buffer, r.image->buffer + bytes.size()), bytes);
  }
}

TEST(SchematicFile, ReadSchematicRefusesWrongIds) {
  const Bytes good = fixture::schematic({0, {fixture::plain_record(0)}});
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  // Bytes 2 to 21 are what the ID check covers, so each of them is damaged once. Bytes 0 and 1 lie
  // before the ID and aren't part of this test.
  for (size_t at = 2; at <= 21; at++) {
    Bytes damaged = good;
    // Flipping bit 0x20 always changes the byte, and for a letter it changes nothing but the case,
    // so the comparison can't be one that ignores case.
    damaged[at] ^= 0x20;
    cases.push_back({"one ID byte changed", damaged});
  }
  Bytes no_eof = good;
  no_eof[20] = 0;
  cases.push_back({"0x1A replaced by 0", no_eof});
  Bytes byte21 = good;
  byte21[21] = 0x1A;
  cases.push_back({"byte 21 not 0", byte21});
  cases.push_back({"ID $0002", fixture::schematic({2, {}})});
  cases.push_back({"ID one byte early", fixture::cut(Bytes(good.begin() + 1, good.end()), 60)});
  cases.push_back({"empty file", {}});
  // One byte short of a complete ID. Files that are too short, even empty ones, get the same
  // message as files with a wrong ID and not one about reading.
  cases.push_back({"21 bytes", fixture::cut(good, 21)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = read_file_bytes(c.bytes);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.err, "File header ID error.\n");
  }
}

TEST(SchematicFile, ReadSchematicTwentyTwoBytesAreEnough) {
  // The ID ends at byte 21, so 22 bytes suffice although a full header has 38. Reading doesn't
  // look at the records; a cut header would only be noticed by the walk.
  ReadResult r = read_file_bytes(fixture::cut(fixture::header_record(1), 22));
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.image->byte_count, 22);
}

// A file that fills the image exactly is read whole; one byte more is refused
// from its length alone, before its ID is looked at.
TEST(SchematicFile, ReadSchematicImageSizeLimit) {
  Bytes full = fixture::header_record();
  while (full.size() + 60 <= schematic_capacity) fixture::append(full, fixture::plain_record(9));
  // The header and 1091 records of 60 bytes come to 65498, which leaves 22 for this last one. It
  // has to be a type from 16 up, since no fixed size fits the gap, and at least 12 bytes long to
  // contain its size word.
  fixture::append(full, fixture::plain_record(16, uint16_t(schematic_capacity - full.size())));
  // A mark in the very last byte, so that a read stopping short by one is seen in the content and
  // not just in the count.
  full.back() = 0x77;
  ASSERT_EQ(full.size(), 65520u);
  ReadResult r = read_file_bytes(full);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.image->byte_count, 65520);
  EXPECT_EQ(r.image->buffer[65519], 0x77);

  e2e::TempDir dir;
  Bytes over = full;
  over.push_back(0);
  Bytes over_bad_id = over;
  // Both files are 65521 bytes long. If the ID were checked first, this one would be refused with
  // the ID message and not with the one about size.
  over_bad_id[2] = 'X';
  for (const Bytes& bytes : {over, over_bad_id}) {
    dir.write("big.ZT2", bytes);
    std::string err;
    Sink sink = string_sink(&err);
    std::unique_ptr<SchematicImage> image(new SchematicImage);
    std::string name = dir.file("big.ZT2");
    EXPECT_EQ(read_schematic(image.get(), name.c_str(), &sink), 0);
    EXPECT_EQ(err, "File too large \"" + name + "\".\n");
  }
}

TEST(SchematicFile, ReadSchematicMissingFile) {
  e2e::TempDir dir;
  std::string name = dir.file("none.ZT2");
  std::string err;
  Sink sink = string_sink(&err);
  std::unique_ptr<SchematicImage> image(new SchematicImage);
  EXPECT_EQ(read_schematic(image.get(), name.c_str(), &sink), 0);
  // The expected text has no full stop after the name, unlike the messages for a file that is too
  // large or can't be created.
  EXPECT_EQ(err, "Can not open \"" + name + "\"\n");
}

// ------------------------------------------------------------ the record walk

struct Step {
  size_t offset;
  uint16_t size;
};

// The records the walk yields, and its last result (0 at the end, -1 on a
// data error).
int walk_all(const SchematicImage* image, std::vector<Step>* steps, std::string* err) {
  // Runs the walk the way its users must: walk_start once, then walk_next for as long as it
  // returns 1. Offset and size are recorded only after a 1, as the other results don't stand for a
  // record.
  Sink sink = string_sink(err);
  RecordWalk walk;
  walk_start(&walk, image);
  size_t offset;
  uint16_t size;
  int result;
  while ((result = walk_next(&walk, image, &offset, &size, &sink)) == 1) steps->push_back({offset, size});
  // The walk stays ended.
  EXPECT_EQ(walk_next(&walk, image, &offset, &size, &sink), 0);
  // The extra call above is kept out of this value. After a data error it returns 0 while this
  // function still returns -1, so a caller who asks again gets a plain end and no second message.
  return result;
}

TEST(SchematicFile, RecordWalkStepsOverEveryValidType) {
  Bytes bytes = fixture::header_record();  // 38
  // The header counts as a record of the walk and comes out first, at offset 0. Code that wants
  // only what follows it has to skip it.
  std::vector<Step> expected = {{0, 38}};
  for (uint8_t type = 0; type <= 9; type++) {
    // The expected offset is the length before the record is appended, so this line must stay
    // ahead of the append. The ten fixed types fill 38 to 274, where the first record with a size
    // word begins.
    expected.push_back({bytes.size(), uint16_t(fixture::plain_record(type).size())});
    fixture::append(bytes, fixture::plain_record(type));
  }
  expected.push_back({bytes.size(), 12});
  fixture::append(bytes, fixture::plain_record(16, 12));
  expected.push_back({bytes.size(), 300});
  fixture::append(bytes, fixture::plain_record(255, 300));
  std::unique_ptr<SchematicImage> image(image_of(bytes));
  std::vector<Step> steps;
  std::string err;
  EXPECT_EQ(walk_all(image.get(), &steps, &err), 0);
  EXPECT_EQ(err, "");
  // Stops the test on a different count, because the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(steps.size(), expected.size());
  for (size_t i = 0; i < steps.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].offset, expected[i].offset);
    EXPECT_EQ(steps[i].size, expected[i].size);
  }
}

TEST(SchematicFile, RecordWalkSizesOfHalfTheImageAndMore) {
  // From 32768 up, a size held in a signed 16-bit variable turns negative and would send the walk
  // backwards. The record behind the big one must be found at 32806 and at 40038.
  for (uint16_t big : {uint16_t(32768), uint16_t(40000)}) {
    SCOPED_TRACE(big);
    Bytes bytes = fixture::header_record();
    fixture::append(bytes, fixture::plain_record(16, big));
    fixture::append(bytes, fixture::plain_record(0));
    std::unique_ptr<SchematicImage> image(image_of(bytes));
    std::vector<Step> steps;
    std::string err;
    EXPECT_EQ(walk_all(image.get(), &steps, &err), 0);
    EXPECT_EQ(err, "");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].offset, 38u);
    EXPECT_EQ(steps[1].size, big);
    EXPECT_EQ(steps[2].offset, 38u + big);
    EXPECT_EQ(steps[2].size, 6u);
  }
}

// A record of size 0 and a record larger than the bytes left are data
// errors, found when the walk reaches them: the records before come out.
TEST(SchematicFile, RecordWalkDataErrors) {
  // Puts a valid record after the bad one, so that a walk passing over the error would yield a
  // fourth step. The cut records below don't get one, because its 6 bytes would complete a record
  // that lacks a single byte.
  auto then_more = [](Bytes bad) {
    fixture::append(bad, fixture::plain_record(0));  // never reached
    return bad;
  };
  struct Case {
    const char* what;
    Bytes tail;
  };
  std::vector<Case> cases;
  for (uint8_t type = 10; type <= 15; type++) cases.push_back({"type 10 to 15", then_more(fixture::plain_record(type))});
  cases.push_back({"type 16, size word 0", then_more(fixture::plain_record(16, 0))});
  cases.push_back({"type 255, size word 0", then_more(fixture::plain_record(255, 0))});
  // One byte short is already an error: 59 bytes are left for a record of 60. The cases with size
  // words do the same at 99 of 100 and at 32767 of 32768.
  cases.push_back({"cut PartRecord", fixture::cut(fixture::plain_record(8), 59)});
  cases.push_back({"cut type 7", fixture::cut(fixture::plain_record(7), 20)});
  cases.push_back({"cut type 0", fixture::cut(fixture::plain_record(0), 1)});
  cases.push_back({"size word past the end", fixture::cut(fixture::plain_record(16, 100), 99)});
  cases.push_back({"size word 32768 past the end", fixture::cut(fixture::plain_record(16, 32768), 32767)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = fixture::header_record();
    fixture::append(bytes, fixture::plain_record(8));
    fixture::append(bytes, fixture::plain_record(2));
    fixture::append(bytes, c.tail);
    std::unique_ptr<SchematicImage> image(image_of(bytes));
    std::vector<Step> steps;
    std::string err;
    EXPECT_EQ(walk_all(image.get(), &steps, &err), -1);
    EXPECT_EQ(err, "\aData error.\n");
    // The steps are the header at 0, the PartRecord at 38 and the type 2 record at 98. The bad
    // record at 108 isn't among them, so a caller may have acted on good records before it learns
    // of the error.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[2].offset, 98u);
  }
}

TEST(SchematicFile, RecordWalkEmptyImageAndQuietWalk) {
  // An image without bytes is a normal end and not a data error: the walk gives 0 at once and
  // prints nothing.
  std::unique_ptr<SchematicImage> empty(image_of({}));
  std::vector<Step> steps;
  std::string err;
  EXPECT_EQ(walk_all(empty.get(), &steps, &err), 0);
  EXPECT_TRUE(steps.empty());

  // Without an error stream the walk reports the data error by its result only.
  std::unique_ptr<SchematicImage> bad(image_of(fixture::plain_record(12)));
  RecordWalk walk;
  walk_start(&walk, bad.get());
  size_t offset;
  uint16_t size;
  EXPECT_EQ(walk_next(&walk, bad.get(), &offset, &size, nullptr), -1);
}

// --------------------------------------------------- write_schematic_pending

// One image written into its destination and committed, as a run does.
int write_and_commit(const SchematicImage* image, const char* name, Sink* err) {
  Replacement* file = write_schematic_pending(image, platform_replace_pin(name, false), name, err);
  return file ? commit_outputs(&file, &name, 1, err) : 0;
}

TEST(SchematicFile, WriteSchematicPendingWritesTheImageAsItStands) {
  fixture::PartSpec part;
  part.part_name = "74LS00";
  part.reference = "U?";
  part.lib_part_name = "74ls00";
  part.unused_fill = 0x3C;
  Bytes bytes = fixture::schematic({1, {fixture::plain_record(5), fixture::part_record(part),
                                        fixture::plain_record(99, 1000)}});
  std::unique_ptr<SchematicImage> image(image_of(bytes));
  text_to_counted("U1", image->buffer + 38 + 18 + part_reference_field);
  bytes[38 + 18 + 32] = 2;
  bytes[38 + 18 + 33] = 'U';
  bytes[38 + 18 + 34] = '1';

  e2e::TempDir dir;
  dir.write("b.ZT2", std::string("an older file, longer than nothing"));
  std::string err;
  Sink sink = string_sink(&err);
  EXPECT_EQ(write_and_commit(image.get(), dir.file("b.ZT2").c_str(), &sink), 1);
  EXPECT_EQ(err, "");
  EXPECT_EQ(dir.read("b.ZT2"), bytes);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"b.ZT2"});
}

TEST(SchematicFile, WriteSchematicPendingCanNotCreate) {
  e2e::TempDir dir;
  std::unique_ptr<SchematicImage> image(image_of(fixture::schematic({})));
  std::string name = dir.file("missing/b.ZT2");
  std::string err;
  Sink sink = string_sink(&err);
  EXPECT_EQ(write_and_commit(image.get(), name.c_str(), &sink), 0);
  EXPECT_EQ(err, "Can not create \"" + name + "\".\n");
  EXPECT_TRUE(dir.list().empty());
}

// ---------------------------------------------------------------- CountedText

TEST(SchematicFile, CountedTextCopyOut) {
  struct Case {
    const char* what;
    Bytes field;
    size_t room;
    std::string text;
  };
  // A length byte counts only up to the room of its field: 200 in a room of 11 gives eleven
  // characters. The fields go on with further letters behind the room, so reading too far would
  // show up in the text.
  const Case cases[] = {
      {"plain", {3, 'U', '1', '2', 'x', 'x'}, 11, "U12"},
      {"length 0", {0, 'U', '1'}, 11, ""},
      {"bytes above 0x7F", {2, 0xC4, 0xFF, 'x'}, 11, "\xC4\xFF"},
      {"exactly the room", {11, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'x'}, 11, "ABCDEFGHIJK"},
      {"length above the room reads as the room",
       {200, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'x', 'y'}, 11, "ABCDEFGHIJK"},
      {"length 20 in a room of 19",
       {20, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't'},
       19, "abcdefghijklmnopqrs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char text[32];
    // The marks make a write past the terminator visible. 32 bytes are enough for the longest
    // case, 19 characters and a 0 byte.
    std::memset(text, '#', sizeof text);
    counted_to_text(c.field.data(), c.room, text);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(text[c.text.size() + 1], '#');  // nothing past the terminator
    EXPECT_EQ(counted_length(c.field.data(), c.room), c.text.size());
  }
}

// A field whose whole room is at hand gives, copied at its room's size,
// the text the copy of its characters alone gives.
TEST(SchematicFile, CountedTextOfAWholeRoom) {
  const Bytes fields[] = {
      {3, 'U', '1', '2', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'},
      {0, 'U', '1', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'},
      {11, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'},
      {200, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'},
      {5, 'A', 'B', 0, 'D', 'E', 'x', 'x', 'x', 'x', 'x', 'x'},
      {2, 0xC4, 0xFF, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'},
  };
  for (const Bytes& field : fields) {
    SCOPED_TRACE(int(field[0]));
    ASSERT_EQ(field.size(), size_t(12));
    char whole[12], text[12];
    counted_to_text(field.data(), whole);
    counted_to_text(field.data(), 11, text);
    EXPECT_EQ(std::string(whole), std::string(text));
    EXPECT_EQ(whole[counted_length(field.data(), 11)], '\0');
  }
}

TEST(SchematicFile, CountedTextStoreTouchesOnlyLengthAndCharacters) {
  // Starts with a longer text than is stored later. After "U12" the letters I, S, T and R of the
  // old one remain, so whatever reads the field must go by the length byte and not look for a
  // terminator.
  Bytes field = {7, 'R', 'E', 'S', 'I', 'S', 'T', 'R', 'x', 'y'};
  // No room is passed, so the call can't cut a text that is too long. The caller has to make sure
  // it fits the field.
  text_to_counted("U12", field.data());
  EXPECT_EQ(field, (Bytes{3, 'U', '1', '2', 'I', 'S', 'T', 'R', 'x', 'y'}));
  text_to_counted("", field.data());
  EXPECT_EQ(field, (Bytes{0, 'U', '1', '2', 'I', 'S', 'T', 'R', 'x', 'y'}));
  text_to_counted("\xB0\xB1", field.data());
  EXPECT_EQ(field, (Bytes{2, 0xB0, 0xB1, '2', 'I', 'S', 'T', 'R', 'x', 'y'}));
}

TEST(SchematicFile, CountedTextCompare) {
  struct Case {
    const char* what;
    Bytes a, b;
    int16_t result;
  };
  // The result is the difference of the first unequal pair, or of the lengths when one text begins
  // the other: "AB" against "ABCDE" gives 2 - 5 = -3. Bytes count as signed, so 0x80 is -128 and
  // 'A' against it gives 65 + 128 = 193, which needs more than 8 bits. In the last case the texts
  // differ only in the twentieth character, outside the room of 19, and are equal.
  const Case cases[] = {
      {"equal", {3, 'A', 'B', 'C', 'x'}, {3, 'A', 'B', 'C', 'y'}, 0},
      {"both empty, other bytes differ", {0, 'A'}, {0, 'B'}, 0},
      {"shorter first", {2, 'A', 'B', 'C'}, {5, 'A', 'B', 'C', 'D', 'E'}, -3},
      {"longer first", {1, 'Z'}, {0, 'Z'}, 1},
      {"first differing pair", {3, 'A', 'B', 'C'}, {3, 'A', 'D', 'A'}, 'B' - 'D'},
      {"bytes taken as signed", {1, 'A'}, {1, 0x80}, 'A' + 128},
      {"both above 0x7F", {1, 0xFF}, {1, 0x80}, -1 + 128},
      {"lengths above the room read as the room",
       {30, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', '1'},
       {19, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', '2'},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compare_counted(c.a.data(), c.b.data(), 19), c.result);
  }
}

TEST(SchematicFile, PartRecordFieldsPositionsAndLibraryName) {
  fixture::PartSpec part;
  // The two ends of the signed 16-bit range. A position read as unsigned would give 32768 for the
  // first.
  part.pos1 = -32768;
  part.pos2 = 32767;
  part.lib_part_name = "ABCDEFGHIJKLMNOP";  // all 16 bytes, no terminator
  Bytes record = fixture::part_record(part);
  // The library part name is the last field of the record, so a copy that looked for a 0 byte
  // without stopping at 16 would pick up this Q.
  record.push_back('Q');                    // the byte after the field
  EXPECT_EQ(part_position(record.data(), part_pos1), -32768);
  EXPECT_EQ(part_position(record.data(), part_pos2), 32767);
  // Needs 17 bytes, one more than the field, because the terminator is added even when the field
  // has none.
  char text[17];
  lib_name_to_text(record.data(), text);
  EXPECT_EQ(std::string(text), "ABCDEFGHIJKLMNOP");
  part.lib_part_name = "7400";
  record = fixture::part_record(part);
  lib_name_to_text(record.data(), text);
  EXPECT_EQ(std::string(text), "7400");
}

}  // namespace

// A library part name is upper-cased in its own field: a to z only, up to its
// first 0 byte, never past the field's 16 bytes.
TEST(SchematicFile, PartRecordFieldsLibraryNameUpperCased) {
  struct Case {
    const char* what;
    std::string field;  // the 16 bytes of the field
    std::string after;
  };
  const std::string zeros(16, '\0');
  const Case cases[] = {
      {"letters a to z", "ls00" + zeros.substr(4), "LS00" + zeros.substr(4)},
      {"other bytes as they are", "a\xE4z{`@[" + zeros.substr(7), "A\xE4Z{`@[" + zeros.substr(7)},
      {"only up to the first 0 byte", std::string("ab\0cd", 5) + zeros.substr(5),
       std::string("AB\0cd", 5) + zeros.substr(5)},
      {"16 letters, no 0 byte", "abcdefghijklmnop", "ABCDEFGHIJKLMNOP"},
      {"a 0 in the second word", std::string("abcdefghij\0klmno", 16), std::string("ABCDEFGHIJ\0klmno", 16)},
      {"bytes above 0x7F in the second word", "abcdefgh\xE1z\x80q\xFA" + zeros.substr(13),
       "ABCDEFGH\xE1Z\x80Q\xFA" + zeros.substr(13)},
      {"empty", std::string("\0x", 2) + zeros.substr(2), std::string("\0x", 2) + zeros.substr(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t record[part_record_size + 1];
    std::memset(record, 'q', sizeof record);
    std::memcpy(record + part_lib_name_field, c.field.data(), part_lib_name_room);
    lib_name_upper_case(record);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + part_lib_name_field), part_lib_name_room), c.after);
    EXPECT_EQ(record[part_lib_name_field - 1], 'q');
    EXPECT_EQ(record[part_record_size], 'q') << "past the field";
  }
}

// The field is upper-cased a word at a time: every pair of neighbouring
// bytes, in either word, comes out as the byte rule (lib_name_upper) has
// it, none carrying into the next.
TEST(SchematicFile, LibraryNameUpperCasedAsEachByteAlone) {
  uint8_t record[part_record_size];
  for (int a = 1; a < 256; a++) {
    for (int b = 1; b < 256; b++) {
      uint8_t* field = record + part_lib_name_field;
      for (size_t i = 0; i < part_lib_name_room; i++) field[i] = uint8_t(i % 2 ? b : a);
      lib_name_upper_case(record);
      for (size_t i = 0; i < part_lib_name_room; i++)
        if (field[i] != lib_name_upper(uint8_t(i % 2 ? b : a))) {
          ADD_FAILURE() << "bytes " << a << " and " << b << ", byte " << i << " became " << int(field[i]);
          return;
        }
    }
  }
}

// The word test of bytes below a value: for every pair of neighbouring
// bytes (a borrow runs from a lower byte into the one above) and the
// values the programs test for (0 bytes, and the bytes below '-' where CSV
// fields are quoted), the lowest mark is the lowest byte below the value,
// and a word without one has no mark; a text's length within its room
// comes out as a byte-by-byte search finds it.
TEST(SchematicFile, WordBytesBelowFindsTheFirstSuchByte) {
  for (uint8_t value : {uint8_t(1), uint8_t('-')}) {
    for (int a = 0; a < 256; a++) {
      for (int b = 0; b < 256; b++) {
        uint8_t bytes[8];
        for (size_t i = 0; i < 8; i++) bytes[i] = uint8_t(i < 3 ? 0xFF : i % 2 ? b : a);
        uint64_t word = 0;  // the first byte in its low byte
        for (size_t i = 8; i-- > 0;) word = word << 8 | bytes[i];
        size_t first = 8;
        for (size_t i = 0; i < 8 && first == 8; i++)
          if (bytes[i] < value) first = i;
        uint64_t marks = word_bytes_below(word, value);
        size_t found = marks ? size_t(__builtin_ctzll(marks)) / 8 : 8;
        if (found != first) {
          ADD_FAILURE() << "value " << int(value) << ", bytes " << a << " and " << b << ": " << found;
          return;
        }
      }
    }
  }
  char text[24];
  for (size_t room = 1; room <= sizeof text; room++) {
    for (size_t end = 0; end <= room; end++) {
      std::memset(text, 'x', sizeof text);
      if (end < room) text[end] = '\0';
      if (end + 1 < room) text[end + 1] = '\1';  // a borrow into the byte above the 0
      EXPECT_EQ(text_length_within(text, room), end) << "room " << room;
    }
  }
}
