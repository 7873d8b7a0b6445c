/*
 * Runs the screen toolkit's interactive editors and pickers through the ToolkitTest fixture.
 * Scripted keys are queued before each call, and the call must read them all and stop at Enter or
 * Esc. The checks cover the result, the number of beeps, the pending key queue, the window depth,
 * and screen cells and attributes. Keys queued with a time arrive only after the code has waited,
 * so an on_wait hook on the clock can capture the screen as it stood before them. The file name
 * dialog is run against a real temporary directory.
 */
#include "screen/input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/temp_dir.h"
#include "screen/messages.h"
#include "toolkit_fixture.h"

namespace zorvik {
namespace {

using namespace testing;
// Esc, carriage return, backspace, Ctrl-T and Ctrl-Y as the single bytes the keyboard delivers.
// The extended keys (kRight, kIns and the rest) come from the fixture.
const std::string kEsc = "\x1b", kEnter = "\r", kBs = "\b", kCtrlT = "\x14", kCtrlY = "\x19";

struct LineCase {
  const char* what;
  std::string initial;
  std::string keys;
  std::string result;
  int bells;
};

struct InputTest : ToolkitTest {
  // Each case's keys through edit_line on its initial text: the result, the
  // beeps, and every key read.
  void run_line_cases(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
      SCOPED_TRACE(c.what);
      // The display's bell count is a running total, so each case compares the difference.
      int bells = m.display.bells;
      keys(c.keys);
      // Set to true so that the check proves edit_line clears it when the edit ends with Enter.
      bool escaped = true;
      EXPECT_EQ(edit_line(ui, escaped, c.initial), c.result);
      EXPECT_FALSE(escaped);
      EXPECT_EQ(m.display.bells - bells, c.bells);
      // An empty queue shows that edit_line read every key, the last one being Enter.
      EXPECT_EQ(m.keyboard.pending(), 0u);
    }
  }
};

// The field is as wide as the initial text, so "abc" is a three-column field. Most cases begin
// with a movement key, because a printable first key would replace the whole text (see the next
// test). Trace of "overwrite stays": 'w' replaces "abc" with "w  ", 'x' goes to column 2, 'y' to
// column 3, and the cursor stays there so 'z' overwrites the 'y', giving "wxz".
TEST_F(InputTest, EditLineKeyTable) {
  // A character typed in overwrite mode shows where the cursor was.
  const std::vector<LineCase> cases = {
      {"insert before b", "ab   ", kRight + kIns + "x" + kEnter, "axb  ", 0},
      {"insert into a full field beeps", "abcde", kIns + "x" + kEnter, "abcde", 1},
      {"insert while the last position holds text", "ab  e", kIns + "x" + kEnter, "ab  e", 1},
      {"End on a full field stays on W", "abcde", kEnd + "Z" + kEnter, "abcdZ", 0},
      {"End from before the text's end", "abc  ", kRight + kEnd + "Z" + kEnter, "abcZ ", 0},
      {"End on the position after the text", "abc  ", kEnd + kEnd + "Z" + kEnter, "abc Z", 0},
      {"Home", "abc", kEnd + kHome + "Z" + kEnter, "Zbc", 0},
      {"Left stops at 1", "abc", kLeft + kLeft + "Z" + kEnter, "Zbc", 0},
      {"Right stops at W", "abc", kRight + kRight + kRight + "Z" + kEnter, "abZ", 0},
      {"overwrite stays on the last position", "abc", "wxyz" + kEnter, "wxz", 0},
      {"Del at 1", "abc  ", kDel + kEnter, "bc   ", 0},
      {"Del on the last position of a full field", "abcde", kEnd + kDel + kEnter, "abcd ", 0},
      {"Backspace at 1 beeps", "abc", kBs + kEnter, "abc", 1},
      {"Backspace after the text", "abc  ", kEnd + kBs + kEnter, "ab   ", 0},
      {"Backspace inside a full field", "abcde", kRight + kRight + kBs + kEnter, "acde ", 0},
      {"Ctrl-T clears from the cursor", "abcde", kRight + kCtrlT + kEnter, "a    ", 0},
      {"Ctrl-Y clears all", "abcde", kEnd + kCtrlY + kEnter, "     ", 0},
      {"control characters are taken", "ab", "\x01" + kEnter,
       "\x01"
       "b",
       0},
      {"other extended keys are ignored", "ab", kF1 + kUp + kDown + "Z" + kEnter, "Zb", 0},
      {"insert off again", "abc", kIns + kIns + "Z" + kEnter, "Zbc", 0},
      {"zero width: Del, Backspace and insert beep", "",
       kDel + kBs + kIns + "x" + kIns + "y" + kEnd + kCtrlT + kEnter, "", 3},
  };
  // Each case expects escaped false, so every key list ends with Enter.
  run_line_cases(cases);
}

// Only a printable key that is the very first key replaces the suggestion. The new text is padded
// with spaces to the field width ("cap2.txt" plus four spaces) and cut at it ("wxyz" in a
// two-column field gives "wz"). Any other first key, even an extended key that is otherwise
// ignored, leaves the suggestion for normal editing.
TEST_F(InputTest, TheFirstPrintableKeyReplacesTheWholeSuggestion) {
  const std::string offered = "ZORVIK.SES  ";
  const std::vector<LineCase> cases = {
      {"a shorter name keeps no tail", offered, "cap2.txt" + kEnter, "cap2.txt    ", 0},
      {"a space is printable too", offered, " x" + kEnter, " x          ", 0},
      {"a name longer than the suggestion fills the field", "ab", "wxyz" + kEnter, "wz", 0},
      {"Home first: overwrite as before", offered, kHome + "X" + kEnter, "XORVIK.SES  ", 0},
      {"End first: typed after the text", offered, kEnd + ".1" + kEnter, "ZORVIK.SES.1", 0},
      {"Right first", offered, kRight + "X" + kEnter, "ZXRVIK.SES  ", 0},
      {"Left first", offered, kLeft + "X" + kEnter, "XORVIK.SES  ", 0},
      {"Ins first: inserted", offered, kIns + "X" + kEnter, "XZORVIK.SES ", 0},
      {"Del first: edited, then typing overwrites", offered, kDel + "Z" + kEnter,
       "ZRVIK.SES   ", 0},
      {"Ctrl-T first", offered, kRight + kCtrlT + "y" + kEnter, "Zy          ", 0},
      {"only the first key replaces", offered, "ab" + kHome + "c" + kEnter, "cb          ", 0},
      {"Enter at once keeps the suggestion", offered, kEnter, offered, 0},
  };
  run_line_cases(cases);
  // Esc after a replacing key still gives the suggestion back.
  keys("x" + kEsc);
  bool escaped = false;
  EXPECT_EQ(edit_line(ui, escaped, offered), offered);
  EXPECT_TRUE(escaped);
}

TEST_F(InputTest, EditLineDrawsAtTheOriginAndPlacesTheCursor) {
  Console& con = m.platform.console;
  // The window's origin is column 11, row 4, and the cursor starts at 5,3 inside it, so the field
  // begins at screen column 15, row 6 in the 1-based terms of cells().
  con.window(11, 4, 40, 10);
  con.goto_xy(5, 3);
  con.text_attr = 0x1F;
  // Two Rights put the cursor at position P = 3. Ins turns insert mode on, which shows as a block
  // cursor, and Enter returns the text unchanged.
  keys(kRight + kRight + kIns + kEnter);
  bool escaped = false;
  EXPECT_EQ(edit_line(ui, escaped, "abc  "), "abc  ");
  EXPECT_EQ(cells(6, 15, 19), "abc  ");
  // Every character of the field is drawn in the current text attribute 1F.
  EXPECT_EQ(attrs(6, 15, 19), "1F1F1F1F1F");
  // Before Enter the cursor was put at origin column + P - 1 (0-based columns here).
  EXPECT_EQ(screen().cursor_col, 10 + 4 + 2);
  EXPECT_EQ(screen().cursor_row, 5);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Block);  // insert mode was on
}

