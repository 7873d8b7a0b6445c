#include "session/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/exit_chain.h"
#include "platform/keyboard.h"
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
  void run_with(std::string_view received) {
    h.line.deliver(received, 10);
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
