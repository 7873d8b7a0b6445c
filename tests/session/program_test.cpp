#include "session/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "session/commands.h"
#include "session/modem_control.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::SessionHarness;

std::string cfg_path(const SessionHarness& h) { return h.dir.path() + "ZORVIK.CFG"; }

void quit_later(SessionHarness& h, int64_t after_ms = 60000) {
  h.machine.keyboard.press_extended(scan::AltX, after_ms);
  h.machine.keyboard.press(testing::key::Enter, 100);
}

TEST(Program, FirstStartMakesTheDefaultsAndReachesTheStartScreen) {
  SessionHarness h;
  quit_later(h);
  EXPECT_EQ(run_program(h.session, h.dir.path()), 0);

  int not_found = h.first_seen("Configuration file not found");
  int defaults = h.first_seen("Using default configuration");
  int init = h.first_seen("Initializing Modem, Please wait...");
  int start = h.first_seen("Press <F1> for Help");
  ASSERT_GE(not_found, 0);
  EXPECT_GT(defaults, not_found);
  EXPECT_GT(init, defaults);
  EXPECT_GT(start, init);
  EXPECT_TRUE(h.saw("Press <Alt-D> for Dial Screen"));
  EXPECT_TRUE(h.saw("Exit from Zorvik?"));

  struct stat st;
  ASSERT_EQ(stat(cfg_path(h).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1155);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The exit screen is what is left, and the port was closed by the exit chain.
  EXPECT_EQ(h.row(2).substr(0, 41), "Thank you for using Zorvik Version 1.20  ");
  EXPECT_FALSE(h.session.driver.PortIsOpen);
  EXPECT_FALSE(h.line.is_open);
  EXPECT_TRUE(h.machine.platform.exit_chain.empty());
}

TEST(Program, LaterStartsReadTheFileAndShowTheModemAnswer) {
  SessionHarness first;
  quit_later(first);
  run_program(first.session, first.dir.path());

  SessionHarness h;
  std::filesystem::copy_file(cfg_path(first), cfg_path(h));
  quit_later(h);
  run_program(h.session, h.dir.path());
  EXPECT_TRUE(h.saw("Reading configuration file"));
  EXPECT_FALSE(h.saw("Configuration file not found"));
  // The modem's echo and "OK" are shown by the terminal.
  EXPECT_TRUE(h.saw("OK"));
}

TEST(Program, DecliningPortDetectionEndsWithoutTheStartScreen) {
  SessionHarness h;
  h.machine.ports.attach(2, nullptr);  // nothing behind COM2 or any other port
  h.machine.keyboard.press('n', 60000);
  EXPECT_EQ(run_program(h.session, h.dir.path()), 0);
  EXPECT_TRUE(h.saw("Invalid COM Port"));
  EXPECT_TRUE(h.saw("Would you like to install one of those? (Y/N)"));
  EXPECT_FALSE(h.saw("Press <F1> for Help"));
  EXPECT_FALSE(h.saw("Hang Up Modem?"));
  EXPECT_TRUE(h.session.QuitRequested);
  EXPECT_EQ(h.row(2).substr(0, 39), "Thank you for using Zorvik Version 1.20");
}

TEST(Program, PortDetectionSaysWhyTheConfiguredPortFailed) {
  SessionHarness h;
  h.machine.ports.attach(2, nullptr);
  h.machine.ports.failures[2] = "/dev/ttyUSB0: in use by process 4711";
  h.machine.keyboard.press('n', 60000);
  EXPECT_EQ(run_program(h.session, h.dir.path()), 0);
  EXPECT_TRUE(h.saw("Hi There!  There was a problem initializing"));
  EXPECT_TRUE(h.saw("/dev/ttyUSB0: in use by process 4711"));
}

TEST(Program, ANamedDeviceThatCannotBeOpenedEndsTheRunWithStatus1) {
  SessionHarness h;
  h.machine.ports.attach(2, nullptr);
  h.machine.ports.failures[2] = "/dev/ttyUSB9: no such device";
  StartOptions options;
  options.device = "/dev/ttyUSB9";
  EXPECT_EQ(run_program(h.session, h.dir.path(), options), 1);
  // No dialog that waits for a key: the reason is the caller's to print.
  EXPECT_EQ(h.session.driver.open_error(), "/dev/ttyUSB9: no such device");
  EXPECT_FALSE(h.saw("Would you like to install one of those? (Y/N)"));
  EXPECT_FALSE(h.saw("Press <F1> for Help"));
  EXPECT_EQ(h.row(2).substr(0, 39), "Thank you for using Zorvik Version 1.20");
}

TEST(Program, QuittingWithACallUpAsksToHangUpAndNoLeavesTheLineUp) {
  SessionHarness h;
  h.line.set_carrier(true);
  quit_later(h);
  h.machine.keyboard.press('n', 100);  // "Hang Up Modem?"
  run_program(h.session, h.dir.path());
  EXPECT_TRUE(h.saw("Hang Up Modem?"));
  EXPECT_FALSE(h.saw("Hanging Up"));
  EXPECT_EQ(h.line.sent_text().find("+++"), std::string::npos);
}

TEST(Program, ADeviceAndSpeedFromTheCommandLineHoldForThisRunOnly) {
  SessionHarness h;
  quit_later(h);
  StartOptions options;
  options.device = "/dev/ttyUSB0,direct";
  options.bps = 115200;
  int32_t bps_when_sent = 0;
  auto modem = h.line.on_receive;
  h.line.on_receive = [&](std::string_view bytes) {
    bps_when_sent = h.line.settings.bps;
    modem(bytes);
  };
  run_program(h.session, h.dir.path(), options);
  // The configured port (COM2) is the named device; the line runs at the speed given.
  EXPECT_EQ(h.machine.ports.assigned, (std::map<int, std::string>{{2, "/dev/ttyUSB0,direct"}}));
  EXPECT_EQ(bps_when_sent, 115200);
  EXPECT_EQ(h.session.CurrentEntry.BaudIndex, 9);
  // The saved configuration keeps its own speed.
  ConfigRecord saved;
  load_config(h.session.ui, saved, h.dir.path());
  EXPECT_EQ(saved.DefaultEntry.BaudIndex, 3);
}

TEST(Program, ADirectLineGetsNoModemCommandsAndNoHangUp) {
  SessionHarness h;
  h.line.kind = LineKind::Direct;
  h.machine.keyboard.press_extended(scan::AltH, 60000);
  quit_later(h, 5000);
  run_program(h.session, h.dir.path());
  EXPECT_FALSE(h.saw("Sending modem initialization string"));
  // A direct line starts in VT mode, where F1 is the remote's.
  EXPECT_TRUE(h.saw("Press <Alt-Z> for Help"));
  EXPECT_TRUE(h.saw("No Modem on This Line"));
  EXPECT_TRUE(h.saw("Exit from Zorvik?"));
  EXPECT_FALSE(h.saw("Hang Up Modem?"));
  EXPECT_FALSE(h.saw("Hanging Up"));
  // Nothing at all went to the line: no probe, no initialisation, no hang-up.
  EXPECT_EQ(h.line.sent_text(), "");
}

TEST(Program, ADeviceThatVanishesIsReportedOnceAndTypingIsNotDroppedSilently) {
  SessionHarness h;
  h.line.kind = LineKind::Direct;
  h.machine.keyboard.press('a', 60000);  // the device is still there
  h.machine.keyboard.press('b', 20000);  // after it went away
  h.machine.keyboard.press('c', 20000);
  quit_later(h, 20000);
  // The adapter is pulled just after the first key went out.
  h.line.on_receive = [&h](std::string_view bytes) {
    if (bytes != "a") return;
    h.line.vanished = true;
  };
  run_program(h.session, h.dir.path());
  EXPECT_EQ(h.line.sent_text(), "a");
  // Said once as an error when it happened, and again to each key that could not go.
  int shown = 0;
  bool before = false;
  for (const Screen& screen : h.seen.shots) {
    const bool now = screen.to_text().find(kLostDeviceText) != std::string::npos;
    shown += now && !before;
    before = now;
  }
  EXPECT_EQ(shown, 3);
  EXPECT_TRUE(h.saw("Exit from Zorvik?"));
}

TEST(Program, ALostDeviceCanBeOpenedAgainOnceItIsBack) {
  SessionHarness h;
  h.line.kind = LineKind::Direct;
  PortParams port;
  ASSERT_TRUE(initialise_modem(h.session, port));
  h.line.vanished = true;
  h.session.driver.service();
  EXPECT_TRUE(h.session.driver.device_lost());
  EXPECT_FALSE(initialise_modem(h.session, port));  // not back yet: "Invalid COM Port"
  h.line.vanished = false;
  ASSERT_TRUE(initialise_modem(h.session, port));
  EXPECT_FALSE(h.session.driver.device_lost());
  send_typed_character(h.session, 'x');
  h.session.driver.service();
  EXPECT_EQ(h.line.sent_text(), "x");
}

TEST(Program, RemoteTextAndTypedKeysFlowThroughTheMainLoop) {
  SessionHarness h;
  h.line.set_carrier(true);
  h.line.deliver("\x1b[1;32mWelcome\x1b[0m to the board\r\n", 30000);
  h.machine.keyboard.type("hi\r", 40000);
  quit_later(h, 50000);
  h.machine.keyboard.press('y', 100);  // hang up
  h.seen.also = [&] {
    if (h.line.is_open && !h.line.dtr && !h.line.dtr_changes.empty()) h.line.set_carrier(false);
  };
  run_program(h.session, h.dir.path());
  EXPECT_TRUE(h.saw("Welcome to the board"));
  EXPECT_NE(h.line.sent_text().find("hi\r"), std::string::npos);
  EXPECT_TRUE(h.saw("Modem Has Released Line"));
}

// Typing into a far end that echoes over a pseudo-terminal: it reads at its own pace
// and stops reading while its echo is left unread, so a send that waits for the
// device without reading the line would wait for ever.
class PasteIntoEchoingFarEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    h.prepare_terminal();
    h.session.CurrentEntry.AddLfAfterCr = false;
    h.line.pace_limited = true;
    h.line.queue_limit = 4096;
    h.line.echo_backlog = 16 * 1024;
    h.line.echo_block = 8 * 1024;
    h.line.on_receive = [this](std::string_view bytes) { h.line.deliver(bytes); };
    // A program that never gets back to the keyboard spins the virtual clock on.
    h.seen.also = [this] { give_up(); };
  }
  void give_up() {
    if (h.machine.clock.now_ms() > kGiveUpMs)
      throw std::runtime_error("the program never got back");
  }
  static std::string paste_text(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
      text += std::to_string(1000000 + line);
      text += " the quick brown fox jumps over the lazy dog\r\n";
    }
    text.resize(size);
    return text;
  }
  static constexpr int64_t kGiveUpMs = 10 * 60 * 1000;
  SessionHarness h;
};

