#pragma once
// The pure parts of drawing the screen on a terminal: what changed since the last
// frame, and how a DOS attribute looks in curses colours.
#include <cstdint>
#include <vector>

#include "platform/screen.h"

namespace zorvik {

// A run of changed cells in one row (0-based).
struct CellRun {
  int row = 0;
  int col = 0;
  int count = 0;
  bool operator==(const CellRun&) const = default;
};

struct ScreenChanges {
  std::vector<CellRun> runs;
  bool cursor_moved = false;
  bool shape_changed = false;
  bool empty() const { return runs.empty() && !cursor_moved && !shape_changed; }
};

// What must be drawn to turn last into next; last null means nothing is drawn yet.
ScreenChanges diff_screens(const Screen* last, const Screen& next);

// The curses colour of a DOS colour number (see kDosAnsiColour).
int curses_colour(int dos_colour);

struct CellStyle {
  int fg = 7;  // curses colour numbers 0..7, or 0..15 with 16 colours
  int bg = 0;
  bool bright = false;  // attribute bit 3 drawn bold (8 colours only)
  bool blink = false;   // attribute bit 7
  bool operator==(const CellStyle&) const = default;
};
// On a terminal with 16 colours a bright foreground is its own colour (8..15), so
// dark grey stays visible where bold does not brighten; with 8 it is drawn bold.
CellStyle cell_style(uint8_t attr, bool sixteen_colours = false);

// The colour pair for curses colours fg on bg, numbered so that grey on black is
// pair 0, the pair curses fixes: one of 64 for 8 colours (fg 0..7), one of 128 for
// 16 (fg 0..15).
int colour_pair(int fg, int bg);
int colour_pair16(int fg, int bg);

}  // namespace zorvik
