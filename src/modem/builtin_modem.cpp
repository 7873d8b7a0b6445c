#include "modem/builtin_modem.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "modem/ssh_line.h"
#include "modem/telnet_line.h"

namespace zorvik {

using modem::Result;

namespace {

// Bounds on what the modem holds, whatever the far end or the terminal does.
constexpr size_t kDteMax = 8192;       // toward the terminal
constexpr size_t kResultSlack = 1024;  // room kept for result texts behind a full queue
constexpr size_t kHeldMax = 8192;      // received while not on line
constexpr size_t kNetMax = 16384;      // toward the far end
constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxAddresses = 8;

// A dial's outcome is not reported sooner than a real modem could dial: the
// program clears its receive ring right after sending the dial command.
constexpr int64_t kDialReportDelayMs = 1000;
constexpr int64_t kRingIntervalMs = 6000;
constexpr int64_t kListenRetryMs = 5000;
// A far end that takes nothing of what is sent for this long is gone: without
// it, the program would wait for its transmitter for ever.
constexpr int64_t kStallLimitMs = 60000;
// An SSH call quiet this long sends an ignore message, so that a NAT on the way
// keeps the connection (and TCP keepalive finds a vanished host).
constexpr int64_t kSshKeepAliveMs = 30000;

bool numeric_address(const std::string& host, uint16_t port, ResolvedAddress& out) {
  out = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    out.len = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.addr);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    out.len = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::vector<ResolvedAddress> system_resolve(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::vector<ResolvedAddress> out;
  const std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0) return out;
  for (addrinfo* ai = res; ai && out.size() < kMaxAddresses; ai = ai->ai_next) {
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    ResolvedAddress a;
    std::memcpy(&a.addr, ai->ai_addr, ai->ai_addrlen);
    a.len = ai->ai_addrlen;
    out.push_back(a);
  }
  freeaddrinfo(res);
  return out;
}

bool parse_listen_spec(const std::string& spec, ModemOptions& options) {
  std::string address = options.listen_address;
  std::string port_text;
  if (spec.empty()) return false;
  if (spec.front() == '[') {
    size_t close = spec.find(']');
    if (close == std::string::npos) return false;
    address = spec.substr(1, close - 1);
    if (close + 1 < spec.size()) {
      if (spec[close + 1] != ':') return false;
      port_text = spec.substr(close + 2);
      if (port_text.empty()) return false;
    }
  } else if (std::count(spec.begin(), spec.end(), ':') == 1) {
    size_t c = spec.find(':');
    address = spec.substr(0, c);
    port_text = spec.substr(c + 1);
    if (port_text.empty()) return false;
  } else if (std::all_of(spec.begin(), spec.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    port_text = spec;
  } else {
    address = spec;
  }
  ResolvedAddress probe;
  if (!numeric_address(address, 1, probe)) return false;
  uint32_t port = options.listen_port;
  if (!port_text.empty()) {
    if (port_text.size() > 5) return false;
    port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + static_cast<uint32_t>(c - '0');
    }
    if (port == 0 || port > 65535) return false;
  }
  options.listen_address = address;
  options.listen_port = static_cast<uint16_t>(port);
  return true;
}

// A name lookup on a helper thread. The thread keeps the job alive until it is
// done, so the modem may forget a lookup (a cancelled dial) at any time.
struct BuiltinModem::LookupJob {
  int event_fd = -1;  // readable once done
  std::mutex mutex;
  bool done = false;
  std::vector<ResolvedAddress> result;
  ~LookupJob() {
    if (event_fd >= 0) ::close(event_fd);
  }
};

void BuiltinModem::Queue::drop(size_t n) {
  head_ += std::min(n, size());
  if (head_ == buf_.size()) {
    clear();
  } else if (head_ > 4096 && head_ * 2 > buf_.size()) {
    buf_.erase(0, head_);
    head_ = 0;
  }
}

namespace {

// The port side of a modem.
class ModemPort : public SerialDevice {
 public:
  ModemPort(BuiltinModem& modem, std::unique_ptr<BuiltinModem> owned)
      : owned_(std::move(owned)), modem_(modem), found_dtr_(modem.dtr()), found_rts_(modem.rts()) {
    modem_.attach();
  }
  ~ModemPort() override {
    // As a UART close: the modem lines go back to what they were at open.
    modem_.set_break(false);
    modem_.set_rts(found_rts_);
    modem_.set_dtr(found_dtr_);
    modem_.detach();
  }
  void configure(const LineSettings& s) override { modem_.configure(s); }
  LineSettings settings() const override { return modem_.settings(); }
  void set_dtr(bool on) override { modem_.set_dtr(on); }
  void set_rts(bool on) override { modem_.set_rts(on); }
  void set_break(bool on) override { modem_.set_break(on); }
  bool carrier() override { return modem_.carrier(); }
  size_t read(uint8_t* buf, size_t max) override { return modem_.read(buf, max); }
  size_t write(const uint8_t* buf, size_t len) override { return modem_.write(buf, len); }
  bool output_drained() override { return modem_.output_drained(); }
  void wait_fds(std::vector<WaitFd>& out, bool want_input, bool want_output) const override {
    modem_.wait_fds(out, want_input, want_output);
  }
  bool input_ready() const override { return modem_.input_ready(); }
  int64_t next_event_ms() const override { return modem_.next_event_ms(); }
  std::string description() const override { return "built-in modem"; }
  int64_t user_wait_ms() const override { return modem_.user_wait_ms(); }

