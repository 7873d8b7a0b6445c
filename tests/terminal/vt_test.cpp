#include "terminal/vt.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/terminal_parts.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace zorvik {
namespace {

using testing::bytes_of;
using testing::scroll_back_text;

// A terminal of type VT on the default entry, fed in the pieces a test chooses.
struct VtRig : testing::TerminalParts {
  VtRig() {
    set_config_defaults(config, "");
    entry = config.DefaultEntry;
    entry.TerminalType = kTerminalVt;
    entry.DestructiveBs = false;
  }
  std::string feed(std::string_view bytes) {
    std::string replies;
    std::span<const uint8_t> rest = bytes_of(bytes);
    while (!rest.empty()) {
      Terminal::Fed fed = terminal.feed(rest);
      if (fed.used == 0) break;
      rest = rest.subspan(fed.used);
      replies += fed.replies;
    }
    return replies;
  }
  // Row r (1-based) in UTF-8, trailing blanks removed.
  std::string row(int r) const {
    std::string text;
    for (int c = 0; c < screen.cols; ++c) append_utf8(text, screen.at(c, r - 1).ch);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  uint8_t attr(int col, int r) const { return screen.at(col - 1, r - 1).attr; }
};

// Streams that exercise what full-screen programs send; each is fed whole and
// split at every offset, and the screens, cursors and replies must agree.
struct Stream {
  const char* name;
  std::string bytes;
};
const Stream kStreams[] = {
    {"utf8 text", "caf\xc3\xa9 \xe2\x82\xac 5 \xe2\x94\x80\xe2\x94\x80 ok\r\n\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81"},
    {"colours", "\x1b[1;31mred\x1b[0m \x1b[44;33mon blue\x1b[7mrev\x1b[m\x1b[38;5;196mx\x1b[38;2;0;0;255my"},
    {"scroll region", "\x1b[2J\x1b[H1\r\n2\r\n3\r\n4\x1b[2;3r\x1b[3;1H\nX\x1b[r"},
    {"insert delete", "abcdef\x1b[1;3H\x1b[2@\x1b[P\x1b[2;1Hline\x1b[1;1H\x1b[L\x1b[M"},
    {"alternate screen", "main\x1b[?1049h\x1b[Halt\x1b[?1049l"},
    {"line drawing", "\x1b(0lqqk\x1b(B x"},
    {"questions", "\x1b[5;7H\x1b[6n\x1b[c\x1b[5n"},
    {"invalid utf8", "a\xff" "b\xc3(c\xe2\x82"},
};

void expect_same(const VtRig& want, const VtRig& got) {
  for (int r = 1; r <= Screen::kRows; ++r) {
    EXPECT_EQ(got.row(r), want.row(r)) << "row " << r;
    EXPECT_EQ(got.screen.row_attrs(r), want.screen.row_attrs(r)) << "row " << r;
  }
  EXPECT_EQ(got.screen.cursor_col, want.screen.cursor_col);
  EXPECT_EQ(got.screen.cursor_row, want.screen.cursor_row);
}

TEST(VtTerminal, AStreamSplitAtAnyOffsetShowsWhatItShowsWhole) {
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.name);
    VtRig whole;
    const std::string replies = whole.feed(s.bytes);
    for (size_t cut = 1; cut < s.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      auto split = std::make_unique<VtRig>();
      std::string got = split->feed(s.bytes.substr(0, cut));
      got += split->feed(s.bytes.substr(cut));
      EXPECT_EQ(got, replies);
      expect_same(whole, *split);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(VtTerminal, UnicodeTextLineDrawingAndInvalidBytes) {
  VtRig t;
  t.feed(kStreams[0].bytes);
  EXPECT_EQ(t.row(1), "café € 5 ── ok");
  // A wide character takes two cells; a combining mark stays with its letter's cell.
  EXPECT_EQ(t.row(2).substr(0, 3), "中");
  EXPECT_EQ(t.screen.at(2, 1).ch, U'文');

  VtRig d;
  d.feed(kStreams[5].bytes);
  EXPECT_EQ(d.row(1), "┌──┐ x");

  VtRig bad;
  bad.feed(kStreams[7].bytes);
  EXPECT_EQ(bad.row(1).substr(0, 5), "a\xef\xbf\xbd" "b");
  EXPECT_NE(bad.row(1).find("(c"), std::string::npos);
}

TEST(VtTerminal, Cp437EntryShowsHighBytesAsPcGlyphs) {
  VtRig t;
  t.entry.CharacterSet = kCharsetCp437;
  t.feed("\xc9\xcd\xbb caf\x82");
  EXPECT_EQ(t.row(1), "╔═╗ café");
}

TEST(VtTerminal, ColoursBecomeDosAttributes) {
  VtRig t;
  t.feed(kStreams[1].bytes);
  EXPECT_EQ(t.attr(1, 1), 0x0C);   // bold red: bright red on the configured black
  EXPECT_EQ(t.attr(4, 1), 0x07);   // reset: the configured grey
  EXPECT_EQ(t.attr(5, 1), 0x16);  // yellow (brown) on blue
  EXPECT_EQ(t.attr(12, 1), 0x61);  // reversed: blue on brown
  EXPECT_EQ(t.attr(15, 1) & 0x0F, 0x0C);  // 256-colour red
  EXPECT_EQ(t.attr(16, 1) & 0x0F, 0x09);  // true-colour blue
}

TEST(VtTerminal, EditingSequencesAndAlternateScreen) {
  VtRig t;
  t.feed(kStreams[2].bytes);
  EXPECT_EQ(t.row(1), "1");
  EXPECT_EQ(t.row(2), "3");  // the region scrolled, rows outside stayed
  EXPECT_EQ(t.row(3), "X");
  EXPECT_EQ(t.row(4), "4");

  VtRig e;
  e.feed("abcdef\x1b[1;3H\x1b[2@\x1b[P");
  EXPECT_EQ(e.row(1), "ab cdef");

  VtRig a;
  a.feed(kStreams[4].bytes);
  EXPECT_EQ(a.row(1), "main");
}

TEST(VtTerminal, AnswersQuestionsOnTheLine) {
  VtRig t;
  const std::string replies = t.feed(kStreams[6].bytes);
  EXPECT_NE(replies.find("\x1b[5;7R"), std::string::npos);
  EXPECT_NE(replies.find("\x1b[0n"), std::string::npos);
  EXPECT_NE(replies.find("\x1b[?"), std::string::npos);  // device attributes
}

// The remote screen is the size it is given: drawn whole into a screen of that
// size, and said so to the programs that ask (resize(1) asks both ways).
TEST(VtTerminal, TheRemoteScreenTakesTheWindowsSizeAndSaysIt) {
  VtRig t;
  t.feed("top\x1b[25;1Hbottom");
  t.screen.resize(120, 40);
  t.terminal.resize(120, 39);
  EXPECT_EQ(t.row(1), "top");
  EXPECT_EQ(t.row(25), "bottom");
  EXPECT_EQ(t.feed("\x1b[999;999H\x1b[6n"), "\x1b[39;120R");
  EXPECT_EQ(t.feed("\x1b[18t"), "\x1b[8;39;120t");
  t.feed("\x1b[39;115Hedge!");
  EXPECT_EQ(t.row(39), std::string(114, ' ') + "edge!");
  EXPECT_EQ(t.row(40), "") << "the row under the remote screen is not the remote's";
  // Smaller again: the cursor and the questions follow.
  t.terminal.resize(80, 24);
  t.screen.resize(80, 25);
  EXPECT_EQ(t.feed("\x1b[999;999H\x1b[6n\x1b[18t"), "\x1b[24;80R\x1b[8;24;80t");
  EXPECT_EQ(t.feed("\x1b[22t\x1b[?18t"), "") << "other window operations are not answered";
}

TEST(VtTerminal, LinesLeavingTheTopGoToTheScrollBack) {
  VtRig t;
  std::string lines;
  for (int i = 1; i <= 27; ++i) lines += "line " + std::to_string(i) + "\r\n";
  t.feed(lines);
  EXPECT_EQ(scroll_back_text(t.scroll_back), "line 1\r\nline 2\r\nline 3\r\n");
  EXPECT_EQ(t.row(1), "line 4");
}

TEST(VtTerminal, BackspaceMovesWithoutErasingWhenTheEntrySaysSo) {
  VtRig t;
  t.feed("echo hello wo\b\bworld");
  EXPECT_EQ(t.row(1), "echo hello world");
}

TEST(VtTerminal, KeysGoOutAsAnXtermSendsThemInTheModeTheRemoteChose) {
  VtRig t;
  const struct {
    uint8_t scan_code;
    const char* normal;
    const char* application;
  } keys[] = {
      {scan::Up, "\x1b[A", "\x1bOA"},     {scan::Left, "\x1b[D", "\x1bOD"},
      {scan::Home, "\x1b[H", "\x1bOH"},   {scan::End, "\x1b[F", "\x1bOF"},
      {scan::PgUp, "\x1b[5~", "\x1b[5~"}, {scan::Del, "\x1b[3~", "\x1b[3~"},
      {scan::Ins, "\x1b[2~", "\x1b[2~"},  {scan::F1, "\x1bOP", "\x1bOP"},
      {scan::F10, "\x1b[21~", "\x1b[21~"}, {scan::F12, "\x1b[24~", "\x1b[24~"},
  };
  for (const auto& k : keys) EXPECT_EQ(t.terminal.key_sequence(k.scan_code), k.normal);
  // The cursor keys' application mode, as vi and less ask for it; a reply pending
  // at the time stays a reply.
  EXPECT_EQ(t.feed("\x1b[?1h"), "");
  for (const auto& k : keys) EXPECT_EQ(t.terminal.key_sequence(k.scan_code), k.application);
  EXPECT_EQ(t.terminal.key_sequence(scan::AltX), "");

  // The marks around a paste: only once the remote side asked for them.
  EXPECT_EQ(t.terminal.key_sequence(scan::PasteBegin), "");
  EXPECT_EQ(t.feed("\x1b[?2004h"), "");
  EXPECT_EQ(t.terminal.key_sequence(scan::PasteBegin), "\x1b[200~");
  EXPECT_EQ(t.terminal.key_sequence(scan::PasteEnd), "\x1b[201~");
  EXPECT_EQ(t.feed("\x1b[?2004l"), "");
  EXPECT_EQ(t.terminal.key_sequence(scan::PasteEnd), "");

  VtRig ansi;
  ansi.entry.TerminalType = kTerminalAnsi;
  EXPECT_EQ(ansi.terminal.key_sequence(scan::Up), "") << "the board terminals keep their own keys";
}

}  // namespace
}  // namespace zorvik
