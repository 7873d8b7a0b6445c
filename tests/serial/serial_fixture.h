#pragma once
#include <gtest/gtest.h>

#include <string>

#include "serial/driver.h"
#include "sim/sim.h"

namespace zorvik::serial_test {

// A simulated machine with a loopback line on COM2 and the driver attached.
struct SerialFixture : ::testing::Test {
  sim::SimMachine m;
  sim::LoopbackSerial line{m.clock};
  SerialDriver driver{m.platform};

  SerialFixture() { m.ports.attach(2, &line); }

  static PortParams params(uint8_t port = 2, uint8_t baud = 3, uint8_t data = 8, char parity = 'N',
                           uint8_t stop = 1) {
    PortParams p;
    p.Port = port;
    p.BaudIndex = baud;
    p.DataBits = data;
    p.Parity = parity;
    p.StopBits = stop;
    return p;
  }

  // Opens COM2 on a line whose carrier is up, so no probe is sent.
  void open_on_line() {
    line.set_carrier(true);
    ASSERT_EQ(driver.open_port(params()), 0);
    line.clear_sent();
  }

  std::string drain_ring() {
    std::string out;
    while (driver.receive_waiting()) out += static_cast<char>(get_byte(driver.ReceiveBuffer));
    return out;
  }
};

}  // namespace zorvik::serial_test
