/*
 * Checks how the session fits its screen and status line to the host window. layout_for is tested
 * as a pure mapping from window size, terminal type and the status flag. The StatusLine fixture
 * builds a VT session on a 100 by 30 display, and each test calls fit_to_window first, since a new
 * display size only takes effect there. Answers the terminal queues for the remote side reach the
 * loopback line only once the driver is serviced.
 */
#include "session/status_line.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "session/commands.h"
#include "session/session_fixture.h"
#include "support/time_base.h"

namespace zorvik {
namespace {

using testing::SessionHarness;

TEST(ScreenLayout, VtTakesTheWholeWindowBoardsKeep80x25) {
  struct Case {
    WindowSize window;
    uint8_t type;
    bool status;
    // As the cases bear out, the expected layout is the screen's columns and rows, the remote
    // area's columns and rows, and the 0-based row of the status line, or -1 where none is drawn.
    ScreenLayout want;
  } cases[] = {
      {{80, 25}, kTerminalVt, true, {80, 25, 80, 24, 24}},
      {{80, 25}, kTerminalVt, false, {80, 25, 80, 25, -1}},
      {{132, 43}, kTerminalVt, true, {132, 43, 132, 42, 42}},
      {{70, 20}, kTerminalVt, true, {80, 25, 80, 24, 24}},  // never below 80 x 24
      {{80, 25}, kTerminalAnsi, true, {80, 25, 80, 25, -1}},
      {{132, 43}, kTerminalAnsi, true, {80, 26, 80, 25, 25}},
      {{132, 43}, kTerminalTty, false, {80, 25, 80, 25, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.cols) + "x" + std::to_string(c.window.rows));
    EXPECT_EQ(layout_for(c.window, c.type, c.status), c.want);
  }
}

class StatusLine : public ::testing::Test {
 protected:
  void SetUp() override {
    h.line.description = "/dev/ttyUSB0";
    // Set before prepare_terminal, which opens CurrentPort, so the status line later shows 2400
    // 8N1 for baud index 3.
    PortParams& port = s.driver.CurrentPort;
    port.BaudIndex = 3;
    port.DataBits = 8;
    port.Parity = 'N';
    port.StopBits = 1;
    h.prepare_terminal();
    // Connected as of now on the simulated clock, so the status line reads Online 0:00:00.
    s.ConnectTime = seconds_since(s.platform.clock, 0);
    s.CurrentEntry.TerminalType = kTerminalVt;
    s.CurrentEntry.DestructiveBs = false;
    h.machine.display.size = {100, 30};
  }
  std::string sent() {
    s.driver.service();
    return h.line.sent_text();
  }
  // Row r (1-based) of the whole screen, trailing blanks removed.
  std::string row(int r) {
    std::string text = s.platform.screen.row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  void receive(std::string_view bytes) {
    handle_received_characters(
        s, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  SessionHarness h;
  Session& s = h.session;
};

TEST_F(StatusLine, VtFillsTheWindowAboveTheStatusLineAndFollowsItsSize) {
  fit_to_window(s);
  const Screen& screen = s.platform.screen;
  EXPECT_EQ(screen.cols, 100);
  EXPECT_EQ(screen.rows, 30);
  h.line.clear_sent();
  // The cursor is sent far past the corner and stops at row 29, column 100. The 30th row belongs
  // to the status line, so both the position report and the size report give 29 rows.
  receive("\x1b[999;999H\x1b[6n\x1b[18t");
  EXPECT_EQ(sent(), "\x1b[29;100R\x1b[8;29;100t");
  EXPECT_EQ(row(30).find(" /dev/ttyUSB0 \xB3 2400 8N1 \xB3 Online 0:00:00 \xB3 Capture Off \xB3 VT "),
            0u)
      << row(30);
  // Right-aligned: 10 characters starting at index 89 end at column 99, and the blank in column
  // 100 is trimmed by row().
  EXPECT_EQ(row(30).substr(89), "Alt-Z Help");
  EXPECT_EQ(screen.at(0, 29).attr, 0x70);

  // The window grows: so does the remote screen, and the next question says so.
  h.machine.display.size = {120, 40};
  fit_to_window(s);
  h.line.clear_sent();
  receive("\x1b[18t");
  // 40 rows less the status row.
  EXPECT_EQ(sent(), "\x1b[8;39;120t");
  EXPECT_EQ(s.RemoteCols, 120);
  EXPECT_EQ(s.RemoteRows, 39);
  EXPECT_NE(row(40).find("Alt-Z Help"), std::string::npos);
}

TEST_F(StatusLine, AltVTakesItAwayAndTheRemoteGetsTheRow) {
  fit_to_window(s);
  run_command(s, scan::AltV);
  EXPECT_EQ(s.config.StatusLineShown, 0);
  EXPECT_EQ(row(30), "");
  h.line.clear_sent();
  receive("\x1b[18t\x1b[30;1Hlast row");
  // With the status line gone the remote owns all 30 rows, and ESC[30;1H reaches the last one.
  EXPECT_EQ(sent(), "\x1b[8;30;100t");
  EXPECT_EQ(row(30), "last row");
  run_command(s, scan::AltV);
  EXPECT_EQ(s.config.StatusLineShown, 1);
  EXPECT_NE(row(30).find("Alt-Z Help"), std::string::npos);
}

TEST_F(StatusLine, BoardsGetIt26thRowOnlyWhereTheWindowHasOne) {
  s.CurrentEntry.TerminalType = kTerminalAnsi;
  s.capture.CaptureOpen = true;
  fit_to_window(s);
  EXPECT_EQ(s.platform.screen.cols, 80);
  EXPECT_EQ(s.platform.screen.rows, 26);
  EXPECT_NE(row(26).find("Capture Paused \xB3 ANSI"), std::string::npos);
  EXPECT_EQ(row(26).substr(72), "F1 Help");
  // Text scrolls within the 25 rows: the status line stays.
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "line " + std::to_string(i) + "\r\n";
  receive(lines);
  EXPECT_EQ(row(25), "");
  EXPECT_EQ(row(24), "line 30");
  EXPECT_NE(row(26).find("F1 Help"), std::string::npos);

  h.machine.display.size = {80, 25};
  fit_to_window(s);
  // Without a 26th window row there is no status line: the screen falls back to 25 rows and keeps
  // its text.
  EXPECT_EQ(s.platform.screen.rows, 25);
  EXPECT_EQ(row(24), "line 30");
}

// The program's windows open over the top left of the big screen and give
// every cell back.
TEST_F(StatusLine, AWindowOverTheWholeWindowGivesTheScreenBackExactly) {
  h.machine.display.size = {132, 43};
  fit_to_window(s);
  // A green background fills all 132 by 43 cells, with text under the help window and beside it,
  // so every restored cell is checked.
  receive("\x1b[42m\x1b[2J\x1b[20;70Hunder the window\x1b[40;100Hbeside it");
  const Screen before = s.platform.screen;
  h.machine.keyboard.press('x', 100);
  run_command(s, scan::AltZ);  // the help screen, closed by the key
  EXPECT_TRUE(h.saw("Zorvik Help"));
  EXPECT_TRUE(s.platform.screen.cells == before.cells);
  EXPECT_EQ(s.platform.screen.cols, 132);
}

}  // namespace
}  // namespace zorvik
