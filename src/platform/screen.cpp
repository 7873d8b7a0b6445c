/*
 * Keeps the cell grid and reads it back as PC-character text or as attribute hex.
 */
#include "platform/screen.h"

#include <algorithm>

#include "platform/cp437.h"

namespace zorvik {

void Screen::resize(int new_cols, int new_rows) {
  new_cols = std::max(new_cols, kCols);
  new_rows = std::max(new_rows, kRows);
  if (new_cols == cols && new_rows == rows) return;
  // The new vector holds default cells (a space with attribute 0x07), so only the overlap is
  // copied.
  std::vector<Cell> resized(static_cast<size_t>(new_cols * new_rows));
  for (int r = 0; r < std::min(rows, new_rows); ++r)
    for (int c = 0; c < std::min(cols, new_cols); ++c)
      resized[static_cast<size_t>(r * new_cols + c)] = at(c, r);
  cells = std::move(resized);
  cols = new_cols;
  rows = new_rows;
  // Shrinking from a larger window can leave the cursor outside the grid, so it is clamped.
  cursor_col = std::min(cursor_col, cols - 1);
  cursor_row = std::min(cursor_row, rows - 1);
}

std::string Screen::row_text(int row) const {
  std::string text(static_cast<size_t>(cols), ' ');
  for (int c = 0; c < cols; ++c) text[c] = static_cast<char>(cp437_byte(at(c, row - 1).ch));
  return text;
}

std::string Screen::to_text() const {
  std::string all;
  for (int r = 1; r <= rows; ++r) {
    std::string line = row_text(r);
    // For an all-blank row the find returns npos, and npos + 1 wraps to 0, emptying the line.
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 1) all += '\n';
    all += line;
  }
  return all;
}

std::string Screen::row_attrs(int row) const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (int c = 0; c < cols; ++c) {
    // Attribute 0x1F gives "1F", the high nibble first.
    uint8_t a = at(c, row - 1).attr;
    text += kHex[a >> 4];
    text += kHex[a & 15];
  }
  return text;
}

}  // namespace zorvik
