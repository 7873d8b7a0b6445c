#include <gtest/gtest.h>

#include "common/terminal_parts.h"
#include "session/scroll_back.h"
#include "session/session.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::bytes_of;
using testing::scroll_back_text;

using testing::SessionHarness;

// The session around the terminal: replies to the line, the XOFF notice.
class ReceivedInSession : public ::testing::Test {
 protected:
  void SetUp() override { h.prepare_terminal(); }
  void receive(std::string_view bytes) { handle_received_characters(s, bytes_of(bytes)); }
  SessionHarness h;
  Session& s = h.session;
};

TEST_F(ReceivedInSession, RepliesGoToTheLine) {
  h.machine.platform.console.goto_xy(12, 5);
  receive("\x1b[6nx\x1b[6n");
  s.driver.service();
  EXPECT_EQ(h.line.sent_text(), "\x1b[5;12R\b\x1b[5;13R\b");
}

TEST_F(ReceivedInSession, XoffIsSilentWhenFlowControlIsOff) {
  s.driver.XonXoffEnabled = false;
  int64_t before = h.machine.clock.now_ms();
  receive(
      "a\x13"
      "b");
  EXPECT_EQ(h.machine.clock.now_ms(), before);
  EXPECT_EQ(h.line.sent_text(), "");
  EXPECT_EQ(h.row(1).substr(0, 3), "ab ");
}

TEST_F(ReceivedInSession, XoffShowsANoticeThenAnswersXonAfter750MsAndTheRestFollows) {
  int64_t before = h.machine.clock.now_ms();
  receive(
      "a\x13"
      "b\x1b[6n");
  EXPECT_TRUE(h.saw("XOFF Received"));
  // The text before the XOFF was there with the notice, the text after it was not.
  const std::string notice = h.seen.text_with("XOFF Received");
  EXPECT_EQ(notice.substr(0, 2), "a\n");
  s.driver.service();
  // XON first, then the answer to the request that came after the XOFF.
  EXPECT_EQ(h.line.sent_text(), "\x11\x1b[1;3R\b");
  EXPECT_EQ(h.line.sent[0].at_ms - before, 750);
  EXPECT_EQ(h.row(1).substr(0, 3), "ab ");  // the notice is gone
  EXPECT_EQ(scroll_back_text(s.scroll_back), "ab");
}

}  // namespace
}  // namespace zorvik
