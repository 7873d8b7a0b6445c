#include "screen/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "screen/edit_window.h"
#include "toolkit_fixture.h"

namespace zorvik {
namespace {

using testing::ToolkitTest;
using WindowTest = ToolkitTest;

struct DrawingState {
  std::vector<Cell> cells;
  int left, top, right, bottom, cursor_col, cursor_row;
  uint8_t attr;
  bool operator==(const DrawingState&) const = default;
};

DrawingState state_of(Platform& p) {
  const Console& c = p.console;
  return {p.screen.cells, c.win_left(),        c.win_top(),         c.win_right(),
          c.win_bottom(), p.screen.cursor_col, p.screen.cursor_row, c.text_attr};
}

TEST_F(WindowTest, NestedWindowsCloseBackToExactlyWhatWasBefore) {
  paint_background();
  Console& con = m.platform.console;
  con.window(3, 2, 78, 24);
  con.goto_xy(7, 5);
  con.text_attr = 0x1E;
  std::vector<DrawingState> before;

  before.push_back(state_of(m.platform));
  open_window(ui, 5, 4, 60, 20, 1, true, "Outer");
  EXPECT_EQ(con.win_left(), 4);
  EXPECT_EQ(con.win_bottom(), 19);
  EXPECT_EQ(con.where_x(), 1);
  EXPECT_EQ(con.where_y(), 1);
  EXPECT_EQ(con.text_attr, 0x1E);
  con.text_attr = 0x4F;
  write_at(ui, 3, 3, kNormal, "changed");

  before.push_back(state_of(m.platform));
  open_window(ui, 30, 10, 79, 25, 2, false, "");  // reaches the screen's corner
  con.goto_xy(10, 8);
  con.text_attr = 0x2A;

  before.push_back(state_of(m.platform));
  open_window(ui, 1, 1, 80, 25, 4, true, "Top");
  cursor_hidden(ui);
  EXPECT_EQ(window_depth(ui), 3);

  for (int depth = 3; depth >= 1; --depth) {
    close_window(ui);
    EXPECT_EQ(window_depth(ui), depth - 1);
    EXPECT_TRUE(state_of(m.platform) == before[depth - 1]) << "after closing window " << depth;
    EXPECT_EQ(screen().cursor_shape, CursorShape::Normal);
  }
}

TEST_F(WindowTest, CloseWithNoWindowOnlyResetsTheCursorShape) {
  paint_background();
  cursor_hidden(ui);
  DrawingState was = state_of(m.platform);
  close_window(ui);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Normal);
  EXPECT_TRUE(state_of(m.platform) == was);
}

TEST_F(WindowTest, FramedWindowWithTitleIsDrawnStraightIntoTheCells) {
  paint_background();
  m.platform.console.text_attr = 0x1E;           // yellow on blue
  open_window(ui, 10, 5, 29, 9, 1, true, "Hi");  // 20 x 5
  // o = 20 - (2 + 4) = 14: bracket, space, title, space, bracket, corner.
  EXPECT_EQ(cells(5, 10, 29),
            "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4 Hi \xC3\xBF");
  // The title highlighted: yellow text highlights as white.
  EXPECT_EQ(attrs(5, 22, 29),
            "61"
            "61"
            "1E"
            "1F"
            "1F"
            "1E"
            "61"
            "61");
  for (int row = 6; row <= 8; ++row) {
    EXPECT_EQ(cells(row, 10, 29), "\xB3" + std::string(18, ' ') + "\xB3") << row;
    EXPECT_EQ(attrs(row, 10, 11), "611E");
    EXPECT_EQ(attrs(row, 29, 29), "61");
  }
  EXPECT_EQ(cells(9, 10, 29), "\xC0" + std::string(18, '\xC4') + "\xD9");
  EXPECT_EQ(attrs(9, 29, 29), "61");
  // Writing the bottom-right corner did not scroll: the top row is still the frame,
  // and nothing outside the window changed.
  EXPECT_EQ(cells(5, 10, 10), "\xDA");
  EXPECT_EQ(screen().at(9, 3).ch, 'a' + (3 + 9) % 26);
  EXPECT_EQ(screen().at(29, 6).ch, 'a' + (6 + 29) % 26);
  EXPECT_EQ(screen().at(9, 9).ch, 'a' + (9 + 9) % 26);
  EXPECT_EQ(m.platform.console.where_x(), 1);
  EXPECT_EQ(m.platform.console.where_y(), 1);
  EXPECT_EQ(window_width(ui), 20);
  EXPECT_EQ(window_height(ui), 5);
}

TEST_F(WindowTest, TitleBracketsDependOnTheFrame) {
  open_window(ui, 1, 1, 20, 3, 1, true, "");
  EXPECT_EQ(cells(1, 1, 20), "\xDA" + std::string(18, '\xC4') + "\xBF");
  close_window(ui);

  open_window(ui, 1, 1, 20, 3, 3, false, "Ab");
  EXPECT_EQ(cells(1, 1, 20), std::string(13, '\xB1') + "[ Ab ]\xB1");
  EXPECT_EQ(cells(2, 1, 20), std::string(20, '\xB1'));
  close_window(ui);

  // A title longer than the top row allows is cut so its brackets stay inside.
  open_window(ui, 1, 1, 10, 3, 1, true, "Much too long");
  EXPECT_EQ(cells(1, 1, 10), "\xDA\xB4 Much \xC3\xBF");
  EXPECT_EQ(cells(2, 1, 10), "\xB3        \xB3");
}

// Every text and background colour the setup offers (never the same): the
// highlight keeps the background, changes the text colour, reads well on the
// background (contrast 3:1 at least) and is no harder to read than the text,
// unless the text already has the most legible colour there.
TEST_F(WindowTest, TheHighlightStandsOutForEveryColourPair) {
  Console& con = m.platform.console;
  for (int background = 0; background < 8; ++background) {
    double most_legible = 0;
    for (int c = 0; c < 16; ++c)
      most_legible = std::max(most_legible, colour_contrast(c, background));
    for (int text = 0; text < 16; ++text) {
      if (text == background) continue;
      SCOPED_TRACE("text " + std::to_string(text) + " on " + std::to_string(background));
      con.text_attr = static_cast<uint8_t>(background << 4 | text);
      const uint8_t h = highlight_attribute(ui);
      EXPECT_EQ(h >> 4, background);
      EXPECT_NE(h & 0x0F, text);
      const double highlighted = colour_contrast(h & 0x0F, background);
      const double plain = colour_contrast(text, background);
      EXPECT_GE(highlighted, 3.0);
      if (plain < most_legible) {
        EXPECT_GE(highlighted, plain);
      }
    }
  }
  // The palette's ends: black on white is the full 21:1, a colour against itself 1:1.
  EXPECT_NEAR(colour_contrast(0, 15), 21.0, 0.01);
  EXPECT_DOUBLE_EQ(colour_contrast(14, 14), 1.0);
}

TEST_F(WindowTest, WriteAtModesAndMenuItemHotLetters) {
  Console& con = m.platform.console;
  struct Case {
    uint8_t attr, highlight, reverse;
  };
  // Yellow highlights as white, white as yellow; blink and background stay.
  for (Case c : {Case{0x07, 0x0F, 0x70}, Case{0x1E, 0x1F, 0x61}, Case{0x9F, 0x9E, 0x71},
                 Case{0x70, 0x71, 0x07}}) {
    con.text_attr = c.attr;
    EXPECT_EQ(highlight_attribute(ui), c.highlight);
    EXPECT_EQ(reverse_attribute(ui), c.reverse);
  }

  con.text_attr = 0x07;
  write_at(ui, 5, 2, kReverse, "abc");
  EXPECT_EQ(attrs(2, 5, 7), "707070");
  EXPECT_EQ(con.where_x(), 8);
  EXPECT_EQ(con.text_attr, 0x07);

  struct Item {
    int hot;
    const char* attrs;
  };
  int row = 3;
  for (Item item : {Item{0, "07070707"}, Item{5, "07070707"}, Item{200, "07070707"},
                    Item{2, "070F0707"}, Item{4, "0707070F"}}) {
    write_menu_item(ui, 3, row, item.hot, "EXit");
    EXPECT_EQ(cells(row, 3, 6), "EXit");
    EXPECT_EQ(attrs(row, 3, 6), item.attrs) << "hot position " << item.hot;
    ++row;
  }
}

TEST_F(WindowTest, BlankCellsAndCursorShapes) {
  write_at(ui, 1, 1, kNormal, "0123456789");
  blank_cells(ui, 3, 1, 4, 2);
  EXPECT_EQ(cells(1, 1, 10),
            "01\xB0\xB0\xB0\xB0"
            "6789");
  blank_cells(ui, 3, 1, 2, 1);
  EXPECT_EQ(cells(1, 1, 10),
            "01  \xB0\xB0"
            "6789");

  cursor_block(ui);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Block);
  cursor_hidden(ui);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Hidden);
  EXPECT_EQ(screen().cursor_row, 24);
  EXPECT_EQ(screen().cursor_col, 0);
  cursor_normal(ui);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Normal);
}

