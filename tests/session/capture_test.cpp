#include "session/capture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/file_size_limit.h"
#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "real/termination.h"
#include "session/commands.h"
#include "session/program.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::FileSizeLimit;
using testing::SessionHarness;
using testing::TempDir;
using testing::key::Enter;
using testing::key::Esc;

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Text that tells any lost, doubled or reordered block apart.
std::string numbered_text(size_t size) {
  std::string text;
  for (int n = 0; text.size() < size; ++n) text += "capture line " + std::to_string(n) + "\r\n";
  text.resize(size);
  return text;
}

class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    // No modem on the line: the shutdown asks no hang-up question.
    h.line.kind = LineKind::Direct;
    h.prepare_terminal();
    s.CurrentEntry.TerminalType = kTerminalTty;
    s.CurrentEntry.AddLfAfterCr = false;
  }
  void receive(std::string_view bytes) {
    handle_received_characters(s, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  std::string path(std::string_view name) const { return h.dir.path() + std::string(name); }
  // Alt-S taking the name offered.
  void open(const std::string& name) {
    s.config.SessionCapturePath.set_padded(name);
    h.machine.keyboard.press(Enter, 10);
    run_command(s, scan::AltS);
  }
  // Alt-S on an open file, choosing by the item's hot key.
  void choose(char item) {
    h.machine.keyboard.press(static_cast<uint8_t>(item), 10);
    run_command(s, scan::AltS);
  }
  // The main loop until Alt-X, then the shutdown.
  void run_until_quit() {
    main_loop(s);
    shut_down(s);
  }
  SessionHarness h;
  Session& s = h.session;
  int late = 0, partly_written = 0;
};

TEST_F(Capture, ANewFileGetsBlocksOf1024AndTheRestAtClose) {
  open(path("new.ses"));
  ASSERT_TRUE(s.capture.CaptureOpen);
  EXPECT_TRUE(s.capture.CaptureActive);
  EXPECT_TRUE(h.saw("Session Capture"));
  EXPECT_TRUE(h.saw("Enter [Drive:][Path\\]Filename"));
  const std::string text = numbered_text(3000);
  receive(text);
  EXPECT_EQ(read_file(path("new.ses")), text.substr(0, 2048));
  choose('C');
  EXPECT_FALSE(s.capture.CaptureOpen);
  EXPECT_FALSE(s.capture.CaptureActive);
  EXPECT_EQ(read_file(path("new.ses")), text);
  EXPECT_TRUE(h.saw("Closing Session Capture File"));
  EXPECT_TRUE(h.saw("Session Capture File"));
  // Closed: Alt-S asks for a name again.
  h.seen.clear();
  h.machine.keyboard.press(Esc, 10);
  run_command(s, scan::AltS);
  EXPECT_TRUE(h.saw("Enter [Drive:][Path\\]Filename"));
  EXPECT_FALSE(s.capture.CaptureOpen);
}

TEST_F(Capture, AnExistingFileIsAppendedToAndTheNameIsKeptInMemory) {
  for (const char* old : {"earlier session\r\n", ""}) {
    SCOPED_TRACE(old[0] ? "a file with text" : "an empty file");
    std::ofstream(path("old.ses"), std::ios::binary) << old;
    open(path("old.ses"));
    ASSERT_TRUE(s.capture.CaptureOpen);
    receive("new text");
    choose('C');
    EXPECT_EQ(read_file(path("old.ses")), std::string(old) + "new text");
    EXPECT_EQ(s.config.SessionCapturePath.value(), path("old.ses"));
  }
}

TEST_F(Capture, PauseLeavesOutWhatArrivesUntilResume) {
  open(path("p.ses"));
  receive("before ");
  h.seen.clear();
  choose('P');
  EXPECT_TRUE(h.saw("Pause"));
  EXPECT_TRUE(s.capture.CaptureOpen);
  EXPECT_FALSE(s.capture.CaptureActive);
  receive("while paused ");
  h.seen.clear();
  choose('R');
  EXPECT_TRUE(h.saw("Resume"));
  EXPECT_TRUE(s.capture.CaptureActive);
  receive("after");
  // EXit and Esc change nothing.
  choose('X');
  h.machine.keyboard.press(Esc, 10);
  run_command(s, scan::AltS);
  EXPECT_TRUE(s.capture.CaptureOpen && s.capture.CaptureActive);
  choose('C');
  EXPECT_EQ(read_file(path("p.ses")), "before after");
}

TEST_F(Capture, NamesThatCannotBeCapturedToAreRefused) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // A link to nothing is not a way to make a file elsewhere.
  ASSERT_EQ(symlink(path("elsewhere").c_str(), path("dangling").c_str()), 0);
  struct Case {
    std::string name;
    const char* message;
  } cases[] = {
      {"/dev/null", "PRN, LPT1, LPT2, COM1, etc, invalid here"},
      {path("fifo"), "PRN, LPT1, LPT2, COM1, etc, invalid here"},
      {path("dangling"), "File access denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.seen.clear();
    open(c.name);
    EXPECT_TRUE(h.saw(c.message));
    EXPECT_FALSE(s.capture.CaptureOpen);
    EXPECT_FALSE(s.capture.CaptureActive);
  }
  EXPECT_FALSE(file_exists(path("elsewhere")));
  // Esc at the name opens nothing and keeps the name offered.
  s.config.SessionCapturePath.set_padded(path("kept.ses"));
  h.machine.keyboard.type("\x19other.ses", 10);
  h.machine.keyboard.press(Esc, 10);
  run_command(s, scan::AltS);
  EXPECT_FALSE(s.capture.CaptureOpen);
  EXPECT_EQ(s.config.SessionCapturePath.value(), path("kept.ses"));
  EXPECT_FALSE(file_exists(path("other.ses")));
}

TEST_F(Capture, AFullDiskIsSaidOncePausesCaptureAndKeepsWhatWasWritten) {
  open(path("full.ses"));
  const std::string text = numbered_text(3000);
  h.line.deliver(text, 100);
  h.machine.keyboard.press_extended(scan::AltX, 20000);
  h.machine.keyboard.press(Enter, 100);
  {
    FileSizeLimit limit(1500);
    run_until_quit();
  }
  // The first block went in whole, the second in part; after that nothing more.
  EXPECT_EQ(read_file(path("full.ses")), text.substr(0, 1500));
  const int full = h.first_seen("Error! Destination Disk is Full!");
  ASSERT_GE(full, 0);
  EXPECT_GT(h.first_seen("Session Capture Paused"), full);
  EXPECT_TRUE(h.saw("Error Closing Session Capture File"));
  for (const Screen& shot : h.seen.shots) {
    const std::string shown = shot.to_text();
    const size_t at = shown.find("Closing Session Capture File");
    if (at != std::string::npos) {
      EXPECT_EQ(shown.substr(at - 6, 6), "Error ") << shown;
    }
  }
  EXPECT_FALSE(s.capture.CaptureOpen);
}

TEST_F(Capture, WhatArrivesWhileATransferMenuIsUpIsCapturedAfterIt) {
  open(path("menu.ses"));
  const std::string before = numbered_text(500), during = numbered_text(3000);
  receive(before);
  // PgDn opens the download menu; the board goes on talking; Esc backs out.
  h.machine.keyboard.press_extended(scan::PgDn, 1000);
  h.machine.keyboard.press(Esc, 5000);
  h.line.deliver(during, 2000);
  h.machine.keyboard.press_extended(scan::AltX, 5000);
  h.machine.keyboard.press(Enter, 100);
  run_until_quit();
  EXPECT_TRUE(h.saw("Down Load"));
  EXPECT_EQ(read_file(path("menu.ses")), before + during);
}

TEST_F(Capture, WhatArrivesWhileTheQuitIsAskedIsCapturedBeforeClosing) {
  open(path("quit.ses"));
  const std::string text = numbered_text(2500);
  h.machine.keyboard.press_extended(scan::AltX, 1000);
  h.machine.keyboard.press(Enter, 3000);
  h.line.deliver(text, 2000);  // while "Exit from Zorvik?" is up
  run_until_quit();
  EXPECT_EQ(read_file(path("quit.ses")), text);
  EXPECT_TRUE(h.saw("Closing Session Capture File"));
}

TEST_F(Capture, ASlowLineIsOnDiskEachTimeItGoesQuiet) {
  open(path("slow.ses"));
  const std::string text = numbered_text(300);
  // One character every 100 ms, as a slow board types.
  std::vector<int64_t> arrives;
  for (size_t i = 0; i < text.size(); ++i) {
    h.line.deliver(text.substr(i, 1), static_cast<int64_t>(i + 1) * 100);
    arrives.push_back(h.machine.clock.now_ms() + static_cast<int64_t>(i + 1) * 100);
  }
  h.machine.keyboard.press_extended(scan::AltX, 40000);
  h.machine.keyboard.press(Enter, 100);
  // Whenever the program waits, everything that has come in is in the file.
  int looks = 0, behind = 0;
  h.seen.also = [&] {
    const int64_t now = h.machine.clock.now_ms();
    const size_t arrived = static_cast<size_t>(
        std::upper_bound(arrives.begin(), arrives.end(), now) - arrives.begin());
    ++looks;
    if (read_file(path("slow.ses")) != text.substr(0, arrived)) ++behind;
  };
  run_until_quit();
  EXPECT_GE(looks, 300);
  EXPECT_EQ(behind, 0);
  EXPECT_EQ(read_file(path("slow.ses")), text);
}

TEST_F(Capture, WhatIsHeldReachesTheFileWithinASecondWhileTheLoopNeverWaits) {
  open(path("paste.ses"));
  // A paste onto a slow line that echoes it: each typed character takes 40 ms to
  // go out and comes straight back, so there is always a key or a byte to take.
  const std::string pasted = numbered_text(200);
  std::vector<int64_t> echoed;
  h.line.on_receive = [&](std::string_view bytes) {
    // By now everything echoed a second ago (and one character's time) is on disk.
    const int64_t now = h.machine.clock.now_ms();
    const size_t due = static_cast<size_t>(
        std::upper_bound(echoed.begin(), echoed.end(), now - kCaptureHoldMs - 40) -
        echoed.begin());
    const size_t on_disk = read_file(path("paste.ses")).size();
    if (on_disk < due) ++late;
    if (on_disk > 0 && on_disk < echoed.size()) ++partly_written;
    h.machine.clock.advance(40 * static_cast<int64_t>(bytes.size()));
    h.line.deliver(bytes);
    echoed.insert(echoed.end(), bytes.size(), h.machine.clock.now_ms());
  };
  h.machine.keyboard.type(pasted, 100);
  h.machine.keyboard.press_extended(scan::AltX, 30000);
  h.machine.keyboard.press(Enter, 100);
  run_until_quit();
  EXPECT_EQ(late, 0);
  EXPECT_GT(partly_written, 100) << "written out during the paste, not only after it";
  EXPECT_EQ(read_file(path("paste.ses")), pasted);
}

TEST(CaptureHold, TheOldestHeldByteDecidesWhenTheBufferIsWrittenOut) {
  TempDir dir;
  SessionCapture c;
  ASSERT_TRUE(c.file.create(dir.path() + "hold.ses"));
  c.CaptureOpen = c.CaptureActive = true;
  const std::string first = "first ", second = "second";
  c.put({reinterpret_cast<const uint8_t*>(first.data()), first.size()});
  flush_capture_when_due(c, 5000);  // seen at 5.000 s
  c.put({reinterpret_cast<const uint8_t*>(second.data()), second.size()});
  flush_capture_when_due(c, 5999);
  EXPECT_EQ(read_file(dir.path() + "hold.ses"), "");
  flush_capture_when_due(c, 6000);
  EXPECT_EQ(read_file(dir.path() + "hold.ses"), first + second);
  // Emptied: the next byte starts its own second.
  c.put({reinterpret_cast<const uint8_t*>("x"), 1});
  flush_capture_when_due(c, 9000);
  flush_capture_when_due(c, 9999);
  EXPECT_EQ(read_file(dir.path() + "hold.ses"), first + second);
  flush_capture_when_due(c, 10000);
  EXPECT_EQ(read_file(dir.path() + "hold.ses"), first + second + "x");
  close_capture_at_exit(c);
}

TEST_F(Capture, ALongSessionLosesNothing) {
  open(path("long.ses"));
  const std::string text = numbered_text(512 * 1024 + 77);
  // Bursts of odd sizes, one after another, as a line delivers them.
  for (size_t at = 0, n = 1; at < text.size(); at += n, n = n * 7 % 5003 + 1)
    h.line.deliver(std::string_view(text).substr(at, n), static_cast<int64_t>(10 + at / 2048));
  h.machine.keyboard.press_extended(scan::AltX, 600000);
  h.machine.keyboard.press(Enter, 100);
  run_until_quit();
  const std::string got = read_file(path("long.ses"));
  ASSERT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

// The whole program: Alt-S with the offered name, the board's text, then the end.
class CaptureToTheEnd : public ::testing::Test {
 protected:
  // The board's text comes a second after the capture file is open (scripted at
  // once, the modem's answers would queue behind it); the_end runs in the first
  // wait after 50 s, which an unassigned key at 60 s and one at 70 s bring.
  void script(std::function<void()> the_end = nullptr) {
    h.machine.keyboard.press_extended(scan::AltS, 30000);
    h.machine.keyboard.press(Enter, 100);
    if (the_end) {
      h.machine.keyboard.press_extended(scan::F10, 30000);
      h.machine.keyboard.press_extended(scan::F10, 10000);
    }
    h.seen.also = [this, the_end] {
      if (!delivered && h.session.capture.CaptureOpen) {
        h.line.deliver(text, 1000);
        delivered = true;
      }
      if (the_end && h.machine.clock.now_ms() > 50000) the_end();
    };
  }
  std::string file() const { return read_file(h.dir.path() + "ZORVIK.SES"); }
  SessionHarness h;
  const std::string text = numbered_text(2500);
  bool delivered = false;
};

TEST_F(CaptureToTheEnd, AltXClosesTheFileWithItsMessage) {
  script();
  h.machine.keyboard.press_extended(scan::AltX, 30000);
  h.machine.keyboard.press(Enter, 100);
  EXPECT_EQ(run_program(h.session, h.dir.path()), 0);
  EXPECT_EQ(file(), text);
  EXPECT_TRUE(h.saw("Closing Session Capture File"));
  EXPECT_TRUE(h.machine.platform.exit_chain.empty());
}

TEST_F(CaptureToTheEnd, ATerminationSignalStillWritesTheBufferOut) {
  // The child process ends through the exit chain as SIGTERM would end it.
  EXPECT_EXIT(
      {
        script([] { g_termination_requested = 1; });
        run_program(h.session, h.dir.path());
        std::_Exit(3);  // not reached: the wait ends the program
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(file(), text);
}

TEST_F(CaptureToTheEnd, AFatalSignalStillWritesTheBufferOut) {
  EXPECT_EXIT(
      {
        install_termination_handlers();
        set_fatal_signal_chain(&h.machine.platform.exit_chain);
        script([] { std::raise(SIGSEGV); });
        run_program(h.session, h.dir.path());
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(file(), text);
}

}  // namespace
}  // namespace zorvik
