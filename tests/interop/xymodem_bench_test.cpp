// The measurement behind bench/xmodem_throughput.py: lrzsz's sx or sb sends a
// file to Zorvik's receiver, and in the same run to lrzsz's own rx or rb, and
// each receive is timed from the sender's start to the receiver's end. Each
// program sits on the slave of its own pseudo-terminal, as on a serial port,
// and a relay copies bytes between the two masters: two lrzsz programs on the
// two ends of one pair fight over its one set of terminal settings, and rx
// empties its input right after each answer, which loses the next block when
// it comes back at once. Disabled in the normal test run; the bench script runs it with
//   ZORVIK_BENCH_PROTOCOL=xmodem|ymodem1k  ZORVIK_BENCH_SIZES=bytes,bytes
//   ZORVIK_BENCH_RUNS=n  ZORVIK_BENCH_BPS=line speed (0: as fast as the ptys go)
// and reads one line per receive from standard output:
//   BENCH <protocol> <receiver> <bytes> <seconds> <ok>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

#include "interop/zmodem_harness.h"
#include "transfer/framework.h"

using namespace zorvik;
using namespace zorvik::interop;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBound = 300;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Waits for a peer to end by itself, in steps of a millisecond; -1 if killed.
int wait_exit(pid_t pid, int bound_seconds) {
  const auto until = Clock::now() + std::chrono::seconds(bound_seconds);
  int st = 0;
  while (Clock::now() < until) {
    if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    ::usleep(1000);
  }
  return -1;
}

// Copies bytes both ways between two pty masters until stopped, one thread a
// direction. With a speed, each direction carries at most that many bits a
// second (ten bits a byte, as a UART with one start and one stop bit), so the
// pair behaves like a serial line of that speed.
class Relay {
 public:
  Relay(int a, int b, int bps)
      : bps_(bps), one_way_([this, a, b] { pump(a, b); }), other_way_([this, a, b] { pump(b, a); }) {}
  ~Relay() {
    stop_ = true;
    one_way_.join();
    other_way_.join();
  }

 private:
  static bool write_all(int fd, const char* p, ssize_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= w;
    }
    return true;
  }
  void pump(int from, int to) {
    constexpr ssize_t kChunk = 16;
    char buf[8192];
    auto line_free = Clock::now();
    while (!stop_) {
      pollfd p{from, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (!(p.revents & POLLIN)) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return;
        continue;
      }
      const ssize_t r = ::read(from, buf, sizeof buf);
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (r <= 0) return;
      if (bps_ <= 0) {
        if (!write_all(to, buf, r)) return;
        continue;
      }
      for (ssize_t at = 0; at < r; at += kChunk) {
        const ssize_t n = std::min(kChunk, r - at);
        line_free = std::max(line_free, Clock::now());
        std::this_thread::sleep_until(line_free);
        if (!write_all(to, buf + at, n)) return;
        line_free += std::chrono::microseconds(n * 10'000'000 / bps_);
      }
    }
  }
  const int bps_;
  std::atomic<bool> stop_{false};
  std::thread one_way_, other_way_;
};

std::vector<size_t> sizes_from(const char* text) {
  std::vector<size_t> out;
  std::stringstream ss(text ? text : "262144,2097152");
  std::string item;
  while (std::getline(ss, item, ',')) out.push_back(std::stoul(item));
  return out;
}

