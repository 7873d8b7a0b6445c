/*
 * Checks the compile-time field tables that give a record's byte layout. Each RecordLayout
 * specialisation lists fields by offset, member and factory value. The static asserts show that
 * fields_tile_record accepts only a table whose fields cover kBytes with no gap, no overlap and no
 * uncovered tail. record_image, decode_record and apply_factory_values are then run on one
 * hand-laid record.
 */
#include "records/field_table.h"

#include <gtest/gtest.h>

namespace zorvik {

// Small records laid out by hand, to show what the table derives.
struct Sample {
  // The twelve bytes are the uint16_t at 0..1, the bool at 2, the four-character text at 3..7 (a
  // length byte and then four characters) and the three-character text at 8..11.
  static constexpr size_t kBytes = 12;
  uint16_t Count{};
  bool Flag{};
  PString<4> Name;
  PString<3> Path;
};

template <>
struct RecordLayout<Sample> {
  // The third argument of each field is its factory value; unpadded("ab") and path("x") mark texts
  // that apply_factory_values treats specially, as the last test shows.
  static constexpr auto fields = std::tuple{
      field(0, &Sample::Count, uint16_t{0x1234}),
      field(2, &Sample::Flag, true),
      field(3, &Sample::Name, unpadded("ab")),
      field(8, &Sample::Path, path("x")),
  };
};

struct Gap {
  // A gap: A takes byte 0 and B byte 2, so byte 1 belongs to no field and the table must be
  // rejected.
  static constexpr size_t kBytes = 3;
  uint8_t A{}, B{};
};
template <>
struct RecordLayout<Gap> {
  static constexpr auto fields =
      std::tuple{field(0, &Gap::A, uint8_t{0}), field(2, &Gap::B, uint8_t{0})};
};

struct Overlap {
  static constexpr size_t kBytes = 3;
  // A is two bytes at 0..1 and B starts at 1, so the two fields share byte 1.
  uint16_t A{};
  uint8_t B{};
};
template <>
struct RecordLayout<Overlap> {
  static constexpr auto fields =
      std::tuple{field(0, &Overlap::A, uint16_t{0}), field(1, &Overlap::B, uint8_t{0})};
};

struct Short {
  // The only field covers two of the four bytes.
  static constexpr size_t kBytes = 4;
  uint16_t A{};
};
template <>
struct RecordLayout<Short> {
  static constexpr auto fields = std::tuple{field(0, &Short::A, uint16_t{0})};
};

static_assert(fields_tile_record<Sample>());
static_assert(!fields_tile_record<Gap>());
static_assert(!fields_tile_record<Overlap>());
static_assert(!fields_tile_record<Short>());

namespace {

TEST(FieldTable, EncodesEachFieldAtItsOffsetLittleEndianWithLengthBytes) {
  Sample s;
  s.Count = 0xBEEF;
  s.Flag = true;
  s.Name.set("hi");
  s.Path.set("/ab");
  // 0xBEEF goes low byte first as EF BE, true is 1, "hi" is length 2, its characters and two zero
  // bytes of unused width, and "/ab" is length 3 and its characters.
  const std::array<uint8_t, 12> expected = {0xEF, 0xBE, 1, 2, 'h', 'i', 0, 0, 3, '/', 'a', 'b'};
  EXPECT_EQ(record_image(s), expected);
}

TEST(FieldTable, DecodeReadsAnyNonZeroBooleanAsTrueAndWritesItBackAsOne) {
  // The flag byte is 0x80 rather than 1, and the name's length byte is 9 while the field holds
  // only four characters.
  const std::array<uint8_t, 12> image = {1, 0, 0x80, 9, 'w', 'x', 'y', 'z', 0, 'q', 'r', 's'};
  Sample s;
  decode_record(s, image.data());
  EXPECT_TRUE(s.Flag);
  // A length past the field's width is kept as stored; the text is cut to the width.
  EXPECT_EQ(s.Name.str(), "wxyz");
  // Encoding writes the flag as 1; once that byte is set back to 0x80 the whole image matches, so
  // the length 9 and every other byte were written back unchanged.
  std::array<uint8_t, 12> back = record_image(s);
  EXPECT_EQ(back[2], 1);
  back[2] = 0x80;
  EXPECT_EQ(back, image);
}

TEST(FieldTable, FactoryValuesKeepBytesAfterAnUnpaddedTextAndPutTheDirectoryBeforePaths) {
  Sample s;
  // The name's characters are preset so the test can show which bytes the unpadded factory value
  // overwrites.
  s.Name.chars = {'1', '2', '3', '4'};
  // "d/" goes before every path field's factory text, so "x" becomes "d/x". The unpadded "ab" sets
  // the length 2 and only the first two characters, which is why "34" stays.
  apply_factory_values(s, "d/");
  EXPECT_EQ(s.Count, 0x1234);
  EXPECT_TRUE(s.Flag);
  EXPECT_EQ(s.Name.len, 2);
  EXPECT_EQ(std::string(s.Name.chars.data(), 4), "ab34");
  EXPECT_EQ(s.Path.str(), "d/x");
}

}  // namespace
}  // namespace zorvik