TEST_F(PasteIntoEchoingFarEnd, ASlowerFarEndGetsEveryKeyAndItsEchoIsShownWholeInOrder) {
  const std::string text = paste_text(1024 * 1024);
  // Pasted in bursts of 32 KiB, each far faster than the far end reads (256 bytes a
  // millisecond), the whole at about what it reads.
  constexpr size_t kBurst = 32 * 1024;
  for (size_t at = 0; at < text.size(); at += kBurst)
    h.machine.keyboard.type(std::string_view(text).substr(at, kBurst), at == 0 ? 10 : 200);
  h.line.read_per_ms = 256;
  quit_later(h, 2000);
  const std::string path = h.dir.path() + "shown.ses";
  ASSERT_TRUE(h.session.capture.file.create(path));
  h.session.capture.CaptureOpen = h.session.capture.CaptureActive = true;

  main_loop(h.session);
  flush_capture(h.session.capture);
  h.session.capture.file.close();

  EXPECT_FALSE(h.saw(kTypingRefusedText));
  const std::string received = h.line.sent_text();
  ASSERT_EQ(received.size(), text.size());
  EXPECT_TRUE(received == text) << "the far end got the keys out of order";
  File f;
  ASSERT_TRUE(f.open(path, OpenMode::Read));
  std::string shown(text.size() + 1, '\0');
  shown.resize(f.read(shown.data(), shown.size()));
  ASSERT_EQ(shown.size(), text.size());
  EXPECT_TRUE(shown == text) << "the echo was not shown whole and in order";
  const std::string last_line = text.substr(text.rfind("\r\n", text.size() - 3) + 2);
  EXPECT_TRUE(h.saw(last_line.substr(0, 20)));
}

