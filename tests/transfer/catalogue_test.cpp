// The one table of protocols the menus, the dispatch and the other screens read.
#include "transfer/catalogue.h"

#include <gtest/gtest.h>

#include <set>

#include "support/text.h"

namespace zorvik {
namespace {

TEST(Catalogue, EveryRowIsConsistent) {
  std::set<int> numbers;
  std::set<char> keys;
  for (const ProtocolRow& row : protocol_catalogue()) {
    SCOPED_TRACE(int(row.number));
    EXPECT_TRUE(numbers.insert(row.number).second) << "a number names one protocol";
    EXPECT_TRUE(keys.insert(row.hot_key).second) << "a hot key picks one protocol";
    EXPECT_NE(row.hot_key, 'Q') << "Q is Quit/None";
    ASSERT_NE(row.send, nullptr);
    ASSERT_NE(row.receive, nullptr);
    EXPECT_EQ(row.external, is_external_protocol(row.number));
    if (row.external) {
      // Listed as "k: Name": the digit k first.
      EXPECT_EQ(row.hot_key, '0' + (row.number - 99));
      EXPECT_EQ(row.hot_position, 1);
      EXPECT_FALSE(row.batch);
    } else {
      // The menu takes the hot key from the name at its position.
      ASSERT_LE(row.hot_position, row.name.size());
      EXPECT_EQ(upper_case(std::string(1, row.name[row.hot_position - 1])),
                std::string(1, row.hot_key));
      EXPECT_GE(row.estimate, kEstimateXmodem);
      EXPECT_LE(row.estimate, kEstimateZmodem);
    }
    EXPECT_EQ(find_protocol(row.number), &row);
    EXPECT_EQ(protocol_for_key(row.hot_key), &row);
  }
  EXPECT_EQ(numbers.size(), 13u);
}

TEST(Catalogue, BatchProtocolsNamesAndUnknownNumbers) {
  for (int p : {2, 5, 6, 7}) EXPECT_TRUE(is_batch_protocol(p)) << p;
  for (int p : {0, 1, 3, 4, 8, 99, 100, 105, 106, 255}) EXPECT_FALSE(is_batch_protocol(p)) << p;

  std::array<ExternalProtocol, 6> externals{};
  externals[3].Name.set("Kermit");
  EXPECT_EQ(protocol_name(4, externals), "1K-Xmodem");
  EXPECT_EQ(protocol_name(103, externals), "Kermit");
  ASSERT_TRUE(protocol_name(100, externals).has_value());  // blank, but a protocol
  EXPECT_TRUE(is_blank(*protocol_name(100, externals)));
  for (int p : {0, 8, 99, 106}) EXPECT_EQ(protocol_name(p, externals), std::nullopt) << p;
  EXPECT_EQ(find_protocol(0), nullptr);
  EXPECT_EQ(protocol_for_key('Q'), nullptr);
}

}  // namespace
}  // namespace zorvik
