#include "real/presenter.h"

namespace zorvik {

ScreenChanges diff_screens(const Screen* last, const Screen& next) {
  ScreenChanges c;
  // A screen of another size is drawn whole.
  if (last && (last->cols != next.cols || last->rows != next.rows)) last = nullptr;
  for (int row = 0; row < next.rows; ++row) {
    int col = 0;
    while (col < next.cols) {
      if (last && last->at(col, row) == next.at(col, row)) {
        ++col;
        continue;
      }
      int start = col;
      while (col < next.cols && !(last && last->at(col, row) == next.at(col, row))) ++col;
      c.runs.push_back({row, start, col - start});
    }
  }
  c.cursor_moved =
      !last || last->cursor_col != next.cursor_col || last->cursor_row != next.cursor_row;
  c.shape_changed = !last || last->cursor_shape != next.cursor_shape;
  return c;
}

// Curses numbers its colours in ANSI order.
int curses_colour(int dos_colour) { return ansi_colour_of_dos(dos_colour); }

CellStyle cell_style(uint8_t attr, bool sixteen_colours) {
  CellStyle s;
  s.fg = curses_colour(attr & 0x07);
  s.bg = curses_colour((attr >> 4) & 0x07);
  s.bright = (attr & 0x08) != 0;
  s.blink = (attr & 0x80) != 0;
  if (sixteen_colours && s.bright) {
    s.fg += 8;
    s.bright = false;
  }
  return s;
}

int colour_pair(int fg, int bg) { return (bg & 7) * 8 + (7 - (fg & 7)); }

int colour_pair16(int fg, int bg) {
  const int n = (bg & 7) * 16 + (fg & 15);
  constexpr int kGreyOnBlack = 7;
  // Grey on black and black on black trade places, so that grey on black is pair 0.
  if (n == kGreyOnBlack) return 0;
  if (n == 0) return kGreyOnBlack;
  return n;
}

}  // namespace zorvik
