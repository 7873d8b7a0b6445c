/*
 * Drives AnsiConsole with scripted byte streams and checks the Screen it leaves: cell text,
 * cursor, attribute, and the bell count taken from sim::FakeScreen. Each Rig puts a Console and an
 * AnsiConsole on one Screen and one display, so tests can show that the two writers share cells
 * and cursor but keep separate attributes. The script table is run in one write and again split at
 * every byte offset, which needs the parser's state to carry over between write calls. Further
 * tests fix the SGR attribute mapping, the attribute that erased and scrolled cells take, and a
 * whole menu screen checked cell by cell.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "terminal/ansi_console.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

// A screen with both writers on it, as the program has them.
struct Rig {
  Screen screen;
  sim::FakeScreen display;
  // screen and display are declared before the two writers, so they are built before the writers
  // that are handed them.
  Console console{screen, display};
  AnsiConsole ansi{screen, display};
};

std::string rstrip(std::string s) {
  // For an all-blank string find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
  // string is erased and the result is "".
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string repeat(std::string_view s, int n) {
  // n of zero or less gives an empty string.
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One scripted byte stream and what it must leave behind. Rows not named must be
// blank; columns and rows count from 1.
struct Script {
  // name becomes the SCOPED_TRACE label that identifies a failing script.
  const char* name;
  std::string input;
  int col, row;                                   // cursor afterwards
  std::vector<std::pair<int, std::string>> rows;  // row -> text, trailing blanks ignored
  uint8_t attr = 0x07;                            // the console's attribute afterwards
  // Expected count of bell rings reported by FakeScreen; it is 0 unless a script sets it.
  int bells = 0;
};

// Worked cases: at column 75 a tab goes to column 80 and a second tab stays there, so X is written
// at column 80 and wraps at once, leaving the cursor at 1,2. Inserting 3 at column 1 of a full
// 80-character row keeps the first 77 characters behind three blanks. "2T" moves rows 1 to 3 down
// to rows 3 to 5 without moving the cursor. A negative parameter drops the whole sequence, so c
// lands at column 3 and the cursor ends at column 4.
const std::vector<Script>& scripts() {
  // Built once on first call and shared by both script tests. Worked parameter limits: with 199
  // ones before 31, the ones make the attribute 0x0F and 31 falls past the 16-parameter cap, so
  // 0x0F stays. With fifteen zeros, 31 is the 16th parameter and applies, while the 1 after it is
  // ignored, giving 0x04. A 500-digit count clamps to column 80.
  static const std::vector<Script> all = {
      // Text and the controls the console device knows.
      {"plain text", "Hello", 6, 1, {{1, "Hello"}}},
      {"cr lf and bs", "abc\r\nde\bX", 3, 2, {{1, "abc"}, {2, "dX"}}},
      {"lf keeps the column", "ab\ncd", 5, 2, {{1, "ab"}, {2, "  cd"}}},
      {"bs stops at column 1", "\b\b\bA", 2, 1, {{1, "A"}}},
      {"tab to the next multiple of 8", "a\tb", 10, 1, {{1, "a       b"}}},
      {"tab stops at column 80", "\x1b[75G\t\tX", 1, 2, {{1, std::string(79, ' ') + "X"}}},
      {"bell rings and shows nothing", "a\ab", 3, 1, {{1, "ab"}}, 0x07, 1},
      {"other controls show as glyphs", "\x01\x0c\x7f\x18", 5, 1, {{1, "\x01\x0c\x7f\x18"}}},
      {"upper half shows as glyphs", "\xc9\xcd\xbb", 4, 1, {{1, "\xc9\xcd\xbb"}}},
      // Column 80 wraps at once, and the bottom row scrolls the whole screen.
      {"writing column 80 wraps at once", std::string(80, 'a'), 1, 2, {{1, std::string(80, 'a')}}},
      {"wrap continues on the next row",
       std::string(80, 'a') + "b",
       2,
       2,
       {{1, std::string(80, 'a')}, {2, "b"}}},
      {"column 80 of row 25 scrolls", "top\x1b[25;80HZ", 1, 25, {{24, std::string(79, ' ') + "Z"}}},
      {"lf on row 25 scrolls",
       "first\r\nsecond\x1b[25H\nlast",
       5,
       25,
       {{1, "second"}, {25, "last"}}},
      // Cursor movement stops at the edges; 0 and missing mean 1.
      {"position", "\x1b[5;10H", 10, 5, {}},
      {"position with f", "\x1b[10;20f", 20, 10, {}},
      {"position defaults", "\x1b[5;5H\x1b[H", 1, 1, {}},
      {"position with the row missing", "\x1b[;7H", 7, 1, {}},
      {"position with the column missing", "\x1b[7H", 1, 7, {}},
      {"position zero is one", "\x1b[0;0H", 1, 1, {}},
      {"position clamped", "\x1b[99999999999;99999H", 80, 25, {}},
      {"up", "\x1b[5;10H\x1b[2A", 10, 3, {}},
      {"up stops at row 1", "\x1b[3;3H\x1b[10A", 3, 1, {}},
      {"down stops at row 25", "\x1b[99B", 1, 25, {}},
      {"forward stops at column 80", "\x1b[99C", 80, 1, {}},
      {"back stops at column 1", "\x1b[3;3H\x1b[99D", 1, 3, {}},
      {"moves default to 1", "\x1b[5;5H\x1b[A\x1b[C", 6, 4, {}},
      {"move by 0 is 1", "\x1b[5;5H\x1b[0A\x1b[0D", 4, 4, {}},
      {"next line", "\x1b[5;10H\x1b[2E", 1, 7, {}},
      {"previous line", "\x1b[5;10H\x1b[F", 1, 4, {}},
      {"previous line stops at row 1", "\x1b[5;10H\x1b[9F", 1, 1, {}},
      {"column absolute", "\x1b[5;10H\x1b[30G", 30, 5, {}},
      {"column absolute clamped", "\x1b[5;10H\x1b[999G", 80, 5, {}},
      {"row absolute", "\x1b[5;10H\x1b[12d", 10, 12, {}},
      // Save and restore.
      {"save and restore", "\x1b[5;10H\x1b[s\x1b[H\x1b[u", 10, 5, {}},
      {"restore without save goes home", "\x1b[5;10H\x1b[u", 1, 1, {}},
      {"esc 7 and 8 keep the colours",
       "\x1b[31m\x1b[3;4H\x1b"
       "7\x1b[0m\x1b[H\x1b"
       "8",
       4,
       3,
       {},
       0x04},
      {"esc [u keeps the colours in force", "\x1b[31m\x1b[s\x1b[0m\x1b[u", 1, 1, {}, 0x07},
      // Erasing.
      {"erase display homes", "abc\x1b[10;10Hxyz\x1b[2J", 1, 1, {}},
      {"erase display below",
       "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[J",
       3,
       2,
       {{1, "aaaa"}, {2, "bb"}}},
      {"erase display above",
       "aaaa\r\nbbbb\r\ncccc\x1b[2;3H\x1b[1J",
       3,
       2,
       {{2, "   b"}, {3, "cccc"}}},
      {"erase display with 3 does nothing", "abc\x1b[3J", 4, 1, {{1, "abc"}}},
      {"erase line right", "abcdef\x1b[1;3H\x1b[K", 3, 1, {{1, "ab"}}},
      {"erase line left", "abcdef\x1b[1;3H\x1b[1K", 3, 1, {{1, "   def"}}},
      {"erase line whole", "abcdef\r\nx\x1b[1;3H\x1b[2K", 3, 1, {{2, "x"}}},
      // Characters and lines.
      {"insert characters", "abcdef\x1b[1;2H\x1b[2@", 2, 1, {{1, "a  bcdef"}}},
      {"insert pushes off the line end",
       repeat("0123456789", 8) + "\x1b[1;1H\x1b[3@",
       1,
       1,
       {{1, "   " + repeat("0123456789", 8).substr(0, 77)}}},
      {"insert huge count", "abcdefgh\x1b[1;5H\x1b[9999@", 5, 1, {{1, "abcd"}}},
      {"delete characters", "abcdef\x1b[1;2H\x1b[2P", 2, 1, {{1, "adef"}}},
      {"delete at column 80",
       repeat("0123456789", 8) + "\x1b[1;80H\x1b[5P",
       80,
       1,
       {{1, repeat("0123456789", 8).substr(0, 79)}}},
      {"erase characters", "abcdef\x1b[1;2H\x1b[2X", 2, 1, {{1, "a  def"}}},
      {"erase characters at the line end", "abcdef\x1b[1;79H\x1b[9X", 79, 1, {{1, "abcdef"}}},
      {"insert line", "1\r\n2\r\n3\x1b[2;5H\x1b[L", 1, 2, {{1, "1"}, {3, "2"}, {4, "3"}}},
      {"insert line drops row 25", "\x1b[24HY\r\nZ\x1b[1;1H\x1b[L", 1, 1, {{25, "Y"}}},
      {"delete line", "1\r\n2\r\n3\x1b[2;5H\x1b[M", 1, 2, {{1, "1"}, {2, "3"}}},
      {"delete huge count", "1\r\n2\r\n3\x1b[2H\x1b[99M", 1, 2, {{1, "1"}}},
      {"scroll up", "1\r\n2\r\n3\x1b[S", 2, 3, {{1, "2"}, {2, "3"}}},
      {"scroll down", "1\r\n2\r\n3\x1b[2T", 2, 3, {{3, "1"}, {4, "2"}, {5, "3"}}},
      {"scroll up the whole screen", "1\x1b[25H2\x1b[99S", 2, 25, {}},
      // Parameters are bounded whatever arrives.
      {"negative parameter drops the sequence", "ab\x1b[99999999999;-5Hc", 4, 1, {{1, "abc"}}},
      {"200 parameters", "\x1b[" + repeat("1;", 199) + "31mX", 2, 1, {{1, "X"}}, 0x0F},
      {"the 16th parameter counts, the 17th not",
       "\x1b[" + repeat("0;", 15) + "31;1m",
       1,
       1,
       {},
       0x04},
      {"long parameter",
       "\x1b[" + std::string(500, '9') + "CX",
       1,
       2,
       {{1, std::string(79, ' ') + "X"}}},
      // Sequences that are not ours are dropped silently.
      {"unknown finals",
       "a\x1b[5zb\x1b[?25lc\x1b[=7ld\x1b[2;3re\x1b[6nf\x1b[4lg",
       8,
       1,
       {{1, "abcdefg"}}},
      {"private marker", "\x1b[5;5H\x1b[?5A\x1b[>1;2m\x1b[=2J", 5, 5, {}},
      {"intermediate byte", "\x1b[5;5H\x1b[1 q\x1b[2 A", 5, 5, {}},
      {"sub-parameters", "\x1b[3:4mX\x1b[4:A", 2, 1, {{1, "X"}}},
      {"escapes that are not ours",
       "a\x1b"
       "cb\x1b(Bc\x1b#8d\x1b]e",
       6,
       1,
       {{1, "abcde"}}},
      // A sequence is cut by a new ESC, CAN or SUB; controls inside it act.
      {"new esc interrupts", "\x1b[31\x1b[32mX", 2, 1, {{1, "X"}}, 0x02},
      {"can aborts", "\x1b[31\x18X", 2, 1, {{1, "X"}}},
      {"sub aborts", "\x1b[1\x1aY", 2, 1, {{1, "Y"}}},
      {"cr inside a sequence acts", "ab\x1b[\r31mX", 2, 1, {{1, "Xb"}}, 0x04},
      {"del inside a sequence is ignored",
       "\x1b[3\x7f"
       "1mX",
       2,
       1,
       {{1, "X"}},
       0x04},
      {"upper half byte ends a sequence and shows", "\x1b[3\xc9", 2, 1, {{1, "\xc9"}}},
      {"esc then upper half", "\x1b\xb0", 2, 1, {{1, "\xb0"}}},
  };
  return all;
}

// Holds everything a run is judged on, so a split run can be compared whole against an unsplit
// one.
struct Snapshot {
  Screen screen;
  uint8_t attr;
  int bells;
  // Compares cells, cursor column and cursor row only, not the rest of Screen, such as
  // cursor_shape.
  bool operator==(const Snapshot& o) const {
    return screen.cells == o.screen.cells && screen.cursor_col == o.screen.cursor_col &&
           screen.cursor_row == o.screen.cursor_row && attr == o.attr && bells == o.bells;
  }
};

// Feeds the input in the pieces that start at the given offsets.
Snapshot run(const std::string& input, const std::vector<size_t>& cuts) {
  // A fresh Rig for each run, so no parser or screen state carries from one run into the next.
  Rig rig;
  size_t from = 0;
  // cuts must rise and stay within input.size(). Each piece runs from the previous cut to this
  // one, and an empty list writes the input in one call.
  for (size_t cut : cuts) {
    rig.ansi.write(std::string_view(input).substr(from, cut - from));
    from = cut;
  }
  // The part after the last cut is always written, even when it is empty.
  rig.ansi.write(std::string_view(input).substr(from));
  return Snapshot{rig.screen, rig.ansi.attr(), rig.display.bells};
}

TEST(AnsiConsole, ScriptsGiveTheExpectedScreen) {
  for (const Script& s : scripts()) {
    SCOPED_TRACE(s.name);
    Snapshot got = run(s.input, {});
    // Script positions count from 1 while the Screen cursor counts from 0, hence the +1.
    EXPECT_EQ(got.screen.cursor_col + 1, s.col);
    EXPECT_EQ(got.screen.cursor_row + 1, s.row);
    EXPECT_EQ(got.attr, s.attr);
    EXPECT_EQ(got.bells, s.bells);
    // Every one of the 25 rows is checked: a row missing from s.rows must be blank, and if a row
    // appears twice the later entry wins.
    for (int r = 1; r <= Screen::kRows; ++r) {
      std::string want;
      for (const auto& [row, text] : s.rows)
        if (row == r) want = text;
      EXPECT_EQ(rstrip(got.screen.row_text(r)), want) << "row " << r;
    }
  }
}

// A serial line delivers fragments: every split must give the same screen.
TEST(AnsiConsole, ScriptsGiveTheSameScreenHoweverTheyAreSplit) {
  // Each script is also run once byte by byte and once for each single cut from 1 to size-1.
  // Pieces are never empty, and every result must equal the unsplit run.
  for (const Script& s : scripts()) {
    SCOPED_TRACE(s.name);
    const Snapshot whole = run(s.input, {});
    std::vector<size_t> every;
    for (size_t i = 1; i < s.input.size(); ++i) every.push_back(i);
    EXPECT_TRUE(run(s.input, every) == whole) << "byte by byte";
    for (size_t i = 1; i < s.input.size(); ++i)
      EXPECT_TRUE(run(s.input, {i}) == whole) << "split at " << i;
  }
}

// Attribute bytes here use the low three bits for the foreground, bit 3 for intensity, bits 4 to 6
// for the background and bit 7 for blink (1m gives 0x0F, 5m gives 0x87, 44m gives 0x17). Worked
// reversal: 1;31;44 is 0x1C, and 7 swaps the colours to blue on red while intensity stays with the
// foreground, giving 0x49.
TEST(AnsiConsole, SelectGraphicRenditionAppliesParametersInOrder) {
  struct Case {
    const char* input;
    uint8_t attr;
  };
  // Concealment (8) gives the foreground the background's colour and drops intensity: 44;8 is 0x11
  // and 1;8 is 0x00. 28 restores the colours, so 1;8;33;28 is bright yellow, 0x0E.
  const Case cases[] = {
      {"", 0x07},
      {"\x1b[1m", 0x0F},
      {"\x1b[1;31m", 0x0C},
      {"\x1b[31;1m", 0x0C},
      {"\x1b[33;44m", 0x16},
      {"\x1b[31;44m\x1b[m", 0x07},
      {"\x1b[31;0;32m", 0x02},
      {"\x1b[31m\x1b[;1m", 0x0F},  // the empty parameter is a reset
      {"\x1b[5m", 0x87},
      {"\x1b[5;25m", 0x07},
      {"\x1b[1;2m", 0x07},  // faint: no dim in DOS, normal intensity
      {"\x1b[1;22m", 0x07},
      {"\x1b[4m", 0x07},  // underline: colour cards have none
      {"\x1b[7m", 0x70},
      {"\x1b[31;44;7m", 0x41},
      {"\x1b[1;31;44;7m", 0x49},  // intensity stays with the foreground
      {"\x1b[7;27m", 0x07},
      {"\x1b[31;7;32;27m", 0x02},  // colours chosen while reversed come back right
      {"\x1b[7;5m", 0xF0},
      {"\x1b[8m", 0x00},
      {"\x1b[44;8m", 0x11},
      {"\x1b[1;8m", 0x00},
      {"\x1b[8;28m", 0x07},
      {"\x1b[1;8;33;28m", 0x0E},
      {"\x1b[7;8m", 0x77},
      {"\x1b[91m", 0x0C},
      {"\x1b[91;22m", 0x0C},
      {"\x1b[91;31m", 0x04},
      {"\x1b[1;91;39m", 0x0F},
      {"\x1b[90m", 0x08},
      {"\x1b[97m", 0x0F},
      {"\x1b[31;44;49;39m", 0x07},
      {"\x1b[38;5;1m", 0x07},  // extended colours are skipped whole
      {"\x1b[48;2;1;5;1m", 0x07},
      {"\x1b[38;5;1;31m", 0x04},
      {"\x1b[38m", 0x07},
      {"\x1b[30m", 0x00},
      {"\x1b[31m", 0x04},
      {"\x1b[32m", 0x02},
      {"\x1b[33m", 0x06},
      {"\x1b[34m", 0x01},
      {"\x1b[35m", 0x05},
      {"\x1b[36m", 0x03},
      {"\x1b[37m", 0x07},
      {"\x1b[40m", 0x07},
      {"\x1b[41m", 0x47},
      {"\x1b[42m", 0x27},
      {"\x1b[43m", 0x67},
      {"\x1b[44m", 0x17},
      {"\x1b[45m", 0x57},
      {"\x1b[46m", 0x37},
      {"\x1b[47m", 0x77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    Rig rig;
    rig.ansi.write(c.input);
    // Writing X after the sequence checks that the attribute state is also what lands in the cell,
    // including the untouched default of 0x07.
    rig.ansi.write("X");
    EXPECT_EQ(rig.ansi.attr(), c.attr);
    EXPECT_EQ(rig.screen.at(0, 0), (Cell{'X', c.attr}));
  }
}

// Each input leaves row 25 fully blue-backed (0x17), whether by erasing, by wrapping from 25;80
// into a scroll, by scrolling up or down, or by deleting or inserting 25 lines.
TEST(AnsiConsole, ErasedAndScrolledCellsTakeTheCurrentAttribute) {
  const char* inputs[] = {"\x1b[44m\x1b[2J",  "\x1b[25;80H\x1b[44mZ", "\x1b[44m\x1b[25S",
                          "\x1b[44m\x1b[25T", "\x1b[44m\x1b[25M",     "\x1b[44m\x1b[25L"};
  for (const char* input : inputs) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    Rig rig;
    rig.ansi.write(input);
    // row_attrs gives two hex digits per cell, so 80 cells are 160 characters.
    EXPECT_EQ(rig.screen.row_attrs(25), repeat("17", 80));
  }
  Rig rig;
  // Trace: under 41m (0x47), K blanks row 1 from column 3 on, and 1K blanks columns 1 and 2 of row
  // 2. At 1;1, P removes 'a' so 'b', still 0x07, moves to column 1, and the cell entering at
  // column 80 takes 0x47. 3@ then pushes 'b' to column 4 behind three 0x47 blanks.
  rig.ansi.write("abcdef\r\nghijkl\x1b[1;3H\x1b[41m\x1b[K\x1b[2;2H\x1b[1K\x1b[1;1H\x1b[P\x1b[3@");
  EXPECT_EQ(rig.screen.row_text(1).substr(0, 6), "   b  ");
  EXPECT_EQ(rig.screen.row_attrs(1), repeat("47", 3) + "07" + repeat("47", 76));
  EXPECT_EQ(rig.screen.row_text(2).substr(0, 6), "  ijkl");
  EXPECT_EQ(rig.screen.row_attrs(2).substr(0, 12), "474707070707");
}

// Console::text_attr and AnsiConsole's attribute are separate: SGR and erase through the ANSI
// writer leave text_attr alone, and each writer colours its own text.
TEST(AnsiConsole, KeepsItsAttributeApartFromTheConsoleLayer) {
  Rig rig;
  rig.console.text_attr = 0x1E;
  rig.ansi.write("\x1b[0m\x1b[31m\x1b[2J");
  EXPECT_EQ(rig.console.text_attr, 0x1E);
  rig.console.write("c");
  EXPECT_EQ(rig.screen.at(0, 0), (Cell{'c', 0x1E}));
  rig.console.text_attr = 0x4F;
  rig.ansi.write("a");
  // Console's write moved the shared cursor, so 'a' lands in the second cell with the ANSI
  // writer's red 0x04, not 0x4F.
  EXPECT_EQ(rig.screen.at(1, 0), (Cell{'a', 0x04}));
  rig.ansi.write("\x1b[0m");
  EXPECT_EQ(rig.console.text_attr, 0x4F);
}

TEST(AnsiConsole, SharesTheCursorWithTheConsoleLayer) {
  Rig rig;
  // goto_xy counts from 1, so (10,5) is cell (9,4). Z and two rows down leave where_x 11 and
  // where_y 7, which shows the cursor is shared.
  rig.console.goto_xy(10, 5);
  rig.ansi.write("Z\x1b[2B");
  EXPECT_EQ(rig.screen.at(9, 4).ch, 'Z');
  EXPECT_EQ(rig.console.where_x(), 11);
  EXPECT_EQ(rig.console.where_y(), 7);
  // A cursor left off the screen by someone else is brought back, not written through.
  rig.screen.cursor_col = 200;
  rig.screen.cursor_row = -3;
  rig.ansi.write("Q");
  EXPECT_EQ(rig.screen.at(79, 0).ch, 'Q');
  EXPECT_EQ(rig.screen.cursor_col, 0);
  EXPECT_EQ(rig.screen.cursor_row, 1);
}

TEST(AnsiConsole, SetAttributeBecomesTheColourState) {
  Rig rig;
  // After 0x9E, 7 swaps the colours but keeps blink and intensity: 0xE9. Then 27 gives back 0x9E,
  // 22 clears intensity to 0x96 and 25 clears blink to 0x16.
  rig.ansi.set_attr(0x9E);  // blinking bright yellow on blue
  rig.ansi.write("\x1b[7m");
  EXPECT_EQ(rig.ansi.attr(), 0xE9);  // reversed: blue on yellow, still bright and blinking
  rig.ansi.write("\x1b[27;22;25m");
  EXPECT_EQ(rig.ansi.attr(), 0x16);
}

// What a BBS menu screen leaves, cell by cell.
TEST(AnsiConsole, DrawsABulletinBoardMenu) {
  Rig rig;
  // ESC[s is taken after the third CRLF (row 4, column 1), so ESC[u brings "Choice: " back there
  // after [F]iles is drawn at row 10, column 30.
  rig.ansi.write(
      "\x1b[2J\x1b[1;37;44m\xc9\xcd\xcd\xcd\xcd\xbb\x1b[0m\r\n"
      "\x1b[1;37;44m\xba\x1b[33mMenu\x1b[37m\xba\x1b[0m \x1b[5;31mnew!\x1b[0m\r\n"
      "\x1b[1;37;44m\xc8\xcd\xcd\xcd\xcd\xbc\x1b[0m\r\n"
      "\x1b[s\x1b[10;30H\x1b[32m[F]\x1b[0miles\x1b[u\x1b[36mChoice: ");
  EXPECT_EQ(rig.screen.to_text(),
            "\xc9\xcd\xcd\xcd\xcd\xbb\n"
            "\xbaMenu\xba new!\n"
            "\xc8\xcd\xcd\xcd\xcd\xbc\n"
            "Choice:\n\n\n\n\n\n"
            "                             [F]iles" +
                std::string(15, '\n'));
  // The cells hold the characters the bytes stand for.
  EXPECT_EQ(rig.screen.at(0, 0).ch, U'\u2554');
  EXPECT_EQ(rig.screen.at(5, 2).ch, U'\u255D');
  // Row 2 cells: border 0x1F, "Menu" 0x1E, border 0x1F, space 0x07, blinking red "new!" 0x84, then
  // a default 0x07 blank.
  EXPECT_EQ(rig.screen.row_attrs(2).substr(0, 24), "1F1E1E1E1E1F078484848407");
  // Offset 58 is cell 29, which is column 30: "[F]" in green 0x02, then "iles" after the reset at
  // 0x07.
  EXPECT_EQ(rig.screen.row_attrs(10).substr(58, 14), "02020207070707");
  EXPECT_EQ(rig.screen.row_attrs(4).substr(0, 16), "0303030303030303");
  // "Choice: " is 8 cells long, so the cursor ends at column 9 of row 4; the cursor fields count
  // from 0.
  EXPECT_EQ(rig.screen.cursor_col, 8);
  EXPECT_EQ(rig.screen.cursor_row, 3);
}

}  // namespace
}  // namespace zorvik
