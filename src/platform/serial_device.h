#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace zorvik {

// Line settings as a device takes them.
struct LineSettings {
  int32_t bps = 2400;
  int data_bits = 8;  // 5..8
  char parity = 'N';  // 'N', 'O', 'E', 'M', 'S'
  int stop_bits = 1;  // 1 or 2
  bool operator==(const LineSettings&) const = default;
};

// What is on the far side of a line. A modem line has a Hayes modem behind it (the
// program probes it, sends it the initialisation string and hangs it up); a direct
// line is a serial console or a device with no modem, whose carrier is not looked at.
enum class LineKind : uint8_t { Modem, Direct };

// One serial line: a tty, the built-in modem, or a simulated far end.
// Closing (destruction) puts back the settings and modem lines found at open.
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Applies the settings; settings() then tells what the device really took.
  virtual void configure(const LineSettings& settings) = 0;
  virtual LineSettings settings() const = 0;

  virtual void set_dtr(bool on) = 0;
  virtual void set_rts(bool on) = 0;
  virtual void set_break(bool on) = 0;
  virtual bool carrier() = 0;

  // Non-blocking. read returns 0 when nothing is waiting; write returns how many
  // bytes the device took (0 when its queue is full).
  virtual size_t read(uint8_t* buf, size_t max) = 0;
  virtual size_t write(const uint8_t* buf, size_t len) = 0;
  // Everything written has left (the kernel's output queue is empty).
  virtual bool output_drained() = 0;
  // The device went away (a USB adapter unplugged); it reads and writes nothing more.
  virtual bool failed() const { return false; }

  virtual LineKind line_kind() const { return LineKind::Modem; }
  // Which device this is, for the user: its path, or that it is the built-in modem.
  virtual std::string description() const { return {}; }
  // Milliseconds, since the device opened, that it spent waiting for the user to
  // answer a question of its own (an SSH call's host key or password). A timed
  // wait above it leaves that time out.
  virtual int64_t user_wait_ms() const { return 0; }

  // A descriptor an external program can use as the line itself (a tty), or -1
  // when the line lives in this process and must be relayed to the program.
  virtual int child_fd() const { return -1; }

  // Waiting: descriptors to poll, asking for input only when the caller has room
  // and for output only when it has bytes to send.
  virtual void wait_fds(std::vector<WaitFd>& out, bool want_input, bool want_output) const = 0;
  // Input already held in user space (simulated and built-in devices).
  virtual bool input_ready() const { return false; }
  virtual int64_t next_event_ms() const { return kNever; }
  // A device that cannot say by descriptor when it takes bytes again (a simulated
  // far end): the time it will; kNever while it does not read.
  virtual int64_t output_room_ms() const { return kNever; }
};

// Which device is behind COM1..COM4.
class PortProvider {
 public:
  virtual ~PortProvider() = default;
  // nullptr when the port has no device or it cannot be opened ("no UART answers").
  virtual std::unique_ptr<SerialDevice> open_device(int port) = 0;
  // For this run only, the port is the device the user named (on the command line):
  // a path, with ",direct" or ",modem" after it, or "modem" for the built-in modem.
  // Providers with fixed wiring (test rigs) have nothing to reassign.
  virtual void assign(int /*port*/, const std::string& /*device*/) {}
  // Why the last open_device gave nothing, for the user ("/dev/ttyUSB0: in use by
  // process 4711"); empty when it did not fail or there is nothing to say.
  virtual std::string last_error() const { return {}; }
  // The device behind the port for the port pickers: a path, "built-in modem", or
  // empty when there is nothing to say.
  virtual std::string device_name(int /*port*/) const { return {}; }
};

}  // namespace zorvik
