/*
 * Checks the table from the PC's 256 byte values to Unicode code points, that cp437_char and
 * cp437_byte undo each other, that code points outside the table become '?', and that
 * cp437_to_utf8 turns byte strings into UTF-8.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvik {
namespace {

TEST(Cp437, KnownGlyphs) {
  EXPECT_EQ(kCp437ToUnicode[0xB3], U'\u2502');  // │
  EXPECT_EQ(kCp437ToUnicode[0xDB], U'\u2588');  // █
  EXPECT_EQ(kCp437ToUnicode[0x01], U'\u263A');  // ☺
  EXPECT_EQ(kCp437ToUnicode[0xE1], U'\u00DF');  // ß
  EXPECT_EQ(kCp437ToUnicode[0x7F], U'\u2302');  // ⌂
  EXPECT_EQ(kCp437ToUnicode[0x00], U'\0');
  EXPECT_EQ(kCp437ToUnicode[0xFF], U'\u00A0');
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(kCp437ToUnicode[b], static_cast<char32_t>(b));
}

// The screen holds code points and the screen file bytes: every byte must come back.
TEST(Cp437, EveryByteHasItsOwnCharacterAndComesBack) {
  // 256 distinct entries mean no two bytes share a code point, which the round trip below needs.
  std::set<char32_t> seen(kCp437ToUnicode.begin(), kCp437ToUnicode.end());
  EXPECT_EQ(seen.size(), 256u);
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(cp437_byte(cp437_char(static_cast<uint8_t>(b))), b) << "byte " << b;
}

TEST(Cp437, CharactersOutsideTheSetComeBackAsQuestionMarks) {
  for (char32_t c : {U'\u20AC', U'\u00C0', U'\U0001F600', U'\u2501', char32_t{0x80}})
    EXPECT_EQ(cp437_byte(c), '?') << static_cast<uint32_t>(c);
}

TEST(Cp437, FramesComeOutAsUtf8) {
  EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  EXPECT_EQ(cp437_to_utf8("\xDA\xC4\xBF ok"), "\u250C\u2500\u2510 ok");
  // The NUL byte comes out as a space here, though the table itself maps 0 to U+0000.
  EXPECT_EQ(cp437_to_utf8(std::string_view("a\0b", 3)), "a b");
}

}  // namespace
}  // namespace zorvik