 private:
  std::unique_ptr<BuiltinModem> owned_;
  BuiltinModem& modem_;
  bool found_dtr_;
  bool found_rts_;
};

}  // namespace

BuiltinModem::BuiltinModem(Clock& clock, ModemOptions options)
    : clock_(clock), options_(std::move(options)) {}

BuiltinModem::~BuiltinModem() {
  drop_line();
  close_listener();
}

std::unique_ptr<SerialDevice> BuiltinModem::open_device() {
  if (attached_) return nullptr;
  return std::make_unique<ModemPort>(*this, nullptr);
}

std::unique_ptr<SerialDevice> open_builtin_modem(int port, Clock& clock,
                                                 const ModemOptions& options) {
  auto modem = std::make_unique<BuiltinModem>(clock, options);
  modem->set_identity("Zorvik built-in modem on COM" + std::to_string(port));
  BuiltinModem& m = *modem;
  return std::make_unique<ModemPort>(m, std::move(modem));
}

void BuiltinModem::attach() { attached_ = true; }

void BuiltinModem::detach() {
  attached_ = false;
  // Nobody is left to take the call an ATA waits for.
  if (state_ == State::Answering) end_call(Result::NoCarrier);
  close_listener();
}

modem::LineMode BuiltinModem::line_mode() const {
  if (ssh_) return modem::LineMode::Ssh;
  return telnet_ ? telnet_->mode() : modem::LineMode::Auto;
}

// ---- the terminal side ----

bool BuiltinModem::carrier() {
  pump();
  return settings_.dcd_mode == 0 || in_call();
}

size_t BuiltinModem::read(uint8_t* buf, size_t max) {
  pump();
  const size_t n = std::min(max, dte_.size());
  if (n) std::memcpy(buf, dte_.data(), n);
  dte_.drop(n);
  // The far end's last bytes are read: now the carrier may fall behind them.
  if (dte_.empty() && remote_closed_ && state_ == State::Online) run_timers(clock_.now_ms());
  return n;
}

size_t BuiltinModem::write(const uint8_t* buf, size_t len) {
  pump();
  const int64_t now = clock_.now_ms();
  size_t i = 0;
  while (i < len) {
    if (state_ == State::Online) {
      const size_t took = take_online_data(buf + i, len - i, now);
      if (took == 0) break;  // the far end is slow: the rest stays with the driver
      i += took;
    } else if (state_ == State::Dialing || state_ == State::Answering) {
      // Any character ends a dial or an answer, and is used up by it.
      cancel_attempt();
      ++i;
    } else {
      take_byte_in_command_mode(buf[i++]);
    }
  }
  pump();
  return i;
}

bool BuiltinModem::output_drained() {
  pump();
  return net_.empty() && !(ssh_ && ssh_->wants_write());
}

void BuiltinModem::set_break(bool on) {
  if (on && !break_ && state_ == State::Online && ssh_) ssh_->send_break();
  if (on && !break_ && state_ == State::Online && telnet_) {
    scratch_net_.clear();
    telnet_->send_break(scratch_net_);
    net_.append(scratch_net_);
  }
  break_ = on;
}

void BuiltinModem::set_dtr(bool on) {
  const bool dropped = dtr_ && !on;
  dtr_ = on;
  if (!dropped) return;
  switch (settings_.dtr_mode) {
    case 1:
    case 2:
    case 3:
      if (state_ != State::Command) end_call(Result::NoCarrier);
      if (settings_.dtr_mode == 3) settings_ = modem::ModemSettings();
      break;
    default: break;
  }
}

void BuiltinModem::take_byte_in_command_mode(uint8_t b) {
  scratch_.clear();
  const auto event = assembler_.feed(b, settings_, scratch_);
  // Echo that finds the queue full is lost, as a UART overrun would lose it.
  if (dte_.size() < kDteMax) dte_.append(scratch_);
  switch (event) {
    case modem::CommandAssembler::Event::Line:
    case modem::CommandAssembler::Event::Repeat: run_line(assembler_.line()); break;
    case modem::CommandAssembler::Event::TooLong: queue_result(Result::Error); break;
    case modem::CommandAssembler::Event::None: break;
  }
}

void BuiltinModem::run_line(const std::string& line) {
  const std::string copy = line;  // the sink may reset the assembler
  const modem::LineOutcome outcome = modem::execute_command_line(copy, settings_, *this);
  queue_text(outcome.text);
  if (!outcome.pending) queue_result(outcome.result);
  run_timers(clock_.now_ms());
}

size_t BuiltinModem::take_online_data(const uint8_t* buf, size_t len, int64_t now) {
  // Telnet may double every byte.
  const size_t room = net_.size() < kNetMax ? (kNetMax - net_.size()) / 2 : 0;
  const size_t n = std::min(len, room);
  if (n == 0) return 0;
  const uint8_t esc = settings_.s[modem::kRegEscapeChar];
  const bool escape_on = esc <= 127;
  const int64_t guard = settings_.guard_ms();
  for (size_t i = 0; i < n; ++i) {
    if (escape_on && buf[i] == esc) {
      if (plus_count_ == 0)
        plus_count_ = now - last_data_ms_ >= guard ? 1 : 0;
      else if (plus_count_ < 3 && now - plus_ms_ <= guard)
        ++plus_count_;
      else
        plus_count_ = 0;
      plus_ms_ = now;
    } else {
      plus_count_ = 0;
    }
    last_data_ms_ = now;
  }
  // The escape characters go to the far end too, as on a telephone line.
  if (ssh_) {
    net_.append(buf, n);
    return n;
  }
  scratch_net_.clear();
  telnet_->to_net(buf, n, scratch_net_);
  net_.append(scratch_net_);
  return n;
}

void BuiltinModem::queue_result(Result r) {
  queue_text(modem::format_result(r, settings_, line_.bps));
}

void BuiltinModem::queue_text(const std::string& text) {
  if (dte_.size() < kDteMax + kResultSlack) dte_.append(text);
}

// ---- commands that touch the line ----

Result BuiltinModem::dial(std::string_view dial_string) {
  if (in_call()) return Result::Error;
  drop_line();  // a ringing call is turned away
  const int64_t now = clock_.now_ms();
  state_ = State::Dialing;
  deadline_ms_ = now + std::max<int64_t>(1, settings_.s[modem::kRegCarrierWait]) * 1000;
  report_after_ms_ = now + kDialReportDelayMs;
  give_up_result_ = Result::NoCarrier;
  result_ready_ = false;
  any_refused_ = false;

  const auto target =
      modem::resolve_dial_string(dial_string, modem::load_phone_map(options_.program_dir));
  if (!target) return Result::Ok;  // nothing to call: NO CARRIER once S7 is over
  forced_mode_ = target->mode;
  target_ = *target;

  ResolvedAddress a;
  if (numeric_address(target->host, target->port, a)) {
    addresses_ = {a};
    next_address_ = 0;
    try_next_address();
    return Result::Ok;
  }

  auto job = std::make_shared<LookupJob>();
  job->event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (job->event_fd < 0) return Result::Ok;
  auto resolve = options_.resolve ? options_.resolve : system_resolve;
  try {
    std::thread([job, resolve, host = target->host, port = target->port]() {
      std::vector<ResolvedAddress> found;
      try {
        found = resolve(host, port);
      } catch (...) {
        found.clear();  // as a name that does not resolve
      }
      if (found.size() > kMaxAddresses) found.resize(kMaxAddresses);
      {
        std::lock_guard<std::mutex> lock(job->mutex);
        job->result = std::move(found);
        job->done = true;
      }
      const uint64_t one = 1;
      ssize_t ignored = ::write(job->event_fd, &one, sizeof one);
      (void)ignored;
    }).detach();
  } catch (const std::system_error&) {
    return Result::Ok;  // no thread: as a name that does not resolve
  }
  lookup_ = std::move(job);
  return Result::Ok;
}

Result BuiltinModem::answer() {
  if (in_call()) return Result::Error;
  const int64_t now = clock_.now_ms();
  if (ringing()) {
    state_ = State::Answering;  // taken on line by the timers, after the line's text
    deadline_ms_ = now;
    return Result::Ok;
  }
  drop_line();
  if (listen_fd_ < 0 && !open_listener()) return Result::NoDialtone;
  state_ = State::Answering;
  deadline_ms_ = now + std::max<int64_t>(1, settings_.s[modem::kRegCarrierWait]) * 1000;
  return Result::Ok;
}

Result BuiltinModem::go_online() {
  if (state_ != State::OnlineCommand) return Result::NoCarrier;
  resume_ = true;
  return Result::Ok;
}

void BuiltinModem::hang_up() {
  drop_line();
  state_ = State::Command;
}

std::string BuiltinModem::info(int n) {
  if (n == 3)
    return "Answers on " + options_.listen_address + ":" + std::to_string(options_.listen_port);
  return identity_;
}

// ---- the line side ----

void BuiltinModem::pump() {
  // The user is answering a question of the SSH call from inside it: the line
  // waits for the answer.
  if (ssh_ && ssh_->asking()) return;
  const int64_t now = clock_.now_ms();
  poll_lookup();
  if (connecting_) poll_connect();
  if (listen_fd_ >= 0) accept_incoming();
  read_line();
  write_line(now);
  run_timers(now);
  update_listener(now);
}

void BuiltinModem::poll_lookup() {
  if (!lookup_) return;
  std::vector<ResolvedAddress> found;
  {
    std::lock_guard<std::mutex> lock(lookup_->mutex);
    if (!lookup_->done) return;
    found = std::move(lookup_->result);
  }
  lookup_.reset();
  if (state_ != State::Dialing) return;
  if (found.empty()) {
    // No such name: NO CARRIER once S7 is over; an SSH dial says so at once.
    if (forced_mode_ == modem::LineMode::Ssh) {
      give_up_reason_ = "Could not resolve hostname " + target_.host;
      result_ready_ = true;
    }
    return;
  }
  addresses_ = std::move(found);
  next_address_ = 0;
  try_next_address();
}

void BuiltinModem::try_next_address() {
  give_up_result_ = Result::NoAnswer;
  if (forced_mode_ == modem::LineMode::Ssh) {
    give_up_result_ = Result::NoCarrier;
    give_up_reason_ = "Connection to " + target_.host + " timed out";
  }
  while (next_address_ < addresses_.size()) {
    const ResolvedAddress& a = addresses_[next_address_++];
    int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) == 0) {
      connected(fd);
      return;
    }
    if (errno == EINPROGRESS) {
      sock_ = fd;
      connecting_ = true;
      return;
    }
    if (errno == ECONNREFUSED) any_refused_ = true;
    ::close(fd);
  }
  // Every address failed: a refusal is a busy line, the rest go unanswered.
  if (any_refused_) {
    give_up_reason_.clear();
    give_up_result_ = Result::Busy;
    result_ready_ = true;
  }
}

