#pragma once
// Which device is behind COM1..COM4 on Linux.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "real/tty_serial_device.h"
#include "platform/serial_device.h"

namespace zorvik {

// How a port's device is named: a tty path, or "modem" for the built-in modem, with
// ",direct" or ",modem" after a path to say what is on the line (a serial console,
// or a modem emulator on a pseudo-terminal).
struct DeviceSpec {
  std::string path;
  bool builtin_modem = false;
  DeclaredLine declared = DeclaredLine::Unstated;
};
DeviceSpec parse_device_spec(const std::string& text);

// COMn is the device assigned to it for this run (the command line), else the one
// named by ZORVIK_COMn. Unnamed, it is /dev/ttyS<n-1> when a UART is behind it,
// else the built-in modem. A path that cannot be opened or is not a tty gives no
// device ("no UART answers").
class TtyPorts : public PortProvider {
 public:
  using ModemFactory = std::function<std::unique_ptr<SerialDevice>(int port)>;
  using Environment = std::function<const char*(const char* name)>;

  // The built-in modem comes from the factory (it may be empty: no modem).
  // env, ttys_prefix and lock_dir (the UUCP lock files) are there for tests.
  explicit TtyPorts(ModemFactory modem, Environment env = {},
                    std::string ttys_prefix = "/dev/ttyS", std::string lock_dir = kUucpLockDir);

  std::unique_ptr<SerialDevice> open_device(int port) override;
  // For this run only, COMn is this device (in the form of DeviceSpec).
  void assign(int port, const std::string& device) override;

  std::string last_error() const override { return last_error_; }
  std::string device_name(int port) const override;

 private:
  std::unique_ptr<SerialDevice> modem(int port);
  // The name given for the port (command line, else environment); empty if none.
  std::string named_device(int port) const;

  ModemFactory modem_;
  Environment env_;
  std::string ttys_prefix_;
  std::string lock_dir_;
  std::string last_error_;
  std::map<int, std::string> assigned_;
};

// A real UART answers behind the serial port device (the kernel knows its type).
bool uart_behind(const std::string& path);

}  // namespace zorvik
