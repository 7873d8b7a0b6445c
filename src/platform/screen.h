#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace zorvik {

// One text cell: a code page 437 character and a DOS attribute
// (bits 0-3 foreground, 4-6 background, 7 blink).
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape : uint8_t { Normal, Block, Hidden };

// The 80 x 25 video memory the program owns; a Display presents it.
struct Screen {
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  std::array<Cell, kCols * kRows> cells{};
  int cursor_col = 0;  // 0-based absolute
  int cursor_row = 0;
  CursorShape cursor_shape = CursorShape::Normal;

  Cell& at(int col, int row) { return cells[row * kCols + col]; }
  const Cell& at(int col, int row) const { return cells[row * kCols + col]; }

  // Row r (1-based) as its 80 character bytes, for tests and screen dumps.
  std::string row_text(int row) const;
  // All 25 rows, trailing spaces removed, joined by '\n'.
  std::string to_text() const;
  // Row r's attributes as two hex digits a cell.
  std::string row_attrs(int row) const;
};

}  // namespace zorvik
