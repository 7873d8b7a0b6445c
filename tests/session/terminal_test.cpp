/*
 * Feeds received bytes one at a time through handle_received_character and checks each place a
 * byte may go: the screen, the scroll-back ring in TerminalState, the capture buffer, and the
 * answers sent back over the line. Each test starts from prepare_terminal, so the default entry
 * decides what is shown unless the test sets TerminalType. Answers queued for the line are read
 * only after the driver is serviced.
 */
#include "session/terminal.h"

#include <gtest/gtest.h>

#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::SessionHarness;

void receive(Session& s, std::string_view bytes) {
  for (char c : bytes) handle_received_character(s, static_cast<uint8_t>(c));
}

// Positions run from 1 to 4096 and wrap from 4096 back to 1, and Next equal to Oldest means empty,
// so at most 4095 characters are held. For example, after 4095 characters Oldest is 1, and one
// more moves it to 2 and drops the first.
std::string scroll_back_text(const TerminalState& t) {
  std::string text;
  for (uint16_t p = t.ScrollBackOldest; p != t.ScrollBackNext; p = p >= 4096 ? 1 : p + 1)
    text += static_cast<char>(t.ScrollBack[p]);
  return text;
}

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override { h.prepare_terminal(); }
  SessionHarness h;
  Session& s = h.session;
};

// The added line feed moves cd to row 2 and is copied into the capture, while the scroll-back
// keeps the bytes exactly as received.
TEST_F(Terminal, TtyAddsLineFeedAfterCrOnScreenAndInCaptureButNotInScrollBack) {
  s.CurrentEntry.TerminalType = 1;
  s.CurrentEntry.AddLfAfterCr = true;
  s.capture.CaptureActive = true;
  receive(s, "ab\rcd");
  EXPECT_EQ(h.row(1).substr(0, 2), "ab");
  EXPECT_EQ(h.row(2).substr(0, 2), "cd");
  const RingBuffer& cap = s.capture.CaptureBuffer;
  // Read straight from Data between Head and Tail, which holds only while the buffer has not
  // wrapped, as with these six bytes.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cap.Data[cap.Head]), cap.Tail - cap.Head),
            "ab\r\ncd");
  EXPECT_EQ(scroll_back_text(s.terminal), "ab\rcd");
}

TEST_F(Terminal, TtyShowsEscapeCharactersAsGlyphsAndStoresThem) {
  s.CurrentEntry.TerminalType = 1;
  receive(s, "\x1b[1m");
  EXPECT_EQ(h.row(1).substr(0, 4), "\x1b[1m");
  EXPECT_EQ(scroll_back_text(s.terminal), "\x1b[1m");
}

TEST_F(Terminal, CursorPositionRequestIsAnsweredAndNotShown) {
  h.machine.platform.console.goto_xy(12, 5);
  receive(s, "\x1b[6n");
  s.driver.service();
  // goto_xy takes column 12 then row 5, and the report gives row then column, followed by a
  // backspace byte.
  EXPECT_EQ(h.line.sent_text(), "\x1b[5;12R\b");
  EXPECT_EQ(h.screen_text(), std::string(24, '\n'));
  // Any parameter, the answer is the position; a request split across reads works.
  h.line.clear_sent();
  // The partial sequence is kept in the terminal state between calls.
  receive(s, "\x1b[");
  receive(s, "99");
  receive(s, "n");
  s.driver.service();
  EXPECT_EQ(h.line.sent_text(), "\x1b[5;12R\b");
}

TEST_F(Terminal, ModeAndKeyRedefinitionSequencesAreDroppedOthersPassThrough) {
  receive(s, "\x1b[=7h\x1b[65;66pX");
  EXPECT_EQ(h.row(1).substr(0, 2), "X ");
  receive(s, "\x1b[2J");
  EXPECT_EQ(h.screen_text(), std::string(24, '\n'));
  receive(s, "\x1b[1;33mY");
  EXPECT_EQ(h.machine.platform.screen.at(0, 0).ch, 'Y');
  EXPECT_EQ(h.machine.platform.screen.at(0, 0).attr, 0x0E);
  // Neither the dropped sequences nor the passed-through ones reach the scroll-back.
  EXPECT_EQ(scroll_back_text(s.terminal), "XY");
}

TEST_F(Terminal, FormFeedClearsTheScreenAndResetsAttributes) {
  receive(s, "\x1b[1;31mred\x0c");
  EXPECT_EQ(h.screen_text(), std::string(24, '\n'));
  EXPECT_EQ(s.platform.console_out.attr(), 0x07);
  EXPECT_EQ(h.machine.platform.screen.at(0, 0).attr, configured_attr(s.config));
}

TEST_F(Terminal, DestructiveBackspaceErasesAndIsNeitherCapturedNorStored) {
  s.capture.CaptureActive = true;
  receive(s, "ab\x7f" "c\x08");
  // DEL erases b and steps back, c lands in its place, and BS erases c too, leaving the cursor in
  // column 2.
  EXPECT_EQ(h.row(1).substr(0, 3), "a  ");
  EXPECT_EQ(h.machine.platform.console.where_x(), 2);
  EXPECT_EQ(scroll_back_text(s.terminal), "abc");
  EXPECT_EQ(buffer_count(s.capture.CaptureBuffer), 3);
}

