#pragma once
// A serial line over a termios tty: exclusive, non-blocking, raw.
#include <termios.h>

#include <memory>
#include <string>

#include "platform/serial_device.h"

namespace zorvik {

// What the tty was like before we took it; put back when it goes out of scope.
class TtyRestore {
 public:
  TtyRestore(int fd, const termios& settings, bool has_modem_lines, int modem_lines)
      : fd_(fd), settings_(settings), has_modem_lines_(has_modem_lines), modem_lines_(modem_lines) {}
  ~TtyRestore();
  TtyRestore(const TtyRestore&) = delete;
  TtyRestore& operator=(const TtyRestore&) = delete;

 private:
  int fd_;
  termios settings_;
  bool has_modem_lines_;
  int modem_lines_;
};

class TtySerialDevice : public SerialDevice {
 public:
  // nullptr when the path cannot be opened, is not a tty, or is held exclusively by
  // another program; error (when given) then says which call failed and why.
  static std::unique_ptr<TtySerialDevice> open(const std::string& path, std::string* error = nullptr);
  ~TtySerialDevice() override;
  TtySerialDevice(const TtySerialDevice&) = delete;
  TtySerialDevice& operator=(const TtySerialDevice&) = delete;

  // Speeds outside the nine of the program are left as they were; the parity
  // letter may be lower case. settings() reads back what the device took.
  void configure(const LineSettings& settings) override;
  LineSettings settings() const override { return settings_; }

  // Without modem-control lines (a pseudo-terminal) the line is direct: carrier is
  // always present and DTR, RTS and break requests do nothing.
  void set_dtr(bool on) override;
  void set_rts(bool on) override;
  void set_break(bool on) override;
  // Looked at periodically, so it also puts back our modes when they were
  // changed behind our back: the far end of a pseudo-terminal sets our side's
  // modes with its own termios calls (lrzsz turns on XON/XOFF, which would
  // swallow those bytes and let an XOFF stop our output).
  bool carrier() override;

  size_t read(uint8_t* buf, size_t max) override;
  size_t write(const uint8_t* buf, size_t len) override;
  bool output_drained() override;
  bool failed() const override { return failed_; }

  void wait_fds(std::vector<WaitFd>& out, bool want_input, bool want_output) const override;

  bool has_modem_lines() const { return has_modem_lines_; }
  int fd() const { return fd_; }

 private:
  TtySerialDevice(int fd, const termios& original, bool has_modem_lines, int modem_lines);
  void read_back();
  void keep_modes();
  void set_line(int bit, bool on);
  void fail() { failed_ = true; }

  int fd_;
  bool has_modem_lines_;
  bool failed_ = false;
  LineSettings settings_;
  termios applied_{};  // the modes as last set
  // Declared last so it runs first on destruction, before the descriptor closes.
  std::unique_ptr<TtyRestore> restore_;
};

// termios speed codes and line settings, both ways (pure; for tests too).
speed_t speed_code(int32_t bps);    // B0 when the program has no such speed
int32_t speed_bps(speed_t code);    // 0 when unknown
void apply_line_settings(termios& t, const LineSettings& s);
LineSettings read_line_settings(const termios& t, const LineSettings& fallback);

}  // namespace zorvik
