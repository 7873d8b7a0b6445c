#include "session/chat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "session/commands.h"
#include "session/screens_fixture.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::rows_of;
using testing::SessionHarness;
namespace key = testing::key;

const std::string kDivider =
    "          \x1e Them \x1e         Chat Mode, Hit Esc to Exit          \x1f You \x1f          ";

// The 25 rows of a chat screen: the remote rows given end at row 11, the local ones
// at row 24, the divider on row 13, every other row blank.
std::string chat_rows(const std::vector<std::string>& remote,
                      const std::vector<std::string>& local) {
  std::vector<std::string> rows(26);
  for (size_t i = 0; i < remote.size(); ++i) rows[12 - remote.size() + i] = remote[i];
  rows[13] = kDivider;
  for (size_t i = 0; i < local.size(); ++i) rows[25 - local.size() + i] = local[i];
  std::string out;
  for (int r = 1; r <= 25; ++r) {
    std::string row = rows[static_cast<size_t>(r)];
    row.resize(Screen::kCols, ' ');
    out += row + "\n";
  }
  return out;
}

class Chat : public ::testing::Test {
 protected:
  void SetUp() override {
    h.prepare_terminal();
    h.modem.answering = false;  // the far end is a person, not a modem
    Console& con = h.machine.platform.console;
    con.write("terminal text before chat\r\nsecond line");
    before = h.screen_text();
    cursor_before = {h.machine.platform.screen.cursor_col, h.machine.platform.screen.cursor_row};
    // The screen at every wait, with the time it was seen.
    h.seen.also = [this] {
      timeline.push_back({h.machine.clock.now_ms(), h.machine.platform.screen});
    };
  }
  // Events at absolute times (the test starts at 0).
  void remote_at(int64_t t, std::string_view text) { h.line.deliver(text, t); }
  void keys_at(int64_t t, std::string_view keys) {
    h.machine.keyboard.type(keys, t - last_key_at);
    last_key_at = t;
  }
  void extended_at(int64_t t, uint8_t scan_code) {
    h.machine.keyboard.press_extended(scan_code, t - last_key_at);
    last_key_at = t;
  }
  // Runs chat as Alt-A does, until the Esc the test scripted.
  void chat() { run_command(s, scan::AltA); }
  // The screen as it stood at time t (its last wait at or before t).
  const Screen& screen_at(int64_t t) {
    const Screen* found = nullptr;
    for (const auto& [at, screen] : timeline)
      if (at <= t) found = &screen;
    if (!found) {
      ADD_FAILURE() << "nothing was shown by " << t << " ms";
      return h.machine.platform.screen;
    }
    return *found;
  }
  std::string sent() {
    s.driver.service();
    return h.line.sent_text();
  }
  std::string reverse_attrs() {
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", reverse_attribute(s.ui));
    std::string attrs;
    for (int i = 0; i < Screen::kCols; ++i) attrs += hex;
    return attrs;
  }

  SessionHarness h;
  Session& s = h.session;
  std::string before;
  std::pair<int, int> cursor_before;
  int64_t last_key_at = 0;
  std::vector<std::pair<int64_t, Screen>> timeline;
};

TEST_F(Chat, TheirTextAboveTheDividerMineBelowEachOnItsOwnLine) {
  remote_at(100, "Hello there\r");
  keys_at(200, "Hi\r");
  remote_at(300, "How are you?");
  keys_at(400, "Fine");
  keys_at(500, "\x1b");
  chat();
  const Screen& shown = screen_at(450);
  EXPECT_EQ(rows_of(shown, 1, 25), chat_rows({"Hello there", "How are you?"}, {"Hi", "Fine"}));
  EXPECT_EQ(shown.row_attrs(13), reverse_attrs());
  // The cursor waits where the next typed character goes.
  EXPECT_EQ(shown.cursor_col + 1, 5);
  EXPECT_EQ(shown.cursor_row + 1, 24);
  EXPECT_EQ(sent(), "Hi\rFine");
}

TEST_F(Chat, EachHalfScrollsByItselfAndALongLineWrapsAfter79) {
  const std::string a(79, 'a'), b(21, 'b');
  // 100 characters without a carriage return: the upper half scrolls after 79.
  remote_at(100, a + b);
  keys_at(1000, "one\rtwo\rthree");
  remote_at(2000, "\rc");
  keys_at(3000, "\r");
  keys_at(4000, "\x1b");
  chat();
  const struct {
    int64_t at;
    std::vector<std::string> remote, local;
  } expected[] = {
      {500, {a, b}, {}},
      {1500, {a, b}, {"one", "two", "three"}},
      {2500, {a, b, "c"}, {"one", "two", "three"}},
      {3500, {a, b, "c"}, {"one", "two", "three", ""}},
  };
  for (const auto& e : expected)
    EXPECT_EQ(rows_of(screen_at(e.at), 1, 25), chat_rows(e.remote, e.local)) << "at " << e.at;
}

