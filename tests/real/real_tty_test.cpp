// The termios device, the port provider and the system clock's wait, on
// pseudo-terminal pairs. Every wait here is bounded and waits on a condition.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <sys/file.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "records/line_speeds.h"
#include "real/system_clock.h"
#include "real/tty_ports.h"
#include "real/tty_serial_device.h"

namespace zorvik {
namespace {

constexpr int kBoundMs = 5000;  // only ever reached when something is broken

// A pseudo-terminal: the test holds the master side, the device opens the slave path.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave_path = ptsname(master);
    // Master-side termios calls act on the slave; start it in a cooked mode so we
    // can see that the device makes it raw and puts it back.
    termios t{};
    tcgetattr(master, &t);
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_iflag |= ICRNL | IXON;
    t.c_oflag |= OPOST | ONLCR;
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    tcsetattr(master, TCSANOW, &t);
  }
  ~Pty() { close_master(); }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  termios slave_termios() const {
    termios t{};
    tcgetattr(master, &t);
    return t;
  }
  void send(const std::string& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{master, POLLOUT, 0};
      if (poll(&p, 1, kBoundMs) <= 0) return;
      ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  std::string receive(size_t count) const {
    std::string out;
    char buf[4096];
    while (out.size() < count) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, kBoundMs) <= 0) break;
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  int master = -1;
  std::string slave_path;
};

// Reads from the device until count bytes have come, waiting through SystemClock.
struct DeviceSource : Waitable {
  explicit DeviceSource(SerialDevice& d) : dev(d) {}
  bool ready() const override { return false; }
  void wait_fds(std::vector<WaitFd>& out) const override { dev.wait_fds(out, true, false); }
  SerialDevice& dev;
};

std::string read_from(SerialDevice& dev, size_t count, int* calls = nullptr) {
  SystemClock clock;
  DeviceSource src(dev);
  Waitable* sources[] = {&src};
  std::string out;
  const int64_t give_up = clock.now_ms() + kBoundMs;
  uint8_t buf[8192];
  while (out.size() < count && clock.now_ms() < give_up && !dev.failed()) {
    size_t n = dev.read(buf, sizeof buf);
    if (calls) ++*calls;
    if (n == 0) {
      clock.wait_until(give_up, sources);
      continue;
    }
    out.append(reinterpret_cast<char*>(buf), n);
  }
  return out;
}

std::string every_byte_value(size_t len) {
  std::string s;
  for (size_t i = 0; i < len; ++i) s += static_cast<char>(i * 7 % 256);
  return s;
}

TEST(RealTtyDevice, BytesPassBothWaysUntouchedAndInBlocks) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  // The master side must not cook what it reads either.
  termios m = pty.slave_termios();
  EXPECT_FALSE(m.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(m.c_iflag & (ICRNL | IXON));
  EXPECT_FALSE(m.c_oflag & OPOST);

  // CR, LF, XON, XOFF, Ctrl-C, DEL and 0xFF among them: raw means raw.
  const std::string out = every_byte_value(3000);
  size_t sent = 0;
  while (sent < out.size()) {
    size_t n = dev->write(reinterpret_cast<const uint8_t*>(out.data()) + sent, out.size() - sent);
    sent += n;
    if (n == 0) {
      // The pty's queue is full: let the master side take some.
      ASSERT_EQ(pty.receive(0), "");
      break;
    }
  }
  std::string got = pty.receive(sent);
  if (sent < out.size()) {
    // Finish a write the queue could not take at once.
    while (sent < out.size()) {
      size_t n = dev->write(reinterpret_cast<const uint8_t*>(out.data()) + sent, out.size() - sent);
      sent += n;
      got += pty.receive(got.size() < sent ? sent - got.size() : 0);
    }
  }
  EXPECT_EQ(got, out);

  const std::string in = every_byte_value(2000);
  pty.send(in);
  int calls = 0;
  EXPECT_EQ(read_from(*dev, in.size(), &calls), in);
  EXPECT_LT(calls, 100);  // whole blocks per call, not a byte at a time
  EXPECT_FALSE(dev->failed());
}

