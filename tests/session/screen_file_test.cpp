#include "session/screen_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "common/file_size_limit.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "session/commands.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::FileSizeLimit;
using testing::SessionHarness;

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class ScreenFile : public ::testing::Test {
 protected:
  void SetUp() override { h.prepare_terminal(); }
  // Every cell a character of its own row and column, some beyond ASCII.
  static uint8_t pattern(int row, int col) {
    return static_cast<uint8_t>(col == 79 ? 0xB0 : 'A' + (row * 3 + col) % 26);
  }
  void paint() {
    Screen& screen = h.machine.platform.screen;
    for (int r = 0; r < Screen::kRows; ++r)
      for (int c = 0; c < Screen::kCols; ++c) screen.at(c, r).ch = cp437_char(pattern(r, c));
    screen.at(5, 3).ch = ' ';  // spaces, trailing ones too, are written as they are
    screen.at(78, 3).ch = ' ';
    screen.at(79, 3).ch = ' ';
  }
  // As the characters are shown, in UTF-8.
  static std::string expected_dump() {
    std::string dump;
    for (int r = 0; r < Screen::kRows; ++r) {
      for (int c = 0; c < Screen::kCols; ++c) {
        const bool blank = r == 3 && (c == 5 || c >= 78);
        dump += cp437_to_utf8(std::string(1, static_cast<char>(blank ? ' ' : pattern(r, c))));
      }
      dump += '\n';
    }
    return dump + '\n';
  }
  void alt_w(const std::string& path) {
    h.session.config.ScreenCapturePath.set_padded(path);
    run_command(h.session, scan::AltW);
  }
  SessionHarness h;
};

TEST_F(ScreenFile, EachAltWAppendsTheScreenRowByRowAndAnEmptyLine) {
  paint();
  h.machine.platform.console.goto_xy(10, 5);
  const std::string path = h.dir.path() + "ZORVIK.SCR";
  alt_w(path);
  EXPECT_EQ(read_file(path), expected_dump());
  EXPECT_TRUE(h.saw("Sent screen to file " + path));
  h.seen.clear();
  alt_w(path);
  EXPECT_EQ(read_file(path), expected_dump() + expected_dump());
  // The last column is "\u2591", three bytes in UTF-8, except on row 4 (index 3),
  // which ends in spaces.
  EXPECT_EQ(read_file(path).size(), 2u * (24 * (79 + 3 + 1) + (80 + 1) + 1));
  EXPECT_NE(read_file(path).find("\u2591\n"), std::string::npos);
  EXPECT_TRUE(h.saw("Sent screen to file " + path));
  // The cursor is put back where it was, in its normal shape.
  EXPECT_EQ(h.machine.platform.console.where_x(), 10);
  EXPECT_EQ(h.machine.platform.console.where_y(), 5);
  EXPECT_EQ(h.machine.platform.screen.cursor_shape, CursorShape::Normal);
}

// The setting holds 40 characters, so the message has room for any name it
// gives; a longer name from another caller keeps its end.
TEST_F(ScreenFile, ALongNameKeepsItsEndInTheMessage) {
  const std::string path = h.dir.path() + std::string(60, 'd') + ".SCR";
  write_screen_to_file(h.session.ui, path);
  ASSERT_TRUE(file_exists(path));
  const std::string shown = "Sent screen to file ..." + path.substr(path.size() - 45);
  EXPECT_EQ(shown.size(), 68u);
  EXPECT_TRUE(h.saw(shown));
}

TEST_F(ScreenFile, FailuresAreSaidAndLeaveTheFileAsItWas) {
  const std::string dir = h.dir.path();
  h.dir.sub("adir");
  std::ofstream(dir + "ro.scr") << "keep";
  chmod((dir + "ro.scr").c_str(), 0444);
  std::ofstream(dir + "full.scr") << "an earlier dump\n";
  ASSERT_EQ(mkfifo((dir + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir + "elsewhere").c_str(), (dir + "dangling").c_str()), 0);
  struct Case {
    std::string name;
    const char* message;
    std::string left;  // what an ordinary file holds afterwards
    rlim_t size_limit = 0;
  } cases[] = {
      {dir + "adir", "File access denied", ""},
      {dir + "none/x.scr", "Path not found", ""},
      {dir + "ro.scr", "File access denied", "keep"},
      {"/dev/null", "PRN, LPT1, LPT2, COM1, etc, invalid here", ""},
      {dir + "fifo", "PRN, LPT1, LPT2, COM1, etc, invalid here", ""},
      // A link to nothing is not a way to make a file elsewhere.
      {dir + "dangling", "File access denied", ""},
      {dir + "full.scr", "Error! Destination Disk is Full!", "an earlier dump\n", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.seen.clear();
    if (c.size_limit != 0) {
      FileSizeLimit limit(c.size_limit);
      alt_w(c.name);
    } else {
      alt_w(c.name);
    }
    EXPECT_TRUE(h.saw(c.message));
    EXPECT_FALSE(h.saw("Sent screen to file"));
    // (Reading a FIFO would wait for a writer.)
    if (path_kind_no_follow(c.name) == PathKind::File) {
      EXPECT_EQ(read_file(c.name), c.left);
    }
  }
  EXPECT_FALSE(file_exists(dir + "none"));
  EXPECT_FALSE(file_exists(dir + "elsewhere"));
}

}  // namespace
}  // namespace zorvik