TEST_F(WindowTest, CheckAbortConsumesOneKey) {
  EXPECT_TRUE(check_abort(ui, true));
  EXPECT_FALSE(check_abort(ui, false));  // nothing waiting

  keys("a");
  EXPECT_FALSE(check_abort(ui, false));
  EXPECT_EQ(m.keyboard.pending(), 0u);

  keys(
      "\x1b"
      "b");
  EXPECT_TRUE(check_abort(ui, true));  // the flag wins; the keys stay
  EXPECT_EQ(m.keyboard.pending(), 2u);
  EXPECT_TRUE(check_abort(ui, false));
  EXPECT_FALSE(check_abort(ui, false));

  // An extended key goes whole: Alt-] (scan code 27) must not read as Esc later.
  keys(testing::ext(testing::scan_more::AltRightBracket));
  EXPECT_FALSE(check_abort(ui, false));
  EXPECT_EQ(m.keyboard.pending(), 0u);
}

TEST_F(WindowTest, TunesRingOnceAndTakeTheirTime) {
  struct Case {
    void (*tune)(Toolkit&);
    int64_t ms;
  };
  for (Case c : {Case{error_tune, 600}, Case{bad_key_beep, 225}, Case{success_tune, 1500},
                 Case{failure_tune, 1500}, Case{connect_tune, 1760}}) {
    int bells = m.display.bells;
    int64_t start = m.clock.now_ms();
    c.tune(ui);
    EXPECT_EQ(m.display.bells, bells + 1);
    EXPECT_EQ(m.clock.now_ms() - start, c.ms);
  }
}

