#pragma once
// A whole program on the simulated platform, with a Hayes modem played by the
// test on the far end of COM2 and a temporary program directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/keys.h"
#include "common/screen_recorder.h"
#include "common/temp_dir.h"
#include "config/config.h"
#include "session/session.h"
#include "sim/sim.h"

namespace zorvik::testing {

// A modem that echoes commands and answers "OK" to each line; carrier as the test says.
struct FakeModem {
  explicit FakeModem(sim::LoopbackSerial& modem_line) : line(modem_line) {
    line.on_receive = [this](std::string_view bytes) {
      if (!answering) return;
      if (echo) this->line.deliver(bytes, 1);
      for (char c : bytes) {
        if (c == '\r') this->line.deliver("\r\nOK\r\n", 20);
      }
    };
  }
  sim::LoopbackSerial& line;
  bool answering = true;
  bool echo = true;
};

struct SessionHarness {
  explicit SessionHarness(TimeOfDay start = {12, 0, 0, 0})
      : machine(start), line(machine.clock), modem(line), session(machine.platform) {
    machine.ports.attach(2, &line);
  }
  // True when some screen seen so far held the text.
  bool saw(const std::string& text) const { return seen.ever_shown(text); }
  // Index of the first screen that held the text, or -1.
  int first_seen(const std::string& text) const { return seen.find(text); }
  std::string screen_text() const { return machine.platform.screen.to_text(); }
  std::string row(int r) const { return machine.platform.screen.row_text(r); }

  // A session ready for terminal work without running start-up: defaults in the
  // record, the default entry current, COM2 open on the loopback line.
  void prepare_terminal() {
    set_config_defaults(session.config, dir.path());
    session.ProgramDir = dir.path();
    session.CurrentEntry = session.config.DefaultEntry;
    session.driver.CurrentPort.Port = 2;
    line.set_carrier(true);
    ASSERT_EQ(session.driver.open_port(session.driver.CurrentPort), 0);
    line.clear_sent();
    line.dtr_changes.clear();
  }

  TempDir dir;
  sim::SimMachine machine;
  sim::LoopbackSerial line;
  FakeModem modem;
  Session session;
  // Every screen the user could have seen, one per wait.
  ScreenRecorder seen{machine};
};

}  // namespace zorvik::testing
