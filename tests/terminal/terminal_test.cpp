#include "terminal/terminal.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "common/terminal_parts.h"
#include "session/capture.h"
#include "session/scroll_back.h"

namespace zorvik {
namespace {

using testing::bytes_of;
using testing::scroll_back_text;

using testing::TempDir;

std::string captured_text(const SessionCapture& c) {
  const RingBuffer& buf = c.CaptureBuffer;
  return std::string(reinterpret_cast<const char*>(&buf.Data[buf.Head]), buf.Tail - buf.Head);
}

const std::string kBlankScreen(24, '\n');

// A terminal alone: a screen, the two consoles on it, the default entry, and the
// capture and scroll-back it feeds. No machine, no line.
struct TerminalRig : testing::TerminalParts {
  TerminalRig() {
    set_config_defaults(config, "");
    entry = config.DefaultEntry;
  }
  // Feeds every byte, one call after another as the session does, and returns the
  // replies in order.
  std::string feed(std::string_view bytes) {
    std::string replies;
    std::span<const uint8_t> rest = bytes_of(bytes);
    while (!rest.empty()) {
      Terminal::Fed fed = terminal.feed(rest);
      EXPECT_GT(fed.used, 0u);
      if (fed.used == 0) break;
      rest = rest.subspan(fed.used);
      replies += fed.replies;
      xoffs += fed.xoff;
    }
    return replies;
  }
  std::string row(int r) const { return screen.row_text(r); }