TEST_F(InputTest, EditLineEscReturnsTheInitialTextAndDropsTypeAhead) {
  // Esc ends the edit at once. The keys after it, "more keys" and F1, are type-ahead that
  // edit_number must throw away, not leave queued.
  keys("xyz" + kDel + kEsc + "more keys" + kF1);
  bool escaped = false;
  EXPECT_EQ(edit_line(ui, escaped, "abc  "), "abc  ");
  EXPECT_TRUE(escaped);
  EXPECT_EQ(m.keyboard.pending(), 0u);
}

struct NumberCase {
  const char* what;
  // The value's allowed range is low..high inclusive, and width is the field's width in columns.
  int32_t value, low, high;
  int width;
  std::string keys;
  int32_t result;
  // Whether the "Valid range is: " error box was shown.
  bool range_message;
  int bells;
};

TEST_F(InputTest, EditNumberKeyTable) {
  // 45 is shown right-aligned in three columns as " 45", so a typed "1" fills the leading space
  // and gives 145. Ten nines are more than an int32_t can hold, and the range check must still
  // reject them rather than see a wrapped value. An empty field counts as 0, which is out of range
  // when the low end is 1.
  const std::vector<NumberCase> cases = {
      {"overwrite the space", 45, 1, 240, 3, "1" + kEnter, 145, false, 0},
      {"out of range on Enter", 45, 1, 240, 3, "999" + kEnter, 45, true, 0},
      {"letters are ignored without a sound", 45, 1, 240, 3, "a-x" + kEnter, 45, false, 0},
      {"insert with the last position taken beeps", 45, 1, 240, 3, kIns + "1" + kEnter, 45, false,
       1},
      {"insert mode digits", 5, 0, 999, 3, kCtrlY + kIns + "12" + kEnter, 12, false, 0},
      {"Backspace deletes before the cursor", 45, 0, 999, 3, kEnd + kBs + kEnter, 5, false, 0},
      {"Del closes the gap", 45, 0, 999, 3, kRight + kDel + kEnter, 5, false, 0},
      {"empty field is 0", 45, 0, 240, 3, kCtrlY + kEnter, 0, false, 0},
      {"empty field below the range", 45, 1, 240, 3, kCtrlY + kEnter, 45, true, 0},
      {"Esc returns the value", 45, 1, 240, 3, "12" + kEsc, 45, false, 0},
      {"Esc still tests the range", 45, 1, 240, 3, "999" + kEsc, 45, true, 0},
      {"ten nines do not wrap into the range", 5, 0, 2147483647, 10, kCtrlY + "9999999999" + kEnter,
       5, true, 0},
      {"the largest number", 5, 0, 2147483647, 10, kCtrlY + "2147483647" + kEnter, 2147483647,
       false, 0},
  };
  const std::string message = "Valid range is: ";
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the captured shots and the wait recording are reset, so shown_with sees only this
    // case's screens.
    shown.clear();
    record_waits();
    int bells = m.display.bells;
    keys(c.keys);
    bool escaped = false;
    EXPECT_EQ(edit_number(ui, escaped, c.value, c.low, c.high, c.width), c.result);
    std::string box = shown_with(message);
    EXPECT_EQ(!box.empty(), c.range_message);
    // show_error plays its own tune.
    EXPECT_EQ(m.display.bells - bells, c.bells + (c.range_message ? 1 : 0));
    EXPECT_EQ(m.keyboard.pending(), 0u);
    // Depth 0 means the error box and any other window were closed again.
    EXPECT_EQ(window_depth(ui), 0);
  }
}

