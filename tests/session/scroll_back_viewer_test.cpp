#include "session/scroll_back_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/keys.h"
#include "platform/keyboard.h"
#include "session/commands.h"
#include "session/session_fixture.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

using testing::key::Esc;

ScrollBackRing ring_of(std::string_view text) {
  ScrollBackRing ring;
  ring.put({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return ring;
}

// Every line next_line gives from the oldest character to the newest.
std::vector<std::string> walk(const ScrollBackRing& ring) {
  std::vector<std::string> lines;
  uint16_t pos = ring.ScrollBackOldest;
  while (pos != ring.ScrollBackNext && lines.size() < 5000) lines.push_back(next_line(ring, pos));
  return lines;
}

std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

std::string numbered_lines(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i)
    text += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\r\n";
  return text;
}

TEST(ScrollBackLines, BreakingAndHiddenCharacters) {
  const std::string l200 = letters(200), l78 = letters(78), l79 = letters(79);
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"an empty ring has no lines", "", {}},
      {"text without a line end", "abc", {"abc"}},
      {"CR LF line ends; the last CR starts an empty line", "abc\r\ndef\r\n", {"abc", "def", ""}},
      {"200 characters without CR: 78, 78, 44",
       l200,
       {l200.substr(0, 78), l200.substr(78, 78), l200.substr(156)}},
      {"exactly 78 characters then CR is one line", l78 + "\rx", {l78, "x"}},
      {"79 characters then CR", l79 + "\rx", {l78, l79.substr(78), "x"}},
      {"bell and line feed are not shown",
       "a\x07"
       "b\nc\rd",
       {"abc", "d"}},
      {"LF without CR runs lines together", "one\ntwo\nthree", {"onetwothree"}},
      // A line feed still takes one of the 78 places.
      {"line feeds count towards 78",
       std::string(10, '\n') + l78,
       {l78.substr(0, 68), l78.substr(68)}},
      {"a CR at the oldest position is the end of no line", "\rabc", {"abc"}},
      {"empty lines between CRs", "a\r\r\rb", {"a", "", "", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(walk(ring_of(c.text)), c.lines);
  }
}

TEST(ScrollBackLines, AWrappedRingKeepsTheNewest4095AndReadsAcrossItsEnd) {
  // 5 characters that drop out, then 273 lines of 15 = 4,095 characters; the
  // ring's storage wraps within the last line but one.
  std::string text = "ZZZZZ";
  for (int i = 0; i < 273; ++i) text += "abcdefghijklmn\r";
  const ScrollBackRing ring = ring_of(text);
  EXPECT_EQ(ring.ScrollBackOldest, 6);
  EXPECT_EQ(ring.ScrollBackNext, 5);
  std::vector<std::string> want(273, "abcdefghijklmn");
  want.push_back("");
  EXPECT_EQ(walk(ring), want);
}

TEST(ScrollBackLines, GoingBackFollowsCarriageReturnsOnly) {
  // Positions: a1 a2 CR3 b4 b5 CR6 c7 c8 CR9, then 200 letters at 10..209, CR210.
  const ScrollBackRing ring = ring_of("aa\rbb\rcc\r" + letters(200) + "\r");
  struct Case {
    uint16_t from, to;
  } cases[] = {
      {6, 3},    // from the CR ending "bb" to the CR before it
      {3, 1},    // only the oldest character is before
      {9, 6},    //
      {5, 1},    // from inside "bb": its own start counts as the first CR met
      {210, 9},  // the 200-character line is one line going back
      {150, 6},  // from inside a line: the start of the line before
      {1, 1},    // at the oldest nothing moves
  };
  for (const Case& c : cases) {
    uint16_t pos = c.from;
    previous_line_start(ring, pos);
    EXPECT_EQ(pos, c.to) << "from " << c.from;
  }
  // Across the end of the storage: the CR at 4,095 and the one at 1 (wrapped).
  ScrollBackRing wrapped = ring_of(std::string(4094, 'x') + "\r" + "y\rz");
  ASSERT_EQ(wrapped.ScrollBack[4095], '\r');
  ASSERT_EQ(wrapped.ScrollBack[1], '\r');
  uint16_t pos = 1;
  previous_line_start(wrapped, pos);
  EXPECT_EQ(pos, 4095);
}

// The viewer alone on a simulated machine: keys come 10 ms apart, so each is read
// in a wait of its own, and the screen as it was when Esc was awaited is kept.
struct Viewer : ::testing::Test {
  sim::SimMachine m;
  Toolkit ui{m.platform};
  Screen last;

  void run(const ScrollBackRing& ring, const std::vector<uint8_t>& moves) {
    for (uint8_t code : moves) m.keyboard.press_extended(code, 10);
    m.keyboard.press(Esc, 10);
    m.clock.on_wait = [this] { last = m.platform.screen; };
    scroll_back_viewer(ui, ring);
    m.clock.on_wait = nullptr;
  }
  static std::vector<uint8_t> times(int n, uint8_t code) { return std::vector<uint8_t>(n, code); }
  static std::vector<uint8_t> then(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::string row(int r) const {
    std::string text = last.row_text(r);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  // Rows first..last as text, one entry a row.
  std::vector<std::string> rows(int first, int last_row) const {
    std::vector<std::string> out;
    for (int r = first; r <= last_row; ++r) out.push_back(row(r));
    return out;
  }
  static std::vector<std::string> lines(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i)
      out.push_back("Line " + std::string(i < 10 ? "0" : "") + std::to_string(i));
    return out;
  }
  static std::vector<std::string> blanks(int n) { return std::vector<std::string>(n, ""); }
  static std::vector<std::string> join(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(Viewer, GoldenFirstScreenFromTheOldestText) {
  run(ring_of(numbered_lines(1, 30)), {});
  std::string want;
  for (int i = 1; i <= 21; ++i)
    want += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  // Row 22 empty; the help bar framed, its title at the right of the top line.
  const std::string help = "Use Up and Down arrow Keys to move about, press <Esc> to Exit";
  want += "\n";
  want += "\xDA" + std::string(56, '\xC4') + "\xB4 Scroll Back Buffer \xC3\xBF\n";
  want += "\xB3" + std::string(8, ' ') + help + std::string(9, ' ') + "\xB3\n";
  want += "\xC0" + std::string(78, '\xC4') + "\xD9";
  EXPECT_EQ(last.to_text(), want);
  // The last row of the text area stays empty and holds the cursor.
  EXPECT_EQ(last.cursor_col, 0);
  EXPECT_EQ(last.cursor_row, 21);
}

TEST_F(Viewer, MovingThroughThirtyLines) {
  using scan::Down;
  using scan::Left;
  using scan::Right;
  using scan::Up;
  struct Case {
    const char* what;
    std::vector<uint8_t> moves;
    std::vector<std::string> shown;  // rows 1..22
    int col, row;                    // the cursor, 1-based in the area
  } cases[] = {
      {"Up at the oldest text only moves the cursor", times(1, Up), join(lines(1, 21), blanks(1)),
       1, 21},
      {"and stops on row 1", times(25, Up), join(lines(1, 21), blanks(1)), 1, 1},
      {"Down on the last row brings the next line", times(1, Down), join(lines(2, 22), blanks(1)),
       1, 22},
      {"down to the newest line", times(9, Down), join(lines(10, 30), blanks(1)), 1, 22},
      {"the empty line after the last CR", times(10, Down), join(lines(11, 30), blanks(2)), 1, 22},
      {"Down at the newest text only moves the cursor",
       then(times(12, Down), then(times(3, Up), times(2, Down))), join(lines(11, 30), blanks(2)), 1,
       21},
      // Up on row 1 brings the line before; the row that drops off the area is the
      // one below the cursor's, so the area still reads in order.
      {"Up on row 1 brings the line before", then(times(3, Down), times(22, Up)), lines(3, 24), 1,
       1},
      {"back to the oldest", then(times(3, Down), times(30, Up)), lines(1, 22), 1, 1},
      {"and down again", then(then(times(3, Down), times(30, Up)), times(22, Down)),
       join(lines(2, 22), blanks(1)), 1, 22},
      {"Left and Right move the cursor only", then(times(3, Right), times(1, Left)),
       join(lines(1, 21), blanks(1)), 3, 22},
      {"Left stops at column 1", times(2, Left), join(lines(1, 21), blanks(1)), 1, 22},
      {"other keys do nothing",
       {scan::Home, scan::PgUp, scan::End, scan::F1},
       join(lines(1, 21), blanks(1)),
       1,
       22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(ring_of(numbered_lines(1, 30)), c.moves);
    EXPECT_EQ(rows(1, 22), c.shown);
    EXPECT_EQ(last.cursor_col + 1, c.col);
    EXPECT_EQ(last.cursor_row + 1, c.row);
  }
}

TEST_F(Viewer, ALongLineArrivesInPiecesOf78WhenMovingDown) {
  // CR alone ends the lines here: a line feed would take one of the 78 places.
  std::string text;
  for (int i = 1; i <= 21; ++i) text += "line " + std::to_string(i) + "\r";
  const std::string l200 = letters(200);
  run(ring_of(text + l200 + "\rend"), times(4, scan::Down));
  EXPECT_EQ(rows(18, 21), (std::vector<std::string>{l200.substr(0, 78), l200.substr(78, 78),
                                                    l200.substr(156), "end"}));
}

TEST_F(Viewer, AnEmptyRingShowsAnEmptyAreaAndOnlyTheCursorMoves) {
  run(ScrollBackRing{}, then(times(3, scan::Down), times(1, scan::Up)));
  EXPECT_EQ(rows(1, 22), blanks(22));
  EXPECT_EQ(last.cursor_row + 1, 3);
  run(ScrollBackRing{}, times(30, scan::Down));
  EXPECT_EQ(last.cursor_row + 1, 22);
  EXPECT_EQ(rows(1, 22), blanks(22));
}

TEST(ScrollBackCommand, AltKShowsTheReceivedTextAndEscGivesTheScreenBack) {
  testing::SessionHarness h;
  h.prepare_terminal();
  Session& s = h.session;
  s.CurrentEntry.TerminalType = kTerminalTty;
  s.CurrentEntry.AddLfAfterCr = false;
  // More lines than the screen holds: the first ones have scrolled off.
  const std::string text = numbered_lines(1, 40);
  handle_received_characters(s, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  ASSERT_EQ(h.screen_text().find("Line 01"), std::string::npos);
  const Screen before = s.platform.screen;
  h.machine.keyboard.press(Esc, 100);
  run_command(s, scan::AltK);
  EXPECT_TRUE(h.saw("Line 01\nLine 02"));
  EXPECT_TRUE(h.saw("Scroll Back Buffer"));
  EXPECT_TRUE(s.platform.screen.cells == before.cells);
  EXPECT_EQ(s.platform.screen.cursor_row, before.cursor_row);
  EXPECT_EQ(s.platform.screen.cursor_col, before.cursor_col);
  EXPECT_EQ(window_depth(s.ui), 0);
}

}  // namespace
}  // namespace zorvik
