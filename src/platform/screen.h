#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace zorvik {

// One text cell: a Unicode code point and a DOS attribute (bits 0-3 foreground,
// 4-6 background, 7 blink), in four bytes.
struct Cell {
  char32_t ch : 24 = U' ';
  uint8_t attr : 8 = 0x07;
  bool operator==(const Cell&) const = default;
};
static_assert(sizeof(Cell) == 4);

// The eight colours in DOS order (black, blue, green, cyan, red, magenta, brown,
// grey) and in ANSI order (black, red, green, yellow, blue, magenta, cyan, white):
// the same colours with red and blue, yellow and cyan swapped, so one table turns
// either order into the other.
inline constexpr uint8_t kDosAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int dos_colour_of_ansi(int ansi) { return kDosAnsiColour[ansi & 7]; }
constexpr int ansi_colour_of_dos(int dos) { return kDosAnsiColour[dos & 7]; }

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

  // Row r (1-based) as its 80 characters in the PC character set, as the DOS
  // program read them back from video memory (screen dumps, tests).
  std::string row_text(int row) const;
  // All 25 rows, trailing spaces removed, joined by '\n'.
  std::string to_text() const;
  // Row r's attributes as two hex digits a cell.
  std::string row_attrs(int row) const;
};

}  // namespace zorvik