TEST_F(PasteIntoEchoingFarEnd, AFarEndThatStopsReadingLeavesAltXAnsweringAndTheProgramWaiting) {
  int64_t waits_at_alt_x = -1;
  int64_t asked_at = -1;
  h.seen.also = [this, &waits_at_alt_x, &asked_at] {
    give_up();
    if (asked_at < 0 && h.screen_text().find("Exit from Zorvik?") != std::string::npos) {
      asked_at = h.machine.clock.now_ms();
      waits_at_alt_x = h.machine.clock.waits;
    }
  };
  h.line.read_per_ms = 0;  // it has stopped reading
  const std::string text = paste_text(100 * 1024);
  h.machine.keyboard.type(text, 10);
  // Well after the paste; a minute with bytes that cannot leave.
  h.machine.keyboard.press_extended(scan::AltX, 60000);
  h.machine.keyboard.press(13, 100);
  const int64_t alt_x_at = 10 + 60000;

  main_loop(h.session);

  EXPECT_TRUE(h.session.QuitRequested);
  // Answered as soon as it was pressed.
  EXPECT_GE(asked_at, alt_x_at);
  EXPECT_LE(asked_at, alt_x_at + 50);
  // The minute was waited out, not polled: a handful of waits (the refusal's status
  // box among them), where a retry every few milliseconds would make thousands.
  EXPECT_LT(waits_at_alt_x, 100);
  // What the queue and the device hold went in order; the rest was refused, and said.
  EXPECT_TRUE(h.saw(kTypingRefusedText));
  const size_t held = h.line.queued() + h.session.driver.typed_queued() +
                      buffer_count(h.session.driver.TransmitBuffer);
  EXPECT_GE(held, SerialDriver::kTypedQueueBytes);
  EXPECT_EQ(h.session.TypedText, text.substr(held - 248, 248));
}

class AutoDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    h.prepare_terminal();
    h.session.start_auto_download = [this](Session&) { ++downloads; };
  }
  void run_with(std::string_view received, std::string_view later = "") {
    h.line.deliver(received, 10);
    if (!later.empty()) h.line.deliver(later, 20);
    h.machine.keyboard.press_extended(scan::AltX, 5000);
    h.machine.keyboard.press(testing::key::Enter, 100);
    main_loop(h.session);
  }
  SessionHarness h;
  int downloads = 0;
};

TEST_F(AutoDownload, TwoTriggersInOneBurstStartTwoDownloads) {
  run_with(
      "rz\r**\x18"
      "B00000\r\nrz\r**\x18"
      "B0");
  EXPECT_EQ(downloads, 2);
}

TEST_F(AutoDownload, WhatFollowsTheTriggerIsLeftForTheDownload) {
  std::string left;
  h.session.start_auto_download = [&](Session& s) {
    ++downloads;
    while (!buffer_empty(s.driver.ReceiveBuffer))
      left += static_cast<char>(get_byte(s.driver.ReceiveBuffer));
  };
  run_with(
      "hello rz\r**\x18"
      "B0100");
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(left, "B0100");
  // The frame start is no text: only what the board printed before it shows.
  EXPECT_EQ(h.row(1).substr(0, 8), "hello rz");
  EXPECT_EQ(h.row(1).find_first_of("*\x18"), std::string::npos);
  EXPECT_EQ(h.row(1).find("B0100"), std::string::npos);
}

TEST_F(AutoDownload, ATriggerAcrossTheEndOfTheReceiveRingIsFound) {
  // The first burst fills the ring to position 1,022 and holds an XOFF: while its
  // notice waits, the trigger starts arriving into the ring's last free places, so
  // the ring is not empty when it reaches its end and the trigger wraps round it
  // and is taken in two pieces.
  uint16_t head = 0;
  h.session.start_auto_download = [&](Session& s) {
    ++downloads;
    head = s.driver.ReceiveBuffer.Head;
  };
  run_with(std::string(1000, '.') + "\x13" + std::string(21, '.'), "rz\r**\x18");
  EXPECT_EQ(downloads, 1);
  // The trigger's end lies past the wrap, in the ring's first places.
  EXPECT_GE(head, 2);
  EXPECT_LE(head, 6);
}

TEST_F(AutoDownload, SwitchedOffTheTriggerIsOnlyShown) {
  h.session.config.Transfer.ZmodemAutoDownload = false;
  run_with("rz\r**\x18");
  EXPECT_EQ(downloads, 0);
  // "rz", then CR: the asterisks overwrite it.
  EXPECT_EQ(h.row(1).substr(0, 3), "**\x18");
}

TEST_F(AutoDownload, ATriggerAcrossTheWindowsEmptyingIsMissed) {
  // 126 characters, then the trigger: the window passes 128 inside it and is emptied.
  run_with(std::string(126, '.') + "rz\r**\x18");
  EXPECT_EQ(downloads, 0);
}

}  // namespace
}  // namespace zorvik
