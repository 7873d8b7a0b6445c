/*
 * Checks the PhoneEntry record against its fixed byte image. decode fills the fields from bytes
 * and encode writes them back, and both must preserve every byte, spare ones included, for random
 * images and for a hand-built one. It also checks the stored text forms of the last call's date
 * and time, which set_last_call writes and clear_call_statistics resets.
 */
#include "records/phone_entry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zorvik {
namespace {

// Offsets of the entry's boolean bytes: only 0 and 1 are meaningful there.
const std::vector<size_t> kBooleanOffsets = {69, 71, 72, 73, 74};

// Random bytes from a fixed seed, so any failure can be repeated. The boolean bytes are cut to 0
// or 1, because a decoded boolean is written back as 1 and any other non-zero value would not
// survive the round trip.
std::array<uint8_t, PhoneEntry::kBytes> random_image(uint32_t seed) {
  std::mt19937 rng(seed);
  std::array<uint8_t, PhoneEntry::kBytes> image{};
  for (auto& b : image) b = static_cast<uint8_t>(rng());
  for (size_t off : kBooleanOffsets) image[off] &= 1;
  return image;
}

TEST(PhoneEntryRecord, EveryByteSurvivesARoundTripSparesIncluded) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    const auto image = random_image(seed);
    PhoneEntry e;
    decode(e, image.data());
    // Equality of the whole encoded array proves that no byte was dropped or normalised.
    EXPECT_EQ(encode(e), image) << "seed " << seed;
    // A copy of the record is a copy of every byte, as entries travel whole.
    PhoneEntry copy = e;
    EXPECT_EQ(encode(copy), image);
  }
}

TEST(PhoneEntryRecord, FieldsSitAtTheirOffsets) {
  std::array<uint8_t, PhoneEntry::kBytes> image{};
  // Each text field is a length byte followed by its characters. The distance between two text
  // offsets gives the field's size, so Name at 2 and Number at 28 leaves 26 bytes: one length byte
  // and 25 characters.
  auto put_string = [&](size_t off, const std::string& s) {
    image[off] = static_cast<uint8_t>(s.size());
    for (size_t i = 0; i < s.size(); ++i) image[off + 1 + i] = static_cast<uint8_t>(s[i]);
  };
  // The call count is stored low byte first, so 34 12 reads as 0x1234.
  image[0] = 0x34;
  image[1] = 0x12;
  put_string(2, "Night Owl BBS");
  put_string(28, "555-1234");
  image[54] = 9;
  image[55] = 7;
  image[56] = 'E';
  image[57] = 2;
  put_string(58, "spare");
  // Bytes 67 to 75 are one-byte fields in turn: terminal type, protocol, the LF flag, a spare
  // byte, three more flags, the BS-key flag and the dial prefix number. The flags at 72 and 74 are
  // set to 0 to check false as well.
  image[67] = 1;
  image[68] = 104;
  image[69] = 1;
  image[70] = 0xAB;
  image[71] = 1;
  image[72] = 0;
  image[73] = 1;
  image[74] = 0;
  image[75] = 3;
  put_string(76, "Jo Smith|");
  put_string(97, "secret|");
  put_string(108, "26/12/13");
  put_string(117, "23:59");
  image[123] = 6;
  // Byte 124 is the character set and bytes 125..131 are the seven spare bytes, so Spare[0] is
  // 0xC1 and Spare[6] is 0xC7.
  for (size_t i = 0; i < 8; ++i) image[124 + i] = static_cast<uint8_t>(0xC0 + i);

  PhoneEntry e;
  decode(e, image.data());
  EXPECT_EQ(e.CallCount, 0x1234);
  EXPECT_EQ(e.Name.str(), "Night Owl BBS");
  EXPECT_EQ(e.Number.str(), "555-1234");
  EXPECT_EQ(e.BaudIndex, 9);
  EXPECT_EQ(e.DataBits, 7);
  EXPECT_EQ(e.Parity, 'E');
  EXPECT_EQ(e.StopBits, 2);
  EXPECT_EQ(e.SpareText.str(), "spare");
  EXPECT_EQ(e.TerminalType, 1);
  EXPECT_EQ(e.DefaultProtocol, 104);
  EXPECT_TRUE(e.AddLfAfterCr);
  EXPECT_EQ(e.SpareByte, 0xAB);
  EXPECT_TRUE(e.LocalEcho);
  EXPECT_FALSE(e.StripHiBits);
  EXPECT_TRUE(e.DestructiveBs);
  EXPECT_FALSE(e.BsKeySendsBs);
  EXPECT_EQ(e.DialPrefixNumber, 3);
  EXPECT_EQ(e.LogonName.str(), "Jo Smith|");
  EXPECT_EQ(e.Password.str(), "secret|");
  EXPECT_EQ(e.LastCallDate.str(), "26/12/13");
  EXPECT_EQ(e.LastCallTime.str(), "23:59");
  EXPECT_EQ(e.FormatMark, 6);
  EXPECT_EQ(e.CharacterSet, 0xC0);
  EXPECT_EQ(e.Spare[0], 0xC1);
  EXPECT_EQ(e.Spare[6], 0xC7);
  // The unused zero bytes inside each text field must also come back as they were.
  EXPECT_EQ(encode(e), image);
}

TEST(PhoneEntryRecord, StoredTimeHasASpaceBeforeAOneDigitHour) {
  struct Case {
    TimeOfDay t;
    const char* stored;
  } cases[] = {
      {{9, 5, 59, 0}, " 9:05"},
      {{0, 0, 0, 0}, " 0:00"},
      {{10, 0, 0, 0}, "10:00"},
      {{23, 59, 59, 99}, "23:59"},
  };
  // Only hours and minutes are stored. A one-digit hour gets a leading space, and 23:59:59.99 is
  // cut to "23:59", not rounded up.
  for (const auto& c : cases) EXPECT_EQ(stored_call_time(c.t), c.stored);

  PhoneEntry e = factory_phone_entry();
  set_last_call(e, {2026, 3, 7}, {9, 5, 0, 0});
  const auto image = encode(e);
  // The time field at 117 holds the length 5 and then " 9:05".
  const uint8_t time[6] = {5, ' ', '9', ':', '0', '5'};
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(image[117 + i], time[i]) << i;
  // The literal is split so that the hex escape ends after 08 and the following '2' is not read as
  // another hex digit.
  const std::string date =
      "\x08"
      "26/03/07";
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(image[108 + i], static_cast<uint8_t>(date[i])) << i;
}

TEST(PhoneEntryRecord, StoredDateIsYearMonthDayWithTheYearModulo100) {
  EXPECT_EQ(stored_call_date({2026, 12, 13}), "26/12/13");
  // The year is taken modulo 100, so 2000 gives "00" and 1999 gives "99".
  EXPECT_EQ(stored_call_date({2000, 1, 2}), "00/01/02");
  EXPECT_EQ(stored_call_date({1999, 10, 31}), "99/10/31");
}

TEST(PhoneEntryRecord, ClearingStatisticsGivesTheNeverCalledForms) {
  PhoneEntry e = factory_phone_entry();
  e.CallCount = 12;
  set_last_call(e, {2026, 12, 13}, {14, 30, 0, 0});
  clear_call_statistics(e);
  EXPECT_EQ(e.CallCount, 0);
  // The never-called forms are zeros throughout: the time is "00:00", unlike the " 0:00" that
  // stored_call_time gives for midnight.
  EXPECT_EQ(e.LastCallDate.str(), "00/00/00");
  EXPECT_EQ(e.LastCallTime.str(), "00:00");
}

}  // namespace
}  // namespace zorvik