void BuiltinModem::poll_connect() {
  pollfd p{sock_, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0) return;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  int fd = sock_;
  sock_ = -1;
  connecting_ = false;
  if (err == 0) {
    connected(fd);
    return;
  }
  if (err == ECONNREFUSED) any_refused_ = true;
  ::close(fd);
  try_next_address();
}

void BuiltinModem::connected(int fd) {
  sock_ = fd;
  connecting_ = false;
  remote_closed_ = false;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A far end that vanishes without a word (its network gone) drops the carrier
  // within a few minutes even on an idle line.
  int idle = 60, interval = 10, count = 6;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  stalled_since_ms_ = -1;
  if (forced_mode_ == modem::LineMode::Ssh && state_ == State::Dialing) {
    start_ssh(fd);
    return;
  }
  telnet_ = std::make_unique<modem::TelnetLine>(forced_mode_, announced_terminal());
  scratch_net_.clear();
  telnet_->start(scratch_net_);
  net_.append(scratch_net_);
}

// ---- an SSH call ----

void BuiltinModem::start_ssh(int fd) {
  modem::SshLine::Target t;
  t.host = target_.host;
  t.port = target_.port;
  t.user = target_.user;
  if (options_.ssh_questions) {
    // The entry's sign-on name when it can be a login name; else the login name.
    if (t.user.empty()) {
      std::string name = options_.ssh_questions->user_name();
      if (modem::valid_user_name(name)) t.user = std::move(name);
    }
    t.terminal = options_.ssh_questions->terminal();
  }
  ssh_ = std::make_unique<modem::SshLine>(fd, std::move(t), options_.ssh, options_.ssh_questions);
  ssh_input_held_ = false;
  ssh_quiet_since_ms_ = clock_.now_ms();
}