TEST_F(InputTest, EditNumberShowsTheValueRightAlignedAndTheRangeMessage) {
  record_waits();
  // The keys arrive after the first wait, so the first captured shot shows the field before any
  // editing.
  keys("999" + kEnter, 1);
  bool escaped = false;
  EXPECT_EQ(edit_number(ui, escaped, 45, 1, 240, 3), 45);
  ASSERT_FALSE(shown.shots.empty());
  // The initial value is drawn right-aligned in the field.
  EXPECT_EQ(shown.text(0).substr(0, 3), " 45");
  EXPECT_NE(shown_with("Valid range is: 1 to 240").find("Error!"), std::string::npos);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Normal);
}

TEST_F(InputTest, EditNumberOutsideItsRangeDoesNotEdit) {
  record_waits();
  // 300 is outside 1..240, so edit_number shows the error and returns the value without editing.
  // The keys arrive only after the box has gone, stay unread, and are read here by hand so that
  // they cannot reach the next call.
  keys("7" + kEnter, 5000);  // after the error box, which a key would close
  bool escaped = true;
  EXPECT_EQ(edit_number(ui, escaped, 300, 1, 240, 3), 300);
  EXPECT_FALSE(escaped);
  EXPECT_FALSE(shown_with("Valid range is: 1 to 240").empty());
  EXPECT_EQ(m.keyboard.pending(), 2u);  // the keys were never read
  m.platform.read_key();
  m.platform.read_key();

  shown.clear();
  keys(kEnter, 5000);
  // A value below a negative low end is refused in the same way, and the message shows both bounds
  // with their signs.
  EXPECT_EQ(edit_number(ui, escaped, -20, -10, 10, 3), -20);
  EXPECT_FALSE(shown_with("Valid range is: -10 to 10").empty());
}

