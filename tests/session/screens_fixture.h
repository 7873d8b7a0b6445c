#pragma once
// Shared by the tests of the help, chat and line status screens.
#include <string>
#include <string_view>

#include "platform/cp437.h"
#include "platform/screen.h"

namespace zorvik::testing {

// Screen text with the frame's box-drawing characters as plain ones, so a golden
// screen reads as it looks: corners "+", edges "-" and "|", title brackets "[" "]".
inline std::string plain(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (static_cast<uint8_t>(ch)) {
      case 0xDA:
      case 0xBF:
      case 0xC0:
      case 0xD9: out += '+'; break;
      case 0xC4: out += '-'; break;
      case 0xB3: out += '|'; break;
      case 0xB4: out += '['; break;
      case 0xC3: out += ']'; break;
      default: out += ch;
    }
  }
  return out;
}

// Rows first..last of a screen, plain, each cut to columns left..right (1-based),
// trailing spaces kept, one a line.
inline std::string rows_of(const Screen& s, int first, int last, int left = 1,
                           int right = Screen::kCols) {
  std::string out;
  for (int r = first; r <= last; ++r)
    out += plain(s.row_text(r).substr(static_cast<size_t>(left - 1),
                                      static_cast<size_t>(right - left + 1))) +
           "\n";
  return out;
}

// The characters of a row drawn in the given attribute, in order (spaces left out).
inline std::string chars_in_attr(const Screen& s, int row, uint8_t attr) {
  std::string out;
  for (int c = 0; c < Screen::kCols; ++c) {
    const Cell& cell = s.at(c, row - 1);
    if (cell.attr == attr && cell.ch != ' ') out += static_cast<char>(cp437_byte(cell.ch));
  }
  return out;
}

}  // namespace zorvik::testing