TEST(XYmodemBench, DISABLED_ReceiveBesideLrzsz) {
  const char* proto_env = getenv("ZORVIK_BENCH_PROTOCOL");
  const std::string proto = proto_env ? proto_env : "xmodem";
  const bool ymodem = proto == "ymodem1k";
  ASSERT_TRUE(ymodem || proto == "xmodem") << proto;
  const int runs = getenv("ZORVIK_BENCH_RUNS") ? atoi(getenv("ZORVIK_BENCH_RUNS")) : 5;
  const std::vector<size_t> sizes = sizes_from(getenv("ZORVIK_BENCH_SIZES"));
  const int bps = getenv("ZORVIK_BENCH_BPS") ? atoi(getenv("ZORVIK_BENCH_BPS")) : 0;

  TempDir dir;
  const fs::path out = dir.sub("out");
  for (size_t size : sizes) write_file(out / ("f" + std::to_string(size)), interop::random_data(size, 1));

  auto sender = [&](size_t size) {
    const std::string name = "f" + std::to_string(size);
    return ymodem ? std::vector<std::string>{"sb", "-q", "-k", name}
                  : std::vector<std::string>{"sx", "-q", name};
  };
  auto report = [&](const char* receiver, size_t size, double secs, bool ok) {
    std::printf("BENCH %s %s %zu %.4f %d\n", proto.c_str(), receiver, size, secs, ok ? 1 : 0);
    std::fflush(stdout);
  };

  for (int run = 0; run < runs; ++run) {
    for (size_t size : sizes) {
      const std::string name = "f" + std::to_string(size);
      // Zorvik receiving.
      {
        const fs::path in = dir.sub("z" + std::to_string(run) + "_" + name);
        Pty line_a, line_b;
        const int a_slave = ::open(line_a.slave_path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(a_slave, 0);
        ZorvikEnd z(line_b.slave_path);
        ASSERT_EQ(z.open_result, 0);
        z.t.Settings = z.config.Transfer;
        prepare_line(z.t);
        Relay relay(line_a.master, line_b.master, bps);
        const auto t0 = Clock::now();
        Peer peer(sender(size), out, a_slave, kBound, dir.path / "sender.log");
        ::close(a_slave);
        const bool ok = ymodem ? ymodem_receive(z.t, in.string(), true)
                               : xmodem_receive(z.t, (in / name).string(), false);
        const double secs = seconds_since(t0);
        restore_line(z.t);
        peer.finish(5);
        std::error_code ec;
        report("zorvik", size, secs, ok && fs::file_size(in / name, ec) >= size && !ec);
      }
      // lrzsz's own receiver, from the same sender.
      {
        const fs::path in = dir.sub("l" + std::to_string(run) + "_" + name);
        Pty line_a, line_b;
        const int a_slave = ::open(line_a.slave_path.c_str(), O_RDWR | O_NOCTTY);
        const int b_slave = ::open(line_b.slave_path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(a_slave, 0);
        ASSERT_GE(b_slave, 0);
        Relay relay(line_a.master, line_b.master, bps);
        const auto t0 = Clock::now();
        Peer send(sender(size), out, a_slave, kBound, dir.path / "sender2.log");
        std::vector<std::string> rx_args = ymodem ? std::vector<std::string>{"rb", "-q"}
                                                  : std::vector<std::string>{"rx", "-q", "-c", name};
        pid_t receiver = ::fork();
        if (receiver == 0) {
          ::setsid();
          ::dup2(b_slave, 0);
          ::dup2(b_slave, 1);
          const int null = ::open("/dev/null", O_WRONLY);
          ::dup2(null, 2);
          if (::chdir(in.c_str()) != 0) ::_exit(126);
          for (int fd = 3; fd < 256; ++fd) ::close(fd);
          std::vector<char*> argv;
          for (auto& a : rx_args) argv.push_back(a.data());
          argv.push_back(nullptr);
          ::execvp(argv[0], argv.data());
          ::_exit(127);
        }
        ::close(a_slave);
        ::close(b_slave);
        const int status = wait_exit(receiver, kBound);
        const double secs = seconds_since(t0);
        if (status < 0) {
          ::kill(receiver, SIGKILL);
          ::waitpid(receiver, nullptr, 0);
        }
        send.finish(5);
        std::error_code ec;
        report("lrzsz", size, secs, fs::file_size(in / name, ec) >= size && !ec);
      }
    }
  }
}

}  // namespace