TEST(RealTtyDevice, SettingsReportWhatTheDeviceTook) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);

  // Pseudo-terminals keep the speed but may refuse framing (recent kernels keep
  // them at 8N1): settings() must tell what the device really has.
  const LineSettings cases[] = {
      {2400, 7, 'E', 1}, {115200, 8, 'N', 2}, {300, 5, 'O', 1},      {9600, 6, 'N', 1},
      {57600, 8, 'M', 1}, {19200, 7, 'S', 2},  {921600, 8, 'N', 1}, {4000000, 8, 'N', 1},
  };
  for (const LineSettings& want : cases) {
    SCOPED_TRACE(std::to_string(want.bps) + " " + std::to_string(want.data_bits) + want.parity +
                 std::to_string(want.stop_bits));
    dev->configure(want);
    const termios t = pty.slave_termios();
    EXPECT_EQ(dev->settings(), read_line_settings(t, LineSettings{}));
    EXPECT_EQ(dev->settings().bps, want.bps);
    EXPECT_EQ(cfgetospeed(&t), speed_code(want.bps));
  }
  // A speed the program does not have leaves the speed as it was.
  dev->configure({38400, 8, 'N', 1});
  dev->configure({12345, 8, 'N', 1});
  EXPECT_EQ(dev->settings().bps, 38400);
}

TEST(RealTtyDevice, EveryFramingSurvivesTheTermiosRoundTrip) {
  for (uint8_t index = 1; index <= kLastBaudIndex; ++index) {
    // Every speed of the program's table has its termios code on Linux.
    const int32_t bps = BaudTable[index];
    ASSERT_NE(speed_code(bps), B0) << bps;
    for (int bits = 5; bits <= 8; ++bits)
      for (char parity : {'N', 'O', 'E', 'M', 'S'})
        for (int stop = 1; stop <= 2; ++stop) {
          termios t{};
          cfmakeraw(&t);
          const LineSettings want{bps, bits, parity, stop};
          apply_line_settings(t, want);
          EXPECT_EQ(read_line_settings(t, LineSettings{}), want);
        }
  }
  // Mark and space parity are sticky parity: CMSPAR with PARODD for mark.
  termios t{};
  apply_line_settings(t, {2400, 7, 'm', 1});
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR),
            static_cast<tcflag_t>(PARENB | PARODD | CMSPAR));
  apply_line_settings(t, {2400, 7, 'S', 1});
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), static_cast<tcflag_t>(PARENB | CMSPAR));
  apply_line_settings(t, {2400, 8, 'N', 1});
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), 0u);
  EXPECT_EQ(speed_code(12345), B0);
}

TEST(RealTtyDevice, APortInUseIsRefused) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto first = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(first);
  std::string why;
  EXPECT_EQ(TtySerialDevice::open(pty.slave_path, &why), nullptr);
  EXPECT_FALSE(why.empty());
  first.reset();
  EXPECT_NE(TtySerialDevice::open(pty.slave_path), nullptr);  // free again once closed
}

