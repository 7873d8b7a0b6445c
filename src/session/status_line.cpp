/*
 * Works out how the screen, the remote screen and the status line share the user's window, then
 * builds and draws the status line's text. fit_to_window asks layout_for for the layout, resizes
 * the screen and the terminal, copies the remote size into the session and redraws the status
 * line. status_line_due_ms times the next redraw to the next whole second while on line.
 * toggle_status_line flips the stored setting and refits at once.
 */
#include "session/status_line.h"

#include <algorithm>

#include "platform/cp437.h"
#include "records/line_speeds.h"
#include "support/text.h"

namespace zorvik {

namespace {

constexpr uint8_t kStatusAttr = 0x70;  // black on grey, as a bar under the text
constexpr std::string_view kSeparator = " \xB3 ";

// On line needs both an open port and carrier; either alone counts as offline.
bool on_line(const Session& s) { return s.driver.PortIsOpen && s.driver.CarrierDetected; }

bool shown_setting(const Session& s) { return s.config.StatusLineShown != 0; }

std::string terminal_name(const PhoneEntry& e) {
  const bool utf8 = character_set(e) == Charset::Utf8;
  switch (e.TerminalType) {
    case kTerminalTty: return utf8 ? "TTY UTF-8" : "TTY";
    case kTerminalAnsi: return utf8 ? "ANSI UTF-8" : "ANSI";
    case kTerminalVt: return utf8 ? "VT" : "VT CP437";
    default: return "No Display";
  }
}

void draw_status_line(Session& s, int row) {
  Screen& screen = s.platform.screen;
  // status_line_text pads or cuts to exactly the width, so indexing text by each column stays in
  // range.
  const std::string text = status_line_text(s, screen.cols);
  for (int c = 0; c < screen.cols; ++c)
    screen.at(c, row) = Cell{cp437_char(static_cast<uint8_t>(text[static_cast<size_t>(c)])),
                             kStatusAttr};
}

}  // namespace

ScreenLayout layout_for(WindowSize window, uint8_t terminal_type, bool status_shown) {
  ScreenLayout l;
  // A window smaller than Screen::kCols by Screen::kRows is treated as that size.
  const int cols = std::max(window.cols, Screen::kCols);
  const int rows = std::max(window.rows, Screen::kRows);
  if (terminal_type == kTerminalVt) {
    l.screen_cols = l.remote_cols = cols;
    l.screen_rows = rows;
    // For example, a 100 by 40 VT window with the status line gives the remote side 39 rows and
    // the status line row 39, the last.
    l.remote_rows = status_shown ? rows - 1 : rows;
    if (status_shown) l.status_row = rows - 1;
  } else if (status_shown && rows > Screen::kRows) {
    l.screen_rows = Screen::kRows + 1;
    l.status_row = Screen::kRows;
  }
  return l;
}

std::string status_line_text(Session& s, int width) {
  const PortParams& p = s.driver.CurrentPort;
  SerialDevice* device = s.driver.PortIsOpen ? s.driver.device() : nullptr;
  std::string device_name = device ? device->description() : "";
  // The port number stands in when the port is closed or the device gives no description.
  if (device_name.empty()) device_name = "COM" + std::to_string(p.Port);
  if (!s.driver.PortIsOpen) device_name += " (closed)";
  // A baud index outside the table shows as "0".
  const std::string speed = is_baud_index(p.BaudIndex) ? speed_text(BaudTable[p.BaudIndex]) : "0";
  const SessionCapture& c = s.capture;
  std::string text = " " + device_name + std::string(kSeparator) + speed + " " +
                     std::to_string(p.DataBits) + p.Parity + std::to_string(p.StopBits);
  std::string online = "Offline";
  if (on_line(s)) {
    online = elapsed_text(s.platform.clock, s.ConnectTime, true);
    // Leading spaces are dropped; min turns npos for an all-space string into size(), so substr
    // gives an empty string.
    online = "Online " + online.substr(std::min(online.find_first_not_of(' '), online.size()));
  }
  text += std::string(kSeparator) + online;
  text += std::string(kSeparator) + "Capture " +
          (!c.CaptureOpen ? "Off" : c.CaptureActive ? "On" : "Paused");
  text += std::string(kSeparator) + terminal_name(s.CurrentEntry);
  const std::string help =
      s.CurrentEntry.TerminalType == kTerminalVt ? "Alt-Z Help " : "F1 Help ";
  const size_t w = static_cast<size_t>(width);
  // Help goes flush right with at least one space before it. At width 80 with 60 characters of
  // text, "F1 Help " is preceded by 12 spaces. Otherwise it is left off.
  if (text.size() + help.size() + 1 <= w)
    text += std::string(w - text.size() - help.size(), ' ') + help;
  text.resize(w, ' ');
  return text;
}

void fit_to_window(Session& s) {
  // Nothing is resized while one of the program's own windows is open.
  if (s.ui.window_stack) return;
  Screen& screen = s.platform.screen;
  const ScreenLayout l =
      layout_for(s.platform.display.window_size(), s.CurrentEntry.TerminalType, shown_setting(s));
  // A row the status line leaves is the remote screen's again: VT draws it anew
  // at its new size, and the 26th row goes with the screen's shrinking.
  screen.resize(l.screen_cols, l.screen_rows);
  s.terminal.resize(l.remote_cols, l.remote_rows);
  s.RemoteCols = l.remote_cols;
  s.RemoteRows = l.remote_rows;
  if (l.status_row >= 0) draw_status_line(s, l.status_row);
}

int64_t status_line_due_ms(Session& s) {
  if (!shown_setting(s) || !on_line(s)) return kNever;
  const TimeOfDay t = s.platform.clock.time_of_day();
  // Aims at the next whole second: at 37 hundredths the result is now plus 630 ms.
  return s.platform.now_ms() + 1000 - t.hundredths * 10;
}

void toggle_status_line(Session& s) {
  // Any nonzero stored value counts as shown; the new value is stored as 0 or 1.
  s.config.StatusLineShown = shown_setting(s) ? 0 : 1;
  fit_to_window(s);
}

}  // namespace zorvik
