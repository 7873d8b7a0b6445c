#include "serial/timed.h"

#include "platform/control_bytes.h"

namespace zorvik {

namespace {

constexpr int64_t kTransmitStepMs = 2;  // output queues that cannot say when they drain
// A wait whose whole-second limit has not passed although its millisecond
// deadline has (the two clocks disagree by a little) looks again this soon.
constexpr int64_t kDeadlineFallbackMs = 10;
constexpr size_t kResponseMax = 13;

bool is_response_char(uint8_t c) {
  return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool Deadline::passed(Clock& clock) const {
  return by_seconds_ ? timed_out(clock, start_, limit_) : clock.now_ms() >= at_ms_;
}

int64_t Deadline::wake_ms(Clock& clock) const {
  if (!by_seconds_) return at_ms_;
  const int64_t now = clock.now_ms();
  const int64_t at = time_out_deadline_ms(clock, start_, limit_);
  return at > now ? at : now + kDeadlineFallbackMs;
}

LineEvent wait_line(SerialDriver& driver, Deadline& until, bool watch) {
  Platform& p = driver.platform;
  for (;;) {
    if (driver.receive_waiting()) return LineEvent::Byte;
    if (watch) {
      if (p.key_waiting()) return LineEvent::Key;
      if (!driver.CarrierDetected) return LineEvent::NoCarrier;
    }
    until.begin(p.clock);
    if (until.passed(p.clock)) return LineEvent::Timeout;
    p.wait_until(until.wake_ms(p.clock), watch);
  }
}

bool receive_timed(SerialDriver& driver, uint8_t& b, uint8_t limit) {
  if (wait_line(driver, Deadline::seconds(limit), false) != LineEvent::Byte) {
    b = 0;
    return false;
  }
  b = get_byte(driver.ReceiveBuffer);
  return true;
}

bool peek_timed(SerialDriver& driver, uint8_t& b, uint8_t limit) {
  if (wait_line(driver, Deadline::seconds(limit), false) != LineEvent::Byte) {
    b = 0;
    return false;
  }
  b = driver.peek();
  return true;
}

int pacing_ms(uint8_t baud_index) {
  const int32_t rate = is_baud_index(baud_index) ? BaudTable[baud_index] : BaudTable[1];
  return 5 * (4800 / rate) + 7;
}

void wait_transmitter_empty(SerialDriver& driver) {
  Platform& platform = driver.platform;
  while (!driver.transmitter_empty()) {
    driver.start_transmitter();
    if (driver.transmitter_empty()) return;
    // Wakes early when the device can take more; short steps cover a kernel
    // queue that gives no sign when it drains. Keys do not end it.
    platform.wait_until(platform.now_ms() + kTransmitStepMs, false);
  }
}

void send_modem_string(SerialDriver& driver, std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  if (n == 0) return;
  const int pause = pacing_ms(driver.CurrentPort.BaudIndex);
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '|')
      c = ctl::CR;
    else if (c == '`')
      c = ctl::ESC;
    driver.send_byte(c);
    wait_transmitter_empty(driver);
    driver.platform.delay(pause);
  }
}

void send_dial_string(SerialDriver& driver, std::string_view text) {
  driver.set_rts(false);
  driver.platform.delay(400);
  driver.set_rts(true);
  clear_buffer(driver.TransmitBuffer);
  send_modem_string(driver, text);
  wait_transmitter_empty(driver);
}

std::string read_modem_response(SerialDriver& driver) {
  driver.platform.delay(300);
  std::string text;
  int count = 0;
  while (driver.receive_waiting() && count <= 13) {
    const uint8_t c = get_byte(driver.ReceiveBuffer);
    // A CR or LF ahead of any kept character is the one in front of the result.
    if ((c == 0x0D || c == 0x0A) && !text.empty()) count = 14;
    if (is_response_char(c)) {
      if (text.size() < kResponseMax) text += static_cast<char>(c);
      ++count;
    }
    driver.platform.delay(50);
  }
  return text;
}

}  // namespace zorvik