// Moves the handshake on, and on line the far end's data in and ours out.
void BuiltinModem::service_ssh(int64_t now) {
  using S = modem::SshLine::State;
  S st = ssh_->step();
  // The user's time with a question is not the dial's: S7 starts again, and the
  // time is told to the program's own dial wait.
  if (ssh_->take_asked()) {
    const int64_t asked_at = now;
    now = clock_.now_ms();
    user_wait_ms_ += std::max<int64_t>(0, now - asked_at);
    if (state_ == State::Dialing)
      deadline_ms_ = now + std::max<int64_t>(1, settings_.s[modem::kRegCarrierWait]) * 1000;
  }
  if (st == S::Online) {
    write_ssh(now);
    read_ssh();
    st = ssh_->state();
  }
  if (st == S::Failed || st == S::Closed) remote_closed_ = true;
}

void BuiltinModem::read_ssh() {
  uint8_t buf[kReadChunk];
  ssh_input_held_ = false;
  for (;;) {
    const bool to_terminal = state_ == State::Online;
    Queue& q = to_terminal ? dte_ : held_;
    const size_t limit = to_terminal ? kDteMax : kHeldMax;
    if (q.size() >= limit) {
      ssh_input_held_ = true;
      return;
    }
    const size_t n = ssh_->read(buf, std::min(limit - q.size(), sizeof buf));
    if (n == 0) return;
    q.append(buf, n);
    ssh_quiet_since_ms_ = clock_.now_ms();
  }
}