TEST_F(Chat, EscEndsItUnsentAndTheTerminalScreenComesBack) {
  remote_at(100, "text from them\r\n");
  keys_at(200, "text of mine\r");
  keys_at(300, "\x1b");
  chat();
  EXPECT_EQ(sent(), "text of mine\r");
  EXPECT_EQ(h.screen_text(), before);
  EXPECT_EQ(h.machine.platform.screen.cursor_col, cursor_before.first);
  EXPECT_EQ(h.machine.platform.screen.cursor_row, cursor_before.second);
  EXPECT_EQ(window_depth(s.ui), 0);
  EXPECT_EQ(h.machine.keyboard.pending(), 0u);
}

TEST_F(Chat, TypedKeysGoOutAsTheyAreAndExtendedKeysAsTheirTwoCodes) {
  s.CurrentEntry.StripHiBits = true;
  s.CurrentEntry.BsKeySendsBs = false;
  s.LocalEchoOn = false;
  keys_at(100, "x\b\xe1");
  extended_at(200, scan::Up);
  keys_at(300, "y");
  // Alt-] has the scan code of Esc: it is a key like any other here.
  extended_at(400, testing::scan_more::AltRightBracket);
  keys_at(500, "\x1b");
  chat();
  EXPECT_EQ(sent(), std::string("x\b\xe1\0\x48y\0\x1b", 8));
  // Shown whatever local echo says: the backspace moved the console's cursor but
  // not the column count, and the arrow took two columns (its codes' glyphs).
  EXPECT_EQ(screen_at(350).row_text(24).substr(0, 6), std::string("x \xe1\0Hy", 6));
  EXPECT_EQ(screen_at(350).cursor_col + 1, 7);
}

TEST_F(Chat, ASequenceLeftHalfWrittenDoesNotEatTheTerminalsNextText) {
  remote_at(100, "\x1b[1;");
  keys_at(200, "\x1b");
  chat();
  s.platform.console.goto_xy(1, 5);
  handle_received_characters(s, std::span(reinterpret_cast<const uint8_t*>("Hello"), 5));
  EXPECT_EQ(h.row(5).substr(0, 5), "Hello");
}

TEST_F(Chat, AnXoffIsAnsweredWhenFlowControlIsOnAndTakesAColumnEitherWay) {
  for (bool xon_xoff : {true, false}) {
    SCOPED_TRACE(xon_xoff ? "XON/XOFF on" : "XON/XOFF off");
    h.line.clear_sent();
    h.seen.clear();
    timeline.clear();
    s.driver.XonXoffEnabled = xon_xoff;
    const int64_t t = h.machine.clock.now_ms();
    last_key_at = t;
    h.line.deliver(
        "ab\x13"
        "c",
        100);
    keys_at(t + 2000, "\x1b");
    chat();
    EXPECT_EQ(h.saw("XOFF Received"), xon_xoff);
    EXPECT_EQ(sent(), xon_xoff ? "\x11" : "");
    EXPECT_EQ(screen_at(t + 1900).row_text(11).substr(0, 4), std::string("ab\0c", 4));
  }
}

TEST_F(Chat, ReceivedTextSkipsTheEntryOptionsCaptureAndScrollBack) {
  s.CurrentEntry.StripHiBits = true;
  s.CurrentEntry.TerminalType = 0;  // the terminal would show nothing
  s.capture.CaptureOpen = s.capture.CaptureActive = true;
  remote_at(100, "\xc1 plain");
  keys_at(200, "\x1b");
  chat();
  EXPECT_EQ(screen_at(150).row_text(11).substr(0, 7), "\xc1 plain");
  EXPECT_TRUE(buffer_empty(s.capture.CaptureBuffer));
  EXPECT_EQ(s.scroll_back.ScrollBackNext, s.scroll_back.ScrollBackOldest);
}

TEST_F(Chat, WithoutAnOpenPortTypingIsShownAndNothingIsSaid) {
  s.driver.close_port();
  keys_at(100, "hello");
  keys_at(200, "\x1b");
  chat();
  EXPECT_EQ(screen_at(150).row_text(24).substr(0, 5), "hello");
  EXPECT_EQ(h.line.sent_text(), "");
  EXPECT_FALSE(h.saw("Error"));
}

TEST_F(Chat, EscGetsThroughWhileTheFarEndFloods) {
  // 64 bytes every 5 ms for 20 seconds, far more than is shown by the Esc.
  const std::string chunk(64, 'z');
  for (int i = 0; i < 4000; ++i) h.line.deliver(chunk, 5 * i);
  keys_at(1000, "\x1b");
  chat();
  EXPECT_LT(h.machine.clock.now_ms(), 1010);
  EXPECT_EQ(h.screen_text(), before);
}

TEST_F(Chat, AKeyIsLookedAtAfterEachRingOfReceivedText) {
  // 200 KB already there when Esc is pressed: Esc ends chat after one ring's worth,
  // not after all of it.
  remote_at(100, std::string(200 * 1024, 'z'));
  keys_at(100, "\x1b");
  chat();
  EXPECT_TRUE(h.line.has_input());
  EXPECT_EQ(h.machine.clock.now_ms(), 100);
}

TEST_F(Chat, IdleChatWaitsInsteadOfSpinning) {
  keys_at(60000, "\x1b");
  const int64_t waits = h.machine.clock.waits;
  chat();
  EXPECT_EQ(h.machine.clock.now_ms(), 60000);
  EXPECT_LE(h.machine.clock.waits - waits, 3);
}

}  // namespace
}  // namespace zorvik
