// Alt-M and Alt-Q from the terminal: the dialer runs on the session's line, and
// a call that connects leaves the terminal on line with the call's settings.
#include <gtest/gtest.h>

#include <string>

#include "common/keys.h"
#include "platform/keyboard.h"
#include "session/commands.h"
#include "session/program.h"
#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::ext;
using testing::SessionHarness;

class DialCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    h.prepare_terminal();
    h.line.set_carrier(false);
    s.driver.service();
    // A modem that echoes, and answers a dial command with CONNECT and carrier,
    // then the board greets.
    h.line.on_receive = [this](std::string_view bytes) {
      h.line.deliver(bytes, 1);
      for (char c : bytes) {
        if (c != '\r') {
          command_ += c;
          continue;
        }
        if (command_.find("ATDT") != std::string::npos) {
          dialed.push_back(command_);
          h.line.deliver("\r\nCONNECT 2400\r\n", 2000);
          h.line.set_carrier(true, 2000);
          h.line.deliver("Welcome to the board\r\n", 500);
        }
        command_.clear();
      }
    };
  }
  // Runs the terminal until Alt-X is answered Yes, keys given after the command.
  void run_terminal_with(const std::string& keys) {
    h.machine.keyboard.type(keys, 100);
    h.machine.keyboard.type(ext(scan::AltX), 30000);
    h.machine.keyboard.type("\r", 100);
    main_loop(s);
  }

  SessionHarness h;
  Session& s = h.session;
  std::vector<std::string> dialed;

 private:
  std::string command_;
};

TEST_F(DialCommands, RedialDialsTheCurrentEntryAndTheTerminalGoesOnOnLine) {
  s.CurrentEntry.Number.set_padded("5551234");
  s.CurrentEntry.LocalEcho = true;
  s.CurrentEntry.TerminalType = kTerminalTty;
  s.LocalEchoOn = false;
  const PhoneEntry before = s.CurrentEntry;
  run_terminal_with(ext(scan::AltQ));

  ASSERT_EQ(dialed.size(), 1u);
  EXPECT_NE(dialed[0].find("5551234"), std::string::npos);
  EXPECT_TRUE(s.driver.CarrierDetected);
  EXPECT_TRUE(h.saw("Call Status: Connected"));
  EXPECT_NE(h.screen_text().find("Welcome to the board"), std::string::npos)
      << "the board's text shows in the terminal after the dial window";
  EXPECT_EQ(s.CurrentEntry, before);
  EXPECT_FALSE(s.LocalEchoOn) << "a redial leaves local echo as it was";
  EXPECT_GE(s.ConnectTime, 12u * 3600);
}

TEST_F(DialCommands, ManualDialConnectsAndLeavesNothingToRedial) {
  run_terminal_with(ext(scan::AltM) + "5559876\r");
  ASSERT_EQ(dialed.size(), 1u);
  EXPECT_NE(dialed[0].find("5559876"), std::string::npos);
  EXPECT_TRUE(s.driver.CarrierDetected);
  EXPECT_EQ(s.CurrentEntry.Name.str(), "Manually Entered Number  ");
  EXPECT_NE(h.screen_text().find("Welcome to the board"), std::string::npos);

  h.machine.keyboard.type(ext(scan::AltQ), 100);
  h.machine.keyboard.type(ext(scan::AltX), 5000);
  h.machine.keyboard.type("\r", 100);
  s.QuitRequested = false;
  main_loop(s);
  EXPECT_TRUE(h.saw("ReDial Queue is Empty"));
  EXPECT_EQ(dialed.size(), 1u);
}

}  // namespace
}  // namespace zorvik
