/*
 * Maps COM1..COM4 to a device. open_device and device_name follow the same order: a name given
 * with assign, else the ZORVIK_COMn environment variable, is parsed as a DeviceSpec; with no name,
 * the port's /dev/ttyS path is used when uart_behind finds a UART there; otherwise the built-in
 * modem factory is tried. device_name only probes and reports, while open_device returns the
 * opened device or null with last_error_ set.
 */
#include "real/tty_ports.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <strings.h>
#include <cstdlib>

#include "real/tty_serial_device.h"

namespace zorvik {

DeviceSpec parse_device_spec(const std::string& text) {
  DeviceSpec spec;
  spec.path = text;
  // The last comma splits the text, and only a "direct" or "modem" suffix (any case) is removed;
  // "/dev/ttyUSB0,Direct" gives path /dev/ttyUSB0 and Direct, while "/dev/x,foo" stays whole as
  // the path.
  const size_t comma = text.rfind(',');
  if (comma != std::string::npos) {
    const std::string kind = text.substr(comma + 1);
    if (strcasecmp(kind.c_str(), "direct") == 0) {
      spec.declared = DeclaredLine::Direct;
      spec.path = text.substr(0, comma);
    } else if (strcasecmp(kind.c_str(), "modem") == 0) {
      spec.declared = DeclaredLine::Modem;
      spec.path = text.substr(0, comma);
    }
  }
  // Tested after the suffix is stripped, so "modem,direct" still names the built-in modem.
  spec.builtin_modem = strcasecmp(spec.path.c_str(), "modem") == 0;
  return spec;
}

void TtyPorts::assign(int port, const std::string& device) { assigned_[port] = device; }

bool uart_behind(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  // The device node can exist while the kernel reports PORT_UNKNOWN, meaning no UART is fitted;
  // that counts as no device.
  const bool known = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return known;
}

TtyPorts::TtyPorts(ModemFactory modem, Environment env, std::string ttys_prefix,
                   std::string lock_dir)
    : modem_(std::move(modem)),
      env_(std::move(env)),
      ttys_prefix_(std::move(ttys_prefix)),
      lock_dir_(std::move(lock_dir)) {
  if (!env_) env_ = [](const char* name) -> const char* { return std::getenv(name); };
}

std::unique_ptr<SerialDevice> TtyPorts::modem(int port) {
  if (!modem_) {
    last_error_ = "COM" + std::to_string(port) + ": no device (no built-in modem)";
    return nullptr;
  }
  auto dev = modem_(port);
  if (!dev) last_error_ = "the built-in modem cannot be started";
  return dev;
}

std::string TtyPorts::named_device(int port) const {
  // The assigned map is checked first, so the command line wins over the environment.
  if (auto it = assigned_.find(port); it != assigned_.end()) return it->second;
  const std::string var = "ZORVIK_COM" + std::to_string(port);
  const char* value = env_(var.c_str());
  return value != nullptr ? value : "";
}

std::string TtyPorts::device_name(int port) const {
  if (port < 1 || port > 4) return {};
  const std::string named = named_device(port);
  if (!named.empty()) {
    const DeviceSpec spec = parse_device_spec(named);
    return spec.builtin_modem ? "built-in modem" : spec.path;
  }
  // Port n maps to the prefix plus n-1: COM1 is /dev/ttyS0.
  const std::string path = ttys_prefix_ + std::to_string(port - 1);
  if (uart_behind(path)) return path;
  return modem_ ? "built-in modem" : "no device";
}

std::unique_ptr<SerialDevice> TtyPorts::open_device(int port) {
  // Cleared first so a successful open leaves no error from an earlier call.
  last_error_.clear();
  if (port < 1 || port > 4) {
    last_error_ = "no such port";
    return nullptr;
  }
  const std::string named = named_device(port);
  if (!named.empty()) {
    const DeviceSpec spec = parse_device_spec(named);
    if (spec.builtin_modem) return modem(port);
    return TtySerialDevice::open(spec.path, &last_error_, spec.declared, lock_dir_);
  }
  const std::string path = ttys_prefix_ + std::to_string(port - 1);
  if (uart_behind(path))
    return TtySerialDevice::open(path, &last_error_, DeclaredLine::Unstated, lock_dir_);
  return modem(port);
}

}  // namespace zorvik
