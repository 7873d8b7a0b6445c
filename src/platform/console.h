#pragma once
#include <cstdint>
#include <string_view>

#include "platform/display.h"
#include "platform/screen.h"

namespace zorvik {

// The run time's console layer over the Screen: a current window, a cursor
// relative to it, a text attribute, and text output that wraps and scrolls
// inside the window. Positions given to it are 1-based and window-relative.
class Console {
 public:
  Console(Screen& screen, Display& display);

  // 1-based absolute bounds; bounds outside the screen are ignored. The cursor
  // goes to the window's top-left.
  void window(int left, int top, int right, int bottom);
  // Current bounds, 0-based absolute.
  int win_left() const { return left_; }
  int win_top() const { return top_; }
  int win_right() const { return right_; }
  int win_bottom() const { return bottom_; }
  int width() const { return right_ - left_ + 1; }
  int height() const { return bottom_ - top_ + 1; }

  // Positions outside the window are ignored.
  void goto_xy(int x, int y);
  int where_x() const;
  int where_y() const;

  // Text in the PC character set. Knows CR, LF, BS and BEL; every other byte is
  // shown as its glyph.
  void write(uint8_t c);
  void write(std::string_view text);

  void clear_screen();  // the window, in the text attribute; cursor home
  void clear_to_eol();
  void insert_line();  // at the cursor row; the rows below move down
  void delete_line();  // at the cursor row; the rows below move up

  uint8_t text_attr = 0x07;
  // The attribute found on the screen when the program started.
  uint8_t normal_attr = 0x07;
  // Kept for the setting of the same name: every path writes the same cells here.
  bool direct_video = true;

 private:
  void scroll_up(int top, int bottom);
  void new_line();
  // write() with the cursor inside the window.
  void put(uint8_t c);
  void bring_cursor_in();

  Screen& screen_;
  Display& display_;
  int left_ = 0, top_ = 0, right_ = Screen::kCols - 1, bottom_ = Screen::kRows - 1;
};

}  // namespace zorvik
