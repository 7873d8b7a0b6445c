#pragma once
#include <cstdint>
#include <string_view>

#include "platform/ansi_parser.h"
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

  // Knows CR, LF, BS and BEL; every other byte is shown as its glyph.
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

  Screen& screen_;
  Display& display_;
  int left_ = 0, top_ = 0, right_ = Screen::kCols - 1, bottom_ = Screen::kRows - 1;
};

// "CON" with an ANSI.SYS-compatible driver: full-screen text output that wraps at
// column 80 and scrolls the whole screen, interpreting escape sequences, with an
// attribute state of its own. The cursor is the Screen's, shared with the Console.
class AnsiConsole {
 public:
  AnsiConsole(Screen& screen, Display& display);

  void write(uint8_t c);
  void write(std::string_view text);

  uint8_t attr() const { return attr_; }
  // An escape sequence is part-way through (written by someone who does not
  // collect whole sequences first, as chat mode does not).
  bool in_sequence() const { return parser_.state() != ansi::State::Ground; }
  // Takes a DOS attribute as the new colour state (no reverse, no concealed).
  void set_attr(uint8_t attr);

 private:
  friend class ansi::Parser;
  // The parser's sink.
  void print(uint8_t c);
  void control(uint8_t c);
  void escape(uint8_t intermediate, uint8_t final);
  void csi(const ansi::CsiSequence& seq);

  void line_feed();
  void select_graphic_rendition(const ansi::CsiSequence& seq);
  void update_attr();
  void erase(int from, int to);  // cells by index into Screen::cells, inclusive
  void scroll_up(int top, int n);
  void scroll_down(int top, int n);
  void move_to(int col, int row);

  Screen& screen_;
  Display& display_;
  ansi::Parser parser_;

  // Colour state; attr_ is the DOS attribute made from it.
  struct Rendition {
    uint8_t fg = 7, bg = 0;  // DOS colour numbers 0-7
    bool bold = false;       // SGR 1
    bool bright_fg = false;  // SGR 90-97
    bool blink = false, reverse = false, concealed = false;
  };
  Rendition rendition_;
  uint8_t attr_ = 0x07;

  // ESC [ s / ESC [ u keep the position, as ANSI.SYS does; ESC 7 / ESC 8 keep the
  // colours too, as the VT100 does.
  struct Saved {
    int col = 0, row = 0;
    Rendition rendition;
  };
  Saved saved_position_, saved_cursor_;
};

}  // namespace zorvik