TEST_F(InputTest, FieldsStayHighlightedUntilTheFirstKey) {
  std::vector<std::string> row4;
  // Row 4 from column 3, then the attribute of the label's first cell and of the field's five
  // cells, taken at each wait.
  m.clock.on_wait = [&] {
    row4.push_back(cells(4, 3, 24) + "|" + attrs(4, 3, 3) + attrs(4, 20, 24));
  };
  keys("Z" + kEnter, 1);  // the first key replaces the whole text
  EXPECT_EQ(edit_text_field(ui, 3, 20, 4, "Modem init:", "ATZ  "), "Z    ");
  ASSERT_FALSE(row4.empty());
  // Before the first key the label is in 07 and the field is highlighted in 0F.
  EXPECT_EQ(row4.front(),
            "Modem init:      ATZ  |07"
            "0F0F0F0F0F");
  // The editor redrew the field in the normal attribute.
  EXPECT_EQ(cells(4, 3, 24), "Modem init:      Z    ");
  EXPECT_EQ(attrs(4, 20, 24), "0707070707");

  keys("x" + kEsc, 1);
  // Esc returns the initial text. With an empty label, columns 1..19 of row 5 stay blank.
  EXPECT_EQ(edit_text_field(ui, 3, 20, 5, "", "ATZ  "), "ATZ  ");
  EXPECT_EQ(cells(5, 1, 19), std::string(19, ' '));

  std::vector<std::string> row6;
  // Row 6 holds the label from column 3 and the three-column number field at 20..22.
  m.clock.on_wait = [&] { row6.push_back(cells(6, 3, 22) + "|" + attrs(6, 20, 22)); };
  keys(kCtrlY + "12" + kEnter, 1);
  EXPECT_EQ(edit_number_field(ui, 3, 20, 6, "Baud:", 45, 1, 240, 3), 12);
  ASSERT_FALSE(row6.empty());
  // Before any key the number is right-aligned, so 45 sits in the field's last two columns.
  EXPECT_EQ(row6.front(), "Baud:" + std::string(13, ' ') + "45|0F0F0F");
  // After the edit the typed digits stay where they were typed, "12 ", not right-aligned.
  EXPECT_EQ(cells(6, 20, 22), "12 ");
}

Menu main_menu() {
  // The drawn window (10..19 by 5..9) shows that 6 is the text width. "EXit" takes its hot letter
  // from position 2, 'X', and the bar starts on the third item, "Setup".
  return Menu(10, 5, 6, "Menu").item("Dial").item("EXit", 2).item("Setup").starting_at(3);
}

TEST_F(InputTest, PickFromMenuDrawsItemsHotLettersAndTheBar) {
  paint_background();
  // The screen under the menu is saved so the test can check it is restored exactly after Esc.
  auto before = screen().cells;
  std::vector<std::string> rows;
  m.clock.on_wait = [&] {
    if (rows.empty())
      for (int r = 5; r <= 9; ++r) rows.push_back(cells(r, 10, 19) + "|" + attrs(r, 10, 19));
  };
  keys(kEsc, 1);
  // Esc returns 27 as the result.
  EXPECT_EQ(pick_from_menu(ui, main_menu()), 27);
  ASSERT_EQ(rows.size(), 5u);
  // Window 10..19 x 5..9: Width + 4 columns, Count + 2 rows.
  EXPECT_EQ(rows[0].substr(0, 10), "\xDA\xB4 Menu \xC3\xBF");
  // Each cell is two hex digits: the borders are 70, the hot letter is 0F and the rest of the text
  // is 07.
  EXPECT_EQ(rows[1], "\xB3 Dial   \xB3|70070F07070707070770");
  EXPECT_EQ(rows[2], "\xB3 EXit   \xB3|7007070F070707070770");
  // The bar covers the six text columns in 70, and the hot letter under the bar shows no 0F.
  EXPECT_EQ(rows[3], "\xB3 Setup  \xB3|70077070707070700770");  // the bar
  EXPECT_EQ(rows[4].substr(0, 10), "\xC0" + std::string(8, '\xC4') + "\xD9");
  EXPECT_TRUE(screen().cells == before);
  EXPECT_EQ(window_depth(ui), 0);
  EXPECT_EQ(screen().cursor_shape, CursorShape::Normal);
}