void BuiltinModem::write_ssh(int64_t now) {
  while (!net_.empty()) {
    const size_t n = ssh_->write(net_.data(), net_.size());
    if (n == 0) {
      // The far end's window is shut: it takes nothing until it opens it again.
      if (stalled_since_ms_ < 0) stalled_since_ms_ = now;
      return;
    }
    net_.drop(n);
    ssh_quiet_since_ms_ = now;
    ssh_input_held_ = true;
  }
  stalled_since_ms_ = -1;
}

void BuiltinModem::accept_incoming() {
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
      // Out of descriptors or the like: the pending caller would keep the socket
      // readable and the program spinning; stop listening for a while.
      close_listener();
      listen_retry_ms_ = clock_.now_ms() + kListenRetryMs;
    }
    return;
  }
  const bool free_line = (state_ == State::Answering || state_ == State::Command) && sock_ < 0;
  if (!free_line) {
    ::close(fd);
    return;
  }
  forced_mode_ = modem::LineMode::Auto;
  connected(fd);
  if (state_ == State::Command) {
    settings_.s[modem::kRegRingCount] = 0;
    next_ring_ms_ = clock_.now_ms();
  }
}

void BuiltinModem::read_line() {
  if (sock_ < 0 || connecting_ || remote_closed_) return;
  if (ssh_) {
    service_ssh(clock_.now_ms());
    return;
  }
  if (!telnet_) return;
  uint8_t buf[kReadChunk];
  for (int round = 0; round < 4; ++round) {
    // A far end that does not read what it is answered is not read either.
    if (net_.size() >= kNetMax) return;
    const bool to_terminal = state_ == State::Online;
    const size_t have = to_terminal ? dte_.size() : held_.size();
    const size_t limit = to_terminal ? kDteMax : kHeldMax;
    if (have >= limit) return;
    const size_t want = std::min(limit - have, sizeof buf);
    const ssize_t n = ::recv(sock_, buf, want, MSG_DONTWAIT);
    if (n == 0) {
      remote_closed_ = true;
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) remote_closed_ = true;
      return;
    }
    scratch_.clear();
    scratch_net_.clear();
    telnet_->from_net(buf, static_cast<size_t>(n), scratch_, scratch_net_);
    (to_terminal ? dte_ : held_).append(scratch_);
    net_.append(scratch_net_);
    if (static_cast<size_t>(n) < want) return;
  }
}

