/*
 * Console turns 1-based, window-relative positions into absolute 0-based Screen cells and draws
 * text inside the current window. Each write first clamps the cursor into the window with
 * bring_cursor_in. put then acts on CR, LF, BS and BEL and stores every other byte as its CP437
 * code point, wrapping at the window's right edge. new_line scrolls only the window's own rows and
 * columns, filling the freed bottom row with spaces in text_attr. insert_line and delete_line
 * shift rows the same way, starting at the cursor row.
 */
#include "platform/console.h"

#include <algorithm>

#include "platform/cp437.h"

namespace zorvik {

Console::Console(Screen& screen, Display& display) : screen_(screen), display_(display) {}

void Console::window(int left, int top, int right, int bottom) {
  // An invalid rectangle leaves both the old window and the cursor untouched. A valid one is
  // stored 0-based: window(5,3,20,10) gives left_ 4, top_ 2, right_ 19, bottom_ 9.
  if (left < 1 || top < 1 || right > Screen::kCols || bottom > Screen::kRows || left > right ||
      top > bottom)
    return;
  left_ = left - 1;
  top_ = top - 1;
  right_ = right - 1;
  bottom_ = bottom - 1;
  goto_xy(1, 1);
}

void Console::goto_xy(int x, int y) {
  // x=1,y=1 maps to left_,top_. Checking the translated col and row against right_ and bottom_
  // rejects positions past the window's far edges.
  int col = left_ + x - 1, row = top_ + y - 1;
  if (x < 1 || y < 1 || col > right_ || row > bottom_) return;
  screen_.cursor_col = col;
  screen_.cursor_row = row;
}

int Console::where_x() const { return screen_.cursor_col - left_ + 1; }
int Console::where_y() const { return screen_.cursor_row - top_ + 1; }

void Console::scroll_up(int top, int bottom) {
  for (int r = top; r < bottom; ++r)
    for (int c = left_; c <= right_; ++c) screen_.at(c, r) = screen_.at(c, r + 1);
  for (int c = left_; c <= right_; ++c) screen_.at(c, bottom) = Cell{' ', text_attr};
}

void Console::new_line() {
  if (screen_.cursor_row >= bottom_)
    scroll_up(top_, bottom_);
  else
    ++screen_.cursor_row;
}

// The cursor may sit outside the window after the window changed.
void Console::bring_cursor_in() {
  screen_.cursor_col = std::clamp(screen_.cursor_col, left_, right_);
  screen_.cursor_row = std::clamp(screen_.cursor_row, top_, bottom_);
}

void Console::write(uint8_t c) {
  bring_cursor_in();
  put(c);
}

void Console::put(uint8_t c) {
  switch (c) {
    case '\r': screen_.cursor_col = left_; return;
    case '\n': new_line(); return;
    case '\b':
      if (screen_.cursor_col > left_) --screen_.cursor_col;
      return;
    case 7: display_.bell(); return;
    default: break;
  }
  screen_.at(screen_.cursor_col, screen_.cursor_row) = Cell{cp437_char(c), text_attr};
  if (++screen_.cursor_col > right_) {
    screen_.cursor_col = left_;
    new_line();
  }
}

void Console::write(std::string_view text) {
  bring_cursor_in();
  for (char c : text) put(static_cast<uint8_t>(c));
}

void Console::clear_screen() {
  for (int r = top_; r <= bottom_; ++r)
    for (int c = left_; c <= right_; ++c) screen_.at(c, r) = Cell{' ', text_attr};
  screen_.cursor_col = left_;
  screen_.cursor_row = top_;
}

void Console::clear_to_eol() {
  // Does nothing when the cursor row lies outside the window. The start column is raised to left_
  // so clearing never touches cells left of the window.
  if (screen_.cursor_row < top_ || screen_.cursor_row > bottom_) return;
  for (int c = std::max(screen_.cursor_col, left_); c <= right_; ++c)
    screen_.at(c, screen_.cursor_row) = Cell{' ', text_attr};
}

void Console::insert_line() {
  int row = screen_.cursor_row;
  if (row < top_ || row > bottom_) return;
  for (int r = bottom_; r > row; --r)
    for (int c = left_; c <= right_; ++c) screen_.at(c, r) = screen_.at(c, r - 1);
  for (int c = left_; c <= right_; ++c) screen_.at(c, row) = Cell{' ', text_attr};
}

void Console::delete_line() {
  int row = screen_.cursor_row;
  if (row < top_ || row > bottom_) return;
  scroll_up(row, bottom_);
}

}  // namespace zorvik
