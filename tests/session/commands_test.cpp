#include "session/commands.h"

#include <gtest/gtest.h>

#include "platform/keyboard.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::SessionHarness;

class Commands : public ::testing::Test {
 protected:
  void SetUp() override { h.prepare_terminal(); }
  std::string sent() {
    s.driver.service();
    return h.line.sent_text();
  }
  SessionHarness h;
  Session& s = h.session;
};

TEST_F(Commands, BackspaceKeySendsBsOrDelAndDelAlwaysDel) {
  struct Case {
    bool bs_sends_bs;
    uint8_t key;
    uint8_t sent;
  } cases[] = {{false, 0x08, 0x7F}, {true, 0x08, 0x08}, {false, 0x7F, 0x7F}, {true, 0x7F, 0x7F}};
  for (const auto& c : cases) {
    h.line.clear_sent();
    s.CurrentEntry.BsKeySendsBs = c.bs_sends_bs;
    send_typed_character(s, c.key);
    EXPECT_EQ(sent(), std::string(1, static_cast<char>(c.sent)));
  }
}

TEST_F(Commands, StrippedHighBitIsSentAndEchoed) {
  s.CurrentEntry.StripHiBits = true;
  s.LocalEchoOn = true;
  send_typed_character(s, 0xE1);
  EXPECT_EQ(sent(), "a");
  EXPECT_EQ(h.row(1).substr(0, 1), "a");
}

TEST_F(Commands, CtrlCAndEnterGoToTheLineUnchanged) {
  send_typed_character(s, 3);
  send_typed_character(s, 13);
  EXPECT_EQ(sent(), "\x03\r");
}

TEST_F(Commands, TypedTextKeepsTheLast248Characters) {
  std::string typed;
  for (int i = 0; i < 300; ++i) {
    char c = static_cast<char>('a' + i % 26);
    typed += c;
    send_typed_character(s, static_cast<uint8_t>(c));
  }
  EXPECT_EQ(s.TypedText, typed.substr(300 - 248));
}

TEST_F(Commands, WithoutAnOpenPortTypingIsEchoedAndKeptButNotSent) {
  s.driver.close_port();
  s.LocalEchoOn = true;
  send_typed_character(s, 'x');
  EXPECT_EQ(h.line.sent_text(), "");
  EXPECT_EQ(h.row(1).substr(0, 1), "x");
  EXPECT_EQ(s.TypedText, "x");
}

TEST_F(Commands, AltETogglesEchoTwiceWithBothMessages) {
  run_command(s, scan::AltE);
  EXPECT_TRUE(s.LocalEchoOn);
  run_command(s, scan::AltE);
  EXPECT_FALSE(s.LocalEchoOn);
  int on = h.first_seen("Local Echo On"), off = h.first_seen("Local Echo Off");
  ASSERT_GE(on, 0);
  EXPECT_GT(off, on);
}

TEST_F(Commands, AltXTakesYesByDefaultAndEscMeansNo) {
  h.machine.keyboard.press(testing::key::Esc, 100);
  run_command(s, scan::AltX);
  EXPECT_FALSE(s.QuitRequested);
  EXPECT_TRUE(h.saw("Exit from Zorvik?"));
  h.machine.keyboard.press(testing::key::Enter, 100);
  run_command(s, scan::AltX);
  EXPECT_TRUE(s.QuitRequested);
}

TEST_F(Commands, SignOnKeysSendTheEntryTextsWithMarksPaced) {
  run_command(s, scan::F2);
  EXPECT_EQ(h.line.sent_text(), "Your Name\r");
  // 2,400 baud: 17 ms after each character.
  EXPECT_EQ(h.line.sent[1].at_ms - h.line.sent[0].at_ms, 17);
  h.line.clear_sent();
  run_command(s, scan::F3);
  EXPECT_EQ(h.line.sent_text(), "LogonWord\r");
  h.line.clear_sent();
  run_command(s, scan::F4);
  EXPECT_EQ(h.line.sent_text(), "Witty quote goes here...................");
}

TEST_F(Commands, BreakLastsAsLongAsItsStatusBox) {
  h.line.no_modem_lines = false;
  bool break_seen_on = false;
  h.machine.clock.on_wait = [&] { break_seen_on |= h.line.brk; };
  int64_t before = h.machine.clock.now_ms();
  run_command(s, scan::AltB);
  EXPECT_TRUE(break_seen_on);
  EXPECT_FALSE(h.line.brk);
  EXPECT_EQ(h.machine.clock.now_ms() - before, 2500);
}

TEST_F(Commands, UnassignedKeysOnlyResetAttributeAndCursor) {
  s.platform.console.text_attr = 0x4F;
  s.platform.screen.cursor_shape = CursorShape::Hidden;
  run_command(s, scan::F10);
  EXPECT_EQ(s.platform.console.text_attr, 0x07);
  EXPECT_EQ(s.platform.screen.cursor_shape, CursorShape::Normal);
  EXPECT_EQ(h.line.sent_text(), "");
}

}  // namespace
}  // namespace zorvik
