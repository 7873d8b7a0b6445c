/*
 * Tests the Alt-L "Present Line Status" window. The harness clock starts at 14:30:00. The tests
 * cover the frame and fields with and without a call, protocol names, device versus configured
 * port settings, capture states, the once-a-second clock refresh, and a carrier lost while the
 * window is open. The fixture's seen.also hook stores a timestamped copy of the screen each time
 * the harness records one. window() is the last stored frame, and the timing tests walk the whole
 * timeline. show_for queues Esc after the given delay and runs Alt-L, which returns once it reads
 * that key.
 */
#include "session/line_status.h"

#include <gtest/gtest.h>

#include <vector>

#include "session/commands.h"
#include "session/screens_fixture.h"
#include "session/session_fixture.h"
#include "support/time_base.h"

namespace zorvik {
namespace {

using testing::rows_of;
using testing::SessionHarness;

// The window covers columns 15..65, rows 3..19; its inside is columns 16..64.
std::string window_rows(const Screen& s) { return rows_of(s, 3, 19, 15, 65); }
// A field from column 25 to the frame.
std::string field(std::string text) {
  // Pads or cuts to 26 characters, so field("None") is "None" followed by 22 spaces.
  text.resize(26, ' ');
  return text;
}
// One row of the window's inside, columns 2..50 of the window.
std::string inside(const Screen& s, int window_row) {
  // Window row 1 is the top frame on screen row 3, so window row 6 (Online) is screen row 8.
  // substr(15, 49) takes the 49 inside columns starting at column 16.
  return s.row_text(window_row + 2).substr(15, 49);
}

class LineStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    h.prepare_terminal();
    h.modem.answering = false;
    h.line.description = "/dev/ttyUSB0";
    h.seen.also = [this] {
      timeline.push_back({h.machine.clock.now_ms(), h.machine.platform.screen});
    };
  }
  // The carrier as the far end sets it, seen by the driver as the main loop would.
  void carrier(bool on) {
    // Advances the clock 10 ms and services the driver so the driver registers the carrier change.
    h.line.set_carrier(on);
    h.machine.clock.advance(10);
    s.driver.service();
  }
  // Opens the window as Alt-L does and closes it with a key after ms.
  void show_for(int64_t ms) {
    h.machine.keyboard.press(testing::key::Esc, ms);
    run_command(s, scan::AltL);
  }
  const Screen& window() {
    EXPECT_FALSE(timeline.empty());
    return timeline.back().second;
  }
  // The harness starts with the clock at 14:30:00.
  SessionHarness h{TimeOfDay{14, 30, 0, 0}};
  Session& s = h.session;
  std::vector<std::pair<int64_t, Screen>> timeline;
};

TEST_F(LineStatus, WithNoCallUpEverythingSaysSo) {
  carrier(false);
  show_for(100);
  // With no call up, the window shows time online as 0:00:00, "Nobody you know..." and protocol
  // None. The clock is in 12-hour form, " 2:30:00".
  EXPECT_EQ(window_rows(window()),
            "+--------------------------[ Present Line Status ]+\n"
            "|                                                 |\n"
            "| COM Port Status: COM2:   2400, 8, N, 1          |\n"
            "|    ----------------------------------------     |\n"
            "| Device: /dev/ttyUSB0                            |\n"
            "| Online: No            Time Online:  0:00:00     |\n"
            "| Logged on to:         Nobody you know...        |\n"
            "| Current Protocol:     None                      |\n"
            "|    ----------------------------------------     |\n"
            "|                                                 |\n"
            "| Local Echo On:        No                        |\n"
            "| Session Capture On:   No                        |\n"
            "|    ----------------------------------------     |\n"
            "|                                                 |\n"
            "| Current Time:  2:30:00       Date: 12/13/26     |\n"
            "|                                                 |\n"
            "+-------------------------------------------------+\n");
}

TEST_F(LineStatus, WithACallUpItShowsTheEntryTheProtocolAndTheTimeOnLine) {
  s.CurrentEntry.Name.set_padded("Example BBS");
  // Connected 3725 seconds ago, which is 1 h, 2 min, 5 s, shown as 1:02:05.
  s.ConnectTime = seconds_since(h.machine.clock, 0) - 3725;  // 1:02:05 ago
  s.config.Use12HourClock = false;
  // The 24-hour clock with date format 3 gives "14:30:00" and the date in the order shown.
  s.config.DateFormat = 3;
  s.LocalEchoOn = true;
  s.capture.CaptureOpen = s.capture.CaptureActive = true;
  show_for(100);
  const Screen& w = window();
  EXPECT_EQ(inside(w, 6), " Online: Yes           Time Online:  1:02:05     ");
  EXPECT_EQ(inside(w, 7), " Logged on to:         Example BBS               ");
  EXPECT_EQ(inside(w, 8), " Current Protocol:     ASCII                     ");
  EXPECT_EQ(inside(w, 11), " Local Echo On:        Yes                       ");
  EXPECT_EQ(inside(w, 12), " Session Capture On:   Yes                       ");
  EXPECT_EQ(inside(w, 15), " Current Time: 14:30:00       Date: 26/12/13     ");
}

TEST_F(LineStatus, ProtocolNamesBuiltInAndExternal) {
  s.config.Transfer.ExternalProtocols[1].Name.set_padded("Kermit");
  const struct {
    uint8_t protocol;
    const char* shown;
  } cases[] = {
      {7, "Zmodem"}, {5, "Real Ymodem Batch"}, {101, "Kermit"}, {0, "None"}, {99, "None"},
      {106, "None"},
  };
  for (const auto& c : cases) {
    timeline.clear();
    s.CurrentEntry.DefaultProtocol = c.protocol;
    show_for(100);
    // substr(23) starts at the field column.
    EXPECT_EQ(inside(window(), 8).substr(23), field(c.shown)) << int(c.protocol);
  }
}

