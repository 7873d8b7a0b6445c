#pragma once
// Zorvik's Zmodem against lrzsz over the built-in modem's TCP line. Zorvik opens
// COM1 on a built-in modem and dials 127.0.0.1; the far end, played here, answers
// on a helper thread and runs sz or rz on the call: straight on the socket (a raw
// TCP line), or behind a telnet server that speaks as a BBS would (WILL ECHO,
// WILL SGA, BINARY both ways) and relays to the peer over a socket pair.
// Every wait is bounded; a transfer is judged by the files it leaves and by
// Zorvik's own result, not by the peer's exit.
#include <arpa/inet.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>

#include "interop/zmodem_harness.h"
#include "modem/builtin_modem.h"
#include "serial/timed.h"

namespace zorvik::interop {

class ModemPorts : public PortProvider {
 public:
  explicit ModemPorts(BuiltinModem& modem) : modem_(modem) {}
  std::unique_ptr<SerialDevice> open_device(int) override { return modem_.open_device(); }

 private:
  BuiltinModem& modem_;
};

inline ModemOptions loopback_modem_options(const fs::path& program_dir) {
  ModemOptions o;
  o.program_dir = program_dir.string();  // no phone map there
  // Names are never looked up: only numeric loopback addresses are dialed.
  o.resolve = [](const std::string&, uint16_t) { return std::vector<ResolvedAddress>{}; };
  return o;
}

// Zorvik's end on the built-in modem: the real clock, no keyboard, a screen
// nobody sees. The modem is declared before the driver so that it outlives the
// driver's handle on it.
struct ModemEnd {
  explicit ModemEnd(const fs::path& program_dir) : ModemEnd(loopback_modem_options(program_dir)) {}
  explicit ModemEnd(ModemOptions options)
      : modem(clock, std::move(options)),
        ports(modem),
        platform(clock, keys, display, ports),
        ui(platform),
        driver(platform),
        t(ui, driver, config, typed) {
    open_result = open_test_port(driver, config);
    ui.message_hold_ms = 0;  // no summary left standing after each run: real seconds
  }

  // Dials and waits up to bound_ms for the CONNECT line; what the modem said
  // up to its end is in `said`. What follows the CONNECT stays in the ring.
  bool dial(uint16_t port, int bound_ms = 10000) {
    return dial_address("127.0.0.1:" + std::to_string(port), bound_ms);
  }
  bool dial_address(const std::string& address, int bound_ms = 10000) {
    send_modem_string(driver, "ATDT " + address + "\r");
    const int64_t until = platform.now_ms() + bound_ms;
    while (platform.now_ms() < until) {
      uint8_t b = 0;
      if (!receive_timed(driver, b, 1)) continue;
      said += static_cast<char>(b);
      const size_t at = said.find("CONNECT");
      if (at != std::string::npos && said.find('\n', at) != std::string::npos) return true;
      for (const char* failed : {"NO CARRIER", "BUSY", "NO ANSWER", "ERROR"})
        if (said.find(failed) != std::string::npos) return false;
    }
    return false;
  }

  bool receive(const fs::path& dir) { return run_zmodem(t, false, dir.string()); }
  bool send(const std::string& file_names) { return run_zmodem(t, true, file_names); }

  // Drops DTR (the modem's factory &D2 hangs up on it) and waits, bounded, for
  // the carrier to fall.
  bool hang_up(int bound_ms = 5000) {
    driver.set_dtr(false);
    const int64_t until = platform.now_ms() + bound_ms;
    while (driver.carrier_present()) {
      if (platform.now_ms() >= until) return false;
      platform.delay(20);
    }
    return !modem.in_call();
  }

  SystemClock clock;
  BuiltinModem modem;
  ModemPorts ports;
  NoKeys keys;
  sim::FakeScreen display;
  Platform platform;
  Toolkit ui;
  SerialDriver driver;
  ConfigRecord config;
  std::string typed;
  TransferContext t;
  int open_result = -1;
  std::string said;
};

// The answering end: listens on 127.0.0.1 at a free port, takes one call on its
// own thread and runs the peer program on it. The call stays up after the peer
// has ended, until Zorvik hangs up (or the bound runs out).
class TcpFarEnd {
 public:
  enum class Kind { Raw, Telnet };

