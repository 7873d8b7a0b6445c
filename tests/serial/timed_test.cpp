/*
 * Checks the timed serial helpers against a simulated machine with a loopback line: timed receive
 * and peek, the single line wait, paced modem and dial strings, and reading a modem's result line.
 * Most tests use SerialFixture, which opens COM2 with the carrier up; tests that need their own
 * start time or port build a fresh SimMachine, LoopbackSerial and SerialDriver for each case.
 * Elapsed time is read from the simulated clock, so milliseconds are checked exactly, and the
 * clock's wait count shows whether a helper slept to its deadline or polled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "serial/timed.h"
#include "serial_fixture.h"

namespace zorvik {
namespace {

using serial_test::SerialFixture;

// ---- timed receive ----

TEST_F(SerialFixture, ReceiveTimedWithLimit0AnswersAtOnce) {
  open_on_line();
  uint8_t b = 7;
  // With nothing waiting and a limit of 0, the call returns false at once, zeroes the byte and
  // leaves the clock at 0.
  EXPECT_FALSE(receive_timed(driver, b, 0));
  EXPECT_EQ(b, 0);
  EXPECT_FALSE(peek_timed(driver, b, 0));
  EXPECT_EQ(m.clock.now_ms(), 0);

  // A byte already in the device counts as waiting.
  line.deliver("K");
  // "K" is delivered at time 0 and has not been moved into the ring yet, so the zero-limit receive
  // has to look at the device too.
  EXPECT_TRUE(receive_timed(driver, b, 0));
  EXPECT_EQ(b, 'K');
  EXPECT_EQ(m.clock.now_ms(), 0);
}

TEST_F(SerialFixture, PeekTimedLeavesTheByteForTheNextReceive) {
  open_on_line();
  line.deliver("AB", 1500);
  uint8_t b = 0;
  // The first peek sleeps until "AB" arrives at 1500 ms; the second peek and both receives take
  // bytes already held, so the clock stays at 1500.
  EXPECT_TRUE(peek_timed(driver, b, 5));
  EXPECT_EQ(b, 'A');
  EXPECT_EQ(m.clock.now_ms(), 1500);
  EXPECT_TRUE(peek_timed(driver, b, 5));
  EXPECT_EQ(b, 'A');
  EXPECT_TRUE(receive_timed(driver, b, 5));
  EXPECT_EQ(b, 'A');
  EXPECT_TRUE(receive_timed(driver, b, 5));
  EXPECT_EQ(b, 'B');
  EXPECT_EQ(m.clock.now_ms(), 1500);
}

TEST_F(SerialFixture, AByteArrivingAsTheLimitIsReachedIsStillTaken) {
  struct Case {
    int64_t arrives_ms;
    bool taken;
  } cases[] = {{1999, true}, {2000, true}, {2001, false}};
  for (const Case& c : cases) {
    sim::SimMachine mm;  // each case starts on a whole second
    sim::LoopbackSerial l(mm.clock);
    mm.ports.attach(1, &l);
    SerialDriver d(mm.platform);
    l.set_carrier(true);
    ASSERT_EQ(d.open_port(params(1)), 0);
    l.deliver("Z", c.arrives_ms);
    uint8_t b = 0;
    // A 2-second limit from 0 puts the deadline at 2000 ms. A byte at 1999 or 2000 is taken, one
    // at 2001 is not, and the clock stops at whichever comes first.
    EXPECT_EQ(receive_timed(d, b, 2), c.taken) << c.arrives_ms;
    EXPECT_EQ(b, c.taken ? 'Z' : 0);
    EXPECT_EQ(mm.clock.now_ms(), std::min<int64_t>(c.arrives_ms, 2000));
  }
}

TEST(TimedReceive, WaitsAcrossMidnightAndPast65535Seconds) {
  struct Case {
    TimeOfDay start;
    uint8_t limit;
    int64_t min_ms, max_ms;
  } cases[] = {
      {{23, 59, 58, 0}, 5, 4000, 5000},    {{23, 59, 58, 50}, 5, 4000, 5000},
      {{23, 59, 58, 99}, 5, 4000, 5000},   {{18, 12, 10, 0}, 10, 9000, 10000},
      {{18, 12, 10, 70}, 10, 9000, 10000}, {{12, 0, 0, 0}, 1, 0, 1000},
  };
  for (const Case& c : cases) {
    // 23:59:58.00 with limit 5 must end after 4 to 5 seconds, at 00:00:02 or 00:00:03, so the
    // deadline survives the midnight wrap. 18:12:10 is 65530 seconds into the day, so limit 10
    // reaches 65540, past what 16 bits hold.
    sim::SimMachine mm(c.start);
    sim::LoopbackSerial l(mm.clock);
    mm.ports.attach(2, &l);
    SerialDriver d(mm.platform);
    l.set_carrier(true);
    ASSERT_EQ(d.open_port(SerialFixture::params()), 0);
    uint8_t b = 0;
    const int64_t waits = mm.clock.waits;
    EXPECT_FALSE(receive_timed(d, b, c.limit));
    const int64_t took = mm.clock.now_ms();
    EXPECT_GE(took, c.min_ms) << c.start.hour << ":" << c.start.second << "." << c.start.hundredths;
    EXPECT_LE(took, c.max_ms) << c.start.hour << ":" << c.start.second << "." << c.start.hundredths;
    EXPECT_LE(mm.clock.waits - waits, 3);  // slept to the deadline, no polling
    if (c.start.hour == 23) {
      const TimeOfDay t = mm.clock.time_of_day();
      EXPECT_EQ(t.hour, 0);
      EXPECT_EQ(t.minute, 0);
      EXPECT_TRUE(t.second == 2 || t.second == 3) << t.second;
    }
  }
}

// The one wait for the line: with watch it also ends for a key (left waiting)
// and a lost carrier; without, a key neither ends it nor wakes it, so a key
// left unread cannot turn a timed receive into a spin.
TEST_F(SerialFixture, TheLineWaitEndsForKeysAndCarrierOnlyWhenWatching) {
  open_on_line();
  m.keyboard.press('x', 300);
  int64_t waits = m.clock.waits;
  // With watch on, the key at 300 ms ends the wait as Key, and the key stays unread.
  EXPECT_EQ(wait_line(driver, Deadline::after_ms(m.clock, 2000), true), LineEvent::Key);
  EXPECT_EQ(m.clock.now_ms(), 300);
  EXPECT_TRUE(m.platform.key_waiting());

  waits = m.clock.waits;
  // Without watch, the same unread key is ignored and the wait runs its full 2000 ms, from 300 to
  // 2300.
  EXPECT_EQ(wait_line(driver, Deadline::after_ms(m.clock, 2000), false), LineEvent::Timeout);
  EXPECT_EQ(m.clock.now_ms(), 2300);
  EXPECT_LE(m.clock.waits - waits, 3);
  uint8_t b = 1;
  EXPECT_FALSE(receive_timed(driver, b, 2));
  EXPECT_LE(m.clock.waits - waits, 6);
  EXPECT_TRUE(m.platform.key_waiting());  // still there for whoever reads keys
  m.platform.read_key();

  // The carrier drops 700 ms from now, and the watching wait must report it within the next 100
  // ms.
  line.set_carrier(false, 700);
  const int64_t from = m.clock.now_ms();
  EXPECT_EQ(wait_line(driver, Deadline::seconds(5), true), LineEvent::NoCarrier);
  EXPECT_GE(m.clock.now_ms() - from, 700);
  EXPECT_LT(m.clock.now_ms() - from, 800);
  line.deliver("q", 100);
  EXPECT_EQ(wait_line(driver, Deadline::seconds(5), false),
            LineEvent::Byte);  // carrier not looked at
  EXPECT_EQ(driver.peek(), 'q');
  // A zero deadline with the carrier down still gives Byte, because a waiting byte is checked
  // first.
  EXPECT_EQ(wait_line(driver, Deadline::seconds(0), true), LineEvent::Byte);  // a byte first
}

// ---- modem strings ----

TEST(ModemStrings, PacingFollowsTheRateAndOutOfRangeCountsAs300) {
  const int expected[11] = {87, 87, 27, 17, 12, 7, 7, 7, 7, 7, 7};
  // Indexes 0 to 10 map through the table. Index 22 takes the fastest gap, and anything above 22
  // takes the slowest.
  for (uint8_t i = 0; i <= 10; ++i) EXPECT_EQ(pacing_ms(i), expected[i]) << int(i);
  EXPECT_EQ(pacing_ms(22), 7);  // 4,000,000 bps
  EXPECT_EQ(pacing_ms(23), 87);
  EXPECT_EQ(pacing_ms(255), 87);
}

TEST_F(SerialFixture, ModemStringsTranslateMarksAndDropTrailingSpaces) {
  open_on_line();
  struct Case {
    std::string text, sent;
  } cases[] = {
      {"ATA|", "ATA\r"}, {"+++        ", "+++"}, {"     ", ""},
      {"", ""},          {"`[0m", "\x1b[0m"},    {"AT DT 555|  ", "AT DT 555\r"},
  };
  // '|' becomes CR and '`' becomes ESC; trailing spaces are dropped, but spaces inside the text
  // are kept.
  for (const Case& c : cases) {
    line.clear_sent();
    send_modem_string(driver, c.text);
    EXPECT_EQ(line.sent_text(), c.sent) << c.text;
  }
}

TEST_F(SerialFixture, ModemStringCharactersArePacedByTheRate) {
  open_on_line();
  struct Case {
    uint8_t baud_index;
    int64_t gap;
  } cases[] = {{3, 17}, {1, 87}, {0, 87}, {23, 87}, {2, 27}, {4, 12},
               {5, 7},  {9, 7},  {10, 7}, {22, 7}};  // the faster speeds as 115,200
  for (const Case& c : cases) {
    driver.CurrentPort.BaudIndex = c.baud_index;
    line.clear_sent();
    const int64_t start = m.clock.now_ms();
    send_modem_string(driver, "ATA|");
    // "ATA|" sends four characters. The first goes out at the start and each later one one gap
    // after the last, so at index 3 the call takes 4 × 17 = 68 ms.
    ASSERT_EQ(line.sent.size(), 4u);
    EXPECT_EQ(line.sent[0].at_ms, start);
    for (size_t i = 1; i < line.sent.size(); ++i)
      EXPECT_EQ(line.sent[i].at_ms - line.sent[i - 1].at_ms, c.gap) << int(c.baud_index);
    // It returns only after the last character's pause.
    EXPECT_EQ(m.clock.now_ms() - start, 4 * c.gap) << int(c.baud_index);
  }
}

TEST_F(SerialFixture, DialStringLowersRtsFor400MsFirst) {
  open_on_line();
  std::vector<std::pair<int64_t, bool>> rts_seen;
  // Records each change of RTS with its time. The first entry, false at 0 ms, shows RTS dropped
  // before the first wait, and the first character goes out at 400 ms.
  m.clock.on_wait = [&] {
    if (rts_seen.empty() || rts_seen.back().second != line.rts)
      rts_seen.push_back({m.clock.now_ms(), line.rts});
  };
  send_dial_string(driver, "ATDT5551212|");
  EXPECT_EQ(line.sent_text(), "ATDT5551212\r");
  ASSERT_FALSE(rts_seen.empty());
  EXPECT_EQ(rts_seen.front(), (std::pair<int64_t, bool>{0, false}));
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(line.sent.front().at_ms, 400);

  // With CTS/RTS flow control RTS is never touched.
  driver.CtsRtsEnabled = true;
  rts_seen.clear();
  send_dial_string(driver, "|");
  // Only the first record, RTS still high, is made, so RTS never changed.
  EXPECT_EQ(rts_seen.size(), 1u);
  EXPECT_TRUE(line.rts);
}

// ---- modem responses ----

TEST_F(SerialFixture, ReadModemResponseKeepsTheResultLine) {
  open_on_line();
  struct Case {
    std::string arrives, response, left;
  } cases[] = {
      {"\r\nCONNECT 2400\r\n", "CONNECT 2400", "\n"},
      {"\r\nNO CARRIER\r\n", "NO CARRIER", "\n"},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLM", "OPQRST"},       // 14 taken, 13 kept
      {"\r\n+CONNECT/ARQ\r\nOK\r\n", "CONNECTARQ", "\nOK\r\n"},  // punctuation dropped
      {"\r\n\r\n", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Emptying the ring keeps what one case left behind out of the next.
    clear_buffer(driver.ReceiveBuffer);
    line.deliver(c.arrives);
    std::string got = read_modem_response(driver);
    // Leading CR LF is skipped and the line ends at its CR, which leaves the LF in the ring. In
    // the 20-letter case, 14 bytes are read and 13 kept, so "N" is consumed and "OPQRST" stays.
    EXPECT_EQ(got, c.response) << c.arrives;
    EXPECT_EQ(drain_ring(), c.left) << c.arrives;
  }
}

TEST_F(SerialFixture, ReadModemResponseStopsWhenTheLineGoesQuiet) {
  open_on_line();
  line.deliver("\r\nBU");
  line.deliver("SY\r\n", 600);  // long after the 50 ms steps
  const int64_t start = m.clock.now_ms();
  EXPECT_EQ(read_modem_response(driver), "BU");
  // With nothing more arriving, the read gives up 500 ms after the start and returns "BU". The 400
  // ms delay then passes the 600 ms arrival of "SY".
  EXPECT_EQ(m.clock.now_ms() - start, 300 + 4 * 50);
  m.platform.delay(400);
  EXPECT_EQ(read_modem_response(driver), "SY");
}

}  // namespace
}  // namespace zorvik
