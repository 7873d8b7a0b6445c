/*
 * Checks the CRC-16 and CRC-32 routines against fixed table entries and known check values, and
 * checks the property receivers rely on: a CRC-16 block followed by its own CRC, or a CRC-32
 * stream followed by its complemented value, ends in a fixed remainder.
 */
#include "transfer/crc.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik {
namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(Crc16, TableEntriesAndTheMessageThenTwoZerosForm) {
  EXPECT_EQ(Crc16Table[1], 0x1021);
  EXPECT_EQ(Crc16Table[255], 0x1EF0);
  struct Case {
    std::string text;
    uint16_t crc;
  } cases[] = {{"123456789", 0x31C3}, {"abc", 0x9DD6}, {"", 0}};
  for (const auto& c : cases) {
    uint16_t crc = 0;
    for (char ch : c.text) crc = crc16_update(static_cast<uint8_t>(ch), crc);
    // Pushing two zero bytes through the bytewise update flushes the message; crc16_block must
    // give that same value in one call, without them.
    crc = crc16_update(0, crc16_update(0, crc));
    EXPECT_EQ(crc, c.crc) << c.text;
    EXPECT_EQ(crc16_block(bytes(c.text), c.text.size()), c.crc) << c.text;
  }
  // A block followed by its CRC, high byte first, leaves 0.
  uint16_t crc = 0;
  for (char ch : std::string("123456789\x31\xC3"))
    crc = crc16_update(static_cast<uint8_t>(ch), crc);
  EXPECT_EQ(crc, 0);
}

TEST(Crc32, TableEntriesComplementAndResidue) {
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
  uint32_t crc = crc32_block(bytes("123456789"), 9);
  EXPECT_EQ(crc, 0x340BC6D9u);
  EXPECT_EQ(~crc, 0xCBF43926u);
  EXPECT_EQ(~crc32_block(bytes("abc"), 3), 0x352441C2u);
  // These bytes are ~crc, 0xCBF43926, low byte first; feeding them after the message leaves
  // kCrc32Residue.
  for (uint8_t b : {0x26, 0x39, 0xF4, 0xCB}) crc = crc32_update(b, crc);
  EXPECT_EQ(crc, kCrc32Residue);
}

}  // namespace
}  // namespace zorvik
