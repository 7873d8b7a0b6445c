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
  EXPECT_TRUE(exit_chain().empty());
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
  EXPECT_TRUE(h.saw("Press <F1> for Help"));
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
  run_with("rz\r**\x18" "B00000\r\nrz\r**\x18" "B0");
  EXPECT_EQ(downloads, 2);
}

TEST_F(AutoDownload, WhatFollowsTheTriggerIsLeftForTheDownload) {
  std::string left;
  h.session.start_auto_download = [&](Session& s) {
    ++downloads;
    while (!buffer_empty(s.driver.ReceiveBuffer)) left += static_cast<char>(get_byte(s.driver.ReceiveBuffer));
  };
  run_with("hello rz\r**\x18" "B0100");
  EXPECT_EQ(downloads, 1);
  EXPECT_EQ(left, "B0100");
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
