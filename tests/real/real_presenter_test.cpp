/*
 * Tests the presenter's pure helpers without opening a curses screen; only the colour constants
 * from curses.h are used. DOS attribute bytes become curses colours and a CellStyle. Foreground
 * and background colours get distinct pair numbers for 8 and for 16 foregrounds. diff_screens
 * compares two Screen values and returns runs of changed cells per row, plus flags for cursor
 * moves and shape changes.
 */
#include <curses.h>
#include <gtest/gtest.h>

#include <set>

#include "real/presenter.h"

namespace zorvik {
namespace {

// DOS colour order (1 blue, 4 red) differs from curses order, so each index is mapped.
TEST(RealPresenter, DosColoursMapToCursesColours) {
  EXPECT_EQ(curses_colour(0), COLOR_BLACK);
  EXPECT_EQ(curses_colour(1), COLOR_BLUE);
  EXPECT_EQ(curses_colour(2), COLOR_GREEN);
  EXPECT_EQ(curses_colour(3), COLOR_CYAN);
  EXPECT_EQ(curses_colour(4), COLOR_RED);
  EXPECT_EQ(curses_colour(5), COLOR_MAGENTA);
  EXPECT_EQ(curses_colour(6), COLOR_YELLOW);  // brown
  EXPECT_EQ(curses_colour(7), COLOR_WHITE);   // grey

  // The low three bits give the foreground, bit 3 gives bold, bits 4 to 6 give the background, and
  // bit 7 gives the last field. For example, 0x1E gives yellow (6) with bold on blue (1).
  EXPECT_EQ(cell_style(0x1E), (CellStyle{COLOR_YELLOW, COLOR_BLUE, true, false}));
  EXPECT_EQ(cell_style(0x07), (CellStyle{COLOR_WHITE, COLOR_BLACK, false, false}));
  EXPECT_EQ(cell_style(0xCF), (CellStyle{COLOR_WHITE, COLOR_RED, true, true}));
  EXPECT_EQ(cell_style(0x70), (CellStyle{COLOR_BLACK, COLOR_WHITE, false, false}));
}

// Every one of the 8 by 8 combinations must get its own number from 0 to 63.
TEST(RealPresenter, SixtyFourPairsWithGreyOnBlackAsPairZero) {
  EXPECT_EQ(colour_pair(COLOR_WHITE, COLOR_BLACK), 0);
  std::set<int> pairs;
  for (int fg = 0; fg < 8; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      int p = colour_pair(fg, bg);
      EXPECT_GE(p, 0);
      EXPECT_LT(p, 64);
      pairs.insert(p);
    }
  EXPECT_EQ(pairs.size(), 64u);
}

TEST(RealPresenter, WithSixteenColoursBrightForegroundsAreColoursNotBold) {
  // Dark grey (bright black) must not vanish on terminals that do not brighten bold.
  EXPECT_EQ(cell_style(0x08, true), (CellStyle{8 + COLOR_BLACK, COLOR_BLACK, false, false}));
  EXPECT_EQ(cell_style(0x1E, true), (CellStyle{8 + COLOR_YELLOW, COLOR_BLUE, false, false}));
  EXPECT_EQ(cell_style(0xCF, true), (CellStyle{8 + COLOR_WHITE, COLOR_RED, false, true}));
  EXPECT_EQ(cell_style(0x07, true), (CellStyle{COLOR_WHITE, COLOR_BLACK, false, false}));
}

// 16 foregrounds by 8 backgrounds gives 128 distinct pairs.
TEST(RealPresenter, OneHundredTwentyEightPairsWithGreyOnBlackAsPairZero) {
  EXPECT_EQ(colour_pair16(COLOR_WHITE, COLOR_BLACK), 0);
  std::set<int> pairs;
  for (int fg = 0; fg < 16; ++fg)
    for (int bg = 0; bg < 8; ++bg) {
      int p = colour_pair16(fg, bg);
      EXPECT_GE(p, 0);
      EXPECT_LT(p, 128);
      pairs.insert(p);
    }
  EXPECT_EQ(pairs.size(), 128u);
}

TEST(RealPresenter, FirstFrameDrawsEverything) {
  Screen s;
  // With no previous screen, each of the 25 rows is one run of 80 cells from column 0, and both
  // cursor flags are set.
  ScreenChanges c = diff_screens(nullptr, s);
  ASSERT_EQ(c.runs.size(), 25u);
  for (int row = 0; row < 25; ++row) EXPECT_EQ(c.runs[row], (CellRun{row, 0, 80}));
  EXPECT_TRUE(c.cursor_moved);
  EXPECT_TRUE(c.shape_changed);
}

TEST(RealPresenter, OnlyChangedCellsAreDrawn) {
  Screen last;
  Screen next = last;
  EXPECT_TRUE(diff_screens(&last, next).empty());

  next.at(5, 3).ch = 'A';
  next.at(6, 3).ch = 'B';
  next.at(8, 3).attr = 0x1F;  // a colour change alone counts
  next.at(79, 3).ch = 'Z';
  next.at(0, 24).ch = 0xDB;
  ScreenChanges c = diff_screens(&last, next);
  // Runs are {row, column, length}. Columns 5 and 6 merge into one run of 2, while the gap at
  // column 7 starts a new run for column 8.
  EXPECT_EQ(c.runs, (std::vector<CellRun>{{3, 5, 2}, {3, 8, 1}, {3, 79, 1}, {24, 0, 1}}));
  EXPECT_FALSE(c.cursor_moved);
  EXPECT_FALSE(c.shape_changed);
}

// A change of cursor position or shape alone gives no runs, but still makes the changes non-empty.
TEST(RealPresenter, CursorMovesAndShapesAreChangesOfTheirOwn) {
  Screen last;
  Screen moved = last;
  moved.cursor_col = 10;
  ScreenChanges c = diff_screens(&last, moved);
  EXPECT_TRUE(c.runs.empty());
  EXPECT_TRUE(c.cursor_moved);
  EXPECT_FALSE(c.shape_changed);

  Screen hidden = last;
  hidden.cursor_shape = CursorShape::Hidden;
  c = diff_screens(&last, hidden);
  EXPECT_TRUE(c.shape_changed);
  EXPECT_FALSE(c.cursor_moved);
  EXPECT_FALSE(c.empty());
}

}  // namespace
}  // namespace zorvik