TEST_F(InputTest, PickFromMenuKeys) {
  struct Case {
    const char* what;
    uint8_t initial;
    std::string keys;
    char result;
    int bells;
  };
  // The result is the chosen item's key letter, or 27 for Esc. Hot letters are matched in either
  // case. In the beeping case the three keys before "d" cost two beeps in all.
  const std::vector<Case> cases = {
      {"Down from the last item wraps to the first", 3, kDown + kEnter, 'D', 0},
      {"Up from the first item wraps to the last", 1, kUp + kEnter, 'S', 0},
      {"Enter takes the highlighted item", 2, kEnter, 'X', 0},
      {"a hot key ends at once", 1, "S", 'S', 0},
      {"lower case selects", 1, "x", 'X', 0},
      {"a letter no item owns beeps", 1,
       "q"
       "5" +
           kF1 + "d",
       'D', 2},
      {"Esc", 2, kDown + kEsc, 27, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Menu menu = main_menu();
    menu.starting_at(c.initial);
    int bells = m.display.bells;
    keys(c.keys);
    EXPECT_EQ(pick_from_menu(ui, menu), c.result);
    EXPECT_EQ(m.display.bells - bells, c.bells);
    EXPECT_EQ(m.keyboard.pending(), 0u);
  }
}

TEST_F(InputTest, PickFromMenuMovesTheBar) {
  // The first column of each item: 0F for a hot first letter, 70 under the bar.
  std::vector<std::string> first_columns;
  m.clock.on_wait = [&] {
    first_columns.push_back(attrs(6, 12, 12) + attrs(7, 12, 12) + attrs(8, 12, 12));
  };
  // Each key arrives after one more wait, so there is one capture before each key.
  keys(kDown, 1);
  keys(kDown, 2);
  keys(kEsc, 3);
  pick_from_menu(ui, main_menu());
  ASSERT_EQ(first_columns.size(), 3u);
  // The bar starts on Setup, the first Down wraps to Dial, and the second moves to EXit. A first
  // letter out from under the bar returns to 0F, or 07 for "EXit".
  EXPECT_EQ(first_columns[0], "0F0770");
  EXPECT_EQ(first_columns[1], "70070F");
  EXPECT_EQ(first_columns[2], "0F700F");
}

TEST_F(InputTest, MenuItemsTakeTheLetterAtTheirHotPositionAsKey) {
  // An item without a position uses position 1. Position 0, or a position past the text as in "ab"
  // at 3, gives no key.
  const Menu menu =
      Menu(1, 1, 9).item("EXit", 2).item("1K-Xmodem", 2).item("dial").item("Off", 0).item("ab", 3);
  std::string keys;
  std::vector<int> hot;
  for (const MenuItem& item : menu.Items) {
    // '-' marks an item whose Key is zero, so one string shows all the keys.
    keys += item.Key ? item.Key : '-';
    hot.push_back(item.HotPos);
  }
  EXPECT_EQ(keys, "XKD--");  // upper case; no key without a letter at the position
  EXPECT_EQ(hot, (std::vector<int>{2, 2, 1, 0, 3}));
  EXPECT_EQ(menu.count(), 5);
}

TEST_F(InputTest, PickMenuItemGivesTheItemsNumber) {
  struct Case {
    const char* what;
    int initial;
    std::string keys;
    int result;
  };
  // pick_menu_item gives the 1-based number of the chosen item and 0 for Esc. A start outside
  // 1..count is moved to the first item, so 9 starts on Dial and Up wraps to Setup, number 3.
  const std::vector<Case> cases = {
      {"a hot key", 1, "s", 3},
      {"Enter on the highlighted item", 2, kEnter, 2},
      {"Esc", 2, kEsc, 0},
      {"a start before the first item starts on the first", 0, kEnter, 1},
      {"a start past the last item starts on the first", 4, kEnter, 1},
      {"and Up from there wraps to the last", 9, kUp + kEnter, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Menu menu = main_menu();
    keys(c.keys);
    EXPECT_EQ(pick_menu_item(ui, menu.starting_at(c.initial)), c.result);
    EXPECT_EQ(window_depth(ui), 0);
  }
}

TEST_F(InputTest, PickYesNo) {
  struct Case {
    bool default_yes;
    std::string keys;
    bool result;
  };
  // Esc keeps the value the item had.
  for (Case c : {Case{true, kEsc, true}, Case{false, kEsc, false}, Case{true, kEnter, true},
                 Case{false, kEnter, false},
                 Case{false, "y", true}, Case{true, "n", false}, Case{false, kUp + kEnter, true}}) {
    keys(c.keys);
    EXPECT_EQ(pick_yes_no(ui, 30, 10, c.default_yes), c.result);
  }
  std::string top;
  m.clock.on_wait = [&] {
    // The box's first three rows from column 30, at the first wait: the top border, then Yes and
    // No.
    if (top.empty()) top = cells(10, 30, 36) + cells(11, 30, 36) + cells(12, 30, 36);
  };
  keys(kEsc, 1);
  pick_yes_no(ui, 30, 10, true);
  EXPECT_EQ(top,
            "\xDA\xC4\xC4\xC4\xC4\xC4\xBF"
            "\xB3 Yes \xB3"
            "\xB3 No  \xB3");
}

TEST_F(InputTest, AskYesNoGeometryAndKeys) {
  struct Case {
    const char* what;
    bool default_yes;
    std::string keys;
    bool result;
    int bells;
  };
  // Space, K and M toggle the choice in the same way as Left and Right. Esc gives false whatever
  // the default was. Each of "x", "k" and F1 beeps, and "N" then ends the question.
  const std::vector<Case> cases = {
      {"Enter takes the default", true, kEnter, true, 0},
      {"Enter with No", false, kEnter, false, 0},
      {"Right toggles", true, kRight + kEnter, false, 0},
      {"Left toggles", false, kLeft + kEnter, true, 0},
      {"Space, K and M toggle", true, " KM" + kEnter, false, 0},
      {"y", false, "y", true, 0},
      {"Y", false, "Y", true, 0},
      {"n", true, "n", false, 0},
      {"Esc", true, kEsc, false, 0},
      {"other keys beep", true, "xk" + kF1 + "N", false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int bells = m.display.bells;
    keys(c.keys);
    EXPECT_EQ(ask_yes_no(ui, "Exit from Zorvik?", c.default_yes), c.result);
    EXPECT_EQ(m.display.bells - bells, c.bells);
    EXPECT_EQ(window_depth(ui), 0);
  }

  // 17 characters: columns 32..55, rows 12..21; the window is 24 wide, so "Yes" is
  // at column 7 of it and "No" at 14, on row 7.
  std::vector<std::string> button_rows;
  // Row 18, columns 38..46, holds the two buttons. The chosen one is drawn in 70.
  m.clock.on_wait = [&] { button_rows.push_back(cells(18, 38, 46) + "|" + attrs(18, 38, 46)); };
  keys(kRight, 1);
  keys(kEsc, 2);
  ask_yes_no(ui, "Exit from Zorvik?", true);
  ASSERT_GE(button_rows.size(), 2u);
  // The first capture has Yes chosen, and after Right the second has No.
  EXPECT_EQ(button_rows[0], "Yes    No|707070070707070707");
  EXPECT_EQ(button_rows[1], "Yes    No|070707070707077070");
  std::string box;
  // The box from rows 11..22 and columns 31..56, one row and one column wider than the window on
  // each side, so the background around it can be checked as well.
  m.clock.on_wait = [&] {
    if (box.empty())
      for (int r = 11; r <= 22; ++r) box += cells(r, 31, 56) + "\n";
  };
  keys(kEsc, 1);
  ask_yes_no(ui, "Exit from Zorvik?", false);
  // The inner width is 22 columns, between two side borders.
  const std::string side = "\xB3" + std::string(22, ' ') + "\xB3";
  const std::string bg(1, ' ');
  EXPECT_EQ(box, std::string(26, ' ') + "\n" +                                     // row 11
                     bg + "\xDA" + std::string(22, '\xC4') + "\xBF" + bg + "\n" +  // row 12
                     bg + side + bg + "\n" +                                       //
                     bg + side + bg + "\n" +                                       //
                     bg + "\xB3  Exit from Zorvik?   \xB3" + bg + "\n" +           // row 15
                     bg + side + bg + "\n" +                                       //
                     bg + side + bg + "\n" +                                       //
                     bg + "\xB3     Yes    No        \xB3" + bg + "\n" +           // row 18
                     bg + side + bg + "\n" +                                       //
                     bg + side + bg + "\n" +                                       //
                     bg + "\xC0" + std::string(22, '\xC4') + "\xD9" + bg + "\n" +  // row 21
                     std::string(26, ' ') + "\n");
}

TEST_F(InputTest, MoveCursorInWindow) {
  Console& con = m.platform.console;
  // A three-row window at the top left, holding "1", "2" and "3" on its rows.
  con.window(1, 1, 10, 3);
  con.write("1\r\n2\r\n3");
  con.goto_xy(4, 1);
  // The result is true only when the move scrolled the window. A plain move inside it gives false.
  EXPECT_FALSE(move_cursor_in_window(ui, scan::Down));
  EXPECT_EQ(con.where_y(), 2);
  EXPECT_FALSE(move_cursor_in_window(ui, scan::Up));
  EXPECT_TRUE(move_cursor_in_window(ui, scan::Up));  // on row 1: the window scrolls down
  // Up on the top row scrolls the contents down, with a blank line coming in at the top.
  EXPECT_EQ(cells(1, 1, 1) + cells(2, 1, 1) + cells(3, 1, 1), " 12");
  EXPECT_EQ(con.where_y(), 1);
  con.goto_xy(4, 3);
  EXPECT_TRUE(move_cursor_in_window(ui, scan::Down));  // on the last row: it scrolls up
  // Down on the last row scrolls them up, with a blank line coming in at the bottom, and the
  // cursor keeps its column.
  EXPECT_EQ(cells(1, 1, 1) + cells(2, 1, 1) + cells(3, 1, 1), "12 ");
  EXPECT_EQ(con.where_x(), 4);
  EXPECT_EQ(con.where_y(), 3);
  EXPECT_FALSE(move_cursor_in_window(ui, scan::Right));
  EXPECT_EQ(con.where_x(), 5);
  // Home goes to the window's top left corner.
  EXPECT_FALSE(move_cursor_in_window(ui, scan::Home));
  EXPECT_EQ(con.where_x(), 1);
  EXPECT_EQ(con.where_y(), 1);
  EXPECT_FALSE(move_cursor_in_window(ui, scan::Left));  // outside: ignored
  EXPECT_EQ(con.where_x(), 1);
  EXPECT_FALSE(move_cursor_in_window(ui, scan::F1));
  // Row 4 lies outside the window and stays blank through all the scrolling.
  EXPECT_EQ(screen().row_text(4), std::string(80, ' '));
}

TEST_F(InputTest, RepeatCharAndReadExtendedKey) {
  // Five copies of the character are written from the cursor, and the sixth cell is left blank.
  repeat_char(ui, 196, 5);
  EXPECT_EQ(cells(1, 1, 6), std::string(5, '\xC4') + " ");
  keys(kUp);
  uint8_t key = m.platform.read_key();
  // read_key returned the first byte of the extended key. read_extended_key reads the scan code
  // that follows into key and returns true, and an ordinary character gives false and is left
  // unchanged.
  EXPECT_TRUE(read_extended_key(ui, key));
  EXPECT_EQ(key, scan::Up);
  key = 'a';
  EXPECT_FALSE(read_extended_key(ui, key));
  EXPECT_EQ(key, 'a');
}

// ask_file_name against a real directory.
struct FileNameTest : ToolkitTest {
  testing::TempDir tmp;
  // The temporary path ends in '/', which is cut here so that names are written as dir + "/name".
  std::string dir = tmp.path().substr(0, tmp.path().size() - 1);  // without the "/"
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    std::ofstream(dir + "/Full.txt") << "data";
    std::ofstream(dir + "/empty.txt");
    std::ofstream(dir + "/ro.txt") << "data";
    // The file is made read-only so that asking for it can be refused.
    chmod((dir + "/ro.txt").c_str(), 0444);
  }

  // The three numbers are passed straight to ask_file_name. The tests' own notes call 300 the
  // value that accepts an empty file, kept in a byte, and 300 in a byte is 300 − 256 = 44.
  std::string ask(std::string_view initial, bool& escaped, int a1 = 0, int a2 = 2, int a3 = 300) {
    return ask_file_name(ui, escaped, initial, "Session Capture", "Enter a name", a1, a2, a3);
  }
};

TEST_F(FileNameTest, AcceptsWhatTheCallerAllows) {
  struct Case {
    const char* what;
    std::string name;
    std::string refusal;  // the error shown first, or "" when accepted at once
  };
  // Each refused name shows an error box, and the test then retries with dir + "/new.txt", which
  // is accepted.
  const std::vector<Case> cases = {
      {"an existing file, its case kept", "/Full.txt", ""},
      {"a missing file", "/new.txt", ""},
      {"an empty file is 300", "/empty.txt", ""},
      {"a trailing slash", "/", "File access denied"},
      {"a trailing backslash", "/Full.txt\\", "File access denied"},
      {"a directory", "", "File access denied"},
      {"a missing directory", "/none/new.txt", "Path not found"},
      {"a read-only file", "/ro.txt", "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    record_waits();
    const std::string name = dir + c.name;
    keys(kEnter);
    // The retry comes after the error box has gone.
    if (!c.refusal.empty()) keys(kCtrlY + dir + "/new.txt" + kEnter, 5000);
    bool escaped = true;
    // The suggested name is the full path, and Enter takes it as it is.
    std::string result = ask(name, escaped);
    EXPECT_FALSE(escaped);
    EXPECT_EQ(result, c.refusal.empty() ? name : dir + "/new.txt");
    const std::string error = shown_with("Error!");
    if (c.refusal.empty())
      EXPECT_EQ(error, "");
    else
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_EQ(window_depth(ui), 0);
  }
}

TEST_F(FileNameTest, DialogLayoutEscAndByteCompare) {
  std::vector<std::string> rows;
  std::string modes;  // the prompt in mode 0, ">" in mode 1
  // The dialog's rows 9..15 and columns 9..69, captured once at the first wait.
  m.clock.on_wait = [&] {
    if (rows.empty())
      for (int r = 9; r <= 15; ++r) rows.push_back(cells(r, 9, 69));
    // Columns 11 of rows 11 and 13 hold the prompt's first cell and the ">" before the name.
    if (modes.empty()) modes = attrs(11, 11, 11) + attrs(13, 11, 11);
  };
  keys("x" + kEsc, 1);
  bool escaped = false;
  EXPECT_EQ(ask("start", escaped), "start");
  EXPECT_TRUE(escaped);
  ASSERT_EQ(rows.size(), 7u);
  // The title is at the right end of the top border.
  EXPECT_EQ(rows[0].substr(40), "\xC4\xB4 Session Capture \xC3\xBF");
  EXPECT_EQ(rows[2], "\xB3 Enter a name" + std::string(46, ' ') + "\xB3");
  // The suggestion is shown after ">".
  EXPECT_EQ(rows[4], "\xB3 >start" + std::string(52, ' ') + "\xB3");
  EXPECT_EQ(modes, "070F");

  // 300 is kept in a byte, so a caller that accepts 44 takes an empty file.
  keys(kEnter);
  // Passing 44 for all three numbers accepts the empty file, the same as 300.
  EXPECT_EQ(ask(dir + "/empty.txt", escaped, 44, 44, 44), dir + "/empty.txt");
  EXPECT_FALSE(escaped);
  // Accepting only existing files refuses the empty one with the device text.
  shown.clear();
  record_waits();
  keys(kEnter);
  keys(kEsc, 5000);
  // With 0, 0, 0 the empty file is refused, and Esc then ends the dialog after the error box.
  ask(dir + "/empty.txt", escaped, 0, 0, 0);
  EXPECT_TRUE(escaped);
  EXPECT_FALSE(shown_with("PRN, LPT1, LPT2, COM1, etc, invalid here").empty());
}

}  // namespace
}  // namespace zorvik