  TcpFarEnd(Kind kind, std::vector<std::string> args, fs::path cwd, fs::path log, int bound_seconds)
      : kind_(kind),
        args_(std::move(args)),
        cwd_(std::move(cwd)),
        log_(std::move(log)),
        bound_seconds_(bound_seconds) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_fd_, 1) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~TcpFarEnd() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    finish_peer(0);
    if (telnet_) telnet_free(telnet_);
    for (int fd : {listen_fd_, conn_, relay_fd_})
      if (fd >= 0) ::close(fd);
  }
  TcpFarEnd(const TcpFarEnd&) = delete;
  TcpFarEnd& operator=(const TcpFarEnd&) = delete;

  // Waits up to grace seconds for the peer to end; its exit status, or -1.
  int finish_peer(int grace_seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    return peer_ ? peer_->finish(grace_seconds) : -1;
  }

  // After Zorvik's hang-up: true once this end has seen the call closed.
  bool saw_hang_up(int bound_ms = 5000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!thread_done_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!thread_done_) return false;
    thread_.join();
    if (kind_ == Kind::Telnet) return remote_closed_;
    // Raw: the peer had the socket; what it left unread goes, up to the close.
    if (conn_ < 0) return false;
    for (;;) {
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until - std::chrono::steady_clock::now())
                                            .count());
      if (left <= 0) return false;
      pollfd p{conn_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(conn_, buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0) return true;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
    }
  }

  uint16_t port = 0;
  // What the modem agreed to on a telnet call.
  std::atomic<bool> modem_sends_binary{false}, modem_takes_binary{false};

 private:
  void run() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(bound_seconds_);
    auto left_ms = [&] {
      return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count());
    };
    while (conn_ < 0 && !stop_ && left_ms() > 0) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) conn_ = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    if (conn_ >= 0) {
      if (kind_ == Kind::Raw)
        start_peer(conn_);
      else
        relay(until);
    }
    thread_done_ = true;
  }

  void start_peer(int fd) {
    std::lock_guard<std::mutex> lock(mutex_);
    peer_ = std::make_unique<Peer>(args_, cwd_, fd, bound_seconds_, log_);
  }

  // A telnet server in front of the peer: negotiates first, then starts the peer
  // with a line of text ahead of it, and relays until the caller hangs up.
  void relay(std::chrono::steady_clock::time_point until) {
    ::fcntl(conn_, F_SETFL, O_NONBLOCK);
    static const telnet_telopt_t opts[] = {{TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
                                           {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                           {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                           {-1, 0, 0}};
    telnet_ = telnet_init(opts, &TcpFarEnd::event, 0, this);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    const auto negotiation_until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool peer_side_closed = false;
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      if (relay_fd_ < 0 && ((modem_sends_binary && modem_takes_binary) ||
                            std::chrono::steady_clock::now() >= negotiation_until)) {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
        relay_fd_ = sv[0];
        ::fcntl(relay_fd_, F_SETFL, O_NONBLOCK);
        static const char banner[] = "Starting Zmodem...\r\n";
        telnet_send(telnet_, banner, sizeof banner - 1);
        start_peer(sv[1]);
        ::close(sv[1]);  // the peer's end is the peer's alone: its exit closes it
      }
      std::vector<pollfd> p;
      p.push_back({conn_,
                   static_cast<short>((to_peer_.size() < kRelayMax ? POLLIN : 0) |
                                      (to_net_.empty() ? 0 : POLLOUT)),
                   0});
      if (relay_fd_ >= 0)
        p.push_back(
            {relay_fd_,
             static_cast<short>((!peer_side_closed && to_net_.size() < kRelayMax ? POLLIN : 0) |
                                (to_peer_.empty() ? 0 : POLLOUT)),
             0});
      ::poll(p.data(), p.size(), 50);

      char buf[8192];
      while (to_peer_.size() < kRelayMax) {
        const ssize_t n = ::recv(conn_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          telnet_recv(telnet_, buf, static_cast<size_t>(n));
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          remote_closed_ = true;
          return;
        }
        break;
      }
      while (relay_fd_ >= 0 && !peer_side_closed && to_net_.size() < kRelayMax) {
        const ssize_t n = ::recv(relay_fd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          telnet_send(telnet_, buf, static_cast<size_t>(n));
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          peer_side_closed = true;
        break;
      }
      flush(conn_, to_net_);
      if (relay_fd_ >= 0) {
        if (peer_side_closed) to_peer_.clear();  // nobody is left to read it
        flush(relay_fd_, to_peer_);
      }
    }
  }

  static void flush(int fd, std::string& out) {
    while (!out.empty()) {
      const ssize_t n = ::send(fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n <= 0) return;
      out.erase(0, static_cast<size_t>(n));
    }
  }

  static void event(telnet_t*, telnet_event_t* ev, void* self_ptr) {
    auto& self = *static_cast<TcpFarEnd*>(self_ptr);
    switch (ev->type) {
      case TELNET_EV_DATA: self.to_peer_.append(ev->data.buffer, ev->data.size); break;
      case TELNET_EV_SEND: self.to_net_.append(ev->data.buffer, ev->data.size); break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self.modem_sends_binary = true;
        break;
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self.modem_takes_binary = true;
        break;
      default: break;
    }
  }

  static constexpr size_t kRelayMax = 65536;

  Kind kind_;
  std::vector<std::string> args_;
  fs::path cwd_, log_;
  int bound_seconds_;
  int listen_fd_ = -1;
  int conn_ = -1;
  int relay_fd_ = -1;
  telnet_t* telnet_ = nullptr;
  std::string to_net_, to_peer_;
  bool remote_closed_ = false;
  std::mutex mutex_;
  std::unique_ptr<Peer> peer_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> thread_done_{false};
  std::thread thread_;
};

}  // namespace zorvik::interop
