// ASCII upload and download on the virtual clock.
#include "sim_peers.h"

namespace zorvik::transfer_test {
namespace {

constexpr char XON = 0x11, XOFF = 0x13;

struct AsciiUpload : TransferFixture {
  AsciiSettings a;
  // Writes the text to up.txt, forgets earlier line traffic and returns only what this upload
  // sent; ok, when given, receives the upload's result.
  std::string upload(const std::string& text, bool* ok = nullptr) {
    write_file(dir + "up.txt", text);
    line.clear_sent();
    const bool r = ascii_upload(t, a, dir + "up.txt");
    if (ok) *ok = r;
    return sent();
  }
};

TEST_F(AsciiUpload, LineEndsFollowTheTwoModes) {
  struct Case {
    uint8_t cr, lf;
    std::string end;
  };
  // CR mode: 0 keeps the CR, 1 drops it, 2 sends CR LF. LF mode: 0 keeps the LF, 1 drops it, 2
  // sends CR LF. So 2/2 gives "\r\n\r\n", and 1/1 sends no line end at all.
  const Case cases[] = {
      {0, 0, "\r\n"}, {0, 1, "\r"},     {0, 2, "\r\r\n"}, {1, 0, "\n"},       {1, 1, ""},
      {1, 2, "\r\n"}, {2, 0, "\r\n\n"}, {2, 1, "\r\n"},   {2, 2, "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cr) + "/" + std::to_string(c.lf));
    a.UploadCrMode = c.cr;
    a.UploadLfMode = c.lf;
    bool ok = false;
    // DOS and Unix line ends read alike; the last line needs none.
    EXPECT_EQ(upload("one\r\ntwo\nthree", &ok), "one" + c.end + "two" + c.end + "three" + c.end);
    EXPECT_TRUE(ok);
  }
}

TEST_F(AsciiUpload, BlankLinesExpandOnlyWhenTheyEndInCrLf) {
  a.ExpandBlankLines = true;
  // The empty line between a and b goes out as 78 spaces before its CR LF.
  EXPECT_EQ(upload("a\n\nb\n"), "a\r\n" + std::string(78, ' ') + "\r\nb\r\n");
  a.UploadLfMode = 1;  // line end CR alone: not expanded
  // With the LF dropped, the line end is a CR alone, so the blank line stays empty and two CRs
  // follow the a.
  EXPECT_EQ(upload("a\n\nb\n"), "a\r\rb\r");
}

TEST_F(AsciiUpload, HighBitsStrippedAndLongLinesCut) {
  a.StripHighBits = true;
  // With stripping on, each byte loses its top bit, so 0xE1 0xB2 go out as "a2".
  EXPECT_EQ(upload("\xe1\xb2\n"), "a2\r\n");
  a.StripHighBits = false;
  const std::string long_line(300, 'x');
  // 255 characters with the line end: what goes beyond, the line end too, is dropped.
  EXPECT_EQ(upload(long_line + "\nend\n"), std::string(255, 'x') + "end\r\n");
  // The 254 characters and the CR make 255 bytes, so the LF, the 256th, is the byte cut.
  EXPECT_EQ(upload(std::string(254, 'y') + "\n"), std::string(254, 'y') + "\r");
  EXPECT_EQ(upload("stop\x1arest\n"), "stop\r\n");  // Ctrl-Z ends a text file
  EXPECT_EQ(upload(""), "");
}

TEST_F(AsciiUpload, CharacterAndLinePacing) {
  a.CharPaceTenths = 2;
  a.LinePaceTenths = 10;
  upload("ab\ncd\n");
  // Two lines of two characters, each with CR LF, make eight bytes; the tenths become 200 ms
  // between characters and 1000 ms after each line.
  ASSERT_EQ(line.sent.size(), 8u);
  EXPECT_EQ(line.sent[1].at_ms - line.sent[0].at_ms, 200);
  // After the line: the last character's pause, then the line's second.
  EXPECT_EQ(line.sent[4].at_ms - line.sent[3].at_ms, 200 + 1000);
}

TEST_F(AsciiUpload, PacingCharacterIsAwaitedAfterEveryLine) {
  a.PacingChar = '>';
  // The remote answers each line end with the pacing character 700 ms later.
  line.on_receive = [&](std::string_view b) {
    if (b.find('\n') != std::string_view::npos) line.deliver(">", 700);
  };
  bool ok = false;
  EXPECT_EQ(upload("a\nb\n", &ok), "a\r\nb\r\n");
  EXPECT_TRUE(ok);
  // sent[2] is the first line's LF and sent[3] is the b, so the gap is the 700 ms the pacing
  // character took to come.
  EXPECT_EQ(line.sent[3].at_ms - line.sent[2].at_ms, 700);
  EXPECT_GE(m.clock.now_ms(), 1400);  // the last line waited too

  // Without it, ten 2-second waits end the upload as failed.
  line.on_receive = nullptr;
  const int64_t start = m.clock.now_ms();
  EXPECT_EQ(upload("a\nb\n", &ok), "a\r\n");
  EXPECT_FALSE(ok);
  EXPECT_GE(m.clock.now_ms() - start, 20000);
  EXPECT_LT(m.clock.now_ms() - start, 23000);
}

TEST_F(AsciiUpload, RemoteAbortCharacterEndsAsFailed) {
  a.RemoteAbortChar = '!';
  line.on_receive = [&](std::string_view b) {
    if (b.find('\n') != std::string_view::npos) line.deliver("!");
  };
  bool ok = true;
  EXPECT_EQ(upload("a\nb\nc\n", &ok), "a\r\n");
  EXPECT_FALSE(ok);
}

TEST_F(AsciiUpload, XoffHoldsTheNextLineUntilXon) {
  int lines = 0;
  line.on_receive = [&](std::string_view b) {
    // Only after the first line: XOFF at once, then XON 5 seconds later, so the b waits exactly
    // that long.
    if (b.find('\n') != std::string_view::npos && ++lines == 1) {
      line.deliver(std::string(1, XOFF));
      line.deliver(std::string(1, XON), 5000);
    }
  };
  upload("a\nb\n");
  EXPECT_EQ(sent(), "a\r\nb\r\n");
  EXPECT_EQ(line.sent[3].at_ms - line.sent[2].at_ms, 5000);

  // No XON: after about 20 seconds sending resumes.
  lines = 0;
  line.on_receive = [&](std::string_view b) {
    // XOFF again after the first line, but no XON ever arrives; the upload still ends as a
    // success.
    if (b.find('\n') != std::string_view::npos && ++lines == 1) line.deliver(std::string(1, XOFF));
  };
  bool ok = false;
  upload("a\nb\n", &ok);
  EXPECT_TRUE(ok);
  EXPECT_NEAR(line.sent[3].at_ms - line.sent[2].at_ms, 20000, 1000);
}

TEST_F(AsciiUpload, EscBetweenLinesStopsWithoutFailure) {
  a.LinePaceTenths = 10;
  // Esc lands at 500 ms, inside the 1-second pause after the first line; the second line is
  // dropped, yet ok stays true, unlike a remote abort or a lost carrier.
  m.keyboard.press(testing::key::Esc, 500);
  bool ok = false;
  EXPECT_EQ(upload("a\nb\n", &ok), "a\r\n");
  EXPECT_TRUE(ok);
}

TEST_F(AsciiUpload, EchoShowsTheCharactersAndLostCarrierFails) {
  a.EchoDuringUpload = true;
  ui.console.goto_xy(1, 1);
  upload("hello\n");
  EXPECT_EQ(screen().row_text(1).substr(0, 5), "hello");
  a.LinePaceTenths = 10;
  line.set_carrier(false, 500);
  bool ok = true;
  EXPECT_EQ(upload("a\nb\n", &ok), "a\r\n");
  EXPECT_FALSE(ok);
}

TEST_F(AsciiUpload, MissingFileIsReportedAndNothingSent) {
  line.clear_sent();
  EXPECT_FALSE(ascii_upload(t, a, dir + "none*.txt"));
  EXPECT_TRUE(ever_shown("File not found"));
  EXPECT_TRUE(sent().empty());
}

// ---- download ---------------------------------------------------------------------------

struct AsciiDownload : TransferFixture {
  AsciiSettings a;
  std::string path() const { return dir + "capture.txt"; }
  bool download() { return ascii_download(t, a, path()); }
  // The remote answers the wake-up CR with text; its first byte is text too.
  void remote(const std::string& text) {
    bool first = true;
    // first is captured by value in a mutable lambda, so each call to remote() arms a fresh
    // one-shot reply: the text, 100 ms after the first lone CR.
    line.on_receive = [this, text, first](std::string_view b) mutable {
      if (first && b == "\r") {
        first = false;
        line.deliver(text, 100);
      }
    };
  }
};

TEST_F(AsciiDownload, CollectsUntilSilenceKeepingTheByteThatWokeIt) {
  // With flow control off, nothing but the wake-up CR goes out; with it on, writes are bracketed
  // by XOFF and XON, as a later test shows.
  driver.XonXoffEnabled = false;
  remote("line one\r\nline two\r\n");
  EXPECT_TRUE(download());
  EXPECT_EQ(read_file(path()), "line one\r\nline two\r\n");
  EXPECT_TRUE(events.began("ASCII", true));
  EXPECT_EQ(sent(), "\r");
  // Ended by ten 2-second waits after the last flush.
  EXPECT_GE(m.clock.now_ms(), 20000);
  EXPECT_LT(m.clock.now_ms(), 26000);
}

TEST_F(AsciiDownload, CrAndLfConversionsAndTheCountOfReceivedCharacters) {
  struct Case {
    uint8_t cr, lf;
    std::string file;
  };
  // The input is a CR b LF c CR LF. CR mode 2 turns each CR into CR LF, so "c\r\n" becomes
  // "c\r\n\n"; LF mode 2 turns each LF into CR LF, so it becomes "c\r\r\n".
  const Case cases[] = {
      {0, 0, "a\rb\nc\r\n"}, {1, 0, "ab\nc\n"},         {2, 0, "a\r\nb\nc\r\n\n"},
      {0, 1, "a\rbc\r"},     {0, 2, "a\rb\r\nc\r\r\n"}, {1, 1, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.cr) + "/" + std::to_string(c.lf));
    a.DownloadCrMode = c.cr;
    a.DownloadLfMode = c.lf;
    // XON and XOFF are appended to show that they are neither stored nor counted.
    remote(std::string("a\rb\nc\r\n") + XON + XOFF);
    events.clear();
    EXPECT_TRUE(download());
    EXPECT_EQ(read_file(path()), c.file);
    EXPECT_EQ(events.bytes(), 7u);  // received characters, XON and XOFF not counted
  }
}

TEST_F(AsciiDownload, CtrlZEndsAndIsStored) {
  remote(std::string("text") + SUB + "after");
  EXPECT_TRUE(download());
  EXPECT_EQ(read_file(path()), std::string("text") + SUB);
}

TEST_F(AsciiDownload, LongTextIsWrittenInPiecesUnderXoff) {
  const std::string body(300, 'x');
  remote(body);
  EXPECT_TRUE(download());
  EXPECT_EQ(read_file(path()), body);
  // Each write is bracketed by XOFF and XON.
  const std::string s = sent();
  EXPECT_EQ(count_of(s, XOFF), count_of(s, XON));
  // At least two XOFF/XON pairs appear, so the 300 bytes are not written in one go.
  EXPECT_GE(count_of(s, XOFF), 2);
}

TEST_F(AsciiDownload, RemoteAbortCharacterIsSenderCancel) {
  a.RemoteAbortChar = '!';
  remote("abc!def");
  EXPECT_FALSE(download());
  EXPECT_TRUE(saw_message("Sender Cancelled Xfer"));
  // What came before the abort character stays in the file; the character and the rest do not.
  EXPECT_EQ(read_file(path()), "abc");
}

TEST_F(AsciiDownload, SilentRemoteEndsWithAnEmptyFileAfterElevenWaits) {
  EXPECT_TRUE(download());
  EXPECT_EQ(read_file(path()), "");
  // Nothing comes back: twelve CRs in all go out before the download ends, and it still counts as
  // a success.
  EXPECT_EQ(count_of(sent(), '\r'), 12);
}

TEST_F(AsciiDownload, EscAndLostCarrierFailButKeepWhatCame) {
  remote("abc");
  m.keyboard.press(testing::key::Esc, 3000);
  EXPECT_FALSE(download());
  EXPECT_TRUE(saw_message("You Cancelled Xfer"));
  EXPECT_EQ(read_file(path()), "abc");
  EXPECT_EQ(count_of(sent(), CAN), 0);

  messages.clear();
  remote("def");
  line.set_carrier(false, 3000);
  EXPECT_FALSE(download());
  EXPECT_TRUE(saw_message("Lost Carrier Signal"));
  EXPECT_EQ(read_file(path()), "def");
}

TEST_F(AsciiDownload, FileThatCannotBeCreatedIsReported) {
  EXPECT_FALSE(ascii_download(t, a, dir + "no/such/file"));
  EXPECT_TRUE(ever_shown("Path not found"));
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(status_window_up());
}

}  // namespace
}  // namespace zorvik::transfer_test