void BuiltinModem::write_line(int64_t now) {
  if (sock_ < 0 || connecting_) return;
  if (ssh_) {
    if (ssh_->state() == modem::SshLine::State::Online) write_ssh(now);
    return;
  }
  while (!net_.empty()) {
    const ssize_t n = ::send(sock_, net_.data(), net_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      net_.drop(static_cast<size_t>(n));
      stalled_since_ms_ = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (stalled_since_ms_ < 0) stalled_since_ms_ = now;
      return;
    }
    net_.clear();
    remote_closed_ = true;
    break;
  }
  stalled_since_ms_ = -1;
}

bool BuiltinModem::stalled(int64_t now) const {
  return stalled_since_ms_ >= 0 && now - stalled_since_ms_ >= kStallLimitMs;
}

void BuiltinModem::run_timers(int64_t now) {
  if (ssh_ && in_call() && !remote_closed_) {
    if (now - ssh_quiet_since_ms_ >= kSshKeepAliveMs) {
      ssh_->send_keepalive();
      ssh_quiet_since_ms_ = now;
      ssh_input_held_ = true;
    }
    if (options_.ssh_questions && ssh_->resize(options_.ssh_questions->terminal()))
      ssh_input_held_ = true;
  }
  if (telnet_ && in_call() && !remote_closed_ && options_.ssh_questions) {
    scratch_net_.clear();
    telnet_->set_terminal(announced_terminal(), scratch_net_);
    net_.append(scratch_net_);
  }
  switch (state_) {
    case State::Dialing:
      if (ssh_) {
        const auto st = ssh_->state();
        if (st == modem::SshLine::State::Failed || st == modem::SshLine::State::Closed)
          end_call(Result::NoCarrier, ssh_->reason());
        else if (st == modem::SshLine::State::Online && now >= report_after_ms_)
          enter_online();
        else if (now >= deadline_ms_)
          end_call(Result::NoCarrier, "Connection to " + target_.host + " timed out");
      } else if (sock_ >= 0 && !connecting_) {
        if (now >= report_after_ms_) {
          // A far end that hung up without a word was never really there.
          if (remote_closed_ && held_.empty())
            end_call(Result::NoCarrier);
          else
            enter_online();
        }
      } else if ((result_ready_ && now >= report_after_ms_) || now >= deadline_ms_) {
        end_call(give_up_result_, give_up_reason_);
      }
      break;
    case State::Answering:
      if (sock_ >= 0)
        enter_online();
      else if (now >= deadline_ms_)
        end_call(Result::NoCarrier);
      break;
    case State::Online:
      if ((remote_closed_ && dte_.empty()) || stalled(now)) {
        end_call(Result::NoCarrier, ssh_ ? ssh_->reason() : std::string());
      } else if (plus_count_ == 3 && now - plus_ms_ >= settings_.guard_ms()) {
        plus_count_ = 0;
        state_ = State::OnlineCommand;
        assembler_.reset();
        queue_result(Result::Ok);
      }
      break;
    case State::OnlineCommand:
      if (remote_closed_ || stalled(now)) {
        end_call(Result::NoCarrier, ssh_ ? ssh_->reason() : std::string());
      } else if (resume_) {
        resume_ = false;
        enter_online();
      }
      break;
    case State::Command:
      if (!ringing()) break;
      if (remote_closed_) {
        // The caller gave up.
        drop_line();
        settings_.s[modem::kRegRingCount] = 0;
      } else if (now >= next_ring_ms_) {
        uint8_t& rings = settings_.s[modem::kRegRingCount];
        if (rings < 255) ++rings;
        queue_result(Result::Ring);
        next_ring_ms_ = now + kRingIntervalMs;
        const uint8_t answer_after = settings_.s[modem::kRegAutoAnswerRings];
        const bool dtr_allows = settings_.dtr_mode < 2 || dtr_;
        if (answer_after > 0 && rings >= answer_after && dtr_allows) enter_online();
      }
      break;
  }
}

