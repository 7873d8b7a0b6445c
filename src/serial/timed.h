#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/driver.h"
#include "support/time_base.h"

namespace zorvik {

// When a wait gives up: after a limit of whole seconds of the time-of-day clock
// counted from when the wait begins (every protocol and modem time-out, with
// the granularity of timed_out), or at a clock time in milliseconds.
class Deadline {
 public:
  static Deadline seconds(uint8_t limit) {
    Deadline d;
    d.limit_ = limit;
    return d;
  }
  static Deadline at_ms(int64_t clock_ms) {
    Deadline d;
    d.by_seconds_ = false;
    d.at_ms_ = clock_ms;
    return d;
  }
  static Deadline after_ms(Clock& clock, int64_t ms) { return at_ms(clock.now_ms() + ms); }

  // Fixes the start of a limit in seconds. Only the first call counts, and a
  // wait calls it only once it finds nothing to take, so that bytes already
  // there cost no reading of the time of day.
  void begin(Clock& clock) {
    if (by_seconds_ && !begun_) start_ = seconds_since(clock, 0);
    begun_ = true;
  }
  bool passed(Clock& clock) const;
  // The clock time to sleep until; later than now while not passed.
  int64_t wake_ms(Clock& clock) const;

 private:
  bool by_seconds_ = true;
  bool begun_ = false;
  uint8_t limit_ = 0;
  uint32_t start_ = 0;
  int64_t at_ms_ = 0;
};

// What ended a wait for the line.
enum class LineEvent : uint8_t { Byte, Key, NoCarrier, Timeout };

// The one wait for received bytes, in the platform's wait (no spinning): Byte
// as soon as ReceiveBuffer holds a byte (left there), Timeout once the deadline
// has passed. With watch, also Key when a key is waiting (left for the caller)
// and NoCarrier when CarrierDetected is FALSE; without it, keys neither end
// the wait nor wake it. The ring is looked at first, so a byte that came as
// time ran out still counts. until is begun here; a caller that waits again
// after a Key passes the same one, so that the deadline stays where it was.
LineEvent wait_line(SerialDriver& driver, Deadline& until, bool watch);
inline LineEvent wait_line(SerialDriver& driver, Deadline&& until, bool watch) {
  return wait_line(driver, until, watch);
}

// Both are wait_line without watch.
bool receive_timed(SerialDriver& driver, uint8_t& b, uint8_t limit);
bool peek_timed(SerialDriver& driver, uint8_t& b, uint8_t limit);

// Pause after each character of a modem string, from CurrentPort's rate.
int pacing_ms(uint8_t baud_index);

// "|" becomes CR and the grave accent ESC; trailing spaces are dropped; each
// character waits for the transmitter and then the pacing pause.
void send_modem_string(SerialDriver& driver, std::string_view text);
void send_dial_string(SerialDriver& driver, std::string_view text);
// Up to 13 characters of space, digits and letters, ended by CR or LF.
std::string read_modem_response(SerialDriver& driver);

// Waits until everything queued has left.
void wait_transmitter_empty(SerialDriver& driver);

}  // namespace zorvik