TEST_F(LineStatus, ShowsWhatTheDeviceReallyHasNotWhatWasAsked) {
  // The port was asked for 2,400 8N1; the device runs at 9,600 7E2.
  h.line.settings = LineSettings{9600, 7, 'E', 2};
  show_for(100);
  EXPECT_EQ(inside(window(), 3), " COM Port Status: COM2:   9600, 7, E, 2          ");
  EXPECT_EQ(s.driver.CurrentPort.BaudIndex, 3);  // nothing changed
}

TEST_F(LineStatus, WithThePortClosedTheGivenSettingsAreShown) {
  s.driver.close_port();
  // With the port closed, the configured settings are shown instead: BaudIndex 9 as 115200, with
  // parity O.
  s.driver.CurrentPort.BaudIndex = 9;
  s.driver.CurrentPort.Parity = 'O';
  show_for(100);
  EXPECT_EQ(inside(window(), 3), " COM Port Status: COM2: 115200, 8, O, 1          ");
  EXPECT_EQ(inside(window(), 5), " Device: Port Not Open                           ");
  EXPECT_EQ(inside(window(), 6).substr(0, 13), " Online: No  ");
}

TEST_F(LineStatus, ADirectLineSaysDirectAndALongPathKeepsItsEnd) {
  h.line.kind = LineKind::Direct;
  // A path longer than the field keeps its end, with "..." in front.
  h.line.description = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  show_for(100);
  EXPECT_EQ(inside(window(), 5), " Device: ...I_FT232R_USB_UART_A50285BI-if00-port0");
  EXPECT_EQ(inside(window(), 6).substr(0, 17), " Online: direct  ");
}

TEST_F(LineStatus, CaptureStates) {
  const struct {
    bool open, active;
    const char* shown;
  } cases[] = {{false, false, "No    "}, {true, true, "Yes   "}, {true, false, "Paused"}};
  for (const auto& c : cases) {
    timeline.clear();
    s.capture.CaptureOpen = c.open;
    s.capture.CaptureActive = c.active;
    show_for(100);
    EXPECT_EQ(inside(window(), 12).substr(23, 6), c.shown);
  }
}

TEST_F(LineStatus, TheClockMovesOnceASecondOnTheSecondWithOneWaitEach) {
  h.machine.clock.set_time_of_day({14, 30, 0, 50});  // half a second into 14:30:00
  s.ConnectTime = seconds_since(h.machine.clock, 0) - 10;
  // The first tick comes 500 ms in, at the whole second, then one every 1000 ms (500, 1500, 2500,
  // 3500). Time online advances with each tick.
  const int64_t start = h.machine.clock.now_ms();
  const int64_t waits = h.machine.clock.waits;
  show_for(3700);
  // What the window showed at each wait: the clock and the time on line.
  std::vector<std::pair<int64_t, std::string>> seen;
  // Collapses the timeline to the frames where the clock or the time online changed.
  for (const auto& [at, screen] : timeline) {
    const std::string shown =
        inside(screen, 15).substr(15, 8) + "|" + inside(screen, 6).substr(36, 8);
    if (seen.empty() || seen.back().second != shown) seen.push_back({at - start, shown});
  }
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {0, " 2:30:00| 0:00:10"},    {500, " 2:30:01| 0:00:11"},  {1500, " 2:30:02| 0:00:12"},
      {2500, " 2:30:03| 0:00:13"}, {3500, " 2:30:04| 0:00:14"},
  };
  EXPECT_EQ(seen, expected);
  // One wait a second (and perhaps one for the window's first frame).
  EXPECT_LE(h.machine.clock.waits - waits, 6);
  EXPECT_EQ(h.machine.clock.now_ms() - start, 3700);
}

TEST_F(LineStatus, ACarrierLostWhileOpenIsShownAsItGoes) {
  s.CurrentEntry.Name.set_padded("Example BBS");
  s.ConnectTime = seconds_since(h.machine.clock, 0);
  // The carrier drops 1500 ms in. Frames before then show the entry and 0:00:01, and the final
  // frame has fallen back to the no-call fields.
  h.line.set_carrier(false, 1500);
  show_for(3000);
  const Screen* before = nullptr;
  for (const auto& [at, screen] : timeline)
    if (at < 1500) before = &screen;
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(inside(*before, 7).substr(23), field("Example BBS"));
  EXPECT_EQ(inside(*before, 6).substr(36, 8), " 0:00:01");
  EXPECT_EQ(inside(window(), 6), " Online: No            Time Online:  0:00:00     ");
  EXPECT_EQ(inside(window(), 7).substr(23), field("Nobody you know..."));
  EXPECT_EQ(inside(window(), 8).substr(23), field("None"));
}

// Unlike help, this window consumes its closing key, so nothing is left pending.
TEST_F(LineStatus, TheClosingKeyIsTakenWholeAndTheScreenComesBack) {
  h.machine.platform.console.write("terminal text");
  const std::string before = h.screen_text();
  h.machine.keyboard.press_extended(scan::AltD, 100);
  run_command(s, scan::AltL);
  EXPECT_EQ(h.machine.keyboard.pending(), 0u);
  EXPECT_EQ(h.screen_text(), before);
  EXPECT_EQ(window_depth(s.ui), 0);
  EXPECT_EQ(s.platform.screen.cursor_shape, CursorShape::Normal);
}

}  // namespace
}  // namespace zorvik
