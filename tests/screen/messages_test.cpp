/*
 * Checks the toolkit's message boxes, the DOS and exec error texts, and the yes-key wait, using
 * the ToolkitTest fixture's simulated machine. Time is measured by reading the simulated clock
 * before and after a call, because waits advance that clock. Self-closing boxes restore the screen
 * before the call returns, so their contents are checked in screens captured after record_waits.
 * shown_with gives the text of a captured screen that held the given words, or an empty string
 * when none did. rows_of then cuts the wanted rows out of that text.
 */
#include "screen/messages.h"

#include <gtest/gtest.h>

#include <map>

#include "screen/input.h"
#include "toolkit_fixture.h"

namespace zorvik {
namespace {

using namespace testing;
using MessagesTest = ToolkitTest;

// The box rows as the program showed them while it held the box.
std::vector<std::string> rows_of(const std::string& screen_text, int first, int last) {
  // Rows count from 1 and both ends are kept, so rows_of(text, 12, 16) gives five rows. Rows past
  // the end of the text come back empty instead of shortening the vector.
  std::vector<std::string> rows;
  size_t start = 0;
  for (int r = 1; r <= last; ++r) {
    size_t end = screen_text.find('\n', start);
    std::string line = screen_text.substr(start, end == std::string::npos ? end : end - start);
    if (r >= first) rows.push_back(line);
    // After the last line, start sits at the text's end, where substr still returns an empty
    // string instead of throwing.
    start = end == std::string::npos ? screen_text.size() : end + 1;
  }
  return rows;
}

TEST_F(MessagesTest, ErrorBoxOfALongestMessageSpansColumns6To80) {
  paint_background();
  // Kept to prove that the box puts back every cell it covered once it closes.
  auto before = screen().cells;
  // 68 is the widest message: 1 + 2 + 68 + 3 + 1 = 75 columns, columns 6 to 80. The top row fills
  // the same width as 1 + 63 + 1 + 8 for the title + 1 + 1.
  const std::string message(68, 'm');
  record_waits();
  int64_t start = m.clock.now_ms();
  show_error(ui, message);
  EXPECT_EQ(m.clock.now_ms() - start, 600 + 2500);  // the tune, then the hold
  EXPECT_EQ(m.display.bells, 1);
  EXPECT_EQ(window_depth(ui), 0);
  EXPECT_TRUE(screen().cells == before);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Normal);

  std::string shown_box = shown_with(message);
  ASSERT_FALSE(shown_box.empty());
  std::vector<std::string> rows = rows_of(shown_box, 12, 16);
  ASSERT_EQ(rows.size(), 5u);
  for (const std::string& row : rows) ASSERT_EQ(row.size(), 80u);
  EXPECT_EQ(rows[0].substr(5), "\xDA" + std::string(63, '\xC4') + "\xB4 Error! \xC3\xBF");
  EXPECT_EQ(rows[2].substr(5), "\xB3  " + message + "   \xB3");
  EXPECT_EQ(rows[4].substr(5), "\xC0" + std::string(73, '\xC4') + "\xD9");
  EXPECT_NE(rows[0][4], ' ');  // column 5 is the background
}

TEST_F(MessagesTest, StatusHoldsAndLeavesNoWindowWhileMessageStaysOpen) {
  record_waits();
  int64_t start = m.clock.now_ms();
  show_status(ui, "Saving");
  EXPECT_EQ(m.clock.now_ms() - start, 2500);
  EXPECT_EQ(m.display.bells, 0);
  EXPECT_EQ(window_depth(ui), 0);
  // 6 characters: columns 37..49, rows 12..18, the message on row 15 at column 40.
  std::vector<std::string> rows = rows_of(shown_with("Saving"), 12, 18);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], std::string(36, ' ') + "\xDA" + std::string(11, '\xC4') + "\xBF");
  EXPECT_EQ(rows[3], std::string(36, ' ') + "\xB3  Saving   \xB3");
  EXPECT_EQ(rows[6], std::string(36, ' ') + "\xC0" + std::string(11, '\xC4') + "\xD9");
  EXPECT_EQ(screen().to_text(), std::string(24, '\n'));

  start = m.clock.now_ms();
  // Unlike the timed boxes, show_message returns at once and leaves its window open, with the
  // cursor hidden, until close_window removes it.
  show_message(ui, "Initializing modem");
  EXPECT_EQ(m.clock.now_ms(), start);
  EXPECT_EQ(window_depth(ui), 1);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Hidden);
  // Columns 34 to 51 hold the 18 characters, three columns in from column 31.
  EXPECT_EQ(cells(15, 31 + 3, 31 + 20), "Initializing modem");
  close_window(ui);
  EXPECT_EQ(screen().to_text(), std::string(24, '\n'));
}

