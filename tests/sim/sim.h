#pragma once
// The simulated platform: a virtual clock, a scripted keyboard, a screen that
// counts bells, and serial devices whose far end a test plays.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/serial_device.h"

namespace zorvik::sim {

// Thrown when the program would wait forever: nothing scripted can wake it.
struct WaitsForever : std::runtime_error {
  WaitsForever() : std::runtime_error("the program waits with nothing left to wake it") {}
};

// Time stands still while the program works and jumps to the next event when it waits.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(TimeOfDay start = {12, 0, 0, 0}, CalendarDate date = {2026, 12, 13});

  int64_t now_ms() override { return now_; }
  TimeOfDay time_of_day() override;
  CalendarDate date() override;
  void wait_until(int64_t deadline_ms, std::span<Waitable* const> sources) override;

  void advance(int64_t ms) { now_ += ms; }
  void set_time_of_day(TimeOfDay t);
  // Called each time the program waits, before time moves: a test's far end may act.
  std::function<void()> on_wait;
  // Every wait counts; a test can see that the program did wait instead of spinning.
  int64_t waits = 0;

 private:
  int64_t now_ = 0;
  int64_t start_ms_of_day_;
  CalendarDate date_;
};

class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(VirtualClock& clock) : clock_(clock) {}

  // Queues keys that become available after_ms after the previous queued key (or
  // after now when none is queued); the keys of one call come together.
  void type(std::string_view chars, int64_t after_ms = 0);
  void press_extended(uint8_t scan_code, int64_t after_ms = 0);
  void press(uint8_t ch, int64_t after_ms = 0);

  bool key_waiting() override;
  uint8_t read_key() override;
  bool ready() const override;
  int64_t next_event_ms() const override;
  size_t pending() const { return keys_.size(); }

 private:
  struct Key {
    int64_t at;
    uint8_t code;
  };
  VirtualClock& clock_;
  std::deque<Key> keys_;
};

class FakeScreen : public Display {
 public:
  void present(const Screen& screen) override {
    last = screen;
    ++presents;
  }
  void bell() override { ++bells; }
  void suspend() override {
    suspended = true;
    ++suspends;
  }
  void resume() override { suspended = false; }
  WindowSize window_size() override { return size; }
  WindowSize size;  // the user's window; a test resizes it
  Screen last;
  int presents = 0;
  int bells = 0;
  bool suspended = false;  // the terminal is given back (a child runs)
  int suspends = 0;
};

// A serial line whose far end is the test: it delivers bytes at virtual times,
// raises and drops carrier, and sees what the program sent with time stamps.
class LoopbackSerial {
 public:
  explicit LoopbackSerial(VirtualClock& clock) : clock_(clock) {}

  // Far end.
  void deliver(std::string_view bytes, int64_t after_ms = 0);
  void set_carrier(bool on, int64_t after_ms = 0);
  std::string sent_text() const;  // everything the program sent
  void clear_sent() { sent.clear(); }
  struct SentByte {
    int64_t at_ms;
    uint8_t byte;
  };
  std::vector<SentByte> sent;
  // Called for each block the program writes; the test may answer with deliver().
  std::function<void(std::string_view bytes)> on_receive;
  // Kernel-side queue: how many bytes the far end takes per write (0 = all).
  size_t write_limit = 0;
  // A far end that reads at its own pace (pace_limited): written bytes wait in a
  // kernel queue of queue_limit bytes, and it reads read_per_ms of them each
  // millisecond (0: it has stopped reading). While echo_backlog bytes it sent wait
  // unread by the program (when nonzero), it is stuck writing and reads nothing,
  // as a far end that echoes over a pseudo-terminal is.
  bool pace_limited = false;
  size_t queue_limit = 4096;
  size_t read_per_ms = 0;
  size_t echo_backlog = 0;
  // It echoes in blocks of this many bytes (as socat moves them): it reads on only
  // when a whole block of echo fits beside what waits unread.
  size_t echo_block = 1;
  bool stuck_on_echo() const;
  size_t queued() const { return queue_.size() - queue_at_; }

