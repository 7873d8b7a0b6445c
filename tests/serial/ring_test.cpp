#include <gtest/gtest.h>

#include "serial/ring.h"

namespace zorvik {
namespace {

TEST(RingBuffer, PositionsWrapFrom1025To1AndNeverTo0) {
  RingBuffer r;
  // Pass the end of storage twice, one byte at a time, watching every position.
  for (int i = 0; i < 2 * RingBuffer::kPositions + 3; ++i) {
    const uint16_t tail_before = r.Tail;
    ASSERT_TRUE(put_byte(r, static_cast<uint8_t>(i)));
    EXPECT_EQ(r.Tail, tail_before == 1025 ? 1 : tail_before + 1);
    ASSERT_EQ(get_byte(r), static_cast<uint8_t>(i));
    ASSERT_GE(r.Head, 1);
    ASSERT_LE(r.Head, 1025);
    ASSERT_EQ(r.Head, r.Tail);
  }
  EXPECT_EQ(r.Tail, 4);  // 2 * 1025 + 3 steps from 1
}

TEST(RingBuffer, HoldsAtMost1024BytesAndKeepsThemWhenFull) {
  RingBuffer r;
  r.Head = r.Tail = 1000;  // a full ring that straddles the wrap
  for (int i = 0; i < 1024; ++i) {
    ASSERT_FALSE(buffer_full(r)) << i;
    ASSERT_TRUE(put_byte(r, static_cast<uint8_t>(i)));
  }
  EXPECT_TRUE(buffer_full(r));
  EXPECT_EQ(buffer_count(r), 1024);
  EXPECT_FALSE(put_byte(r, 0xEE));  // dropped, not overwriting the oldest
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(get_byte(r), static_cast<uint8_t>(i)) << i;
  EXPECT_TRUE(buffer_empty(r));
}

TEST(RingBuffer, GetByteOnEmptyGivesZeroAndLeavesHead) {
  RingBuffer r;
  put_byte(r, 'x');
  put_byte(r, 'y');
  clear_buffer(r);
  EXPECT_TRUE(buffer_empty(r));
  EXPECT_EQ(r.Head, 1);
  EXPECT_EQ(get_byte(r), 0);
  EXPECT_EQ(r.Head, 1);
  EXPECT_EQ(r.Tail, 1);
}

}  // namespace
}  // namespace zorvik
