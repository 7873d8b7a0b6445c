/*
 * Picks the device behind COM1 to COM4. A ZORVIK_COMn variable that is set and not empty decides
 * first: "modem" in any letter case means the built-in modem, and anything else is opened as a tty
 * path. Otherwise the tty named by the prefix and the port's 0-based number is used when a UART
 * answers there. If none answers, the built-in modem is used. Each failure leaves its reason in
 * last_error_.
 */
#include "platform/real/tty_ports.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <strings.h>

#include "platform/real/tty_serial_device.h"

namespace zorvik {

bool uart_behind(const std::string& path) {
  // Opened without blocking so that the probe does not wait on the line.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  // A driver that answers the ioctl but reports PORT_UNKNOWN has no UART behind it.
  const bool known = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return known;
}

TtyPorts::TtyPorts(ModemFactory modem, Environment env, std::string ttys_prefix)
    : modem_(std::move(modem)), env_(std::move(env)), ttys_prefix_(std::move(ttys_prefix)) {
  // With no lookup given, the process environment is read.
  if (!env_) env_ = [](const char* name) -> const char* { return std::getenv(name); };
}

std::unique_ptr<SerialDevice> TtyPorts::modem(int port) {
  if (!modem_) {
    last_error_ = "no built-in modem";
    return nullptr;
  }
  auto dev = modem_(port);
  if (!dev) last_error_ = "the built-in modem cannot be started";
  return dev;
}

std::unique_ptr<SerialDevice> TtyPorts::open_device(int port) {
  last_error_.clear();
  if (port < 1 || port > 4) {
    last_error_ = "no such port";
    return nullptr;
  }
  const std::string var = "ZORVIK_COM" + std::to_string(port);
  const char* named = env_(var.c_str());
  if (named && *named) {
    if (strcasecmp(named, "modem") == 0) return modem(port);
    std::unique_ptr<SerialDevice> dev = TtySerialDevice::open(named, &last_error_);
    return dev;
  }
  // COM1 maps to the prefix followed by "0", and COM4 to the prefix followed by "3".
  const std::string path = ttys_prefix_ + std::to_string(port - 1);
  if (uart_behind(path)) return TtySerialDevice::open(path, &last_error_);
  return modem(port);
}

}  // namespace zorvik
