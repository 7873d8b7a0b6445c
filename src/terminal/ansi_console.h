#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/display.h"
#include "platform/screen.h"
#include "terminal/ansi_parser.h"

namespace zorvik {

// "CON" with an ANSI.SYS-compatible driver: full-screen text output in the PC
// character set that wraps at column 80 and scrolls the whole screen, interpreting
// escape sequences, with an attribute state of its own. The cursor is the
// Screen's, shared with the console layer.
class AnsiConsole {
 public:
  AnsiConsole(Screen& screen, Display& display);

  void write(uint8_t c);
  void write(std::string_view text);
  void write(std::span<const uint8_t> bytes);
  // Bytes of 0x20 and above: outside a sequence they go straight to the cells.
  void write_printable(std::span<const uint8_t> text);

  uint8_t attr() const { return attr_; }
  // An escape sequence is part-way through (written by someone who does not
  // collect whole sequences first, as chat mode does not).
  bool in_sequence() const { return parser_.state() != ansi::State::Ground; }
  // Forgets a sequence part-way through.
  void end_sequence() { parser_ = ansi::Parser{}; }
  // Takes a DOS attribute as the new colour state (no reverse, no concealed).
  void set_attr(uint8_t attr);

  // The driver itself, as its parser calls it: for an emulation that parses the
  // line's bytes itself. The cursor must be on the screen.
  void print(uint8_t c);
  void control(uint8_t c);
  void escape(uint8_t intermediate, uint8_t final);
  void csi(const ansi::CsiSequence& seq);

 private:
  void bring_cursor_in();
  // Printable bytes, in one go.
  void print_run(const uint8_t* text, size_t n);
  void line_feed();
  void select_graphic_rendition(const ansi::CsiSequence& seq);
  void update_attr();
  void erase(int from, int to);  // cells by index into the 80 x 25 screen, inclusive
  Cell* row_cells(int row);      // the row's first cell; its 80 follow in order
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
