#pragma once
// A serial line over a termios tty: exclusive, non-blocking, raw.
#include <termios.h>

#include <memory>
#include <string>

#include "platform/serial_device.h"
#include "real/uucp_lock.h"

namespace zorvik {

// What the tty was like before we took it; put back when it goes out of scope.
class TtyRestore {
 public:
  TtyRestore(int fd, const termios& settings, bool has_modem_lines, int modem_lines)
      : fd_(fd),
        settings_(settings),
        has_modem_lines_(has_modem_lines),
        modem_lines_(modem_lines) {}
  ~TtyRestore();
  TtyRestore(const TtyRestore&) = delete;
  TtyRestore& operator=(const TtyRestore&) = delete;

 private:
  int fd_;
  termios settings_;
  bool has_modem_lines_;
  int modem_lines_;
};

// Finds the modem's CONNECT and NO CARRIER results at the start of a line in what
// the line carries, across reads of any size (pure; for tests too).
class ResultWatcher {
 public:
  enum class Result { None, Connect, NoCarrier };
  // The last result that ended in the bytes, or None.
  Result feed(const uint8_t* data, size_t len);

 private:
  std::string line_;  // the start of the current line, enough to tell a result
  bool overlong_ = false;
};

// What the user declared the line to be; Unstated makes a tty with modem-control
// lines a modem line and a pseudo-terminal a direct one.
enum class DeclaredLine : uint8_t { Unstated, Modem, Direct };

class TtySerialDevice : public SerialDevice {
 public:
  // nullptr when the path cannot be opened, is not a tty, or another program has
  // the line (its UUCP lock file in lock_dir, its flock, or TIOCEXCL); error (when
  // given) then says so for the user: "/dev/ttyUSB0: in use by process 4711",
  // "... no such device", "... Permission denied (add yourself to the dialout group)".
  // The line's lock file is ours until the device closes.
  static std::unique_ptr<TtySerialDevice> open(const std::string& path,
                                               std::string* error = nullptr,
                                               DeclaredLine declared = DeclaredLine::Unstated,
                                               const std::string& lock_dir = kUucpLockDir);
  ~TtySerialDevice() override;
  TtySerialDevice(const TtySerialDevice&) = delete;
  TtySerialDevice& operator=(const TtySerialDevice&) = delete;

  // A speed outside the program's table, or one this machine's termios lacks, is
  // left as it was; the parity letter may be lower case. settings() reads back what the device took.
  void configure(const LineSettings& settings) override;
  LineSettings settings() const override { return settings_; }

  // Without modem-control lines (a pseudo-terminal) DTR, RTS and break requests do
  // nothing. Carrier is always present on a direct line; on a modem line without a
  // carrier wire (a modem emulator on a pseudo-terminal) it follows the modem's
  // CONNECT and NO CARRIER results.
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
  LineKind line_kind() const override { return kind_; }
  std::string description() const override { return path_; }
  int child_fd() const override { return fd_; }

  void wait_fds(std::vector<WaitFd>& out, bool want_input, bool want_output) const override;

  bool has_modem_lines() const { return has_modem_lines_; }
  int fd() const { return fd_; }

 private:
  TtySerialDevice(int fd, const termios& original, bool has_modem_lines, int modem_lines);
  // Follows the results a modem without a carrier wire reports.
  void watch_results(const uint8_t* data, size_t len);
  void read_back();
  void keep_modes();
  void set_line(int bit, bool on);
  void fail() { failed_ = true; }

  int fd_;
  bool has_modem_lines_;
  bool failed_ = false;
  std::string path_;
  LineKind kind_ = LineKind::Modem;
  bool carrier_from_results_ = false;  // a modem line with no carrier wire
  bool result_carrier_ = false;
  ResultWatcher results_;
  LineSettings settings_;
  termios applied_{};  // the modes as last set
  // Removed after the descriptor has closed (the destructor closes it).
  std::unique_ptr<UucpLock> lock_;
  // Declared last so it runs first on destruction, before the descriptor closes.
  std::unique_ptr<TtyRestore> restore_;
};

// What a user refused a device for want of its group can do: join the group, or
// log in again when already listed in it; empty when neither helps.
std::string permission_advice(const std::string& group, bool group_may_use, bool in_group_now,
                              bool listed_in_group);

// termios speed codes and line settings, both ways (pure; for tests too).
speed_t speed_code(int32_t bps);  // B0 when the program or the machine has no such speed
int32_t speed_bps(speed_t code);  // 0 when unknown
void apply_line_settings(termios& t, const LineSettings& s);
LineSettings read_line_settings(const termios& t, const LineSettings& fallback);

}  // namespace zorvik