TEST(RealTtyDevice, AnOpenFailureSaysTheDeviceAndWhy) {
  testing::TempDir locks;
  Pty locked, flocked;
  ASSERT_GE(locked.master, 0);
  ASSERT_GE(flocked.master, 0);
  // Another program's lock file, and another program's flock on the device.
  std::ofstream(locks.path() + uucp_lock_name(locked.slave_path)) << "         1\n";
  const int holder = ::open(flocked.slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  const struct {
    std::string path;
    std::string why;
  } cases[] = {
      {"/nonexistent/ttyUSB9", "/nonexistent/ttyUSB9: no such device"},
      {"/dev/null", "/dev/null: not a serial device"},
      {"/tmp", "/tmp: not a serial device"},
      {locked.slave_path, locked.slave_path + ": in use by process 1"},
      {flocked.slave_path,
       flocked.slave_path + ": in use by process " + std::to_string(getpid())},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(TtySerialDevice::open(c.path, &why, DeclaredLine::Unstated, locks.path()), nullptr);
    EXPECT_EQ(why, c.why);
  }
  // A refused open leaves the other program's lock file as it was and takes none.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locks.path()), {}), 1);
  ::close(holder);
}

TEST(RealTtyDevice, TheLockFileIsOursWhileTheDeviceIsOpen) {
  testing::TempDir locks;
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const std::string lock_path = locks.path() + uucp_lock_name(pty.slave_path);
  // A lock left by a program that died is taken over.
  std::ofstream(lock_path) << "    999999\n";
  auto dev = TtySerialDevice::open(pty.slave_path, nullptr, DeclaredLine::Unstated, locks.path());
  ASSERT_TRUE(dev);
  EXPECT_EQ(live_lock_owner(lock_path), getpid());
  dev.reset();
  EXPECT_EQ(access(lock_path.c_str(), F_OK), -1);
}

TEST(RealTtyDevice, PermissionAdviceNamesTheGroupThatHelps) {
  const struct {
    bool group_may_use, in_group_now, listed;
    std::string advice;
  } cases[] = {
      {true, false, false, " (add yourself to the dialout group)"},
      {true, false, true, " (log in again: your membership of dialout is not active yet)"},
      {true, true, true, ""},    // the group is not what is missing
      {false, false, false, ""}, // the group has no access either
  };
  for (const auto& c : cases)
    EXPECT_EQ(permission_advice("dialout", c.group_may_use, c.in_group_now, c.listed), c.advice);
  EXPECT_EQ(permission_advice("", true, false, false), "");
}

TEST(RealTtyDevice, PseudoTerminalIsADirectLine) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  EXPECT_FALSE(dev->has_modem_lines());
  EXPECT_TRUE(dev->carrier());
  dev->set_dtr(false);
  dev->set_rts(false);
  dev->set_break(true);
  dev->set_break(false);
  EXPECT_TRUE(dev->carrier());
  EXPECT_FALSE(dev->failed());
}

// A modem emulator that presents a pseudo-terminal has no carrier wire: declared a
// modem line, the line's carrier follows the modem's own results.
TEST(RealTtyDevice, PseudoTerminalDeclaredAModemLineTakesCarrierFromTheResults) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path, nullptr, DeclaredLine::Modem);
  ASSERT_TRUE(dev);
  EXPECT_EQ(dev->line_kind(), LineKind::Modem);
  EXPECT_FALSE(dev->carrier());
  uint8_t buf[256];
  auto read_all = [&] {
    for (int i = 0; i < 50; ++i) {
      if (dev->read(buf, sizeof buf) == 0) {
        pollfd p{dev->fd(), POLLIN, 20};
        poll(&p, 1, 20);
      }
    }
  };
  pty.send("ATDT5551234\r\r\nCONN");
  read_all();
  EXPECT_FALSE(dev->carrier());
  pty.send("ECT 2400\r\nWelcome\r\n");
  read_all();
  EXPECT_TRUE(dev->carrier());
  pty.send("text about NO CARRIER mid-line\r\n\r\nNO CARRIER\r\n");
  read_all();
  EXPECT_FALSE(dev->carrier());
  EXPECT_EQ(TtySerialDevice::open(pty.slave_path), nullptr);  // still ours alone
}

TEST(RealTtyDevice, WhatIsOnTheLineComesFromTheDeclarationOrTheModemWires) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  struct Case {
    DeclaredLine declared;
    LineKind kind;
  };
  for (const Case& c :
       {Case{DeclaredLine::Unstated, LineKind::Direct},
        Case{DeclaredLine::Direct, LineKind::Direct}, Case{DeclaredLine::Modem, LineKind::Modem}}) {
    auto dev = TtySerialDevice::open(pty.slave_path, nullptr, c.declared);
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->line_kind(), c.kind);
    EXPECT_EQ(dev->description(), pty.slave_path);
  }
}

TEST(RealTtyResults, ResultsAreFoundAtLineStartsAcrossAnySplit) {
  const std::string stream = "ATDT1\r\r\nCONNECT 9600\r\nhi\r\nNO CARRIERS\r\nxNO CARRIER\r\n";
  // Fed whole and split at every byte, the last result is the same.
  for (size_t split = 0; split <= stream.size(); ++split) {
    ResultWatcher w;
    auto feed = [&](std::string_view part) {
      return w.feed(reinterpret_cast<const uint8_t*>(part.data()), part.size());
    };
    ResultWatcher::Result a = feed(std::string_view(stream).substr(0, split));
    ResultWatcher::Result b = feed(std::string_view(stream).substr(split));
    ResultWatcher::Result last = b != ResultWatcher::Result::None ? b : a;
    // "NO CARRIERS" begins with the result, as a modem's own text would; "xNO CARRIER"
    // does not begin a line.
    EXPECT_EQ(last, ResultWatcher::Result::NoCarrier) << "split " << split;
  }
  ResultWatcher w;
  const std::string connect = "\r\nCONNECT\r\n";
  EXPECT_EQ(w.feed(reinterpret_cast<const uint8_t*>(connect.data()), connect.size()),
            ResultWatcher::Result::Connect);
}

