#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace zorvik {

// Strings (up to 255 characters).
std::string upper_case(std::string_view s);  // only a..z
char upper_case(char c);
std::string lower_case(std::string_view s);  // only A..Z
bool is_blank(std::string_view s);
// "Yes" or "No " (the space covers a previous "Yes").
std::string yes_no_text(bool value);
int count_non_blank(std::string_view s);
std::string pad_right(std::string_view s, size_t width);
std::string pad_left(std::string_view s, size_t width);
std::string trim_right(std::string_view s);

// Time, date and number texts.
std::string format_time(int hour, int minute, int second, bool twelve_hour);
std::string time_text(Clock& clock, bool with_seconds, bool twelve_hour);
std::string elapsed_text(Clock& clock, uint32_t start, bool with_seconds);
std::string date_text(Clock& clock, uint8_t style);
int32_t julian_day(int year, int month, int day);
void julian_to_date(int32_t j, int& year, int& month, int& day);
int32_t power(uint16_t base, uint8_t exponent);
int32_t digits_to_number(std::string_view text);
std::string number_to_text(int32_t value, int width);

}  // namespace zorvik
