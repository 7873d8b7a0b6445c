/*
 * Tests the modem-control session functions against the harness's simulated line, keyboard and
 * virtual clock: opening and initialising a port, hanging up, the attention sequence, the
 * send-strings menu and port detection. Each test queues keystrokes and line reactions before
 * calling the function, because the calls block on dialogs and timed waits. It then checks the
 * bytes sent, the screens seen, the DTR changes and the virtual milliseconds that passed. The
 * fixture turns off the simulated modem's answering, so tests that need modem replies set it back
 * on.
 */
#include "session/modem_control.h"

#include <gtest/gtest.h>

#include "session/session_fixture.h"

namespace zorvik {
namespace {

using testing::SessionHarness;

// Counts occurrences of part in text, overlaps included, because each search resumes one past the
// last match: "+++" is found twice in "++++".
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

class ModemControl : public ::testing::Test {
 protected:
  // Modem answering starts off, so only tests that set it true get replies to what they send.
  void SetUp() override {
    h.prepare_terminal();
    h.modem.answering = false;
  }
  SessionHarness h;
  // Declared after h, so h is constructed first and the reference is valid.
  Session& s = h.session;
};

TEST_F(ModemControl, InitialisingWithACallUpSendsNoInitString) {
  // Closing first makes initialise_modem open the port itself, as it does at start-up.
  s.driver.close_port();
  h.line.set_carrier(true);
  EXPECT_TRUE(initialise_modem(s, s.driver.CurrentPort));
  EXPECT_EQ(h.line.sent_text(), "");
  EXPECT_FALSE(h.saw("Sending modem initialization string"));
  // A depth of 0 shows that no message window was left open by the early return.
  EXPECT_EQ(window_depth(s.ui), 0);
}

TEST_F(ModemControl, InitialisingSendsTheInitStringAndLeavesTheAnswerForTheTerminal) {
  s.driver.close_port();
  h.line.set_carrier(false);
  h.modem.answering = true;
  EXPECT_TRUE(initialise_modem(s, s.driver.CurrentPort));
  EXPECT_TRUE(h.saw("Sending modem initialization string"));
  // Searched for rather than compared whole, because other bytes, such as the open's probe, go out
  // before the init string.
  EXPECT_NE(h.line.sent_text().find("ATM1X4Q0V1S0=0S11=50&D1&C1S7=50\r"), std::string::npos);
  EXPECT_TRUE(s.driver.receive_waiting());
  EXPECT_TRUE(s.driver.DsrDtrEnabled || h.line.dtr);
}

TEST_F(ModemControl, AModemThatAnswersNothingToTheInitStringFails) {
  s.driver.close_port();
  h.line.set_carrier(false);
  // It answers the open's probe only.
  h.line.on_receive = [&](std::string_view bytes) {
    // Echoing "Z" after 1 ms lets the open succeed, so the failure comes from the silence after
    // the init string.
    if (bytes == "Z") h.line.deliver("Z", 1);
  };
  EXPECT_FALSE(initialise_modem(s, s.driver.CurrentPort));
  EXPECT_TRUE(h.saw("Modem not responding, check port settings"));
  // A failed initialisation leaves the port closed, not half set up.
  EXPECT_FALSE(s.driver.PortIsOpen);
}

TEST_F(ModemControl, APortThatCannotOpenIsAnInvalidComPort) {
  s.driver.close_port();
  PortParams p = s.driver.CurrentPort;
  p.Port = 3;
  EXPECT_FALSE(initialise_modem(s, p));
  EXPECT_TRUE(h.saw("Invalid COM Port"));
}

TEST_F(ModemControl, APortThatCannotOpenSaysTheDeviceAndWhyUnderInvalidComPort) {
  s.driver.close_port();
  PortParams p = s.driver.CurrentPort;
  p.Port = 3;
  const std::string why = "/dev/ttyUSB0: Permission denied (add yourself to the dialout group)";
  // The failures map gives the reason the harness reports when port 3 will not open.
  h.machine.ports.failures[3] = why;
  EXPECT_FALSE(initialise_modem(s, p));
  EXPECT_TRUE(h.saw("Invalid COM Port"));
  EXPECT_TRUE(h.saw(why));
  EXPECT_EQ(s.driver.open_error(), why);

  // A reason longer than a message keeps its end, which says what to do.
  h.machine.ports.failures[3] = "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART_0001-if00: "
                                "in use by process 4711";
  EXPECT_FALSE(initialise_modem(s, p));
  EXPECT_TRUE(h.saw("in use by process 4711"));
}

TEST_F(ModemControl, HangUpWithNoCarrierReleasesAtOnceWithoutSending) {
  h.line.set_carrier(false);
  // Advancing 10 ms lets the driver see the dropped carrier before hang_up checks it.
  h.machine.clock.advance(10);  // the driver looks at the carrier every few ms
  h.machine.keyboard.press(testing::key::Enter, 100);
  int64_t before = h.machine.clock.now_ms();
  hang_up(s);
  EXPECT_TRUE(h.saw("Modem Has Released Line"));
  EXPECT_EQ(h.line.sent_text(), "");
  // Only the prompt and the status box take time here; no guard times and no DTR pause are spent.
  EXPECT_EQ(h.machine.clock.now_ms() - before, 2600);  // the question, then only the status box
}

TEST_F(ModemControl, HangUpAnsweredNoDoesNothing) {
  h.machine.keyboard.press('n', 100);
  hang_up(s);
  EXPECT_TRUE(h.saw("Hang Up Modem?"));
  EXPECT_FALSE(h.saw("Hanging Up"));
  EXPECT_TRUE(h.line.dtr);
}

TEST_F(ModemControl, DroppingDtrEndsTheCallOnTheFirstPass) {
  h.machine.keyboard.press(testing::key::Enter, 100);
  h.line.on_receive = nullptr;
  h.seen.also = [&] {
    // seen.also runs on each screen update; dropping the carrier once DTR goes low stands in for a
    // modem that hangs up on DTR.
    if (!h.line.dtr) h.line.set_carrier(false);
  };
  hang_up(s);
  EXPECT_TRUE(h.saw("Hanging Up"));
  EXPECT_TRUE(h.saw("Modem Has Released Line"));
  EXPECT_EQ(h.line.sent_text(), "");  // no attention, no hang-up string
  ASSERT_EQ(h.line.dtr_changes.size(), 2u);
  EXPECT_FALSE(h.line.dtr_changes[0].second);
  EXPECT_TRUE(h.line.dtr_changes[1].second);
  // DTR is held low for 1100 ms before it is raised again.
  EXPECT_EQ(h.line.dtr_changes[1].first - h.line.dtr_changes[0].first, 1100);
}

TEST_F(ModemControl, ACarrierThatStaysUpGivesUpAfterFivePasses) {
  h.machine.keyboard.press(testing::key::Enter, 100);
  hang_up(s);
  EXPECT_TRUE(h.saw("Having Trouble Hanging Up!"));
  const std::string sent = h.line.sent_text();
  // Five passes give ten DTR changes, but only four strings: the first pass drops DTR alone.
  EXPECT_EQ(count_of(sent, "+++"), 4);
  EXPECT_EQ(count_of(sent, "ATH0\r"), 4);
  EXPECT_EQ(h.line.dtr_changes.size(), 10u);  // dropped and raised on each of five passes
  EXPECT_TRUE(h.line.dtr);
}

TEST_F(ModemControl, WithoutDtrTheFirstPassOnlyCountsAndTheStringIsTriedFourTimes) {
  s.config.HangUpWithDtr = false;
  h.machine.keyboard.press(testing::key::Enter, 100);
  // The modem hangs up on the second hang-up string.
  int strings = 0;
  h.line.on_receive = [&](std::string_view bytes) {
    // Bytes reach on_receive separately, so counting lone "\r" counts ATH0 strings; the second one
    // ends the call, which leaves exactly two.
    if (bytes == "\r" && ++strings == 2) h.line.set_carrier(false);
  };
  hang_up(s);
  EXPECT_EQ(count_of(h.line.sent_text(), "ATH0\r"), 2);
  EXPECT_TRUE(h.line.dtr_changes.empty());
  EXPECT_TRUE(h.saw("Modem Has Released Line"));
}

TEST_F(ModemControl, AttentionIsThreePlusesBetweenGuardTimes) {
  int64_t before = h.machine.clock.now_ms();
  send_attention(s);
  ASSERT_EQ(h.line.sent_text(), "+++");
  // Guard times of 1540 ms come before the first '+' and after the third.
  EXPECT_EQ(h.line.sent[0].at_ms - before, 1540);
  EXPECT_EQ(h.machine.clock.now_ms() - h.line.sent[2].at_ms, 1540);
}

TEST_F(ModemControl, SendMenuSendsTheChosenString) {
  struct Case {
    char key;
    const char* sent;
  } cases[] = {{'i', "ATM1X4Q0V1S0=0S11=50&D1&C1S7=50\r"}, {'P', "ATA\r"}, {27, ""}};
  for (const auto& c : cases) {
    h.line.clear_sent();
    h.machine.keyboard.press(static_cast<uint8_t>(c.key), 100);
    send_strings_menu(s);
    EXPECT_EQ(h.line.sent_text(), c.sent);
  }
  EXPECT_TRUE(h.saw("Send..."));
  EXPECT_TRUE(h.saw("Phone Answer"));
}

TEST_F(ModemControl, PortDetectionMarksTheOnlyModemAndDecliningQuits) {
  s.driver.close_port();
  h.line.set_carrier(false);
  h.modem.answering = true;
  s.config.ComPort = 1;
  // The 'x' arrives at 100000 ms and changes nothing; the 'N' after it declines, which sets
  // QuitRequested and closes the port.
  h.machine.keyboard.press('x', 100000);  // ignored: only Y or N count
  h.machine.keyboard.press('N', 100);
  PortParams p = s.driver.CurrentPort;
  EXPECT_TRUE(port_detection(s, p));
  EXPECT_TRUE(s.QuitRequested);
  EXPECT_FALSE(s.driver.PortIsOpen);
  int listing = h.first_seen("<== Modem");
  ASSERT_GE(listing, 0);
  const std::string screen = h.seen.text(listing);
  EXPECT_NE(screen.find("Modem Error"), std::string::npos);
  EXPECT_NE(screen.find("COM Port 1.  However, I found the"), std::string::npos);
  EXPECT_NE(screen.find("COM2   <== Modem"), std::string::npos);
  // Only COM2 answers, so exactly one port is marked.
  EXPECT_EQ(count_of(screen, "<== Modem"), 1);
  EXPECT_NE(screen.find("Would you like to install one of those? (Y/N)"), std::string::npos);
}

TEST_F(ModemControl, PortDetectionInstallsTheChosenPortAndSavesIt) {
  s.driver.close_port();
  h.line.set_carrier(false);
  h.modem.answering = true;
  s.config.ComPort = 4;
  h.machine.keyboard.press('y', 100000);
  // The port dialog: take COM2, keep the four line settings, confirm.
  using testing::key::Enter, testing::key::Esc;
  for (uint8_t k : {Enter, Esc, Esc, Esc, Esc, Enter}) h.machine.keyboard.press(k, 100);
  PortParams p = s.driver.CurrentPort;
  p.Port = 4;
  EXPECT_TRUE(port_detection(s, p));
  EXPECT_FALSE(s.QuitRequested);
  // port_detection rewrites p in place with the chosen port.
  EXPECT_EQ(p.Port, 2);
  EXPECT_EQ(s.config.ComPort, 2);
  EXPECT_TRUE(s.driver.PortIsOpen);
  EXPECT_TRUE(h.saw("New COM Port Installed"));
  ConfigRecord saved;
  // Reloading from ProgramDir shows the new port was written to disk, not only set in memory.
  load_config(s.ui, saved, s.ProgramDir);
  EXPECT_EQ(saved.ComPort, 2);
}

}  // namespace
}  // namespace zorvik