// The far end's termios calls act on our side of a pseudo-terminal (lrzsz turns on
// XON/XOFF there). With IXON the kernel would swallow XON and XOFF, and an XOFF
// would stop our output; the device's periodic look puts its own modes back.
TEST(RealTtyDevice, ModesTheFarEndChangedArePutBack) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  dev->configure({115200, 8, 'N', 1});
  auto far_end_cooks = [&] {
    termios t = pty.slave_termios();
    t.c_iflag |= IXON | ICRNL | BRKINT;
    t.c_lflag |= ICANON | ECHO;
    tcsetattr(pty.master, TCSANOW, &t);
    ASSERT_TRUE(pty.slave_termios().c_iflag & IXON);
  };
  auto is_ours = [&] {
    const termios t = pty.slave_termios();
    EXPECT_FALSE(t.c_iflag & (IXON | ICRNL | BRKINT));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO));
    EXPECT_EQ(cfgetospeed(&t), B115200);
  };

  far_end_cooks();
  EXPECT_TRUE(dev->carrier());
  is_ours();
  const std::string in = "\x13\x11\r\nabc\x13";
  pty.send(in);
  EXPECT_EQ(read_from(*dev, in.size()), in);
  const uint8_t out[] = "after XOFF";
  EXPECT_EQ(dev->write(out, 10), 10u);
  EXPECT_EQ(pty.receive(10), "after XOFF");

  // A new configuration is raw whatever the far end did before it.
  far_end_cooks();
  dev->configure({38400, 8, 'N', 1});
  const termios t = pty.slave_termios();
  EXPECT_FALSE(t.c_iflag & IXON);
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(dev->failed());
}

TEST(RealTtyDevice, OutputDrainsOnceTheFarEndHasRead) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  const uint8_t msg[] = "ATZ\r";
  ASSERT_EQ(dev->write(msg, 4), 4u);
  EXPECT_EQ(pty.receive(4), "ATZ\r");
  EXPECT_TRUE(dev->output_drained());
}

TEST(RealTtyDevice, ClosingPutsBackTheSettingsFoundAtOpen) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const termios before = pty.slave_termios();
  {
    auto dev = TtySerialDevice::open(pty.slave_path);
    ASSERT_TRUE(dev);
    dev->configure({115200, 7, 'E', 2});
    EXPECT_NE(pty.slave_termios().c_lflag, before.c_lflag);
  }
  const termios after = pty.slave_termios();
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), B1200);
  EXPECT_EQ(0, memcmp(after.c_cc, before.c_cc, sizeof after.c_cc));
}

TEST(RealTtyDevice, FailsQuietlyWhenTheFarEndGoesAway) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  pty.close_master();

  uint8_t buf[64];
  EXPECT_EQ(dev->read(buf, sizeof buf), 0u);
  EXPECT_TRUE(dev->failed());
  EXPECT_EQ(dev->write(buf, 10), 0u);
  EXPECT_FALSE(dev->carrier());
  EXPECT_TRUE(dev->output_drained());
  // Nothing left to poll, so a wait cannot spin on its hang-up.
  std::vector<WaitFd> fds;
  dev->wait_fds(fds, true, true);
  EXPECT_TRUE(fds.empty());
  dev->configure({2400, 8, 'N', 1});  // no crash, no effect
}

TEST(RealTtyDevice, AskingForNothingPollsNothing) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  std::vector<WaitFd> fds;
  dev->wait_fds(fds, false, false);
  EXPECT_TRUE(fds.empty());
  dev->wait_fds(fds, true, false);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].fd, dev->fd());
  EXPECT_TRUE(fds[0].read);
  EXPECT_FALSE(fds[0].write);
}

