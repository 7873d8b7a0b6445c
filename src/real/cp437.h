#pragma once
// The PC character set and its Unicode equivalents, for drawing the screen on a
// UTF-8 terminal and for reading typed characters back.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik {

extern const std::array<char32_t, 256> kCp437ToUnicode;

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);
// The bytes as the PC would show them, in UTF-8.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace zorvik