  // Line state as the program set it.
  LineSettings settings;
  bool dtr = false, rts = false, brk = false;
  // Times at which DTR was dropped and raised, for hang-up tests.
  std::vector<std::pair<int64_t, bool>> dtr_changes;
  int opens = 0;
  int reads = 0;  // calls to take the device's input, for tests of block reads
  bool is_open = false;
  // A device without modem-control lines (like a pseudo-terminal): carrier always on.
  bool no_modem_lines = false;
  // What the device says is on the line; a direct line has carrier always.
  LineKind kind = LineKind::Modem;
  // What the device calls itself (a path), for the screens that name it.
  std::string description;
  // Time the device says it spent waiting for the user (a question it asked).
  int64_t user_wait_ms = 0;
  // The device vanishes: reads and writes fail from now on.
  bool vanished = false;

  // Device side, used by the SerialDevice the provider hands out.
  bool carrier_now();
  size_t take(uint8_t* buf, size_t max);
  bool has_input() const;
  int64_t next_event() const;
  size_t write(const uint8_t* buf, size_t len);
  int64_t room_event() const;

 private:
  VirtualClock& clock_;
  struct Pending {
    int64_t at;
    uint8_t byte;
  };
  std::deque<Pending> incoming_;
  std::deque<std::pair<int64_t, bool>> carrier_events_;
  // The kernel queue towards a pace-limited far end, and when it last read.
  void far_end_reads();
  std::vector<uint8_t> queue_;
  size_t queue_at_ = 0;
  int64_t last_read_ms_ = 0;
  bool carrier_ = false;
  friend class SimPorts;
};

// COM1..COM4 as the test wires them; a port with no line has no UART.
class SimPorts : public PortProvider {
 public:
  void attach(int port, LoopbackSerial* line) { lines_[port] = line; }
  std::unique_ptr<SerialDevice> open_device(int port) override;
  // Recorded for the test to read; the simulated lines stay as wired.
  void assign(int port, const std::string& device) override { assigned[port] = device; }
  std::map<int, std::string> assigned;
  // What a port without a line says when it cannot be opened.
  std::map<int, std::string> failures;
  std::string last_error() const override { return last_error_; }
  // What the port pickers show for each port.
  std::map<int, std::string> names;
  std::string device_name(int port) const override {
    auto it = names.find(port);
    return it != names.end() ? it->second : "";
  }

 private:
  std::map<int, LoopbackSerial*> lines_;
  std::string last_error_;
};

// Children as a test plays them: every start is recorded, and a child runs for
// duration_ms of virtual time, meanwhile the line is serviced (or not) as the
// real one would be.
class SimChildren : public ChildRunner {
 public:
  SimChildren(VirtualClock& clock, FakeScreen& display) : clock_(clock), display_(display) {}

  struct Started {
    std::string command;
    bool line_given = false;  // an external protocol's line
    bool display_suspended = false;
    bool text_mode = false;  // the terminal in plain text when the child started
    std::string directory;
    int64_t at_ms = 0;
  };
  std::vector<Started> started;
  // Not 0: starts fail with this code.
  int start_code = 0;
  int64_t duration_ms = 0;
  int exit_status = 0;  // how every child ends
  std::map<std::string, std::string> environment;
  // The child's own doings, at its start (a protocol talking on the line).
  std::function<void(const ChildRun&)> on_start;

  std::string text;  // everything written in text mode
  bool text_on = false;
  std::string cwd = "/home/user";
  std::string home = "/home/user";
  // Directories cd can enter (absolute names); others fail.
  std::vector<std::string> directories = {"/", "/home/user", "/tmp"};

  std::unique_ptr<Child> start(const ChildRun& run, int& code) override;
  void text_mode(bool on) override { text_on = on; }
  void write_text(std::string_view bytes) override {
    if (text_on) text.append(bytes);
  }
  int text_width() override { return width; }
  std::string environment_variable(const std::string& name) override {
    auto it = environment.find(name);
    return it == environment.end() ? std::string() : it->second;
  }
  int width = 80;
  std::string current_directory() override { return cwd; }
  bool change_directory(const std::string& dir) override;

 private:
  VirtualClock& clock_;
  FakeScreen& display_;
};

// A whole simulated machine, for tests.
struct SimMachine {
  explicit SimMachine(TimeOfDay start = {12, 0, 0, 0})
      : clock(start),
        keyboard(clock),
        children(clock, display),
        platform(clock, keyboard, display, ports, &children) {}
  VirtualClock clock;
  ScriptedKeyboard keyboard;
  FakeScreen display;
  SimPorts ports;
  SimChildren children;
  Platform platform;
};

}  // namespace zorvik::sim
