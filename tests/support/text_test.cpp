/*
 * Checks the text and time helpers against fixed values: time and date formatting, Julian day
 * conversion, number parsing and padding, character case and blank handling, and whole-second
 * timeout arithmetic. The clock tests build a sim::VirtualClock at a known time of day and move it
 * on with advance() in milliseconds. They then read seconds_since, timed_out and
 * time_out_deadline_ms, so each expected number follows from the start time plus the advance.
 */
#include "support/text.h"

#include <gtest/gtest.h>

#include "sim/sim.h"
#include "support/time_base.h"

namespace zorvik {
namespace {

// Hours get a leading space to fill two columns, and twelve-hour style maps 13 to 1 and 0 to 12.
// Hours past 23, such as 30, pass through. In these cases the seconds field disappears only where
// s is 60 or more.
TEST(FormatTime, TwoColumnHoursTwelveHourStyleAndSecondsLeftOut) {
  struct Case {
    int h, m, s;
    bool twelve;
    const char* text;
  } cases[] = {
      {9, 5, 7, false, " 9:05:07"},    {13, 45, 99, true, " 1:45"}, {0, 0, 0, true, "12:00:00"},
      {23, 59, 59, false, "23:59:59"}, {12, 0, 60, true, "12:00"},  {30, 1, 2, false, "30:01:02"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_time(c.h, c.m, c.s, c.twelve), c.text) << c.text;
}

// The start stamp is the seconds-of-day count that seconds_since(clock, 0) returns. The last
// argument of elapsed_text chooses whether seconds are shown.
TEST(ElapsedText, HoursMinutesSecondsSinceAStamp) {
  sim::VirtualClock clock({10, 0, 0, 0});
  uint32_t start = seconds_since(clock, 0);
  EXPECT_EQ(elapsed_text(clock, start, true), " 0:00:00");
  // advance takes milliseconds: 3725 s is 1 h 2 min 5 s, hence " 1:02:05".
  clock.advance(3725 * 1000);
  EXPECT_EQ(elapsed_text(clock, start, true), " 1:02:05");
  EXPECT_EQ(elapsed_text(clock, start, false), " 1:02");
}

// Style 1 is month/day/year, 2 is day/month/year and 3 is year/month/day, all with a two-digit
// year; 0 and 4 both give the style 1 text.
TEST(DateText, StylesAndUnknownStyleFallsBackToMonthFirst) {
  sim::VirtualClock clock({12, 0, 0, 0}, {1992, 3, 5});
  EXPECT_EQ(date_text(clock, 1), "03/05/92");
  EXPECT_EQ(date_text(clock, 2), "05/03/92");
  EXPECT_EQ(date_text(clock, 3), "92/03/05");
  EXPECT_EQ(date_text(clock, 0), "03/05/92");
  EXPECT_EQ(date_text(clock, 4), "03/05/92");
}

// 2000 is a leap year, so 28 February to 1 March spans 2 days. 1900 is a century year that is not
// a leap year, so it spans 1.
TEST(JulianDay, RoundTripsAndKnowsLeapYears) {
  EXPECT_EQ(julian_day(1970, 1, 1), 2440588);
  EXPECT_EQ(julian_day(2000, 3, 1) - julian_day(2000, 2, 28), 2);
  EXPECT_EQ(julian_day(1900, 3, 1) - julian_day(1900, 2, 28), 1);
  // Each day number must come back unchanged after conversion to a date and back again.
  for (int32_t j : {2440588, 2451604, 2415079, 2488069, 2459580}) {
    int y, m, d;
    julian_to_date(j, y, m, d);
    EXPECT_EQ(julian_day(y, m, d), j);
  }
  int y, m, d;
  julian_to_date(2440588, y, m, d);
  // Packing year, month and day as 1970*10000 + 1*100 + 1 lets one comparison check all three.
  EXPECT_EQ(y * 10000 + m * 100 + d, 19700101);
}

TEST(NumberTexts, DigitsPowersAndPadding) {
  EXPECT_EQ(digits_to_number(""), 0);
  EXPECT_EQ(digits_to_number("0"), 0);
  EXPECT_EQ(digits_to_number("65535"), 65535);
  EXPECT_EQ(digits_to_number("1000000"), 1000000);
  // The second argument is a right-aligned width. A number wider than the width is kept whole, and
  // a minus sign counts inside the width.
  EXPECT_EQ(number_to_text(7, 3), "  7");
  EXPECT_EQ(number_to_text(12345, 1), "12345");
  EXPECT_EQ(number_to_text(-4, 3), " -4");
  EXPECT_EQ(power(10, 0), 1);
  EXPECT_EQ(power(10, 4), 10000);
  EXPECT_EQ(power(2, 32), 0);  // wraps in 32 bits
}

TEST(StringHelpers, CaseBlankPadAndTrim) {
  // Only ASCII letters change case; the byte 0xE1 and '{', the byte just after 'z', are left as
  // they are.
  EXPECT_EQ(upper_case("abz-\xe1"), "ABZ-\xe1");
  EXPECT_EQ(upper_case('q'), 'Q');
  EXPECT_EQ(upper_case('Q'), 'Q');
  EXPECT_EQ(upper_case('\xe1'), '\xe1');
  EXPECT_EQ(upper_case('{'), '{');
  EXPECT_EQ(lower_case("ABZ-"), "abz-");
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank("   "));
  EXPECT_FALSE(is_blank(" a "));
  EXPECT_EQ(count_non_blank(" a b "), 2);
  // Padding never truncates a string that is already longer than the width.
  EXPECT_EQ(pad_right("ab", 4), "ab  ");
  EXPECT_EQ(pad_right("abcdef", 4), "abcdef");
  EXPECT_EQ(trim_right("ab  "), "ab");
  EXPECT_EQ(trim_right("    "), "");
}

TEST(TimeBase, WaitsAcrossMidnightAndPast65535Seconds) {
  // Started at 23:59:58 with a limit of 5: over at 00:00:03, not a day later.
  sim::VirtualClock late({23, 59, 58, 0});
  // 23:59:58 is 23*3600 + 59*60 + 58 = 86398 seconds of day. The elapsed count must still come to
  // 5 after the clock passes midnight.
  uint32_t start = seconds_since(late, 0);
  EXPECT_EQ(start, 86398u);
  late.advance(4000);
  EXPECT_FALSE(timed_out(late, start, 5));
  late.advance(1000);
  EXPECT_TRUE(timed_out(late, start, 5));
  EXPECT_EQ(seconds_since(late, start), 5u);

  // 18:12:10 + 10 s: the count passes 65,535 at 18:12:16 and must not wrap there.
  sim::VirtualClock evening({18, 12, 10, 0});
  // 18:12:10 is 65530 seconds of day, so a 16-bit count would wrap six seconds in; 9 and then 10
  // elapsed seconds must still be reported.
  start = seconds_since(evening, 0);
  evening.advance(9000);
  EXPECT_EQ(seconds_since(evening, start), 9u);
  EXPECT_FALSE(timed_out(evening, start, 10));
  evening.advance(1000);
  EXPECT_TRUE(timed_out(evening, start, 10));
}

// The start stamp is whole seconds, so it reads 08:00:00 although 700 ms have passed. A limit of 3
// is reached at 08:00:03.000, which is 2300 ms of real time later, and a limit of 0 has already
// expired.
TEST(TimeBase, DeadlineIsWhereTheWholeSecondClockReachesTheLimit) {
  sim::VirtualClock clock({8, 0, 0, 70});  // 700 ms into a second
  uint32_t start = seconds_since(clock, 0);
  EXPECT_TRUE(timed_out(clock, start, 0));
  EXPECT_EQ(time_out_deadline_ms(clock, start, 0), clock.now_ms());
  int64_t deadline = time_out_deadline_ms(clock, start, 3);
  EXPECT_EQ(deadline - clock.now_ms(), 2300);  // between n-1 and n seconds of real time
  // 2299 ms leaves the clock one millisecond short of the deadline.
  clock.advance(2299);
  EXPECT_FALSE(timed_out(clock, start, 3));
  clock.advance(1);
  EXPECT_TRUE(timed_out(clock, start, 3));
}

}  // namespace
}  // namespace zorvik
