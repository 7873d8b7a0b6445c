#include "session/scroll_back_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/keys.h"
#include "common/terminal_parts.h"
#include "platform/keyboard.h"
#include "session/commands.h"
#include "session/session_fixture.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

using testing::key::Esc;

ScrollBackRing ring_of(std::string_view text, uint32_t size = ScrollBackRing::kDefaultSize) {
  ScrollBackRing ring{size};
  ring.put({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return ring;
}

// Every line next_line gives from the oldest character to the newest.
std::vector<std::string> walk(const ScrollBackRing& ring) {
  std::vector<std::string> lines;
  for (uint32_t start : line_starts(ring)) lines.push_back(next_line(ring, start));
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

TEST(ScrollBackLines, AWrappedRingKeepsTheNewestAndReadsAcrossItsEnd) {
  // 5 characters that drop out, then 273 lines of 15 = 4,095 characters; the
  // ring's storage wraps within the last line but one.
  std::string text = "ZZZZZ";
  for (int i = 0; i < 273; ++i) text += "abcdefghijklmn\r";
  const ScrollBackRing ring = ring_of(text, 4096);
  EXPECT_EQ(ring.ScrollBackOldest, 6);
  EXPECT_EQ(ring.ScrollBackNext, 5);
  std::vector<std::string> want(273, "abcdefghijklmn");
  want.push_back("");
  EXPECT_EQ(walk(ring), want);
}

// Colours ride with their characters through the ring's wrap, and plain text
// written over an old coloured place is plain.
TEST(ScrollBackLines, ColoursStayWithTheirCharactersAcrossTheWrap) {
  ScrollBackRing ring{16};
  auto put = [&](std::string_view chars, std::string_view attrs) {
    ring.put({reinterpret_cast<const uint8_t*>(chars.data()), chars.size()},
             {reinterpret_cast<const uint8_t*>(attrs.data()), attrs.size()});
  };
  put("0123456789\r", std::string(11, '\x1e'));
  ring.put({reinterpret_cast<const uint8_t*>("ab\r"), 3});
  put("RED\r", std::string("\x0c\x0c\x0c\0", 4));  // wraps over the end of the storage
  std::vector<std::pair<std::string, std::string>> lines;
  for (uint32_t start : line_starts(ring)) {
    std::string attrs;
    std::string text = next_line(ring, start, &attrs);
    lines.emplace_back(std::move(text), std::move(attrs));
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"3456789", std::string(7, '\x1e')}, {"ab", std::string(2, '\0')}, {"RED", "\x0c\x0c\x0c"}, {"", ""}};
  EXPECT_EQ(lines, want);
}

// In VT mode the lines that leave the top keep their colours, and Alt-K's
// viewer shows them so; plain text keeps the viewer's own colours.
TEST(ScrollBackLines, VtLinesLeavingTheTopKeepTheirColoursInTheViewer) {
  testing::TerminalParts t;
  set_config_defaults(t.config, "");
  t.entry = t.config.DefaultEntry;
  t.entry.TerminalType = kTerminalVt;
  std::string text = "\x1b[1;31mred\x1b[0m plain \x1b[44;33mon blue\x1b[m\r\n";
  for (int i = 0; i < 30; ++i) text += "filler\r\n";
  const std::span<const uint8_t> bytes{reinterpret_cast<const uint8_t*>(text.data()),
                                       text.size()};
  for (size_t used = 0; used < bytes.size();) used += t.terminal.feed(bytes.subspan(used)).used;

  sim::SimMachine m;
  Toolkit ui{m.platform};
  Screen shown;
  m.keyboard.press_extended(scan::Home, 10);
  m.keyboard.press(Esc, 10);
  m.clock.on_wait = [&] { shown = m.platform.screen; };
  scroll_back_viewer(ui, t.scroll_back);
  m.clock.on_wait = nullptr;

  int row = 0;
  for (int r = 1; r <= shown.rows && row == 0; ++r)
    if (shown.row_text(r).find("red plain on blue") != std::string::npos) row = r;
  ASSERT_NE(row, 0) << "the first line is not shown";
  const int col = static_cast<int>(shown.row_text(row).find("red"));
  auto attr = [&](int c, int r) { return shown.at(c, r - 1).attr; };
  const uint8_t viewer_text = attr(col + 4, row);  // "plain"
  EXPECT_EQ(attr(col, row), 0x0C) << "bold red";
  EXPECT_EQ(attr(col + 10, row), 0x16) << "yellow (dark: no bold) on blue";
  EXPECT_NE(viewer_text, 0x0C);
  EXPECT_EQ(attr(col + 3, row), viewer_text) << "the blank after red is plain";
  EXPECT_EQ(attr(col + 4, row + 1), viewer_text) << "filler is plain";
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

TEST_F(Viewer, GoldenScreenOpensAtTheNewestPage) {
  run(ring_of(numbered_lines(1, 30)), {});
  std::string want;
  for (int i = 10; i <= 30; ++i)
    want += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  // Row 22 is the empty line after the last CR and holds the cursor; the help bar
  // framed, its title at the right of the top line.
  const std::string help =
      "Use Up, Down, PgUp, PgDn, Home and End to move about, press <Esc> to Exit";
  want += "\n";
  want += "\xDA" + std::string(56, '\xC4') + "\xB4 Scroll Back Buffer \xC3\xBF\n";
  want += "\xB3" + std::string(2, ' ') + help + std::string(3, ' ') + "\xB3\n";
  want += "\xC0" + std::string(78, '\xC4') + "\xD9";
  EXPECT_EQ(last.to_text(), want);
  EXPECT_EQ(last.cursor_col, 0);
  EXPECT_EQ(last.cursor_row, 21);
}

TEST_F(Viewer, MovingThroughSixtyLines) {
  using scan::Down;
  using scan::End;
  using scan::Home;
  using scan::Left;
  using scan::PgDn;
  using scan::PgUp;
  using scan::Right;
  using scan::Up;
  // 60 lines and the empty one after the last CR: 61, the last page 40..61.
  const auto newest = join(lines(40, 60), blanks(1));
  struct Case {
    const char* what;
    std::vector<uint8_t> moves;
    std::vector<std::string> shown;  // rows 1..22
    int col, row;                    // the cursor, 1-based in the area
  } cases[] = {
      {"opens at the newest page", {}, newest, 1, 22},
      {"Down at the newest text does nothing", times(3, Down), newest, 1, 22},
      {"Up moves the cursor up the area", times(21, Up), newest, 1, 1},
      {"Up on row 1 brings the line before", times(23, Up), lines(38, 59), 1, 1},
      {"and stops at the oldest line", times(80, Up), lines(1, 22), 1, 1},
      {"Down on the last row brings the next line", then(times(80, Up), times(22, Down)),
       lines(2, 23), 1, 22},
      {"PgUp goes back a page, the cursor stays on its row", times(1, PgUp), lines(18, 39), 1, 22},
      {"PgUp stops at the oldest page", times(5, PgUp), lines(1, 22), 1, 22},
      {"PgDn goes on a page", then(times(5, PgUp), times(1, PgDn)), lines(23, 44), 1, 22},
      {"PgDn stops at the newest page", then(times(5, PgUp), times(4, PgDn)), newest, 1, 22},
      {"Home shows the oldest page, the cursor on row 1", times(1, Home), lines(1, 22), 1, 1},
      {"End shows the newest page, the cursor on the newest line", {Home, End}, newest, 1, 22},
      {"Left and Right move the cursor only", then(times(3, Right), times(1, Left)), newest, 3,
       22},
      {"the column is kept when the page moves", {Right, Right, PgUp}, lines(18, 39), 3, 22},
      {"Left stops at column 1", times(2, Left), newest, 1, 22},
      {"other keys do nothing", {scan::F1, scan::Ins}, newest, 1, 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    run(ring_of(numbered_lines(1, 60)), c.moves);
    EXPECT_EQ(rows(1, 22), c.shown);
    EXPECT_EQ(last.cursor_col + 1, c.col);
    EXPECT_EQ(last.cursor_row + 1, c.row);
  }
}

TEST_F(Viewer, TextShorterThanTheAreaStartsOnRowOne) {
  run(ring_of("one\r\ntwo"), {});
  EXPECT_EQ(rows(1, 22), join({"one", "two"}, blanks(20)));
  EXPECT_EQ(last.cursor_row + 1, 2);
  // Nothing to page through: the keys keep the lines where they are.
  run(ring_of("one\r\ntwo"), {scan::PgUp, scan::Home, scan::PgDn, scan::End});
  EXPECT_EQ(rows(1, 22), join({"one", "two"}, blanks(20)));
}

TEST_F(Viewer, ALongLineIsShownInPiecesOf78) {
  // CR alone ends the lines here: a line feed would take one of the 78 places.
  std::string text;
  for (int i = 1; i <= 21; ++i) text += "line " + std::to_string(i) + "\r";
  const std::string l200 = letters(200);
  run(ring_of(text + l200 + "\rend"), {});
  EXPECT_EQ(rows(19, 22), (std::vector<std::string>{l200.substr(0, 78), l200.substr(78, 78),
                                                    l200.substr(156), "end"}));
}

TEST_F(Viewer, AnEmptyRingShowsAnEmptyAreaAndOnlyTheCursorMoves) {
  run(ScrollBackRing{}, then(times(3, scan::Down), times(1, scan::Up)));
  EXPECT_EQ(rows(1, 22), blanks(22));
  EXPECT_EQ(last.cursor_row + 1, 3);
  run(ScrollBackRing{}, {scan::PgDn, scan::End, scan::PgUp, scan::Home});
  EXPECT_EQ(last.cursor_row + 1, 1);
  EXPECT_EQ(rows(1, 22), blanks(22));
}

TEST_F(Viewer, TenThousandLinesAreKeptAndHomeReachesTheFirst) {
  // 12,000 lines of 70 characters with CR LF: under a MiB, all kept.
  std::string text;
  for (int i = 1; i <= 12000; ++i) {
    std::string n = std::to_string(i);
    text += n + std::string(70 - n.size(), '.') + "\r\n";
  }
  ASSERT_LT(text.size(), ScrollBackRing::kDefaultSize);
  run(ring_of(text), {scan::Home});
  EXPECT_EQ(row(1), "1" + std::string(69, '.'));
  // The newest page ends with the empty line after the last CR; a page before it.
  run(ring_of(text), {scan::PgUp});
  EXPECT_EQ(row(22), "11979" + std::string(65, '.'));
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
  h.machine.keyboard.press_extended(scan::Home, 100);
  h.machine.keyboard.press(Esc, 100);
  run_command(s, scan::AltK);
  EXPECT_TRUE(h.saw("Line 20\nLine 21"));  // the newest page first
  EXPECT_TRUE(h.saw("Line 01\nLine 02"));
  EXPECT_TRUE(h.saw("Scroll Back Buffer"));
  EXPECT_TRUE(s.platform.screen.cells == before.cells);
  EXPECT_EQ(s.platform.screen.cursor_row, before.cursor_row);
  EXPECT_EQ(s.platform.screen.cursor_col, before.cursor_col);
  EXPECT_EQ(window_depth(s.ui), 0);
}

}  // namespace
}  // namespace zorvik
