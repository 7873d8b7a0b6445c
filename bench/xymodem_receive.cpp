// XModem and YModem-1K receive beside lrzsz: lrzsz's sx or sb sends a file to
// Zorvik's receiver, and in the same run to lrzsz's own rx or rb, and each
// receive is timed from the sender's start to the receiver's end. Each program
// sits on the slave of its own pseudo-terminal, as on a serial port, and a relay
// copies bytes between the two masters (rx empties its input right after each
// answer, which loses the next block when it comes back at once on a bare pair).
// One line a receive on standard output:
//   BENCH <protocol> <receiver> <bytes> <seconds> <ok>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench.h"
#include "interop/pty_relay.h"
#include "interop/zmodem_harness.h"
#include "transfer/framework.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

namespace zorvik::bench {
namespace {

using namespace zorvik::interop;
using Clock = std::chrono::steady_clock;
constexpr int kBound = 300;  // seconds any one program may take

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Waits for a program to end by itself, in steps of a millisecond; -1 if it did not.
int wait_exit(pid_t pid, int bound_seconds) {
  const auto until = Clock::now() + std::chrono::seconds(bound_seconds);
  int st = 0;
  while (Clock::now() < until) {
    if (::waitpid(pid, &st, WNOHANG) == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    ::usleep(1000);
  }
  return -1;
}

bool parse_sizes(const char* text, std::vector<size_t>& out) {
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0') return false;
    out.push_back(v);
  }
  return !out.empty();
}

void report(const std::string& proto, const char* receiver, size_t size, double secs, bool ok) {
  std::printf("BENCH %s %s %zu %.4f %d\n", proto.c_str(), receiver, size, secs, ok ? 1 : 0);
  std::fflush(stdout);
}

bool received_whole(const fs::path& p, size_t size) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return !ec && n >= size;
}

}  // namespace

int xymodem_receive(int argc, char** argv) {
  std::vector<size_t> sizes;
  if (argc != 4 || (std::string(argv[0]) != "xmodem" && std::string(argv[0]) != "ymodem1k") ||
      !parse_sizes(argv[2], sizes)) {
    std::fprintf(stderr, "usage: zorvik_bench xymodem xmodem|ymodem1k RUNS SIZES BPS\n");
    return 2;
  }
  const std::string proto = argv[0];
  const bool ymodem = proto == "ymodem1k";
  const int runs = std::atoi(argv[1]);
  const int bps = std::atoi(argv[3]);

  TempDir dir;
  const fs::path out = dir.sub("out");
  for (size_t size : sizes) write_file(out / ("f" + std::to_string(size)), random_data(size, 1));
  auto sender = [&](size_t size) {
    const std::string name = "f" + std::to_string(size);
    return ymodem ? std::vector<std::string>{"sb", "-q", "-k", name}
                  : std::vector<std::string>{"sx", "-q", name};
  };

  for (int run = 0; run < runs; ++run) {
    for (size_t size : sizes) {
      const std::string name = "f" + std::to_string(size);
      // Zorvik receiving.
      {
        const fs::path in = dir.sub("z" + std::to_string(run) + "_" + name);
        Pty line_a, line_b;
        const int a_slave = ::open(line_a.slave_path.c_str(), O_RDWR | O_NOCTTY);
        if (a_slave < 0) return 1;
        ZorvikEnd z(line_b.slave_path);
        if (z.open_result != 0) return 1;
        z.t.Settings = z.config.Transfer;
        prepare_line(z.t);
        Relay relay(line_a.master, line_b.master, bps);
        const auto t0 = Clock::now();
        Peer peer(sender(size), out, a_slave, kBound, dir.file("sender.log"));
        ::close(a_slave);
        const bool ok = ymodem ? ymodem_receive(z.t, in.string(), true)
                               : xmodem_receive(z.t, (in / name).string(), false);
        const double secs = seconds_since(t0);
        restore_line(z.t);
        peer.finish(5);
        report(proto, "zorvik", size, secs, ok && received_whole(in / name, size));
      }
      // lrzsz's own receiver, from the same sender.
      {
        const fs::path in = dir.sub("l" + std::to_string(run) + "_" + name);
        Pty line_a, line_b;
        const int a_slave = ::open(line_a.slave_path.c_str(), O_RDWR | O_NOCTTY);
        const int b_slave = ::open(line_b.slave_path.c_str(), O_RDWR | O_NOCTTY);
        if (a_slave < 0 || b_slave < 0) return 1;
        Relay relay(line_a.master, line_b.master, bps);
        const auto t0 = Clock::now();
        Peer send(sender(size), out, a_slave, kBound, dir.file("sender2.log"));
        std::vector<std::string> rx_args = ymodem
                                               ? std::vector<std::string>{"rb", "-q"}
                                               : std::vector<std::string>{"rx", "-q", "-c", name};
        const pid_t receiver = ::fork();
        if (receiver == 0) {
          ::setsid();
          ::dup2(b_slave, 0);
          ::dup2(b_slave, 1);
          const int null = ::open("/dev/null", O_WRONLY);
          ::dup2(null, 2);
          if (::chdir(in.c_str()) != 0) ::_exit(126);
          for (int fd = 3; fd < 256; ++fd) ::close(fd);
          std::vector<char*> args;
          for (auto& a : rx_args) args.push_back(a.data());
          args.push_back(nullptr);
          ::execvp(args[0], args.data());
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
        report(proto, "lrzsz", size, secs, received_whole(in / name, size));
      }
    }
  }
  return 0;
}

}  // namespace zorvik::bench
