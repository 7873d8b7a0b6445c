/*
 * Tests the F1 help window: its text against a golden frame, which characters are drawn bright,
 * the restoring of screen and cursor, where the closing key ends up, and that waiting for that key
 * does not spin while the line delivers bytes. The fixture writes terminal text before each test
 * so the restore can be checked. shown() returns the first snapshot the harness recorded that
 * contains "Zorvik Commands", i.e. the window while it waited.
 */
#include "session/help_screen.h"

#include <gtest/gtest.h>

#include "session/commands.h"
#include "session/program.h"
#include "session/screens_fixture.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::chars_in_attr;
using testing::rows_of;
using testing::SessionHarness;

class HelpScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    h.prepare_terminal();
    h.machine.platform.console.write("terminal text before help");
  }
  // The help screen as it stood while it waited for the key.
  const Screen& shown() {
    // find gives a negative index when the heading was never seen. The EXPECT records that
    // failure, and max clamps the index to 0 so at() does not throw.
    const int i = h.seen.find("Zorvik Commands");
    EXPECT_GE(i, 0);
    return h.seen.shots.at(static_cast<size_t>(std::max(i, 0)));
  }
  SessionHarness h;
  Session& s = h.session;
};

// The full 80-column screen, rows 1 to 25, as the help window draws it.
const char kHelpGolden[] =
    "+---------------------------------------------------------------[ Zorvik Help ]+\n"
    "|                                                                              |\n"
    "|                             Zorvik Commands                                  |\n"
    "|                                                                              |\n"
    "|  Alt A  Activate Chat Mode                  Alt M  Manual Dial               |\n"
    "|  Alt B  Send Break                          Alt O  Outside to DOS            |\n"
    "|  Alt C  Clear the Screen                    Alt P  Change Port Parameters    |\n"
    "|  Alt D  Dialing Functions                   Alt Q  Quick Re-Dial             |\n"
    "|  Alt E  Toggle Local Echo On/Off            Alt R  Run External Program      |\n"
    "|  Alt H  Hang up modem                       Alt S  Session Capture On/Off    |\n"
    "|  Alt I  Send Modem Init. String             Alt U  Update Configuration      |\n"
    "|  Alt K  Scroll BacK                         Alt W  Write Screen to File      |\n"
    "|  Alt L  Current Line Status                 Alt X  EXit Zorvik               |\n"
    "|                                                                              |\n"
    "|                                                                              |\n"
    "|  F1     Help With Commands                  PgDn   Download Files            |\n"
    "|  F2     Send Name                           PgUp   Upload Files              |\n"
    "|  F3     Send Password                       Alt T  Transmit Files (VT)       |\n"
    "|  F4     Send Tagline                        Alt G  Get Files (VT)            |\n"
    "|  Alt V  View Status Line On/Off             Alt Z  Zorvik Help (VT)          |\n"
    "|                                                                              |\n"
    "|                                                                              |\n"
    "|                                                                              |\n"
    "|                                                                              |\n"
    "+------------------------------------------------------------------------------+\n";

TEST_F(HelpScreen, ShowsEveryCommandWithItsKeyAndHotLetterHighlighted) {
  h.machine.keyboard.press(testing::key::Esc, 100);
  run_command(s, scan::F1);
  const Screen& help = shown();
  EXPECT_EQ(rows_of(help, 1, 25), kHelpGolden);

  // Highlighted: the heading, each key and the hot letter of its description.
  const uint8_t bright = s.platform.console.text_attr ^ 0x08;
  EXPECT_EQ(chars_in_attr(help, 3, bright), "ZorvikCommands");
  // Each entry joins a row's bright characters in order, e.g. row 5 is "Alt A", hot letter A, "Alt
  // M", hot letter M.
  const struct {
    int row;
    const char* highlighted;
  } rows[] = {
      {5, "AltAAAltMM"},  {6, "AltBBAltOO"},  {7, "AltCCAltPP"},  {8, "AltDDAltQQ"},
      {9, "AltEEAltRR"},  {10, "AltHHAltSS"}, {11, "AltIIAltUU"}, {12, "AltKKAltWW"},
      {13, "AltLLAltXX"}, {16, "F1HPgDnD"},   {17, "F2NPgUpU"},   {18, "F3PAltTT"},
      {19, "F4TAltGG"}, {20, "AltVVAltZZ"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(chars_in_attr(help, r.row, bright), r.highlighted) << "row " << r.row;
  EXPECT_EQ(help.cursor_shape, CursorShape::Hidden);
}

TEST_F(HelpScreen, TheClosingKeyIsLeftForTheTerminalAndTheScreenComesBack) {
  const std::string before = h.screen_text();
  // AltD queued at 5000 ms. The clock reading 5000 afterwards shows the window waited the whole
  // time for it.
  h.machine.keyboard.press_extended(scan::AltD, 5000);
  run_command(s, scan::F1);
  EXPECT_EQ(h.machine.clock.now_ms(), 5000);  // waited for the key, however long
  // Both queued codes of the extended key are still pending, so the terminal gets the closing key.
  EXPECT_EQ(h.machine.keyboard.pending(), 2u);
  EXPECT_EQ(h.screen_text(), before);
  EXPECT_EQ(s.platform.screen.cursor_shape, CursorShape::Normal);
  // No window is left open.
  EXPECT_EQ(window_depth(s.ui), 0);
}

// Runs the main loop. F1 opens help, Esc closes it and is then sent to the line as 0x1B, and Alt-X
// with Enter ends the loop.
TEST_F(HelpScreen, EscClosesItAndTheTerminalThenSendsTheEscToTheLine) {
  h.machine.keyboard.press_extended(scan::F1, 100);
  h.machine.keyboard.press(testing::key::Esc, 1000);
  h.machine.keyboard.press_extended(scan::AltX, 1000);
  h.machine.keyboard.press(testing::key::Enter, 100);
  main_loop(s);
  s.driver.service();
  EXPECT_TRUE(h.saw("Zorvik Commands"));
  EXPECT_EQ(h.line.sent_text(), "\x1b");
}

TEST_F(HelpScreen, WaitsWithoutSpinningWhileTheLineBringsBytes) {
  // A byte every 10 ms for 30 seconds: each may end a wait until the receive ring
  // is full (1,024 bytes); after that the line must not wake the screen at all.
  for (int i = 0; i < 3000; ++i) h.line.deliver("x", 10);
  h.machine.keyboard.press(testing::key::Esc, 30000);
  const int64_t waits_before = h.machine.clock.waits;
  run_command(s, scan::F1);
  EXPECT_EQ(h.machine.clock.now_ms(), 30000);
  // At most one wait per byte until the ring fills, plus a margin of 10.
  EXPECT_LE(h.machine.clock.waits - waits_before, 1024 + 10);
  EXPECT_EQ(buffer_count(s.driver.ReceiveBuffer), 1024);
  // Received text is not drawn over the help window while it is open.
  EXPECT_FALSE(h.saw("xxx"));
}

}  // namespace
}  // namespace zorvik