// ZORVIK_COMn as the test sets it.
struct FakeEnv {
  std::map<std::string, std::string> vars;
  TtyPorts::Environment fn() {
    return [this](const char* name) -> const char* {
      auto it = vars.find(name);
      return it == vars.end() ? nullptr : it->second.c_str();
    };
  }
};

struct ModemCalls {
  std::vector<int> ports;
  TtyPorts::ModemFactory factory() {
    return [this](int port) -> std::unique_ptr<SerialDevice> {
      ports.push_back(port);
      return nullptr;  // stands for the built-in modem; only the call matters here
    };
  }
};

TEST(RealTtyPorts, NamedDeviceThatIsNoTtyHasNoUart) {
  char file[] = "/tmp/zorvik_ports_XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  ::close(fd);

  FakeEnv env;
  ModemCalls modem;
  TtyPorts ports(modem.factory(), env.fn(), "/nonexistent/ttyS");
  env.vars["ZORVIK_COM1"] = "/dev/null";
  env.vars["ZORVIK_COM2"] = file;
  env.vars["ZORVIK_COM3"] = "/nonexistent/ttyUSB0";
  EXPECT_EQ(ports.open_device(1), nullptr);
  EXPECT_FALSE(ports.last_error().empty());
  EXPECT_EQ(ports.open_device(2), nullptr);
  EXPECT_EQ(ports.open_device(3), nullptr);
  EXPECT_TRUE(modem.ports.empty());  // a named device never falls back to the modem
  unlink(file);
}

TEST(RealTtyPorts, ChoosesTheNamedTtyOrTheModem) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  FakeEnv env;
  ModemCalls modem;
  TtyPorts ports(modem.factory(), env.fn(), "/nonexistent/ttyS");
  env.vars["ZORVIK_COM1"] = pty.slave_path;
  env.vars["ZORVIK_COM2"] = "modem";
  env.vars["ZORVIK_COM3"] = "MODEM";

  auto dev = ports.open_device(1);
  ASSERT_NE(dev, nullptr);
  EXPECT_TRUE(dev->carrier());
  dev.reset();

  ports.open_device(2);
  ports.open_device(3);
  ports.open_device(4);  // unset, and no UART behind the default path
  EXPECT_EQ(modem.ports, (std::vector<int>{2, 3, 4}));

  EXPECT_EQ(ports.open_device(0), nullptr);
  EXPECT_EQ(ports.open_device(5), nullptr);
  EXPECT_EQ(modem.ports.size(), 3u);
}

TEST(RealTtyPorts, DeviceNamesForThePortPickers) {
  FakeEnv env;
  ModemCalls modem;
  TtyPorts ports(modem.factory(), env.fn(), "/nonexistent/ttyS");
  env.vars["ZORVIK_COM1"] = "/dev/ttyUSB0,direct";
  env.vars["ZORVIK_COM2"] = "modem";
  ports.assign(3, "/dev/ttyACM0");  // the command line wins over the environment
  env.vars["ZORVIK_COM3"] = "/dev/ttyS9";
  EXPECT_EQ(ports.device_name(1), "/dev/ttyUSB0");
  EXPECT_EQ(ports.device_name(2), "built-in modem");
  EXPECT_EQ(ports.device_name(3), "/dev/ttyACM0");
  EXPECT_EQ(ports.device_name(4), "built-in modem");  // unset, no UART behind ttyS3
  EXPECT_EQ(ports.device_name(5), "");
  EXPECT_TRUE(modem.ports.empty());  // naming a port opens nothing
  TtyPorts without_modem({}, env.fn(), "/nonexistent/ttyS");
  EXPECT_EQ(without_modem.device_name(4), "no device");
}

TEST(RealTtyPorts, DeviceSpecsNameThePathAndWhatIsOnTheLine) {
  struct Case {
    const char* text;
    const char* path;
    bool builtin;
    DeclaredLine declared;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", false, DeclaredLine::Unstated},
      {"/dev/ttyUSB0,direct", "/dev/ttyUSB0", false, DeclaredLine::Direct},
      {"/tmp/pty,MODEM", "/tmp/pty", false, DeclaredLine::Modem},
      {"/tmp/a,b", "/tmp/a,b", false, DeclaredLine::Unstated},
      {"modem", "modem", true, DeclaredLine::Unstated},
      {"Modem", "Modem", true, DeclaredLine::Unstated},
  };
  for (const Case& c : cases) {
    const DeviceSpec spec = parse_device_spec(c.text);
    EXPECT_EQ(spec.path, c.path) << c.text;
    EXPECT_EQ(spec.builtin_modem, c.builtin) << c.text;
    EXPECT_EQ(spec.declared, c.declared) << c.text;
  }
}

