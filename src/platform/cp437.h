#pragma once
// The PC character set (code page 437) and its Unicode equivalents. Bytes of the
// DOS program's own texts and of the TTY and ANSI-BBS terminals become code points
// where they enter the screen; the screen file turns them back.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik {

// Every byte has a character of its own, so the way back is exact. 0x00 is NULL
// (drawn as a space).
extern const std::array<char32_t, 256> kCp437ToUnicode;

inline char32_t cp437_char(uint8_t byte) { return kCp437ToUnicode[byte]; }
// The byte of a code point; "?" for one the character set lacks.
uint8_t cp437_byte(char32_t c);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);
// The bytes as the PC would show them, in UTF-8 (0x00 as a space).
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace zorvik