TEST_F(Terminal, StrippedHighBitsAfterTheBackspaceTest) {
  s.CurrentEntry.StripHiBits = true;
  s.CurrentEntry.TerminalType = 1;
  receive(s, "ab\xc1");
  EXPECT_EQ(h.row(1).substr(0, 3), "abA");
  // 0x88 is not a backspace for the destructive test; stripped it moves back without erasing.
  receive(s, "\x88");
  EXPECT_EQ(h.row(1).substr(0, 3), "abA");
  EXPECT_EQ(h.machine.platform.console.where_x(), 3);
  // 0xC1 masked to 7 bits is 0x41, an A; 0x88 masked is 0x08, which is stored as a backspace.
  EXPECT_EQ(scroll_back_text(s.terminal), "abA\b");
}

TEST_F(Terminal, XoffIsSilentWhenFlowControlIsOff) {
  s.driver.XonXoffEnabled = false;
  int64_t before = h.machine.clock.now_ms();
  receive(s, "\x13");
  EXPECT_EQ(h.machine.clock.now_ms(), before);
  EXPECT_EQ(h.line.sent_text(), "");
  EXPECT_EQ(scroll_back_text(s.terminal), "");
}

TEST_F(Terminal, XoffShowsANoticeThenAnswersXonAfter750Ms) {
  int64_t before = h.machine.clock.now_ms();
  receive(s, "\x13");
  EXPECT_TRUE(h.saw("XOFF Received"));
  ASSERT_EQ(h.line.sent.size(), 1u);
  EXPECT_EQ(h.line.sent[0].byte, 0x11);
  // The XON goes out 750 ms of simulated time after the XOFF arrived, and neither byte is stored.
  EXPECT_EQ(h.line.sent[0].at_ms - before, 750);
  EXPECT_EQ(h.screen_text(), std::string(24, '\n'));  // the notice is gone
  EXPECT_EQ(scroll_back_text(s.terminal), "");
}

TEST_F(Terminal, NulIsDroppedEverywhere) {
  s.capture.CaptureActive = true;
  receive(s, std::string_view("a\0b", 3));
  EXPECT_EQ(h.row(1).substr(0, 3), "ab ");
  EXPECT_EQ(scroll_back_text(s.terminal), "ab");
  EXPECT_EQ(buffer_count(s.capture.CaptureBuffer), 2);
}

TEST_F(Terminal, UnknownTerminalTypeShowsNothingButStillStores) {
  for (uint8_t type : {0, 3}) {
    s.CurrentEntry.TerminalType = type;
    // Reset so that each type's scroll-back starts empty.
    s.terminal = TerminalState{};
    receive(s, "hi\x1b[1m");
    EXPECT_EQ(h.screen_text(), std::string(24, '\n'));
    EXPECT_EQ(scroll_back_text(s.terminal), "hi\x1b[1m");
  }
}

TEST_F(Terminal, ScrollBackKeepsTheLast4095Characters) {
  s.CurrentEntry.TerminalType = 0;
  for (int i = 0; i < 4095; ++i) handle_received_character(s, static_cast<uint8_t>('a' + i % 26));
  // Full at 4095 characters, with the oldest position still the first.
  EXPECT_EQ(s.terminal.ScrollBackOldest, 1);
  EXPECT_EQ(scroll_back_text(s.terminal).size(), 4095u);
  handle_received_character(s, '!');
  std::string text = scroll_back_text(s.terminal);
  EXPECT_EQ(text.size(), 4095u);
  EXPECT_EQ(text.front(), 'b');
  EXPECT_EQ(text.back(), '!');
}

TEST_F(Terminal, AnUnendedSequenceIsCutAt255AndHandledWhenALetterComes) {
  std::string seq = "\x1b[" + std::string(400, '1');
  receive(s, seq);
  EXPECT_TRUE(s.terminal.InEscape);
  // Cut to 255 characters while the sequence stays open; m then ends it and Z is drawn in column
  // 1.
  EXPECT_EQ(s.terminal.EscapeText.size(), 255u);
  receive(s, "mZ");
  EXPECT_FALSE(s.terminal.InEscape);
  EXPECT_EQ(h.row(1).substr(0, 1), "Z");
}

TEST_F(Terminal, CapturedBytesAreWrittenOutWhenTheBufferFills) {
  s.capture.CaptureOpen = true;
  s.capture.CaptureActive = true;
  std::string path = h.dir.path() + "capture.ses";
  ASSERT_TRUE(s.capture.file.create(path));
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('A' + i % 26);
  s.CurrentEntry.TerminalType = 0;
  receive(s, data);
  flush_capture(s);
  s.capture.file.close();
  File f;
  ASSERT_TRUE(f.open(path, OpenMode::Read));
  // Room for 4000 bytes, so a file longer than the 3000 bytes sent would show.
  std::string back(4000, '\0');
  back.resize(f.read(back.data(), back.size()));
  EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace zorvik
