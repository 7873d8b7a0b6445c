#include "platform/screen.h"

#include "platform/cp437.h"

namespace zorvik {

std::string Screen::row_text(int row) const {
  std::string text(kCols, ' ');
  for (int c = 0; c < kCols; ++c) text[c] = static_cast<char>(cp437_byte(at(c, row - 1).ch));
  return text;
}

std::string Screen::to_text() const {
  std::string all;
  for (int r = 1; r <= kRows; ++r) {
    std::string line = row_text(r);
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 1) all += '\n';
    all += line;
  }
  return all;
}

std::string Screen::row_attrs(int row) const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int c = 0; c < kCols; ++c) {
    uint8_t a = at(c, row - 1).attr;
    text += kHex[a >> 4];
    text += kHex[a & 15];
  }
  return text;
}

}  // namespace zorvik
