#include "real/tty_serial_device.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "records/line_speeds.h"

namespace zorvik {

namespace {

template <typename F>
auto retry(F f) {
  decltype(f()) r;
  do {
    r = f();
  } while (r < 0 && errno == EINTR);
  return r;
}

struct Speed {
  int32_t bps;
  speed_t code;
};
// Every speed of the program's table that this machine's termios has, then a few
// others only so that a read-back of a speed set by someone else is truthful.
constexpr Speed kSpeeds[] = {
    {300, B300},         {1200, B1200},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {600, B600},         {1800, B1800},
};

// Raw 8-bit input and output: no echo, signals, line editing or flow control by
// the kernel, modem lines ignored, a read returns as soon as a byte is there.
void make_raw(termios& t) {
  cfmakeraw(&t);
  // The kernel must not act on the modem lines (a carrier drop would hang the tty
  // up); the program watches carrier itself.
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~(CRTSCTS | HUPCL);
  // Flow control and parity are the program's own business: every byte, XON and
  // XOFF included, must pass the kernel unchanged.
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP | IUCLC | IMAXBEL);
  t.c_lflag &= ~EXTPROC;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

// The modes, flags and speeds of two settings are the same.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool is_gone(int err) { return err == EIO || err == ENXIO || err == ENODEV || err == EBADF; }

}  // namespace

speed_t speed_code(int32_t bps) {
  if (baud_index_of(bps) == 0) return B0;
  for (const Speed& s : kSpeeds)
    if (s.bps == bps) return s.code;
  return B0;
}

int32_t speed_bps(speed_t code) {
  for (const Speed& s : kSpeeds)
    if (s.code == code) return s.bps;
  return 0;
}

void apply_line_settings(termios& t, const LineSettings& s) {
  if (speed_t code = speed_code(s.bps); code != B0) {
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
  }
  t.c_cflag &= ~CSIZE;
  switch (s.data_bits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
  }
  t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
  switch (std::toupper(static_cast<unsigned char>(s.parity))) {
    case 'O': t.c_cflag |= PARENB | PARODD; break;
    case 'E': t.c_cflag |= PARENB; break;
    case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 'S': t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (s.stop_bits == 2)
    t.c_cflag |= CSTOPB;
  else
    t.c_cflag &= ~CSTOPB;
}

LineSettings read_line_settings(const termios& t, const LineSettings& fallback) {
  LineSettings s = fallback;
  if (int32_t bps = speed_bps(cfgetospeed(&t))) s.bps = bps;
  switch (t.c_cflag & CSIZE) {
    case CS5: s.data_bits = 5; break;
    case CS6: s.data_bits = 6; break;
    case CS7: s.data_bits = 7; break;
    default: s.data_bits = 8; break;
  }
  if (!(t.c_cflag & PARENB))
    s.parity = 'N';
  else if (t.c_cflag & CMSPAR)
    s.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
  else
    s.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
  s.stop_bits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return s;
}

TtyRestore::~TtyRestore() {
  retry([&] { return tcsetattr(fd_, TCSANOW, &settings_); });
  if (has_modem_lines_) retry([&] { return ioctl(fd_, TIOCMSET, &modem_lines_); });
  ioctl(fd_, TIOCNXCL);
}

ResultWatcher::Result ResultWatcher::feed(const uint8_t* data, size_t len) {
  static constexpr std::string_view kConnect = "CONNECT", kNoCarrier = "NO CARRIER";
  Result found = Result::None;
  for (size_t i = 0; i < len; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\r' || c == '\n') {
      line_.clear();
      overlong_ = false;
      continue;
    }
    if (overlong_) continue;
    line_ += c;
    if (line_ == kConnect) found = Result::Connect;
    if (line_ == kNoCarrier) found = Result::NoCarrier;
    if (line_.size() >= kNoCarrier.size()) overlong_ = true;
  }
  return found;
}

std::string permission_advice(const std::string& group, bool group_may_use, bool in_group_now,
                              bool listed_in_group) {
  if (group.empty() || !group_may_use || in_group_now) return "";
  if (listed_in_group) return " (log in again: your membership of " + group + " is not active yet)";
  return " (add yourself to the " + group + " group)";
}

namespace {

// Why the device cannot be opened as the user will want to hear it: what to do
// about a permission, and who holds a busy line.
std::string permission_denied(const std::string& path) {
  std::string text = "Permission denied";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return text;
  const group* g = getgrgid(st.st_gid);
  if (!g) return text;
  const std::string name = g->gr_name;
  bool in_group_now = getegid() == st.st_gid;
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgroups(count, groups.data()) == count)
      for (gid_t gid : groups) in_group_now = in_group_now || gid == st.st_gid;
  }
  bool listed = false;
  if (const passwd* me = getpwuid(getuid()))
    for (char** member = g->gr_mem; member && *member; ++member)
      listed = listed || std::strcmp(*member, me->pw_name) == 0;
  const bool group_may_use = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  return text + permission_advice(name, group_may_use, in_group_now, listed);
}

