#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The video memory the program owns; a Display presents it. The DOS program's
// windows, TTY and ANSI-BBS live in its top left 80 x 25 cells; it grows to the
// user's whole window for VT mode and the status line, never below 80 x 25.
struct Screen {
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  int cols = kCols;
  int rows = kRows;
  std::vector<Cell> cells = std::vector<Cell>(kCols * kRows);
  int cursor_col = 0;  // 0-based absolute
  int cursor_row = 0;
  CursorShape cursor_shape = CursorShape::Normal;

  Cell& at(int col, int row) { return cells[static_cast<size_t>(row * cols + col)]; }
  const Cell& at(int col, int row) const { return cells[static_cast<size_t>(row * cols + col)]; }

  // Keeps the cells both sizes have; new cells are blank. Sizes below 80 x 25
  // are taken as 80 x 25.
  void resize(int new_cols, int new_rows);

  // Row r (1-based) as its characters in the PC character set, as the DOS
  // program read them back from video memory (screen dumps, tests).
  std::string row_text(int row) const;
  // All rows, trailing spaces removed, joined by '\n'.
  std::string to_text() const;
  // Row r's attributes as two hex digits a cell.
  std::string row_attrs(int row) const;
};

}  // namespace zorvik
