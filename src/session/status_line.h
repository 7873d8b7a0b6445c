#pragma once
// The user's whole window and the status line under the remote screen.
//
// In VT mode the screen is the user's window (at least 80 x 25) and the remote
// side's screen fills it, less the last row when the status line is shown. TTY
// and ANSI-BBS keep their 80 x 25; their status line is the 26th row, drawn only
// when the window has one. The program's own windows open over the top left
// 80 x 25 cells as always.
#include <cstdint>
#include <string>

#include "platform/display.h"
#include "session/session.h"

namespace zorvik {

struct ScreenLayout {
  int screen_cols = Screen::kCols, screen_rows = Screen::kRows;
  int remote_cols = Screen::kCols, remote_rows = Screen::kRows;
  int status_row = -1;  // 0-based; -1: no status line
  bool operator==(const ScreenLayout&) const = default;
};
ScreenLayout layout_for(WindowSize window, uint8_t terminal_type, bool status_shown);

// Once a pass of the terminal loop, with no window open: follows a change of the
// window's size, of the terminal type or of the status line's setting (the
// screen and the remote screen take the new layout), and draws the status line.
void fit_to_window(Session& s);

// The status line's text for a width: device, speed and format, the time on
// line, the capture state, the terminal, and the key for help.
std::string status_line_text(Session& s, int width);

// When the status line's text next changes by itself (its clock); kNever when
// none is shown.
int64_t status_line_due_ms(Session& s);

// The status line on or off; kept in the configuration record.
void toggle_status_line(Session& s);

}  // namespace zorvik