TEST(RealTtyPorts, AnAssignedDeviceStandsInForTheNamedOneForThisRun) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  FakeEnv env;
  ModemCalls modem;
  TtyPorts ports(modem.factory(), env.fn(), "/nonexistent/ttyS");
  env.vars["ZORVIK_COM2"] = "modem";
  ports.assign(2, pty.slave_path + ",modem");
  auto dev = ports.open_device(2);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->line_kind(), LineKind::Modem);
  EXPECT_EQ(dev->description(), pty.slave_path);
  EXPECT_TRUE(modem.ports.empty());
}

TEST(RealTtyPorts, PseudoTerminalIsNoUartBehindTheDefaultPath) {
  // The default path counts only when the kernel knows a UART there.
  Pty pty;
  ASSERT_GE(pty.master, 0);
  EXPECT_FALSE(uart_behind(pty.slave_path));
  EXPECT_FALSE(uart_behind("/dev/null"));
}

struct TimedSource : Waitable {
  int64_t at = kNever;
  bool is_ready = false;
  bool ready() const override { return is_ready; }
  int64_t next_event_ms() const override { return at; }
};

TEST(RealSystemClock, WaitWakesOnALineByte) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  SystemClock clock;
  DeviceSource src(*dev);
  Waitable* sources[] = {&src};
  pty.send("R");
  const int64_t deadline = clock.now_ms() + 60'000;
  uint8_t b = 0;
  while (dev->read(&b, 1) == 0 && clock.now_ms() < deadline) clock.wait_until(deadline, sources);
  EXPECT_EQ(b, 'R');
  EXPECT_LT(clock.now_ms(), deadline);  // it woke for the byte, not the deadline
}

TEST(RealSystemClock, WaitEndsAtTheDeadlineNeverBefore) {
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  SystemClock clock;
  DeviceSource src(*dev);
  Waitable* sources[] = {&src};
  const int64_t deadline = clock.now_ms() + 20;
  clock.wait_until(deadline, sources);
  EXPECT_GE(clock.now_ms(), deadline);

  // A source's own event time wakes it too.
  TimedSource timed;
  timed.at = clock.now_ms() + 20;
  Waitable* with_event[] = {&src, &timed};
  clock.wait_until(kNever, with_event);
  EXPECT_GE(clock.now_ms(), timed.at);
}

TEST(RealSystemClock, ReadySourceReturnsAtOnce) {
  // Beside a quiet line and a far time-out, first or last: input already held in
  // user space must not wait for either.
  Pty pty;
  ASSERT_GE(pty.master, 0);
  auto dev = TtySerialDevice::open(pty.slave_path);
  ASSERT_TRUE(dev);
  DeviceSource quiet(*dev);
  TimedSource ready;
  ready.is_ready = true;
  SystemClock clock;
  for (bool ready_first : {true, false}) {
    SCOPED_TRACE(ready_first ? "ready source first" : "ready source last");
    Waitable* first_ready[] = {&ready, &quiet};
    Waitable* last_ready[] = {&quiet, &ready};
    const int64_t deadline = clock.now_ms() + kBoundMs;
    clock.wait_until(deadline, ready_first ? first_ready : last_ready);
    EXPECT_LT(clock.now_ms(), deadline);
  }
}

TEST(RealSystemClock, LocalTimeAndDateAreInRange) {
  SystemClock clock;
  TimeOfDay t = clock.time_of_day();
  EXPECT_GE(t.hour, 0);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.minute, 59);
  EXPECT_LE(t.second, 59);
  EXPECT_LE(t.hundredths, 99);
  CalendarDate d = clock.date();
  EXPECT_GE(d.year, 2024);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  EXPECT_GE(d.day, 1);
  EXPECT_LE(d.day, 31);
}

}  // namespace
}  // namespace zorvik
