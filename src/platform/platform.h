#pragma once
#include <cstdint>
#include <vector>

#include "platform/child.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial_device.h"

namespace zorvik {

// Everything the program takes from the machine, with the one wait built on it.
// main() builds it from the real back ends; tests from the simulated ones.
class Platform {
 public:
  Platform(Clock& clock, Keyboard& keyboard, Display& display, PortProvider& ports,
           ChildRunner* children = nullptr);
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  Clock& clock;
  Keyboard& keyboard;
  Display& display;
  PortProvider& ports;
  ChildRunner* children;  // null: no child can be started

  Screen screen;
  Console console;          // the console layer (TTY output, windows)
  // Run at every end of the program: the last wait of a terminated run, the
  // normal end, and (through the real back end) a fatal signal.
  ExitChain exit_chain;

  // The serial driver attaches itself so that every wait also wakes on line
  // activity and services the line afterwards (the part of the UART interrupt).
  class LineService : public Waitable {
   public:
    virtual void service() = 0;
  };
  void attach_line(LineService* line) { line_ = line; }

  // The one wait: presents the screen, then blocks until a key, line activity or
  // the deadline. Returns early on any of them; callers re-check. A change made
  // within a frame time of the last drawing is drawn when that frame time is up
  // (the wait returns then), not at once: a transfer waits for the line every
  // few kilobytes, and drawing each time would cost more than the transfer. A
  // wait that does not look at the keyboard passes wake_on_keys FALSE, or a key
  // left waiting would end every wait at once.
  void wait_until(int64_t deadline_ms, bool wake_on_keys = true) {
    wait(deadline_ms, wake_on_keys);
  }
  // A fixed pause; line input keeps being serviced meanwhile, and keys pressed
  // meanwhile stay waiting for whoever reads next.
  void delay(int ms);
  bool key_waiting();
  // Waits for a key.
  uint8_t read_key();
  // Presents the screen if a frame is due (at least 30 a second while busy).
  void refresh_if_due();
  // Runs the line's service step now (a poll point).
  void service_line() {
    if (line_) line_->service();
  }

  int64_t now_ms() { return clock.now_ms(); }

  // Runs a child to its end and gives its start code (0 when it started). The
  // display is suspended for it and redrawn after (in text mode the terminal is
  // given back for it and taken again). Keys are left to the child; unless the
  // child has the line, the line keeps being serviced into the receive ring.
  // exit_status, when given, gets how the child ended (Child::exit_status).
  int run_child(const ChildRun& run, int* exit_status = nullptr);
  // The user's terminal as plain scrolling text (the command prompt) until
  // end_text, which redraws the screen as it was.
  void begin_text();
  void end_text();
  bool in_text() const { return in_text_; }

 private:
  void present();
  void wait(int64_t deadline_ms, bool wake_on_keys);
  bool shown() const;  // the screen is as last presented
  LineService* line_ = nullptr;
  bool in_text_ = false;
  int64_t last_present_ms_ = -1000000;
  Screen shown_;
  std::vector<Waitable*> sources_;
};

}  // namespace zorvik