std::string in_use_by(pid_t pid) {
  if (pid > 0) return "in use by process " + std::to_string(pid);
  return "in use by another program";
}

std::string open_failure(const std::string& path, int err, const std::string& lock_dir) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return "no such device";
    case EACCES:
    case EPERM: return permission_denied(path);
    case EBUSY: return in_use_by(live_lock_owner(lock_dir + "/" + uucp_lock_name(path)));
    case EISDIR: return "not a serial device";
    default: return std::strerror(err);
  }
}

}  // namespace

std::unique_ptr<TtySerialDevice> TtySerialDevice::open(const std::string& path, std::string* error,
                                                       DeclaredLine declared,
                                                       const std::string& lock_dir) {
  int fd = -1;
  auto failure = [&](const std::string& why) -> std::unique_ptr<TtySerialDevice> {
    if (fd >= 0) ::close(fd);
    if (error) *error = path + ": " + why;
    return nullptr;
  };
  fd = retry([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return failure(open_failure(path, errno, lock_dir));
  termios original{};
  if (!isatty(fd) || tcgetattr(fd, &original) != 0) return failure("not a serial device");
  // The lock file the other serial programs look for, and flock for those that
  // lock the device itself (as we do too); where the lock directory cannot be
  // written, flock alone.
  std::unique_ptr<UucpLock> lock;
  pid_t holder = 0;
  if (UucpLock::take(path, lock, &holder, lock_dir) == UucpLock::Outcome::Held)
    return failure(in_use_by(holder));
  if (retry([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return failure(in_use_by(flock_holder(fd)));
    return failure(std::string("flock: ") + std::strerror(errno));
  }
  // TIOCEXCL then refuses any later open, except to root.
  if (ioctl(fd, TIOCEXCL) != 0) return failure(std::string("TIOCEXCL: ") + std::strerror(errno));
  int lines = 0;
  const bool has_lines = ioctl(fd, TIOCMGET, &lines) == 0;
  std::unique_ptr<TtySerialDevice> dev(new TtySerialDevice(fd, original, has_lines, lines));
  fd = -1;  // the device's now
  dev->path_ = path;
  dev->lock_ = std::move(lock);
  const bool direct =
      declared == DeclaredLine::Direct || (declared == DeclaredLine::Unstated && !has_lines);
  dev->kind_ = direct ? LineKind::Direct : LineKind::Modem;
  dev->carrier_from_results_ = !direct && !has_lines;

  termios raw = original;
  make_raw(raw);
  if (retry([&] { return tcsetattr(dev->fd_, TCSANOW, &raw); }) != 0)
    return failure(std::string("tcsetattr: ") + std::strerror(errno));  // dev puts the tty back
  dev->read_back();
  return dev;
}

TtySerialDevice::TtySerialDevice(int fd, const termios& original, bool has_modem_lines,
                                 int modem_lines)
    : fd_(fd),
      has_modem_lines_(has_modem_lines),
      restore_(std::make_unique<TtyRestore>(fd, original, has_modem_lines, modem_lines)) {}

TtySerialDevice::~TtySerialDevice() {
  restore_.reset();
  retry([&] { return ::close(fd_); });
}

void TtySerialDevice::read_back() {
  termios t{};
  if (tcgetattr(fd_, &t) == 0) {
    applied_ = t;
    settings_ = read_line_settings(t, settings_);
  } else if (is_gone(errno)) {
    fail();
  }
}

void TtySerialDevice::keep_modes() {
  termios now{};
  if (tcgetattr(fd_, &now) != 0) {
    if (is_gone(errno)) fail();
    return;
  }
  if (same_modes(now, applied_)) return;
  if (retry([&] { return tcsetattr(fd_, TCSANOW, &applied_); }) != 0 && is_gone(errno)) fail();
}

void TtySerialDevice::configure(const LineSettings& wanted) {
  if (failed_) return;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) {
    if (is_gone(errno)) fail();
    return;
  }
  make_raw(t);  // also puts back modes a pseudo-terminal's far end may have changed
  apply_line_settings(t, wanted);
  if (retry([&] { return tcsetattr(fd_, TCSANOW, &t); }) != 0 && is_gone(errno)) {
    fail();
    return;
  }
  // What was asked is not necessarily what the device took.
  read_back();
}

void TtySerialDevice::set_line(int bit, bool on) {
  if (!has_modem_lines_ || failed_) return;
  if (retry([&] { return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit); }) != 0 && is_gone(errno))
    fail();
}

void TtySerialDevice::set_dtr(bool on) { set_line(TIOCM_DTR, on); }
void TtySerialDevice::set_rts(bool on) { set_line(TIOCM_RTS, on); }

void TtySerialDevice::set_break(bool on) {
  if (!has_modem_lines_ || failed_) return;
  if (retry([&] { return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK); }) != 0 && is_gone(errno)) fail();
}

bool TtySerialDevice::carrier() {
  if (failed_) return false;  // the line is gone, and any call with it
  keep_modes();
  if (failed_) return false;
  if (kind_ == LineKind::Direct) return true;
  if (carrier_from_results_) return result_carrier_;
  int lines = 0;
  if (retry([&] { return ioctl(fd_, TIOCMGET, &lines); }) != 0) {
    if (is_gone(errno)) fail();
    return false;
  }
  return (lines & TIOCM_CD) != 0;
}

size_t TtySerialDevice::read(uint8_t* buf, size_t max) {
  if (failed_ || max == 0) return 0;
  ssize_t n = retry([&] { return ::read(fd_, buf, max); });
  if (n > 0) {
    if (carrier_from_results_) watch_results(buf, static_cast<size_t>(n));
    return static_cast<size_t>(n);
  }
  // With O_NONBLOCK "nothing yet" is EAGAIN; end of file is a hang-up.
  if (n == 0 || errno != EAGAIN) fail();
  return 0;
}

void TtySerialDevice::watch_results(const uint8_t* data, size_t len) {
  switch (results_.feed(data, len)) {
    case ResultWatcher::Result::Connect: result_carrier_ = true; break;
    case ResultWatcher::Result::NoCarrier: result_carrier_ = false; break;
    case ResultWatcher::Result::None: break;
  }
}

size_t TtySerialDevice::write(const uint8_t* buf, size_t len) {
  if (failed_ || len == 0) return 0;
  ssize_t n = retry([&] { return ::write(fd_, buf, len); });
  if (n > 0) return static_cast<size_t>(n);
  if (n < 0 && errno != EAGAIN) fail();
  return 0;
}

bool TtySerialDevice::output_drained() {
  if (failed_) return true;  // nothing more will ever leave
  int queued = 0;
  if (ioctl(fd_, TIOCOUTQ, &queued) != 0) {
    if (is_gone(errno)) fail();
    return true;
  }
  return queued == 0;
}

void TtySerialDevice::wait_fds(std::vector<WaitFd>& out, bool want_input, bool want_output) const {
  // A failed device, or one with nothing asked of it, must not be polled: a hung-up
  // descriptor reports POLLHUP at once, every time.
  if (failed_ || (!want_input && !want_output)) return;
  out.push_back({fd_, want_input, want_output});
}

}  // namespace zorvik