TEST_F(WindowTest, ConnectTuneTakesOneWaitingKeyAndSkipsThePause) {
  keys("xy");
  int64_t start = m.clock.now_ms();
  connect_tune(ui);
  EXPECT_EQ(m.clock.now_ms() - start, 760);
  EXPECT_EQ(m.keyboard.pending(), 1u);
}

TEST_F(WindowTest, ShowTimeAtWritesLabelThenHighlightedTime) {
  m.clock.set_time_of_day({13, 5, 9, 0});
  show_time_at(ui, 4, 7, true, "Dialing started at:");
  EXPECT_EQ(cells(7, 4, 31), "Dialing started at:  1:05:09");
  EXPECT_EQ(attrs(7, 22, 23), "0707");
  EXPECT_EQ(attrs(7, 24, 31), "0F0F0F0F0F0F0F0F");
  show_time_at(ui, 4, 8, false, "");
  EXPECT_EQ(cells(8, 4, 11), "13:05:09");
  EXPECT_EQ(attrs(8, 4, 4), "0F");
}

// The entry editor's window (50 x 17) fills rows 1..25 from column 14 to 67,
// with its help lines at window rows 22 and 23; a smaller one stays centred.
TEST_F(WindowTest, EditWindowIsCentredWithItsHelpLines) {
  paint_background();
  const auto before = screen().cells;
  open_edit_window(ui, "Edit", 50, 17);
  Console& con = m.platform.console;
  EXPECT_EQ(con.win_left(), 13);
  EXPECT_EQ(con.win_right(), 66);
  EXPECT_EQ(con.win_top(), 0);
  EXPECT_EQ(con.win_bottom(), 24);
  EXPECT_EQ(cells(22, 18, 61), "Use Up and Down Arrows to move between items");
  EXPECT_EQ(cells(23, 23, 56), "Hit <Enter> to edit, <Esc> to Quit");
  EXPECT_NE(cells(1, 14, 67).find("Edit"), std::string::npos);
  close_window(ui);
  EXPECT_EQ(screen().cells, before);

  open_edit_window(ui, "Paths", 60, 9);  // a = 32, c = 8
  EXPECT_EQ(con.win_left(), 8);
  EXPECT_EQ(con.win_right(), 71);
  EXPECT_EQ(con.win_top(), 4);
  EXPECT_EQ(con.win_bottom(), 20);
  EXPECT_EQ(cells(18, 18, 61), "Use Up and Down Arrows to move between items");
  close_window(ui);
}

}  // namespace
}  // namespace zorvik