  int xoffs = 0;
};

TEST(Terminal, TtyAddsLineFeedAfterCrOnScreenAndInCaptureButNotInScrollBack) {
  TerminalRig t;
  t.entry.TerminalType = 1;
  t.entry.AddLfAfterCr = true;
  t.capture.CaptureActive = true;
  t.feed("ab\rcd");
  EXPECT_EQ(t.row(1).substr(0, 2), "ab");
  EXPECT_EQ(t.row(2).substr(0, 2), "cd");
  EXPECT_EQ(captured_text(t.capture), "ab\r\ncd");
  EXPECT_EQ(scroll_back_text(t.scroll_back), "ab\rcd");
}

TEST(Terminal, TtyShowsEscapeCharactersAsGlyphsAndStoresThem) {
  TerminalRig t;
  t.entry.TerminalType = 1;
  EXPECT_EQ(t.feed("\x1b[6n\x1b[1m"), "");
  EXPECT_EQ(t.row(1).substr(0, 8), "\x1b[6n\x1b[1m");
  EXPECT_EQ(scroll_back_text(t.scroll_back), "\x1b[6n\x1b[1m");
}

TEST(Terminal, CursorPositionRequestIsAnsweredAndNotShown) {
  TerminalRig t;
  t.console.goto_xy(12, 5);
  EXPECT_EQ(t.feed("\x1b[6n"), "\x1b[5;12R\b");
  // Any parameter, or none: the answer is the position.
  EXPECT_EQ(t.feed("\x1b[99n\x1b[n"), "\x1b[5;12R\b\x1b[5;12R\b");
  EXPECT_EQ(t.screen.to_text(), kBlankScreen);
  EXPECT_EQ(scroll_back_text(t.scroll_back), "");
  // Row 25, column 80: the largest numbers.
  t.console.goto_xy(80, 25);
  EXPECT_EQ(t.feed("\x1b[6n"), "\x1b[25;80R\b");
}

TEST(Terminal, CursorPositionRequestSplitAnywhereIsAnsweredOnce) {
  const std::string text =
      "ab\x1b[6n"
      "cd";
  const std::string reply = "\x1b[1;3R\b";
  // Every split into two feeds.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    TerminalRig t;
    std::string replies = t.feed(text.substr(0, cut));
    replies += t.feed(text.substr(cut));
    EXPECT_EQ(replies, reply) << "cut at " << cut;
    EXPECT_EQ(t.row(1).substr(0, 5), "abcd ") << "cut at " << cut;
    EXPECT_EQ(scroll_back_text(t.scroll_back), "abcd") << "cut at " << cut;
  }
  // One byte a feed.
  TerminalRig t;
  std::string replies;
  for (char c : text) replies += t.feed(std::string(1, c));
  EXPECT_EQ(replies, reply);
  EXPECT_EQ(t.row(1).substr(0, 5), "abcd ");
}

TEST(Terminal, EveryRequestInOneFeedGetsItsReplyInOrder) {
  TerminalRig t;
  const std::string text = "\x1b[6nab\x1b[6n\r\n\x1b[5n";
  Terminal::Fed fed = t.terminal.feed(bytes_of(text));
  EXPECT_EQ(fed.used, text.size());
  EXPECT_FALSE(fed.xoff);
  // Each answer tells where the cursor was when its request came.
  EXPECT_EQ(fed.replies, "\x1b[1;1R\b\x1b[1;3R\b\x1b[2;1R\b");

  // A burst of requests far beyond one feed's replies: none is lost.
  std::string burst, expected;
  for (int i = 1; i <= 300; ++i) {
    burst += "\x1b[6nx";
    expected +=
        "\x1b[" + std::to_string(2 + (i - 1) / 80) + ";" + std::to_string(1 + (i - 1) % 80) + "R\b";
  }
  EXPECT_EQ(t.feed(burst), expected);
}

TEST(Terminal, ModeAndKeyRedefinitionSequencesAreDroppedOthersPassThrough) {
  TerminalRig t;
  t.feed("\x1b[=7h\x1b[65;66pX");
  EXPECT_EQ(t.row(1).substr(0, 2), "X ");
  t.feed("\x1b[2J");
  EXPECT_EQ(t.screen.to_text(), kBlankScreen);
  t.feed("\x1b[1;33mY");
  EXPECT_EQ(t.screen.at(0, 0).ch, 'Y');
  EXPECT_EQ(t.screen.at(0, 0).attr, 0x0E);
  EXPECT_EQ(scroll_back_text(t.scroll_back), "XY");
}

TEST(Terminal, EscapeSequencesAreCapturedAsReceived) {
  TerminalRig t;
  t.capture.CaptureActive = true;
  t.feed("\x1b[1;33mY\x1b[6n");
  EXPECT_EQ(captured_text(t.capture), "\x1b[1;33mY\x1b[6n");
}

TEST(Terminal, FormFeedClearsTheScreenAndResetsAttributes) {
  TerminalRig t;
  t.screen.cursor_shape = CursorShape::Hidden;
  t.feed("\x1b[1;31mred\x0c");
  EXPECT_EQ(t.screen.to_text(), kBlankScreen);
  EXPECT_EQ(t.console_out.attr(), 0x07);
  EXPECT_EQ(t.screen.at(0, 0).attr, configured_attr(t.config));
  EXPECT_EQ(t.screen.cursor_shape, CursorShape::Normal);
}

TEST(Terminal, DestructiveBackspaceErasesAndIsNeitherCapturedNorStored) {
  TerminalRig t;
  t.capture.CaptureActive = true;
  t.feed(
      "ab\x7f"
      "c\x08");
  EXPECT_EQ(t.row(1).substr(0, 3), "a  ");
  EXPECT_EQ(t.console.where_x(), 2);
  EXPECT_EQ(scroll_back_text(t.scroll_back), "abc");
  EXPECT_EQ(captured_text(t.capture), "abc");
}

TEST(Terminal, StrippedHighBitsAfterTheBackspaceTest) {
  TerminalRig t;
  t.entry.StripHiBits = true;
  t.entry.TerminalType = 1;
  t.feed("ab\xc1");
  EXPECT_EQ(t.row(1).substr(0, 3), "abA");
  // 0x88 is not a backspace for the destructive test; stripped it moves back without erasing.
  t.feed("\x88");
  EXPECT_EQ(t.row(1).substr(0, 3), "abA");
  EXPECT_EQ(t.console.where_x(), 3);
  EXPECT_EQ(scroll_back_text(t.scroll_back), "abA\b");
}

TEST(Terminal, XoffEndsTheFeedAndIsNeitherShownCapturedNorStored) {
  TerminalRig t;
  t.capture.CaptureActive = true;
  const std::string text =
      "a\x13"
      "b\x1b[6n";
  Terminal::Fed fed = t.terminal.feed(bytes_of(text));
  EXPECT_EQ(fed.used, 2u);
  EXPECT_TRUE(fed.xoff);
  EXPECT_EQ(t.row(1).substr(0, 2), "a ");
  // The rest goes on where the XOFF stopped it.
  fed = t.terminal.feed(bytes_of(text).subspan(2));
  EXPECT_EQ(fed.used, text.size() - 2);
  EXPECT_FALSE(fed.xoff);
  EXPECT_EQ(fed.replies, "\x1b[1;3R\b");
  EXPECT_EQ(t.row(1).substr(0, 3), "ab ");
  EXPECT_EQ(captured_text(t.capture), "ab\x1b[6n");
  EXPECT_EQ(scroll_back_text(t.scroll_back), "ab");
  // Stripping comes after the XOFF test: 0x93 is no XOFF.
  t.entry.StripHiBits = true;
  t.feed("\x93");
  EXPECT_EQ(t.xoffs, 0);
  EXPECT_EQ(scroll_back_text(t.scroll_back), "ab\x13");
}

TEST(Terminal, NulIsDroppedEverywhere) {
  TerminalRig t;
  t.capture.CaptureActive = true;
  t.feed(std::string_view("a\0b", 3));
  EXPECT_EQ(t.row(1).substr(0, 3), "ab ");
  EXPECT_EQ(scroll_back_text(t.scroll_back), "ab");
  EXPECT_EQ(captured_text(t.capture), "ab");
}

TEST(Terminal, UnknownTerminalTypeShowsNothingButStillStores) {
  for (uint8_t type : {0, 3, 5, 255}) {
    TerminalRig t;
    t.entry.TerminalType = type;
    t.capture.CaptureActive = true;
    EXPECT_EQ(t.feed("hi\x1b[6n"), "");
    EXPECT_EQ(t.screen.to_text(), kBlankScreen);
    EXPECT_EQ(scroll_back_text(t.scroll_back), "hi\x1b[6n");
    EXPECT_EQ(captured_text(t.capture), "hi\x1b[6n");
  }
}

TEST(Terminal, ScrollBackKeepsTheLastMiBButOne) {
  TerminalRig t;
  t.entry.TerminalType = 0;
  std::string text;
  for (uint32_t i = 0; i + 1 < ScrollBackRing::kDefaultSize; ++i)
    text += static_cast<char>('a' + i % 26);
  t.feed(text);
  EXPECT_EQ(t.scroll_back.ScrollBackOldest, 1);
  EXPECT_EQ(scroll_back_text(t.scroll_back), text);
  t.feed("!");
  std::string kept = scroll_back_text(t.scroll_back);
  EXPECT_EQ(kept.size(), ScrollBackRing::kDefaultSize - 1);
  EXPECT_EQ(kept.front(), 'b');
  EXPECT_EQ(kept.back(), '!');
}

TEST(Terminal, AnUnendedSequenceIsCutAt255AndHandledWhenALetterComes) {
  TerminalRig t;
  t.feed("\x1b[" + std::string(400, '1'));
  EXPECT_TRUE(t.terminal.in_escape());
  EXPECT_EQ(t.terminal.escape_text().size(), 255u);
  t.feed("mZ");
  EXPECT_FALSE(t.terminal.in_escape());
  EXPECT_EQ(t.row(1).substr(0, 2), "Z ");
}

// A sequence runs from ESC to the next letter whatever lies between, and is judged
// by that letter as a whole: what the driver would have done part-way through a
// sequence that then turns out to be dropped must not happen.
TEST(Terminal, SequencesAreJudgedWholeAtTheirLetter) {
  struct Case {
    const char* name;
    std::string input;
    std::string row1;         // trailing blanks ignored
    std::string scroll_back;  // what is not part of a sequence
  };
  const Case cases[] = {
      {"an ESC 7 inside a dropped sequence is dropped with it", "ab\x1b" "7 hcd", "abcd", "abcd"},
      {"an ESC 7 inside a passed sequence acts", "ab\x1b" "7\x1b[5GX\x1b" "8Y", "abY X", "abX"},
      {"a byte of the upper half inside is shown, the letter too", "a\x1b[\xc9m", "a\xc9m", "a"},
      {"a control inside acts before the sequence ends", "abc\x1b[1\rX", " bc", "abc"},
      {"a new ESC restarts the sequence", "abc\x1b[1\x1b[2D!", "a!c", "abc!"},
      {"a request after another sequence in the same text is still answered", "ab\x1b" "7\x1b[6n",
       "ab", "ab"},
      {"cancelled by CAN, the letter is text but not kept", "ab\x1b[3\x18Z", "abZ", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole, and split at every byte: the same.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      TerminalRig t;
      t.feed(c.input.substr(0, cut));
      t.feed(c.input.substr(cut));
      std::string row = t.row(1);
      row.erase(row.find_last_not_of(' ') + 1);
      EXPECT_EQ(row, c.row1) << "cut at " << cut;
      EXPECT_EQ(scroll_back_text(t.scroll_back), c.scroll_back) << "cut at " << cut;
      EXPECT_FALSE(t.terminal.in_escape());
    }
  }
}

TEST(Terminal, TheDriversOwnWritersAreNotCaughtInAReceivedSequence) {
  // Local echo and chat write to the driver while a received sequence is open.
  TerminalRig t;
  t.feed("\x1b[1;3");
  t.console_out.write("e");
  t.feed("1mR");
  EXPECT_EQ(t.row(1).substr(0, 3), "eR ");
  EXPECT_EQ(t.screen.at(0, 0).attr, 0x07);
  EXPECT_EQ(t.screen.at(1, 0).attr, 0x0C);
}

TEST(Terminal, ReceivedBytesBecomeCodePointsOfThePcCharacterSet) {
  for (uint8_t type : {kTerminalTty, kTerminalAnsi}) {
    TerminalRig t;
    t.entry.TerminalType = type;
    t.entry.DestructiveBs = false;
    t.feed("\xc9\xcd\x01\x7f");
    EXPECT_EQ(t.screen.at(0, 0).ch, U'\u2554');
    EXPECT_EQ(t.screen.at(1, 0).ch, U'\u2550');
    EXPECT_EQ(t.screen.at(2, 0).ch, U'\u263A');
    EXPECT_EQ(t.screen.at(3, 0).ch, U'\u2302');
    EXPECT_EQ(scroll_back_text(t.scroll_back), "\xc9\xcd\x01\x7f");
  }
}

TEST(ScrollBackRing, ARunIsStoredAsItsCharactersOneByOne) {
  // Runs that fit, that wrap, and that are longer than the ring, from every kind
  // of starting point.
  for (size_t before : {0u, 1u, 4000u, 4095u, 4096u, 5000u}) {
    for (size_t run : {1u, 95u, 96u, 97u, 4095u, 4096u, 4097u, 9000u}) {
      ScrollBackRing whole{4096}, single{4096};
      std::string text;
      for (size_t i = 0; i < before + run; ++i) text += static_cast<char>('a' + i % 23);
      const auto all = bytes_of(text);
      whole.put(all.first(before));
      whole.put(all.subspan(before));
      for (uint8_t c : all) single.put({&c, 1});
      EXPECT_EQ(whole.ScrollBack, single.ScrollBack) << before << " then " << run;
      EXPECT_EQ(whole.ScrollBackNext, single.ScrollBackNext) << before << " then " << run;
      EXPECT_EQ(whole.ScrollBackOldest, single.ScrollBackOldest) << before << " then " << run;
    }
  }
}

TEST(Terminal, CapturedBytesAreWrittenOutWhenTheBufferFills) {
  TempDir dir;
  TerminalRig t;
  t.entry.TerminalType = 0;
  t.capture.CaptureOpen = true;
  t.capture.CaptureActive = true;
  std::string path = dir.path() + "capture.ses";
  ASSERT_TRUE(t.capture.file.create(path));
  std::string data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>('A' + i % 26);
  t.feed(data);
  // A CR that fills the buffer goes out with it; its added LF starts the next block.
  t.entry.AddLfAfterCr = true;
  t.feed(std::string(3 * 1024 - 3000 - 1, '.') + "\r");
  EXPECT_EQ(captured_text(t.capture), "\n");
  flush_capture(t.capture);
  t.capture.file.close();
  File f;
  ASSERT_TRUE(f.open(path, OpenMode::Read));
  std::string back(4000, '\0');
  back.resize(f.read(back.data(), back.size()));
  EXPECT_EQ(back, data + std::string(3 * 1024 - 3000 - 1, '.') + "\r\n");
}

}  // namespace
}  // namespace zorvik
