/*
 * Checks the line-speed table, whose one-byte index is what the records store. BaudTable maps
 * indexes 1..22 to bits per second, with the nine classic rates first. baud_rate and baud_index_of
 * convert in both directions and return 0 for an index or rate outside the table. speed_text
 * shortens rates to six columns. A fast index is traced through the encoded PhoneEntry and
 * ConfigRecord images.
 */
#include "records/line_speeds.h"

#include <gtest/gtest.h>

#include <string>

#include "records/config_record.h"
#include "records/phone_entry.h"

namespace zorvik {
namespace {

TEST(LineSpeeds, StoredIndexesKeepTheirMeaningAndTheFasterOnesFollow) {
  // 1..9 are what every existing file holds; new speeds only ever come after them.
  const int32_t classic[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  // Index i holds the i-th classic rate, so index 1 is 300 and index 9 is 115200. Index 0 is
  // checked only by the rejections below.
  for (uint8_t i = 1; i <= 9; ++i) EXPECT_EQ(BaudTable[i], classic[i - 1]) << int(i);
  EXPECT_EQ(kClassicSpeeds, 9);
  const int32_t faster[] = {230400,  460800,  500000,  576000,  921600,  1000000, 1152000,
                            1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
  // The faster rates take indexes 10 to 22, in ascending order.
  for (uint8_t i = 0; i < 13; ++i) EXPECT_EQ(BaudTable[10 + i], faster[i]) << int(i);
  EXPECT_EQ(kLastBaudIndex, 22);
}

TEST(LineSpeeds, IndexAndRateBothWays) {
  // Every valid index goes to its rate and back to the same index, so the table has no duplicate
  // rates.
  for (uint8_t i = 1; i <= kLastBaudIndex; ++i) {
    EXPECT_TRUE(is_baud_index(i));
    EXPECT_EQ(baud_index_of(baud_rate(i)), i);
  }
  // A damaged record's index names no rate; a rate the table lacks has no index.
  for (uint8_t bad : {0, 23, 200, 255}) {
    EXPECT_FALSE(is_baud_index(bad));
    EXPECT_EQ(baud_rate(bad), 0);
  }
  // Only exact table entries have an index: a rate between two entries (12345), just past the top
  // (4000001), below the table (110) or negative gives 0.
  for (int32_t bps : {0, 110, 12345, 128000, 4000001, -9600}) EXPECT_EQ(baud_index_of(bps), 0);
}

TEST(LineSpeeds, TextsFitTheSixColumnsOfTheScreens) {
  const struct {
    int32_t bps;
    const char* text;
  } cases[] = {{300, "300"},     {115200, "115200"}, {921600, "921600"}, {1000000, "1M"},
               {1152000, "1.152M"}, {1500000, "1.5M"}, {2500000, "2.5M"}, {4000000, "4M"}};
  for (const auto& c : cases) EXPECT_EQ(speed_text(c.bps), c.text);
  // Rates of a million and up are written with "M" and without trailing zeros, so 1152000 is
  // "1.152M" and 4000000 is "4M". 921600 still fits as plain digits.
  for (uint8_t i = 1; i <= kLastBaudIndex; ++i) EXPECT_LE(speed_text(BaudTable[i]).size(), 6u);
}

TEST(LineSpeeds, AFastSpeedSurvivesTheEntryAndConfigurationRecords) {
  PhoneEntry e;
  e.BaudIndex = baud_index_of(921600);
  PhoneEntry back;
  // A PhoneEntry is encoded and decoded again, and its index must still give 921600.
  decode(back, encode(e).data());
  EXPECT_EQ(BaudTable[back.BaudIndex], 921600);

  ConfigRecord c;
  c.DefaultEntry.BaudIndex = kLastBaudIndex;
  const auto image = encode(c);
  // The configuration image holds the default entry from byte 1023, and byte 54 of an entry is its
  // speed index (see the phone entry layout test), so the stored byte is 22.
  EXPECT_EQ(image[1023 + 54], kLastBaudIndex);  // the default entry's speed byte
  ConfigRecord loaded;
  decode(loaded, image.data());
  EXPECT_EQ(BaudTable[loaded.DefaultEntry.BaudIndex], 4000000);
}

}  // namespace
}  // namespace zorvik
