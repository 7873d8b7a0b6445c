/*
 * Text helpers for fixed-width screen output: ASCII-only case changes, space padding and trimming,
 * clock readings formatted as fixed-width text, and conversions between calendar dates and day
 * numbers. The time texts all go through format_time, where a seconds value of 60 or more means
 * "leave the seconds out". elapsed_text measures from a seconds-since-midnight stamp, so it runs
 * across midnight.
 */
#include "support/text.h"

#include "support/time_base.h"

namespace zorvik {

// Only a..z change; every other byte, including the upper half, passes through unchanged.
char upper_case(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_case(c);
  return out;
}

std::string lower_case(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Only the space counts as blank, so a tab makes the text non-blank; an empty view is blank.
bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

int count_non_blank(std::string_view s) {
  int n = 0;
  for (char c : s) n += c != ' ';
  return n;
}

std::string pad_right(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

std::string pad_left(std::string_view s, size_t width) {
  std::string out(s);
  if (out.size() < width) out.insert(0, width - out.size(), ' ');
  return out;
}

std::string trim_right(std::string_view s) {
  size_t end = s.find_last_not_of(' ');
  // With no non-space character, npos selects the empty view, so all-space input gives "".
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

namespace {
std::string two_digits(int v) {
  std::string s = std::to_string(v);
  // Negative values and values above 9 get no leading zero: 7 gives "07", 12 gives "12".
  return v <= 9 && v >= 0 ? "0" + s : s;
}
}  // namespace

std::string format_time(int hour, int minute, int second, bool twelve_hour) {
  if (twelve_hour) {
    // Example: 13 becomes 1 and 0 becomes 12, so 00:30 shows as "12:30".
    if (hour > 12) hour -= 12;
    if (hour == 0) hour = 12;
  }
  // Hours 0 to 9 get a leading space so the text keeps its width: format_time(13, 5, 99, true)
  // gives " 1:05".
  std::string text = (hour <= 9 ? " " : "") + std::to_string(hour);
  text += ":" + two_digits(minute);
  if (second < 60) text += ":" + two_digits(second);
  return text;
}

std::string time_text(Clock& clock, bool with_seconds, bool twelve_hour) {
  TimeOfDay t = clock.time_of_day();
  // A second of 99 is past 59, which format_time takes as "no seconds".
  return format_time(t.hour, t.minute, with_seconds ? t.second : 99, twelve_hour);
}

std::string elapsed_text(Clock& clock, uint32_t start, bool with_seconds) {
  uint32_t s = seconds_since(clock, start);
  int hours = static_cast<int>(s / 3600);
  int minutes = static_cast<int>(s % 3600 / 60);
  int seconds = with_seconds ? static_cast<int>(s % 60) : 99;
  return format_time(hours, minutes, seconds, false);
}

std::string date_text(Clock& clock, uint8_t style) {
  CalendarDate d = clock.date();
  std::string yy = two_digits(d.year % 100), mm = two_digits(d.month), dd = two_digits(d.day);
  // Style 2 is day first, style 3 is year first, and any other value is month first.
  if (style == 2) return dd + "/" + mm + "/" + yy;
  if (style == 3) return yy + "/" + mm + "/" + dd;
  return mm + "/" + dd + "/" + yy;
}

int32_t julian_day(int year, int month, int day) {
  // Counts months from March, so a leap day falls at the end of the counted year: January and
  // February become months 10 and 11 of the year before.
  if (month > 2) {
    month -= 3;
  } else {
    month += 9;
    year -= 1;
  }
  int32_t c = year / 100;
  int32_t ya = year - 100 * c;
  // Example: 2000-03-01 gives month 0, c 20, ya 0, so 730485 + 0 + 0 + 1 + 1721119 = 2451605.
  return (146097 * c) / 4 + (1461 * ya) / 4 + (153 * month + 2) / 5 + day + 1721119;
}

void julian_to_date(int32_t j, int& year, int& month, int& day) {
  j -= 1721119;
  int32_t y = (4 * j - 1) / 146097;
  j = 4 * j - 1 - 146097 * y;
  int32_t d = j / 4;
  j = (4 * d + 3) / 1461;
  d = 4 * d + 3 - 1461 * j;
  d = (d + 4) / 4;
  int32_t m = (5 * d - 3) / 153;
  d = 5 * d - 3 - 153 * m;
  d = (d + 5) / 5;
  y = 100 * y + j;
  // Reverses the March-based month count that julian_day uses.
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  year = y;
  month = m;
  day = d;
}

int32_t power(uint16_t base, uint8_t exponent) {
  uint32_t result = 1;
  for (int i = 0; i < exponent; ++i) result *= base;  // wraps, as 32-bit arithmetic does
  return static_cast<int32_t>(result);
}

int32_t digits_to_number(std::string_view text) {
  uint32_t sum = 0;
  // Each byte adds its value minus '0', so "42" gives 4 * 10 + 2 = 42.
  for (char c : text) sum = sum * 10 + static_cast<uint32_t>(static_cast<uint8_t>(c) - 48);
  return static_cast<int32_t>(sum);
}

std::string number_to_text(int32_t value, int width) {
  std::string s = std::to_string(value);
  // Pads on the left to the width; a longer number is returned whole.
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string yes_no_text(bool value) { return value ? "Yes" : "No "; }

}  // namespace zorvik
