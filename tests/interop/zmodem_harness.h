#pragma once
// Zorvik's Zmodem against lrzsz over a pseudo-terminal: the peer (sz or rz) runs
// as a child process on the master side, Zorvik opens the slave through its real
// termios device and runs the transfer in this process on the real clock. Every
// peer is bounded in time by a watchdog, and a transfer is judged by the files
// it leaves, not by the peer's exit (lrzsz may flush its last bytes away on a
// pseudo-terminal).
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "config/config.h"
#include "platform/platform.h"
#include "real/system_clock.h"
#include "real/tty_serial_device.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "sim/sim.h"
#include "transfer/commands.h"
#include "transfer/framework.h"
#include "transfer/zmodem.h"

namespace zorvik::interop {

namespace fs = std::filesystem;

inline bool have_program(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

using zorvik::testing::TempDir;

inline std::vector<uint8_t> random_data(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const uint32_t v = rng();
    std::memcpy(&d[i], &v, 4);
  }
  for (size_t i = n & ~size_t{3}; i < n; ++i) d[i] = static_cast<uint8_t>(rng());
  return d;
}

inline void write_file(const fs::path& p, const std::vector<uint8_t>& data, int64_t mtime = 0) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (mtime != 0) {
    struct timespec ts[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), ts, 0);
  }
}

inline std::vector<uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

inline int64_t mtime_of(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// A pseudo-terminal pair: the peer gets the master, Zorvik opens the slave path.
struct Pty {
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave_path = ::ptsname(master);
  }
  ~Pty() { close_master(); }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  int master = -1;
  std::string slave_path;
};

// A peer program on the master side of the pty, bounded by a watchdog.
class Peer {
 public:
  Peer(const std::vector<std::string>& args, const fs::path& cwd, int master, int bound_seconds,
       const fs::path& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::dup2(master, 0);
      ::dup2(master, 1);
      const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(126);
      for (int fd = 3; fd < 256; ++fd) ::close(fd);
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    watchdog_ = ::fork();
    if (watchdog_ == 0) {
      for (int fd = 3; fd < 256; ++fd) ::close(fd);
      ::sleep(static_cast<unsigned>(bound_seconds));
      ::kill(pid_, SIGKILL);
      ::_exit(0);
    }
  }
  ~Peer() { finish(0); }

  // Waits up to grace seconds for the peer to end by itself, then kills it.
  // The exit status, or -1 when it had to be killed.
  int finish(int grace_seconds) {
    if (pid_ <= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(grace_seconds);
    int st = 0;
    for (;;) {
      const pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() >= until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    if (watchdog_ > 0) {
      ::kill(watchdog_, SIGKILL);
      ::waitpid(watchdog_, &st, 0);
      watchdog_ = -1;
    }
    return status_;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  pid_t watchdog_ = -1;
  int status_ = -1;
};

class NoKeys : public Keyboard {
 public:
  bool key_waiting() override { return false; }
  uint8_t read_key() override { return 0; }
  bool ready() const override { return false; }
};

class OnePort : public PortProvider {
 public:
  explicit OnePort(std::string path) : path_(std::move(path)) {}
  std::unique_ptr<SerialDevice> open_device(int) override { return TtySerialDevice::open(path_); }

 private:
  std::string path_;
};

// The default configuration without tunes, and COM1 opened at 115,200 bps:
// the open_port result.
inline int open_test_port(SerialDriver& driver, ConfigRecord& config) {
  set_config_defaults(config, "");
  config.Transfer.NoiseAfterTransfer = false;
  PortParams p;
  p.Port = 1;
  p.BaudIndex = 9;
  const int result = driver.open_port(p);
  driver.CurrentPort = p;
  return result;
}

// One Zmodem run with the configuration's transfer settings, on a line prepared
// and restored as the framework does.
inline bool run_zmodem(TransferContext& t, bool sending, const std::string& path) {
  t.Settings = t.config.Transfer;
  prepare_line(t);
  const bool ok = sending ? zmodem_send(t, path) : zmodem_receive(t, path);
  restore_line(t);
  return ok;
}

// Zorvik's end: the real clock and tty device, no keyboard, a screen nobody sees.
struct ZorvikEnd {
  explicit ZorvikEnd(const std::string& device)
      : ports(device),
        platform(clock, keys, display, ports),
        ui(platform),
        driver(platform),
        t(ui, driver, config, typed) {
    open_result = open_test_port(driver, config);
    ui.message_hold_ms = 0;  // no summary left standing after each run: real seconds
  }
  bool receive(const fs::path& dir) { return run_zmodem(t, false, dir.string()); }
  bool send(const std::string& file_names) { return run_zmodem(t, true, file_names); }
  // The status window's last message row, read back from the screen.
  std::string screen_text() const {
    std::string s;
    for (int r = 0; r < Screen::kRows; ++r) {
      s += platform.screen.row_text(r + 1);
      s += '\n';
    }
    return s;
  }

  SystemClock clock;
  NoKeys keys;
  sim::FakeScreen display;
  OnePort ports;
  Platform platform;
  Toolkit ui;
  SerialDriver driver;
  ConfigRecord config;
  std::string typed;
  TransferContext t;
  int open_result = -1;
};

}  // namespace zorvik::interop
