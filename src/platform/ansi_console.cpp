/*
 * Each byte is stored as a Cell at the Screen cursor in attr_, with no translation or control
 * handling. Wrapping moves to column 0 of the next row, and at the last row line_feed does not
 * scroll, so text there overwrites that same row.
 */
#include "platform/console.h"

namespace zorvik {

// Placeholder until the ANSI interpreter lands: plain text, no sequences.
AnsiConsole::AnsiConsole(Screen& screen, Display& display) : screen_(screen), display_(display) {}

void AnsiConsole::write(uint8_t c) { put_glyph(c); }

void AnsiConsole::write(std::string_view text) {
  for (char c : text) write(static_cast<uint8_t>(c));
}

void AnsiConsole::put_glyph(uint8_t c) {
  screen_.at(screen_.cursor_col, screen_.cursor_row) = Cell{c, attr_};
  if (++screen_.cursor_col >= Screen::kCols) {
    screen_.cursor_col = 0;
    line_feed();
  }
}

void AnsiConsole::line_feed() {
  if (screen_.cursor_row < Screen::kRows - 1) ++screen_.cursor_row;
}

void AnsiConsole::finish_sequence(uint8_t) {}

}  // namespace zorvik
