#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/driver.h"
#include "serial/timed.h"
#include "serial_fixture.h"

namespace zorvik {
namespace {

using serial_test::SerialFixture;

// ---- Register values ----

TEST(UartRegisters, DivisorIsTheUartClockOverTheRate) {
  const uint16_t expected[10] = {0, 384, 96, 48, 24, 12, 6, 3, 2, 1};
  for (uint8_t i = 0; i <= 9; ++i) EXPECT_EQ(divisor_for(i), expected[i]) << int(i);
  // No divisor of the 8250's clock gives the faster speeds, nor a rate outside the table.
  for (uint8_t i : {10, 22, 23}) EXPECT_EQ(divisor_for(i), 0) << int(i);
  EXPECT_EQ(divisor_for(1) & 0xFF, 0x80);
  EXPECT_EQ(divisor_for(1) >> 8, 0x01);
}

TEST(UartRegisters, LineControlFromWordLengthStopBitsAndParity) {
  struct Case {
    int data;
    char parity;
    int stop;
    uint8_t lcr;
  } cases[] = {
      {7, 'e', 1, 0x1A}, {8, 'N', 1, 0x03}, {8, 'S', 2, 0x3F}, {5, 'O', 1, 0x08},
      {6, 'm', 2, 0x2D}, {7, 'E', 1, 0x1A}, {9, 'x', 1, 0x03},  // unknowns: 8 bits, no parity
      {8, 'N', 3, 0x03},
  };
  for (const Case& c : cases) {
    PortParams p;
    p.DataBits = static_cast<uint8_t>(c.data);
    p.Parity = c.parity;
    p.StopBits = static_cast<uint8_t>(c.stop);
    EXPECT_EQ(line_control_for(p), c.lcr) << c.data << c.parity << c.stop;
  }
}

TEST(UartRegisters, ParamsFromRegisters) {
  PortParams p;
  p.BaudIndex = 9;
  p.Parity = 'S';
  params_from_registers(48, 0x1A, p);
  EXPECT_EQ(p.BaudIndex, 3);
  EXPECT_EQ(p.DataBits, 7);
  EXPECT_EQ(p.Parity, 'E');
  EXPECT_EQ(p.StopBits, 1);

  params_from_registers(384, 0x3F, p);
  EXPECT_EQ(p.BaudIndex, 1);
  EXPECT_EQ(p.DataBits, 8);
  EXPECT_EQ(p.Parity, 'S');
  EXPECT_EQ(p.StopBits, 2);

  // A divisor of no table rate and a parity pattern the table lacks leave those fields.
  params_from_registers(7, 0x10 | 0x01, p);
  EXPECT_EQ(p.BaudIndex, 1);
  EXPECT_EQ(p.Parity, 'S');
  EXPECT_EQ(p.DataBits, 6);
  EXPECT_EQ(p.StopBits, 1);
  params_from_registers(0, 0x20, p);
  EXPECT_EQ(p.BaudIndex, 1);
  EXPECT_EQ(p.Parity, 'S');
}

TEST(UartRegisters, DeviceSettingsRoundTripThroughRegisterValues) {
  for (uint8_t i = 1; i <= 9; ++i) {
    PortParams p;
    p.BaudIndex = i;
    p.DataBits = 7;
    p.Parity = 'o';
    p.StopBits = 2;
    const LineSettings s = line_settings_for(p);
    EXPECT_EQ(s, (LineSettings{BaudTable[i], 7, 'O', 2}));
    EXPECT_EQ(divisor_from(s), divisor_for(i));
    EXPECT_EQ(line_control_from(s), line_control_for(p));
  }
  // 60,000 would truncate to divisor 1, which is 115,200: it matches nothing.
  EXPECT_EQ(divisor_from(LineSettings{60000, 8, 'N', 1}), 0);
  EXPECT_EQ(divisor_from(LineSettings{0, 8, 'N', 1}), 0);
}

// ---- open port ----

TEST_F(SerialFixture, OpenPortRefusesPortNumbersOutside1To4WithoutTouchingADevice) {
  for (uint8_t port : {0, 5, 255}) {
    EXPECT_EQ(driver.open_port(params(port)), 2) << int(port);
  }
  EXPECT_EQ(line.opens, 0);
  EXPECT_FALSE(driver.PortIsOpen);
}

TEST_F(SerialFixture, OpenPortWithAPortOpenGives1EvenForAnInvalidNumber) {
  open_on_line();
  EXPECT_EQ(driver.open_port(params(2)), 1);
  EXPECT_EQ(driver.open_port(params(0)), 1);
  EXPECT_EQ(driver.open_port(params(3)), 1);
  EXPECT_TRUE(driver.PortIsOpen);
  EXPECT_TRUE(line.is_open);
  EXPECT_EQ(line.opens, 1);
}

TEST_F(SerialFixture, OpenPortWithoutADeviceGives3) {
  EXPECT_EQ(driver.open_port(params(3)), 3);  // nothing wired to COM3
  EXPECT_FALSE(driver.PortIsOpen);
  line.vanished = true;  // an adapter that is gone cannot be opened either
  EXPECT_EQ(driver.open_port(params(2)), 3);
  EXPECT_EQ(line.opens, 0);
}

TEST_F(SerialFixture, OpenPortWithCarrierUpSendsNothingAndRaisesTheLines) {
  line.set_carrier(true);
  ASSERT_EQ(driver.open_port(params(2, 5, 7, 'E', 1)), 0);
  EXPECT_TRUE(driver.PortIsOpen);
  EXPECT_TRUE(driver.CarrierDetected);
  EXPECT_EQ(line.sent_text(), "");
  EXPECT_EQ(m.clock.now_ms(), 0);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  EXPECT_TRUE(driver.dtr());
  EXPECT_TRUE(driver.rts());
  EXPECT_EQ(line.settings, (LineSettings{9600, 7, 'E', 1}));
}

TEST_F(SerialFixture, OpenPortWithNoAnswerToZZZGives4AndClosesTheDeviceAgain) {
  EXPECT_EQ(driver.open_port(params()), 4);
  EXPECT_EQ(line.sent_text(), "ZZZ");
  EXPECT_FALSE(driver.PortIsOpen);
  EXPECT_FALSE(line.is_open);
  EXPECT_FALSE(line.dtr);  // put back as found
  EXPECT_FALSE(line.rts);
  // The probe, 1 s, the 3 s limit (2-3 s of clock) and the last 0.5 s.
  EXPECT_GE(m.clock.now_ms(), 3500);
  EXPECT_LE(m.clock.now_ms(), 4600);
  EXPECT_EQ(driver.open_port(params(0)), 2);  // nothing left open
}

TEST_F(SerialFixture, OpenPortWithAModemAnsweringZZZDiscardsTheReply) {
  bool answered = false;
  line.on_receive = [&](std::string_view) {
    if (!answered) line.deliver("ZZZ\r\nERROR\r\n", 200);
    answered = true;
  };
  ASSERT_EQ(driver.open_port(params()), 0);
  EXPECT_TRUE(driver.PortIsOpen);
  EXPECT_FALSE(driver.CarrierDetected);
  EXPECT_TRUE(buffer_empty(driver.ReceiveBuffer));
  EXPECT_TRUE(buffer_empty(driver.TransmitBuffer));
  EXPECT_EQ(drain_ring(), "");
  EXPECT_TRUE(line.dtr);
}

TEST_F(SerialFixture, ClosingPutsBackWhatTheDeviceHadAndTheDestructorCloses) {
  line.settings = LineSettings{1200, 7, 'E', 2};
  {
    SerialDriver second(m.platform);
    line.set_carrier(true);
    ASSERT_EQ(second.open_port(params(2, 9)), 0);
    EXPECT_EQ(line.settings.bps, 115200);
    second.set_break(true);
    EXPECT_TRUE(line.brk);
  }
  EXPECT_FALSE(line.is_open);
  EXPECT_FALSE(line.dtr);
  EXPECT_FALSE(line.rts);
  EXPECT_FALSE(line.brk);
  EXPECT_EQ(line.settings, (LineSettings{1200, 7, 'E', 2}));
}

// ---- line parameters ----

TEST_F(SerialFixture, LineParametersReadBackWhatTheDeviceTook) {
  open_on_line();
  driver.set_line_parameters(params(2, 3, 7, 'e', 1));
  EXPECT_EQ(line.settings, (LineSettings{2400, 7, 'E', 1}));
  PortParams back = params(2, 9, 8, 'N', 2);
  driver.read_line_parameters(back);
  EXPECT_EQ(back.BaudIndex, 3);
  EXPECT_EQ(back.DataBits, 7);
  EXPECT_EQ(back.Parity, 'E');
  EXPECT_EQ(back.StopBits, 1);

  // The device settled on a rate no table entry has: the index stays.
  line.settings = LineSettings{110, 8, 'M', 2};
  back.BaudIndex = 5;
  driver.read_line_parameters(back);
  EXPECT_EQ(back.BaudIndex, 5);
  EXPECT_EQ(back.Parity, 'M');
  EXPECT_EQ(back.DataBits, 8);
  EXPECT_EQ(back.StopBits, 2);
}

TEST_F(SerialFixture, TheFasterSpeedsReachTheDeviceAndReadBackAsTheirIndex) {
  open_on_line();
  const struct {
    uint8_t index;
    int32_t bps;
  } cases[] = {{9, 115200}, {10, 230400}, {14, 921600}, {17, 1500000}, {22, 4000000}};
  for (const auto& c : cases) {
    driver.set_line_parameters(params(2, c.index, 8, 'N', 1));
    EXPECT_EQ(line.settings.bps, c.bps) << int(c.index);
    PortParams back = params(2, 3);
    driver.read_line_parameters(back);
    EXPECT_EQ(back.BaudIndex, c.index) << c.bps;
  }
}

TEST_F(SerialFixture, SpeedIndexOutsideTheTableKeepsTheLineSpeed) {
  open_on_line();
  driver.set_line_parameters(params(2, 5));
  for (uint8_t bad : {0, 23, 255}) {
    driver.set_line_parameters(params(2, bad, 7, 'O', 1));
    EXPECT_EQ(line.settings, (LineSettings{9600, 7, 'O', 1})) << int(bad);
  }
}

TEST_F(SerialFixture, SetLineParametersClearsTheErrorFlags) {
  open_on_line();
  driver.CurrentPort.OverrunError = driver.CurrentPort.ParityError = true;
  driver.CurrentPort.FramingError = driver.CurrentPort.BreakReceived = true;
  driver.set_line_parameters(params());
  EXPECT_FALSE(driver.CurrentPort.OverrunError || driver.CurrentPort.ParityError ||
               driver.CurrentPort.FramingError || driver.CurrentPort.BreakReceived);
}

TEST_F(SerialFixture, AClosedPortIgnoresTheLineOperations) {
  line.set_carrier(true);
  line.settings = LineSettings{300, 8, 'N', 1};
  driver.set_line_parameters(params(2, 9));
  driver.set_dtr(true);
  driver.set_rts(true);
  driver.set_break(true);
  driver.close_port();
  EXPECT_EQ(line.settings.bps, 300);
  EXPECT_FALSE(line.dtr || line.rts || line.brk);
  EXPECT_FALSE(driver.carrier_present());
  PortParams p = params(2, 4, 6, 'O', 2);
  driver.read_line_parameters(p);
  EXPECT_EQ(p.BaudIndex, 4);
  EXPECT_EQ(p.DataBits, 6);
  EXPECT_TRUE(driver.transmitter_empty());
}

// ---- line controls ----

TEST_F(SerialFixture, FlowControlFreezesItsLine) {
  open_on_line();
  const size_t changes = line.dtr_changes.size();
  driver.DsrDtrEnabled = true;
  driver.CtsRtsEnabled = true;
  driver.set_dtr(false);
  driver.set_rts(false);
  EXPECT_TRUE(line.dtr);
  EXPECT_TRUE(line.rts);
  EXPECT_EQ(line.dtr_changes.size(), changes);

  driver.DsrDtrEnabled = false;
  driver.set_dtr(false);
  EXPECT_FALSE(line.dtr);
  EXPECT_TRUE(line.rts);
  driver.CtsRtsEnabled = false;
  driver.set_rts(false);
  EXPECT_FALSE(line.rts);
}

TEST_F(SerialFixture, OpenWithDsrDtrLeavesDtrAsFound) {
  driver.DsrDtrEnabled = true;
  line.set_carrier(true);
  ASSERT_EQ(driver.open_port(params()), 0);
  EXPECT_FALSE(line.dtr);
  EXPECT_TRUE(line.dtr_changes.empty());
  EXPECT_TRUE(line.rts);  // RTS comes up with the port either way
}

// ---- carrier ----

TEST_F(SerialFixture, CarrierDropIsSeenWhenTheLineIsServiced) {
  open_on_line();
  line.set_carrier(false);
  driver.service();  // looked at within the last few ms: not yet
  m.clock.advance(10);
  EXPECT_TRUE(driver.CarrierDetected);  // nothing changes it between services
  driver.service();
  EXPECT_FALSE(driver.CarrierDetected);
  line.set_carrier(true, 100);
  m.platform.delay(200);
  EXPECT_TRUE(driver.CarrierDetected);
}

TEST_F(SerialFixture, CarrierDropJustAfterALookStillEndsAnOpenEndedWait) {
  open_on_line();
  line.deliver("x", 998);         // a service at 998 looks at the carrier
  line.set_carrier(false, 1000);  // and it drops 2 ms later
  while (driver.CarrierDetected) {
    m.platform.wait_until(kNever);
    drain_ring();
  }
  EXPECT_GE(m.clock.now_ms(), 1000);
  EXPECT_LE(m.clock.now_ms(), 1005);
}

TEST_F(SerialFixture, AVanishedDeviceDropsCarrierWithoutHangingOrSpinning) {
  open_on_line();
  line.deliver("abc");
  m.platform.delay(5);
  line.vanished = true;
  line.deliver("never", 10);
  m.platform.delay(10);
  EXPECT_FALSE(driver.CarrierDetected);
  EXPECT_FALSE(driver.carrier_present());
  EXPECT_TRUE(driver.PortIsOpen);
  EXPECT_EQ(drain_ring(), "abc");  // what had arrived is still there

  const int64_t waits = m.clock.waits;
  send_modem_string(driver, "ATH0|");
  EXPECT_TRUE(driver.transmitter_empty());
  uint8_t b = 1;
  EXPECT_FALSE(receive_timed(driver, b, 3));
  EXPECT_EQ(b, 0);
  m.platform.delay(1000);
  EXPECT_LT(m.clock.waits - waits, 30);
  std::vector<WaitFd> fds;
  driver.wait_fds(fds);
  EXPECT_TRUE(fds.empty());
  EXPECT_FALSE(driver.ready());
  EXPECT_EQ(driver.next_event_ms(), kNever);

  driver.close_port();
  EXPECT_FALSE(line.is_open);
}

// ---- moving bytes ----

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

TEST_F(SerialFixture, ABurstLargerThanTheRingWaitsInTheDeviceAndLosesNothing) {
  open_on_line();
  const std::string burst = pattern(3000);
  line.deliver(burst.substr(0, 2000), 10);
  line.deliver(burst.substr(2000), 20);
  // The program is busy elsewhere; its pauses still move bytes into the ring.
  m.platform.delay(100);
  EXPECT_TRUE(buffer_full(driver.ReceiveBuffer));
  EXPECT_TRUE(line.has_input());

  // A full ring with more waiting must not turn a delay into a spin.
  const int64_t waits = m.clock.waits;
  m.platform.delay(1000);
  EXPECT_LE(m.clock.waits - waits, 3);
  EXPECT_EQ(m.clock.now_ms(), 1100);

  EXPECT_EQ(drain_ring(), burst);
  EXPECT_FALSE(line.has_input());
}

// The device is read in large blocks ahead of the 1 KiB ring (a read per
// kilobyte made fast lines cost a system call per kilobyte), and still nothing
// is lost or reordered and the device keeps what the program has no room for.
TEST_F(SerialFixture, TheDeviceIsReadInBlocksLargerThanTheRingAndNothingIsLost) {
  open_on_line();
  const std::string burst = pattern(100000);
  line.deliver(burst, 10);
  m.platform.delay(20);
  EXPECT_TRUE(buffer_full(driver.ReceiveBuffer));
  EXPECT_TRUE(line.has_input());  // bounded: most of it still waits in the device
  const int reads = line.reads;
  EXPECT_EQ(drain_ring(), burst);
  EXPECT_LE(line.reads - reads, 10);  // 100,000 bytes: a few blocks, not a hundred
  EXPECT_FALSE(line.has_input());
}

TEST_F(SerialFixture, AWaitWakesForInputAndFillsTheRing) {
  open_on_line();
  line.deliver("hello", 500);
  m.platform.wait_until(kNever);
  EXPECT_EQ(m.clock.now_ms(), 500);
  EXPECT_EQ(buffer_count(driver.ReceiveBuffer), 5);
  EXPECT_EQ(drain_ring(), "hello");
}

// Protocols read the receive ring through peek, readable and consume: a block
// comes as the stretches that lie contiguous in the ring, and a ring that ran
// empty fills again from its first position, so that the next block is one
// stretch (and one write goes out whole) instead of two around the ring's end.
TEST_F(SerialFixture, TheRingIsReadInContiguousStretchesAndRestartsWhenEmpty) {
  open_on_line();
  const std::string data = pattern(2500);
  line.deliver(data.substr(0, 600));
  ASSERT_TRUE(driver.receive_waiting());
  EXPECT_EQ(driver.peek(), static_cast<uint8_t>(data[0]));
  EXPECT_EQ(driver.peek(), static_cast<uint8_t>(data[0]));  // peeking takes nothing
  EXPECT_EQ(driver.readable().size(), 600u);
  driver.consume(500);
  line.deliver(data.substr(600, 900));
  m.platform.delay(1);
  // 1,000 held from position 501: up to the ring's end, then from its start.
  std::string got;
  std::vector<size_t> stretches;
  while (driver.receive_waiting()) {
    const auto held = driver.readable();
    stretches.push_back(held.size());
    got.append(reinterpret_cast<const char*>(held.data()), held.size());
    driver.consume(held.size());
  }
  EXPECT_EQ(stretches, (std::vector<size_t>{525, 475}));
  EXPECT_EQ(got, data.substr(500, 1000));
  line.deliver(data.substr(1500));
  ASSERT_TRUE(driver.receive_waiting());
  EXPECT_EQ(driver.readable().size(), 1000u);

  std::vector<size_t> writes;
  line.on_receive = [&](std::string_view b) { writes.push_back(b.size()); };
  driver.send_bytes(reinterpret_cast<const uint8_t*>(data.data()), 100);
  driver.send_bytes(reinterpret_cast<const uint8_t*>(data.data()), 1024);
  EXPECT_EQ(writes, (std::vector<size_t>{100, 1024}));
}

TEST_F(SerialFixture, QueuedBytesLeaveInOrderWhateverTheDeviceTakesPerWrite) {
  open_on_line();
  line.write_limit = 100;
  const std::string data = pattern(2500);
  driver.send_bytes(reinterpret_cast<const uint8_t*>(data.data()), 1500);
  for (size_t i = 1500; i < data.size(); ++i) driver.send_byte(static_cast<uint8_t>(data[i]));
  EXPECT_EQ(line.sent_text(), data);
  EXPECT_TRUE(driver.transmitter_empty());
}

TEST_F(SerialFixture, ASingleByteBehindTypedBytesWaitsForThemInsteadOfSpinning) {
  open_on_line();
  line.pace_limited = true;
  line.queue_limit = 100;
  line.read_per_ms = 0;
  const std::string typed = pattern(3000);
  ASSERT_TRUE(driver.queue_typed(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
  // The ring is not full, but typed bytes are still queued behind it: the byte
  // waits in the platform's wait while the far end reads them.
  line.read_per_ms = 50;
  driver.send_byte('!');
  EXPECT_GT(m.clock.waits, 0);
  wait_transmitter_empty(driver);
  EXPECT_EQ(line.sent_text(), typed + "!");
}

TEST_F(SerialFixture, TypedBytesNeverWaitAndLeaveAheadOfLaterSends) {
  open_on_line();
  line.pace_limited = true;
  line.queue_limit = 100;
  line.read_per_ms = 0;  // the far end reads nothing for now
  const std::string typed = pattern(3000);
  ASSERT_TRUE(driver.queue_typed(reinterpret_cast<const uint8_t*>(typed.data()), typed.size()));
  // Nothing waited: the device took 100, the ring holds the rest of its 1,024, the
  // queue the rest.
  EXPECT_EQ(m.clock.waits, 0);
  EXPECT_EQ(line.queued(), 100u);
  EXPECT_EQ(buffer_count(driver.TransmitBuffer), 1024 - 100);
  EXPECT_EQ(driver.typed_queued(), 3000u - 1024);
  EXPECT_FALSE(driver.transmitter_empty());
  // A queue that cannot take all of a block takes none of it.
  const std::string more(SerialDriver::kTypedQueueBytes, 'x');
  EXPECT_FALSE(driver.queue_typed(reinterpret_cast<const uint8_t*>(more.data()), more.size()));
  EXPECT_EQ(driver.typed_queued(), 3000u - 1024);
  // A send that waits goes out behind what was typed before it.
  line.read_per_ms = 50;
  driver.send_bytes(reinterpret_cast<const uint8_t*>("AT\r"), 3);
  driver.send_byte('!');
  wait_transmitter_empty(driver);
  EXPECT_EQ(line.sent_text(), typed + "AT\r!");
}

}  // namespace
}  // namespace zorvik