TEST_F(MessagesTest, AKeyClosesABoxAtOnceAndStaysForWhatFollows) {
  struct Case {
    const char* what;
    bool error;
    int hold_ms;
    int64_t key_at;  // -1: no key
    int64_t held;    // from the box's opening to its closing
  };
  const Case cases[] = {
      {"factory hold, no key", false, 2500, -1, 2500},
      {"a key during the hold", false, 2500, 700, 700},
      {"a key typed before the box: the box keeps its time", false, 2500, 0, 2500},
      {"a shorter hold", false, 1000, -1, 1000},
      {"no hold at all", false, 0, -1, 0},
      {"an error box: a key during the hold", true, 2500, 900, 900},
      {"an error box with a shorter hold", true, 500, -1, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.message_hold_ms = c.hold_ms;
    // An error box plays its 600 ms tune first, so a key meant for the hold is pressed that much
    // later and the expected time includes the tune. The error case with key_at 900 presses at
    // 1500 and expects 600 + 900.
    const int64_t tune = c.error ? 600 : 0;
    if (c.key_at >= 0) keys(kUp, c.key_at == 0 ? 0 : tune + c.key_at);
    const int64_t start = m.clock.now_ms();
    c.error ? show_error(ui, "Oops") : show_status(ui, "Saving");
    EXPECT_EQ(m.clock.now_ms() - start, tune + c.held);
    EXPECT_EQ(window_depth(ui), 0);
    if (c.key_at >= 0) {
      // Not read: whatever comes next gets the whole key, extended code and all.
      ASSERT_EQ(m.keyboard.pending(), 2u);
      // The first byte is read raw, so read_extended_key must still find the scan code queued.
      uint8_t key = m.platform.read_key();
      EXPECT_TRUE(read_extended_key(ui, key));
      EXPECT_EQ(key, scan::Up);
    }
  }
}

TEST_F(MessagesTest, DosErrorTexts) {
  struct Case {
    int code;
    const char* text;
  };
  // Codes 2 and 18 share one text, the unlisted negative code gets the generic hardware text, and
  // 999 gets an empty one.
  for (Case c :
       {Case{0, "File already exists"}, Case{2, "File not found"}, Case{18, "File not found"},
        Case{3, "Path not found"}, Case{5, "File access denied"},
        Case{17, "Cannot rename accross drives"}, Case{102, "File Not Open"},
        Case{106, "File Not Open"}, Case{107, "Generic hardware error!"},
        Case{153, "Generic hardware error!"}, Case{162, "Severe Error! Hardware failure"},
        Case{300, "PRN, LPT1, LPT2, COM1, etc, invalid here"},
        Case{301, "Error! Destination Disk is Full!"}, Case{-1, "Generic hardware error!"},
        Case{999, ""}}) {
    EXPECT_EQ(dos_error_text(c.code), c.text) << c.code;
  }
  // Codes without an exec text, here 0 and 5, give an empty string.
  for (Case c : {Case{2, "Bad Command or Filename"}, Case{8, "Insufficient Memory"},
                 Case{10, "Invalid Environment"}, Case{11, "Invalid Command Format"}, Case{0, ""},
                 Case{5, ""}}) {
    EXPECT_EQ(exec_error_text(c.code), c.text) << c.code;
  }
}

TEST_F(MessagesTest, ShowDosErrorShowsTheTextOr999Nothing) {
  record_waits();
  show_dos_error(ui, 106);
  EXPECT_FALSE(shown_with("File Not Open").empty());
  EXPECT_FALSE(shown_with("Error!").empty());

  shown.clear();
  int bells = m.display.bells;
  int64_t start = m.clock.now_ms();
  // An empty text shows no box and rings no bell. The clock still moves by 1 ms, and every
  // captured screen stays blank.
  show_dos_error(ui, 999);
  EXPECT_EQ(m.clock.now_ms() - start, 1);
  EXPECT_EQ(m.display.bells, bells);
  for (const Screen& s : shown.shots) EXPECT_EQ(s.to_text(), std::string(24, '\n'));
}

TEST_F(MessagesTest, ExecErrorIsPrintedAtTheCursor) {
  m.platform.console.goto_xy(1, 3);
  show_exec_error(ui, 0);
  EXPECT_EQ(screen().to_text(), std::string(24, '\n'));
  // The 19-character text is printed at the cursor, and the cursor ends at column 1 of the next
  // row, as after a printed line.
  show_exec_error(ui, 8);
  EXPECT_EQ(cells(3, 1, 20), "Insufficient Memory ");
  EXPECT_EQ(m.platform.console.where_x(), 1);
  EXPECT_EQ(m.platform.console.where_y(), 4);
}

TEST_F(MessagesTest, WaitForYesKeyRingsBeforeEveryKey) {
  struct Case {
    std::string keys;
    bool result;
    int bells;
  };
  // A ring comes before every key until y or Y (true) or n or N (false). a, b and Enter are
  // ignored before N, which makes four rings. An extended key counts once, so F1, Shift-F6 and y
  // make three.
  for (Case c :
       {Case{"y", true, 1}, Case{"Y", true, 1}, Case{"n", false, 1}, Case{"N", false, 1},
        Case{"ab\r"
             "N",
             false, 4},
        Case{kF1 + ext(testing::scan_more::ShiftF6) + "y", true, 3}}) {  // its scan code is 'Y'
    SCOPED_TRACE(c.keys);
    int bells = m.display.bells;
    keys(c.keys);
    EXPECT_EQ(wait_for_yes_key(ui), c.result);
    EXPECT_EQ(m.display.bells - bells, c.bells);
    EXPECT_EQ(m.keyboard.pending(), 0u);
  }

  // While waiting for a key (after each 600 ms tune), the cursor sits one column
  // right of where it was.
  m.platform.console.goto_xy(10, 5);
  std::map<int64_t, std::pair<int, int>> cursor_at;
  // on_wait runs whenever the program waits, logging the cursor by clock time.
  m.clock.on_wait = [&] {
    cursor_at[m.clock.now_ms()] = {screen().cursor_col, screen().cursor_row};
  };
  int64_t t0 = m.clock.now_ms();
  keys("x", 1000);
  keys("y", 2000);
  EXPECT_TRUE(wait_for_yes_key(ui));
  // The waits at t0 + 600 and t0 + 1600 each follow a 600 ms tune: the first comes before x and
  // the second comes after it.
  ASSERT_TRUE(cursor_at.count(t0 + 600) && cursor_at.count(t0 + 1600));
  EXPECT_EQ(cursor_at[t0 + 600], std::make_pair(10, 4));
  EXPECT_EQ(cursor_at[t0 + 1600], std::make_pair(10, 4));
  EXPECT_EQ(screen().to_text(), std::string(24, '\n'));  // nothing echoed
}

}  // namespace
}  // namespace zorvik