void BuiltinModem::enter_online() {
  state_ = State::Online;
  resume_ = false;
  deadline_ms_ = kNever;
  result_ready_ = false;
  next_ring_ms_ = kNever;
  settings_.s[modem::kRegRingCount] = 0;
  plus_count_ = 0;
  last_data_ms_ = clock_.now_ms();
  assembler_.reset();
  queue_result(Result::Connect);
  // What came while the call was not on line follows the CONNECT.
  dte_.append(held_.data(), held_.size());
  held_.clear();
}

void BuiltinModem::end_call(Result result, std::string reason) {  // reason: a copy, the line goes first
  drop_line();
  state_ = State::Command;
  // Why, on a line of its own before the result, where results are words.
  if (!reason.empty() && settings_.verbose && !settings_.quiet)
    queue_text(modem::format_info(reason, settings_));
  queue_result(result);
}

void BuiltinModem::cancel_attempt() { end_call(Result::NoCarrier); }

void BuiltinModem::drop_line() {
  // What is still queued for the far end gets one last chance, as the kernel
  // sends what it holds after a close.
  if (ssh_) {
    if (ssh_->state() == modem::SshLine::State::Online && !net_.empty())
      (void)ssh_->write(net_.data(), net_.size());
    ssh_.reset();  // says goodbye to the far end and lets go of its socket
  } else if (sock_ >= 0 && !connecting_ && !net_.empty()) {
    (void)::send(sock_, net_.data(), net_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  close_fd(sock_);
  stalled_since_ms_ = -1;
  connecting_ = false;
  remote_closed_ = false;
  telnet_.reset();
  held_.clear();
  net_.clear();
  give_up_reason_.clear();
  ssh_input_held_ = false;
  lookup_.reset();
  addresses_.clear();
  next_address_ = 0;
  deadline_ms_ = kNever;
  result_ready_ = false;
  resume_ = false;
  plus_count_ = 0;
  next_ring_ms_ = kNever;
}

bool BuiltinModem::wants_listener() const {
  if (!attached_) return false;
  if (state_ == State::Answering) return sock_ < 0;
  const bool dtr_allows = settings_.dtr_mode < 2 || dtr_;
  return state_ == State::Command && sock_ < 0 && settings_.s[modem::kRegAutoAnswerRings] > 0 &&
         dtr_allows;
}

void BuiltinModem::update_listener(int64_t now) {
  if (!wants_listener()) {
    close_listener();
    return;
  }
  if (listen_fd_ >= 0 || now < listen_retry_ms_) return;
  if (!open_listener()) listen_retry_ms_ = now + kListenRetryMs;
}

bool BuiltinModem::open_listener() {
  if (listen_fd_ >= 0) return true;
  ResolvedAddress a;
  if (!numeric_address(options_.listen_address, options_.listen_port, a)) return false;
  int fd = ::socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (a.addr.ss_family == AF_INET6) {
    int zero = 0;  // "::" takes IPv4 callers as well
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return false;
  }
  listen_fd_ = fd;
  return true;
}

void BuiltinModem::close_listener() { close_fd(listen_fd_); }

// ---- waiting ----

void BuiltinModem::wait_fds(std::vector<WaitFd>& out, bool want_input, bool want_output) const {
  (void)want_output;  // the modem takes what the driver writes at once or not at all
  if (lookup_) out.push_back({lookup_->event_fd, true, false});
  if (listen_fd_ >= 0) out.push_back({listen_fd_, true, false});
  if (sock_ < 0) return;
  if (connecting_) {
    out.push_back({sock_, false, true});
    return;
  }
  if (ssh_) {
    // Read whenever there is room: window changes and keepalive replies come that way.
    if (ssh_->asking() || remote_closed_) return;
    const bool room = state_ == State::Online ? want_input && dte_.size() < kDteMax
                                              : held_.size() < kHeldMax;
    const bool writable = ssh_->wants_write();
    if (room || writable) out.push_back({sock_, room, writable});
    return;
  }
  bool readable = !remote_closed_ && telnet_ && net_.size() < kNetMax;
  if (state_ == State::Online)
    readable = readable && want_input && dte_.size() < kDteMax;
  else
    readable = readable && held_.size() < kHeldMax;
  const bool writable = !net_.empty();
  if (readable || writable) out.push_back({sock_, readable, writable});
}

int64_t BuiltinModem::next_event_ms() const {
  if (ssh_ && ssh_->asking()) return kNever;  // nothing moves until the user answers
  const int64_t now = clock_.now_ms();
  int64_t next = kNever;
  switch (state_) {
    case State::Dialing:
      next = deadline_ms_;
      if ((sock_ >= 0 && !connecting_) || result_ready_) next = std::min(next, report_after_ms_);
      break;
    case State::Answering: next = sock_ >= 0 ? now : deadline_ms_; break;
    case State::Online:
      if (plus_count_ == 3) next = plus_ms_ + settings_.guard_ms();
      if (remote_closed_ && dte_.empty()) next = now;
      break;
    case State::OnlineCommand:
      if (remote_closed_ || resume_) next = now;
      break;
    case State::Command:
      if (ringing()) next = remote_closed_ ? now : next_ring_ms_;
      break;
  }
  if (stalled_since_ms_ >= 0 && in_call()) next = std::min(next, stalled_since_ms_ + kStallLimitMs);
  if (ssh_ && !ssh_->asking()) {
    if (in_call()) next = std::min(next, ssh_quiet_since_ms_ + kSshKeepAliveMs);
    // What libssh already holds is not announced by the socket again.
    const bool room = state_ == State::Online ? dte_.size() < kDteMax : held_.size() < kHeldMax;
    if (ssh_input_held_ && room) next = now;
  }
  if (wants_listener() && listen_fd_ < 0) next = std::min(next, std::max(now, listen_retry_ms_));
  return next;
}

}  // namespace zorvik
