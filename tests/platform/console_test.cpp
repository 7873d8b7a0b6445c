/*
 * Drives the console of a simulated machine and checks the simulated screen's rows: wrapping and
 * scrolling inside a window, ignored bad bounds and positions, and line insertion and deletion.
 */
#include <gtest/gtest.h>

#include "sim/sim.h"

namespace zorvik {
namespace {

TEST(Console, WritesWrapAndScrollInsideTheWindow) {
  sim::SimMachine m;
  Console& con = m.platform.console;
  con.window(11, 6, 15, 7);  // 5 columns, 2 rows
  con.write("abcdefgh");
  EXPECT_EQ(m.platform.screen.row_text(6).substr(10, 5), "abcde");
  EXPECT_EQ(m.platform.screen.row_text(7).substr(10, 5), "fgh  ");
  con.write("ijk");  // the wrap after j scrolls the window
  // i and j fill row 2, so k has no row left: row 2 moves up, k starts the last row, and the
  // cursor ends at column 2, row 2.
  EXPECT_EQ(m.platform.screen.row_text(6).substr(10, 5), "fghij");
  EXPECT_EQ(m.platform.screen.row_text(7).substr(10, 5), "k    ");
  EXPECT_EQ(con.where_x(), 2);
  EXPECT_EQ(con.where_y(), 2);
  // Nothing outside the window moved.
  EXPECT_EQ(m.platform.screen.row_text(5), std::string(80, ' '));
}

TEST(Console, IgnoresBoundsOutsideTheScreenAndPositionsOutsideTheWindow) {
  sim::SimMachine m;
  Console& con = m.platform.console;
  con.window(10, 10, 20, 12);
  // Left 0 and right 81 each fall outside 80 columns, so both calls are ignored and the 10..20
  // window stays.
  con.window(0, 1, 80, 25);
  con.window(70, 1, 81, 25);
  EXPECT_EQ(con.win_left(), 9);
  EXPECT_EQ(con.width(), 11);
  con.goto_xy(3, 2);
  con.goto_xy(12, 1);
  EXPECT_EQ(con.where_x(), 3);
  EXPECT_EQ(con.where_y(), 2);
}

TEST(Console, InsertAndDeleteLineMoveOnlyRowsBelowTheCursor) {
  sim::SimMachine m;
  Console& con = m.platform.console;
  con.write("1\r\n2\r\n3");
  con.goto_xy(1, 2);
  con.insert_line();
  EXPECT_EQ(m.platform.screen.to_text().substr(0, 6), "1\n\n2\n3");
  con.delete_line();
  con.delete_line();
  EXPECT_EQ(m.platform.screen.to_text().substr(0, 3), "1\n3");
}

}  // namespace
}  // namespace zorvik
