// The built-in modem over real loopback TCP: dialing, answering, carrier, escape,
// DTR, telnet and raw lines, and far ends that misbehave. Only 127.0.0.1 is used.
// Modem timers run on the virtual clock; socket events are waited for with poll()
// and a bound, so a missing wake-up fails the test instead of hanging it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <libtelnet.h>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "modem/builtin_modem.h"
#include "sim/sim.h"

namespace zorvik {
namespace {

// Real-time bound, in milliseconds, on each pump_until wait; modem timers run on the separate
// virtual clock.
constexpr int kBoundMs = 5000;

// Reads back the port the kernel chose after binding to port 0, in host byte order.
uint16_t port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// IPv4 loopback with the port in network byte order.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Port 0 lets the kernel pick a free port. The socket is non-blocking, so accept4 in service()
// returns at once when no call waits. Returns -1 if bind or listen fails.
int listen_loopback(int backlog = 4) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A port nobody listens on (for a refused call, or for the modem to answer on).
uint16_t free_port() {
  // Listens just long enough to learn a kernel-chosen port, then closes, so nothing listens there
  // afterwards.
  int fd = listen_loopback();
  uint16_t p = port_of(fd);
  close(fd);
  return p;
}

// 256 * rounds bytes, 0 to 255 in order each round.
std::string all_byte_values(int rounds = 1) {
  std::string s;
  for (int r = 0; r < rounds; ++r)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// One side of a TCP connection played by the test: a server that accepts one
// call, or a caller. Telnet through libtelnet as a server would speak it, or raw.
class FarEnd {
 public:
  enum class Kind { Raw, Telnet };

  // Starts with only a listening socket; conn stays -1 until service() accepts a call.
  static std::unique_ptr<FarEnd> server(Kind kind, int backlog = 4) {
    auto f = std::unique_ptr<FarEnd>(new FarEnd(kind));
    f->listen_fd = listen_loopback(backlog);
    f->port = port_of(f->listen_fd);
    return f;
  }
  // Connects while still blocking, so the call is complete or refused on return, and gives nullptr
  // when refused; the ATA test relies on that to see that the modem is not listening.
  static std::unique_ptr<FarEnd> caller(Kind kind, uint16_t port) {
    auto f = std::unique_ptr<FarEnd>(new FarEnd(kind));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return nullptr;
    }
    // F_SETFL sets the flags to O_NONBLOCK, so recv in service() returns EAGAIN instead of
    // blocking.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    f->start(fd);
    return f;
  }
  ~FarEnd() {
    // The telnet state is freed before the sockets are closed.
    if (telnet) telnet_free(telnet);
    if (conn >= 0) close(conn);
    if (listen_fd >= 0) close(listen_fd);
  }

  // Queues data. With telnet, telnet_send escapes it (0xFF is doubled) and the bytes come back
  // through the TELNET_EV_SEND event into out; raw data goes straight into out. Nothing reaches
  // the socket until service() runs.
  void send(const std::string& s) {
    if (telnet)
      telnet_send(telnet, s.data(), s.size());
    else
      out += s;
  }
  // With reset, SO_LINGER with a zero timeout makes close() abort the connection with a reset
  // instead of an orderly close.
  void hang_up(bool reset = false) {
    if (conn < 0) return;
    if (reset) {
      linger l{1, 0};
      setsockopt(conn, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(conn);
    conn = -1;
  }
  // The listener is added only while there is no call and accepting is set. The connection is
  // polled for input while reading and not yet closed by the peer, and for output only while out
  // holds bytes; with no interest it is left out entirely.
  void fds(std::vector<pollfd>& p) const {
    if (conn < 0 && listen_fd >= 0 && accepting) p.push_back({listen_fd, POLLIN, 0});
    if (conn >= 0) {
      short ev = 0;
      if (reading && !peer_closed) ev |= POLLIN;
      if (!out.empty()) ev |= POLLOUT;
      if (ev) p.push_back({conn, ev, 0});
    }
  }
  // Accepts at most one call, ever, because of accepted_once, and runs on_accept after start() so
  // that it can queue bytes. It then reads until EAGAIN or close, feeding telnet or got, and sends
  // out until it is empty or the kernel takes no more.
  void service() {
    if (conn < 0 && listen_fd >= 0 && accepting && !accepted_once) {
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        accepted_once = true;
        start(fd);
        if (on_accept) on_accept(*this);
      }
    }
    if (conn < 0) return;
    while (reading && !peer_closed) {
      char buf[8192];
      ssize_t n = recv(conn, buf, sizeof buf, 0);
      if (n > 0) {
        if (telnet)
          telnet_recv(telnet, buf, static_cast<size_t>(n));
        else
          got.append(buf, static_cast<size_t>(n));
      } else {
        // A return of 0 is the peer's orderly close, and any error other than EAGAIN is treated
        // the same; EAGAIN only ends this round.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) peer_closed = true;
        break;
      }
    }
    // blocked reflects only this call's send attempt; the flood test waits for it to turn true.
    blocked = false;
    while (!out.empty()) {
      // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE.
      ssize_t n = ::send(conn, out.data(), out.size(), MSG_NOSIGNAL);
      if (n <= 0) {
        blocked = true;
        break;
      }
      out.erase(0, static_cast<size_t>(n));
    }
  }

  uint16_t port = 0;
  int listen_fd = -1;
  int conn = -1;
  // With accepting false, the listener is neither polled nor accepted on, for the silent-host
  // test. With reading false, recv stops, the kernel buffers fill and the modem's sends back up.
  bool accepting = true;
  bool accepted_once = false;
  bool reading = true;
  bool peer_closed = false;
  bool blocked = false;
  std::string got, out;
  std::function<void(FarEnd&)> on_accept;
  // What the modem told a telnet server.
  telnet_t* telnet = nullptr;
  // Filled from a NAWS subnegotiation.
  int naws_width = 0, naws_height = 0;
  std::string terminal_type;
  bool modem_sends_binary = false, modem_takes_binary = false;

 private:
  // Objects are made only through server() or caller(), which set up the sockets.
  explicit FarEnd(Kind kind) : kind_(kind) {}
  // Raw ends only keep the socket. Telnet ends set up libtelnet with this object as user data and
  // queue this end's offers at once; they reach the modem on the next service().
  void start(int fd) {
    conn = fd;
    if (kind_ != Kind::Telnet) return;
    // Each row is the option, what this end allows for itself (WILL or WONT), and what it allows
    // the modem (DO or DONT); the row of -1 ends the table.
    static const telnet_telopt_t opts[] = {{TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
                                           {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                           {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                           {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
                                           {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
                                           {-1, 0, 0}};
    telnet = telnet_init(opts, &FarEnd::event, 0, this);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  }
  // Routes libtelnet's events: data to got and wire bytes to out. When the modem agrees to TTYPE,
  // it asks for the type. It records binary agreed in each direction, and keeps the name from a
  // TTYPE IS.
  static void event(telnet_t* t, telnet_event_t* ev, void* self_ptr) {
    auto& self = *static_cast<FarEnd*>(self_ptr);
    switch (ev->type) {
      case TELNET_EV_DATA: self.got.append(ev->data.buffer, ev->data.size); break;
      case TELNET_EV_SEND: self.out.append(ev->data.buffer, ev->data.size); break;
      case TELNET_EV_WILL:
        if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(t);
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self.modem_sends_binary = true;
        break;
      case TELNET_EV_DO:
        if (ev->neg.telopt == TELNET_TELOPT_BINARY) self.modem_takes_binary = true;
        break;
      case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_IS) self.terminal_type = ev->ttype.name;
        break;
      case TELNET_EV_SUBNEGOTIATION:
        if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
          const auto* b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
          // NAWS carries width and height as two big-endian 16-bit values: bytes 0, 80, 0, 25 give
          // 80 by 25.
          self.naws_width = b[0] * 256 + b[1];
          self.naws_height = b[2] * 256 + b[3];
        }
        break;
      default: break;
    }
  }
  Kind kind_;
};

TEST(BuiltinModemOptions, ListenSpecsWidenTheAddressOrMoveThePort) {
  struct Case {
    const char* spec;
    bool ok;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"2424", true, "127.0.0.1", 2424},
      {"0.0.0.0:2323", true, "0.0.0.0", 2323},
      {"0.0.0.0", true, "0.0.0.0", 2323},
      {"[::]:2424", true, "::", 2424},
      {"::", true, "::", 2323},
      {"[::1]", true, "::1", 2323},
      {"", false, "127.0.0.1", 2323},
      {"bbs.example.org:23", false, "127.0.0.1", 2323},
      {"127.0.0.1:0", false, "127.0.0.1", 2323},
      {"127.0.0.1:70000", false, "127.0.0.1", 2323},
      {"127.0.0.1:", false, "127.0.0.1", 2323},
      {":23", false, "127.0.0.1", 2323},
      {"[::1", false, "127.0.0.1", 2323},
      {"[::1]x", false, "127.0.0.1", 2323},
      {"123456", false, "127.0.0.1", 2323},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    ModemOptions o;
    EXPECT_EQ(parse_listen_spec(c.spec, o), c.ok);
    EXPECT_EQ(o.listen_address, c.address);
    EXPECT_EQ(o.listen_port, c.port);
  }
}

class BuiltinModemLine : public ::testing::Test {
 protected:
  void SetUp() override { open_modem(); }

  // The old device is released before the modem it came from is replaced.
  void open_modem(ModemOptions o = {}) {
    port.reset();
    modem = std::make_unique<BuiltinModem>(clock, std::move(o));
    open_port();
  }
  // 2400 bps, to match the "CONNECT 2400" the tests expect. DTR is raised because the modem acts
  // on DTR drops according to &D.
  void open_port() {
    port = modem->open_device();
    ASSERT_NE(port, nullptr);
    port->configure(LineSettings{2400, 8, 'N', 1});
    port->set_rts(true);
    port->set_dtr(true);
  }

  // What the driver's service step does: bytes in, bytes out, carrier.
  void step() {
    for (FarEnd* f : far) f->service();
    if (!port) return;
    if (!to_modem.empty())
      to_modem.erase(
          0, port->write(reinterpret_cast<const uint8_t*>(to_modem.data()), to_modem.size()));
    if (reading) {
      uint8_t buf[4096];
      while (size_t n = port->read(buf, sizeof buf))
        received.append(reinterpret_cast<char*>(buf), n);
    }
    carrier = port->carrier();
  }

  // Waits on the modem's descriptors and the far ends' until done() holds.
  bool pump_until(const std::function<bool()>& done, int bound_ms = kBoundMs) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      step();
      if (done()) return true;
      const int elapsed = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
      if (elapsed >= bound_ms) return false;
      std::vector<pollfd> p;
      for (FarEnd* f : far) f->fds(p);
      int timeout = bound_ms - elapsed;
      if (port) {
        std::vector<WaitFd> w;
        port->wait_fds(w, reading, !to_modem.empty());
        for (const WaitFd& x : w)
          p.push_back(
              {x.fd, static_cast<short>((x.read ? POLLIN : 0) | (x.write ? POLLOUT : 0)), 0});
        // Ready input or a timer due on the virtual clock shows up on no descriptor, so the poll
        // must not wait.
        if ((reading && port->input_ready()) || port->next_event_ms() <= clock.now_ms())
          timeout = 0;
      }
      // poll's return is not needed: the next step() handles whatever became ready.
      poll(p.data(), p.size(), timeout);
    }
  }
  bool received_has(const std::string& s) { return received.find(s) != std::string::npos; }
  // Searches all of received, not only new text, so tests call take() first to keep old output
  // from matching.
  bool wait_for_text(const std::string& s) {
    return pump_until([&] { return received_has(s); });
  }
  void type(const std::string& s) {
    to_modem += s;
    step();
  }
  // Returns everything received so far and empties the buffer.
  std::string take() {
    std::string r;
    r.swap(received);
    return r;
  }
  // The modem's socket is no longer polled: it has seen the far end go.
  bool modem_polls_nothing() {
    // Asking as if input were wanted means an empty list can only come from there being no socket
    // left to watch.
    std::vector<WaitFd> w;
    port->wait_fds(w, true, false);
    return w.empty();
  }

  // Dials the far end (by address unless a dial command is given) and waits for CONNECT.
  void call(FarEnd& f, const std::string& command = "") {
    far.push_back(&f);
    type(command.empty() ? "ATDT 127.0.0.1:" + std::to_string(f.port) + "\r" : command);
    ASSERT_TRUE(pump_until([&] { return f.conn >= 0; }));
    EXPECT_FALSE(received_has("CONNECT"));  // not before a real modem could have dialed
    clock.advance(1000);
    ASSERT_TRUE(wait_for_text("\r\nCONNECT 2400\r\n"));
    EXPECT_TRUE(carrier);
  }

  // The escape: guard time, "+++", guard time.
  void escape() {
    // 1100 ms of silence is just over the default guard of 1000 ms (S12 = 50, 20 ms each), before
    // and after the pluses.
    clock.advance(1100);
    type("+++");
    clock.advance(1100);
    ASSERT_TRUE(wait_for_text("\r\nOK\r\n"));
  }

  // far holds pointers to FarEnds that the tests own; a test that makes a FarEnd per loop round
  // replaces or clears the entry before that object goes away.
  sim::VirtualClock clock;
  std::unique_ptr<BuiltinModem> modem;
  std::unique_ptr<SerialDevice> port;
  std::vector<FarEnd*> far;
  std::string received, to_modem;
  bool reading = true;
  bool carrier = false;
};

// "ZZZ" is echoed but gets no result, since no AT starts a line.
TEST_F(BuiltinModemLine, CommandModeEchoesAndAnswersTheProgramsProbesAndInitString) {
  type("ZZZ");
  EXPECT_EQ(take(), "ZZZ");
  type("AT\r");
  EXPECT_EQ(take(), "AT\r\r\nOK\r\n");
  type("ATM1X4Q0V1S0=0S11=50&D1&C1S7=50\r");
  EXPECT_EQ(take(), "ATM1X4Q0V1S0=0S11=50&D1&C1S7=50\r\r\nOK\r\n");
  // The ATE0V0 line is still echoed because echo changes only as the line runs; then "0\r" for it,
  // and "0\r" for ATQ, which is no longer echoed.
  type("ATE0V0\rATQ\r");
  EXPECT_EQ(take(), "ATE0V0\r0\r0\r");
  type("ATG\r");
  // With V0 still in force, the error is the numeric "4\r", and ATO below gives "3\r".
  EXPECT_EQ(take(), "4\r");
  EXPECT_FALSE(port->carrier());
  type("ATO\r");
  EXPECT_EQ(take(), "3\r");  // NO CARRIER: there is no call to go back to
}

// The greeting ends in 0xFF, which libtelnet sends doubled; the modem must deliver one 0xFF. The
// server learns ANSI at 80 by 25 from a modem set up with no terminal information, and both
// directions go binary.
TEST_F(BuiltinModemLine, DialsATelnetServerNegotiatesAndCarriesEveryByteBothWays) {
  auto server = FarEnd::server(FarEnd::Kind::Telnet);
  server->on_accept = [](FarEnd& f) { f.send("\x1b[1;33mWelcome\x1b[0m\xff"); };
  call(*server);
  ASSERT_TRUE(pump_until([&] {
    return server->terminal_type == "ANSI" && server->naws_width == 80 &&
           server->modem_sends_binary && server->modem_takes_binary;
  }));
  EXPECT_EQ(server->naws_height, 25);
  EXPECT_EQ(modem->line_mode(), modem::LineMode::Telnet);
  // The CONNECT comes first, then what the server sent while the call was set up.
  EXPECT_EQ(take(), "ATDT 127.0.0.1:" + std::to_string(server->port) +
                        "\r\r\nCONNECT 2400\r\n\x1b[1;33mWelcome\x1b[0m\xff");

  // 64 rounds are 16384 bytes each way, with every 0xFF and CR among them.
  const std::string values = all_byte_values(64);
  server->send(values);
  ASSERT_TRUE(pump_until([&] { return received.size() >= values.size(); }));
  EXPECT_EQ(received, values);
  type(values);
  ASSERT_TRUE(pump_until([&] { return server->got.size() >= values.size() && to_modem.empty(); }));
  EXPECT_EQ(server->got, values);
  EXPECT_TRUE(carrier);
}

// Four bytes that start like a telnet escape must not switch the modem to telnet; they must arrive
// as sent.
TEST_F(BuiltinModemLine, ARawServerPassesEveryByteUnchanged) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  // A raw far end whose first bytes look like a telnet escape but are not one.
  server->on_accept = [](FarEnd& f) { f.send(std::string("\xff\xff\xff\x01", 4)); };
  call(*server);
  ASSERT_TRUE(pump_until([&] { return received.size() >= 4; }));
  EXPECT_EQ(modem->line_mode(), modem::LineMode::Raw);
  take();
  const std::string values = all_byte_values(64);
  type(values);
  server->send(values);
  ASSERT_TRUE(pump_until(
      [&] { return server->got.size() >= values.size() && received.size() >= values.size(); }));
  EXPECT_EQ(server->got, values);
  EXPECT_EQ(received, values);
}

// The modem sends first, before it has heard the far end; all four rounds of bytes, 0xFF included,
// must reach it unescaped. A later 0xFF from the server still leaves the line raw.
TEST_F(BuiltinModemLine, ASilentRawServerGetsTheFirstBytesUnchangedToo) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  call(*server);
  const std::string values = all_byte_values(4);
  type(values);
  ASSERT_TRUE(pump_until([&] { return server->got.size() >= values.size(); }));
  EXPECT_EQ(server->got, values);
  server->send("\xff\x41 raw after all");
  ASSERT_TRUE(wait_for_text("raw after all"));
  EXPECT_EQ(modem->line_mode(), modem::LineMode::Raw);
}

// The server's bytes are held by the modem while nothing is read; after the close, carrier must
// stay up until they are read, and NO CARRIER must come after them.
TEST_F(BuiltinModemLine, RemoteCloseDropsCarrierBehindTheLastBytesThenNoCarrier) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  call(*server);
  take();
  reading = false;  // the program is busy: nothing is read for a while
  server->send("goodbye\r\n");
  // Waiting for out to empty puts the bytes in the kernel before the close.
  ASSERT_TRUE(pump_until([&] { return server->out.empty(); }));
  server->hang_up();
  // Carrier stays up while the far end's last bytes wait to be read.
  ASSERT_TRUE(pump_until([&] { return port->input_ready(); }));
  EXPECT_TRUE(carrier);
  reading = true;
  ASSERT_TRUE(wait_for_text("NO CARRIER"));
  EXPECT_EQ(received, "goodbye\r\n\r\nNO CARRIER\r\n");
  EXPECT_FALSE(carrier);
  take();
  type("AT\r");
  EXPECT_EQ(take(), "AT\r\r\nOK\r\n");
}

// Typing gives the modem data for the reset connection; it must report NO CARRIER and drop
// carrier.
TEST_F(BuiltinModemLine, APeerThatVanishesWithAResetEndsTheCall) {
  auto server = FarEnd::server(FarEnd::Kind::Telnet);
  call(*server);
  take();
  server->hang_up(/*reset=*/true);
  type("still typing");
  ASSERT_TRUE(wait_for_text("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(carrier);
}

// The far end closes as soon as it accepts. The modem notices during the dialing time (its socket
// leaves the poll list), and after the 1000 ms gives NO CARRIER instead of CONNECT.
TEST_F(BuiltinModemLine, APeerThatAnswersAndHangsUpAtOnceNeverConnects) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  server->on_accept = [](FarEnd& f) { f.hang_up(); };
  far.push_back(server.get());
  type("ATDT 127.0.0.1:" + std::to_string(server->port) + "\r");
  ASSERT_TRUE(pump_until([&] { return server->accepted_once && modem_polls_nothing(); }));
  clock.advance(1000);
  ASSERT_TRUE(wait_for_text("NO CARRIER"));
  EXPECT_FALSE(received_has("CONNECT"));
  EXPECT_FALSE(carrier);
}

// Carrier stays up in command mode after the escape, and ATH0 then ends the call at both ends.
TEST_F(BuiltinModemLine, EscapeWithGuardTimesThenHangUp) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  call(*server);
  take();
  escape();
  EXPECT_TRUE(carrier);  // command mode, call still up
  type("ATH0\r");
  ASSERT_TRUE(wait_for_text("ATH0\r\r\nOK\r\n"));
  EXPECT_FALSE(carrier);
  ASSERT_TRUE(pump_until([&] { return server->peer_closed; }));
  // The escape characters went over the line, as on a telephone line.
  EXPECT_EQ(server->got, "+++");
}

// Each case starts with "a", so the silence before the pluses is measured from a data byte. Every
// case's bytes must reach the server, no result may come back, and the modem must stay online.
TEST_F(BuiltinModemLine, PlusesWithoutTheGuardTimesAreJustData) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  call(*server);
  take();
  struct Case {
    int64_t before, between, after;
    const char* text;
  } cases[] = {
      {0, 0, 1100, "+++"},        // no silence before
      {1100, 0, 500, "+++"},      // not enough silence after
      {1100, 1100, 1100, "+++"},  // too slow between the characters
      {1100, 0, 1100, "++++"},    // four are not the escape
      {1100, 0, 1100, "++x"},
  };
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    type("a");
    clock.advance(c.before);
    for (const char* p = c.text; *p; ++p) {
      type(std::string(1, *p));
      clock.advance(c.between);
    }
    clock.advance(c.after);
    expected += std::string("a") + c.text;
    ASSERT_TRUE(pump_until([&] { return server->got == expected; }));
    EXPECT_TRUE(received.empty()) << received;
    EXPECT_TRUE(modem->online());
  }
}

// Data that arrives in command mode is held back, even across ATI0, and follows the CONNECT once
// ATO returns online. The server's bytes include the escape's "+++" ahead of the new data.
TEST_F(BuiltinModemLine, BackOnLineWithATOAndWhatCameMeanwhileFollowsTheConnect) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  call(*server);
  take();
  escape();
  take();
  server->send("while you were away");
  ASSERT_TRUE(pump_until([&] { return server->out.empty(); }));
  type("ATI0\r");
  ASSERT_TRUE(wait_for_text("OK"));
  EXPECT_FALSE(received_has("away"));
  take();
  type("ATO\r");
  ASSERT_TRUE(wait_for_text("away"));
  EXPECT_EQ(take(), "ATO\r\r\nCONNECT 2400\r\nwhile you were away");
  type("data again");
  ASSERT_TRUE(pump_until([&] { return server->got == "+++data again"; }));
}

// Each case reopens the modem and turns echo off before dialing. &D0 ignores the drop and stays
// online. &D1 to &D3 end the call with NO CARRIER and close the connection, and the 1100 ms
// advance gives the drop time to count.
TEST_F(BuiltinModemLine, DtrDropFollowsTheAmpersandDSetting) {
  struct Case {
    const char* setting;
    bool carrier_after;
    const char* text_after;
  } cases[] = {
      {"AT&D0\r", true, ""},
      {"AT&D1\r", false, "\r\nNO CARRIER\r\n"},
      {"AT&D2\r", false, "\r\nNO CARRIER\r\n"},
      {"AT&D3\r", false, "\r\nNO CARRIER\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    open_modem();
    type(c.setting);
    type("ATE0\r");
    take();
    auto server = FarEnd::server(FarEnd::Kind::Raw);
    // assign replaces the pointer left by the previous round, whose server is already gone.
    far.assign(1, server.get());
    type("ATDT 127.0.0.1:" + std::to_string(server->port) + "\r");
    ASSERT_TRUE(pump_until([&] { return server->conn >= 0; }));
    clock.advance(1000);
    ASSERT_TRUE(wait_for_text("CONNECT"));
    take();
    port->set_dtr(false);
    clock.advance(1100);
    step();
    EXPECT_EQ(take(), c.text_after);
    EXPECT_EQ(carrier, c.carrier_after);
    port->set_dtr(true);
    if (!c.carrier_after) {
      ASSERT_TRUE(pump_until([&] { return server->peer_closed; }));
    }
    if (std::string(c.setting) != "AT&D0\r") {
      // Commands are taken again; &D3 also reset the settings, so echo is back on.
      type("AT\r");
      EXPECT_EQ(take(), std::string(c.setting) == "AT&D3\r" ? "AT\r\r\nOK\r\n" : "\r\nOK\r\n");
    } else {
      EXPECT_TRUE(modem->online());
    }
    far.clear();
  }
}

// The virtual clock must not move between the DTR drop and the far end seeing the close.
TEST_F(BuiltinModemLine, HangUpWithDtrUnderTheDefaultInitStringEndsTheCallAtOnce) {
  // The program's default string sets &D1: its first DTR drop ends the call with
  // no time passing, so the far end sees the hang-up right after the user's Yes.
  type("ATM1X4Q0V1S0=0S11=50&D1&C1S7=50\r");
  auto server = FarEnd::server(FarEnd::Kind::Telnet);
  call(*server);
  const int64_t before = clock.now_ms();
  port->set_dtr(false);
  step();
  EXPECT_FALSE(carrier);
  EXPECT_TRUE(received_has("NO CARRIER"));
  ASSERT_TRUE(pump_until([&] { return server->peer_closed; }));
  EXPECT_EQ(clock.now_ms(), before);
  // The rest of the program's hang-up finds the modem in command mode.
  port->set_dtr(true);
  take();
  type("ATH0\r");
  EXPECT_TRUE(received_has("OK"));
}

// A second open_device fails while the port is held. Releasing the port drops DTR: with &D0 the
// reopened port still has carrier, with &D2 the call is over.
TEST_F(BuiltinModemLine, ClosingThePortDropsDtrAndTheCallLivesOrDiesByAmpersandD) {
  for (const char* setting : {"AT&D0\r", "AT&D2\r"}) {
    SCOPED_TRACE(setting);
    open_modem();
    type(setting);
    auto server = FarEnd::server(FarEnd::Kind::Raw);
    far.assign(1, server.get());
    type("ATDT 127.0.0.1:" + std::to_string(server->port) + "\r");
    ASSERT_TRUE(pump_until([&] { return server->conn >= 0; }));
    clock.advance(1000);
    ASSERT_TRUE(wait_for_text("CONNECT"));
    EXPECT_EQ(modem->open_device(), nullptr);  // the port is exclusive
    port.reset();
    open_port();
    step();
    EXPECT_EQ(carrier, std::string(setting) == "AT&D0\r");
    far.clear();
  }
}

TEST_F(BuiltinModemLine, AModemOfItsOwnEndsItsCallWhenThePortCloses) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  far.push_back(server.get());
  port = open_builtin_modem(2, clock, ModemOptions{});
  port->set_dtr(true);
  type("AT&D1I\r");
  EXPECT_EQ(take(), "AT&D1I\r\r\nZorvik built-in modem on COM2\r\n\r\nOK\r\n");
  type("ATDT 127.0.0.1:" + std::to_string(server->port) + "\r");
  ASSERT_TRUE(pump_until([&] { return server->conn >= 0; }));
  clock.advance(1000);
  ASSERT_TRUE(wait_for_text("CONNECT"));
  port.reset();
  ASSERT_TRUE(pump_until([&] { return server->peer_closed; }));
}

// A refused connect is known at once, but BUSY is held until the dialing time ends, and the
// modem's next event falls within those 1000 ms. With X2 the same refusal gives NO CARRIER.
TEST_F(BuiltinModemLine, ARefusedCallIsBusyAfterTheDialingTime) {
  const uint16_t nobody = free_port();
  type("ATDT 127.0.0.1:" + std::to_string(nobody) + "\r");
  // The refusal is known at once; the modem wants waking when BUSY is due.
  ASSERT_TRUE(pump_until([&] { return port->next_event_ms() <= clock.now_ms() + 1000; }));
  EXPECT_FALSE(received_has("BUSY"));
  clock.advance(1000);
  ASSERT_TRUE(wait_for_text("\r\nBUSY\r\n"));
  EXPECT_FALSE(carrier);
  take();
  type("ATX2DT 127.0.0.1:" + std::to_string(nobody) + "\r");
  clock.advance(1000);
  ASSERT_TRUE(wait_for_text("\r\nNO CARRIER\r\n"));  // X2 does not tell busy lines apart
}

// A character during dialing gives NO CARRIER at once, before any pump, and closes the connection.
// Nothing more is reported even after 60000 ms, and the server receives nothing.
TEST_F(BuiltinModemLine, AnyCharacterCancelsADial) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  far.push_back(server.get());
  type("ATDT 127.0.0.1:" + std::to_string(server->port) + "\r");
  ASSERT_TRUE(pump_until([&] { return server->conn >= 0; }));
  take();
  type("\r");
  EXPECT_EQ(take(), "\r\nNO CARRIER\r\n");
  ASSERT_TRUE(pump_until([&] { return server->peer_closed; }));
  clock.advance(60000);
  step();
  EXPECT_EQ(take(), "");
  EXPECT_FALSE(carrier);
  EXPECT_TRUE(server->got.empty());
}

// The program above the modem says what terminal it is (VT in a 100 x 29 window
// here); a telnet server hears that type and size, and the new size after a resize.
class AnnouncedTerminal : public modem::SshQuestions {
 public:
  // terminal() returns now on each call, so assigning now later acts as a resize. The other
  // answers refuse or give nothing.
  modem::SshTerminal now{"xterm", 100, 29};
  std::string user_name() override { return ""; }
  modem::SshTerminal terminal() override { return now; }
  bool ask_trust(const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  void report_changed_key(const std::string&, const std::string&, const std::string&,
                          const std::string&) override {}
  std::optional<std::string> ask_secret(const std::string&, bool) override {
    return std::nullopt;
  }
};

// The new size must reach the server through pumping alone, with no command typed.
TEST_F(BuiltinModemLine, ATelnetServerHearsTheTerminalsTypeAndSizeAndItsResizes) {
  AnnouncedTerminal terminal;
  ModemOptions o;
  o.ssh_questions = &terminal;
  open_modem(std::move(o));
  auto server = FarEnd::server(FarEnd::Kind::Telnet);
  call(*server);
  ASSERT_TRUE(pump_until([&] {
    return server->terminal_type == "xterm" && server->naws_width == 100 &&
           server->naws_height == 29;
  }));
  terminal.now = {"xterm", 120, 39};
  EXPECT_TRUE(pump_until([&] { return server->naws_width == 120 && server->naws_height == 39; }));
}

TEST_F(BuiltinModemLine, HostNamesAreLookedUpAwayFromTheProgram) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  ModemOptions o;
  const uint16_t p = server->port;
  // Replaces the name lookup. Only "bbs.example.org" at port 23 maps to the server, so the dial
  // must have lowered the name and added the default port.
  o.resolve = [p](const std::string& host, uint16_t host_port) {
    std::vector<ResolvedAddress> out;
    if (host == "bbs.example.org" && host_port == 23) {
      ResolvedAddress a;
      sockaddr_in in = loopback(p);
      std::memcpy(&a.addr, &in, sizeof in);
      a.len = sizeof in;
      out.push_back(a);
    }
    return out;
  };
  open_modem(o);
  far.push_back(server.get());
  type("ATDT*70                  BBS.EXAMPLE.ORG          \r");
  ASSERT_TRUE(pump_until([&] { return server->conn >= 0; }));
  clock.advance(1000);
  ASSERT_TRUE(wait_for_text("CONNECT 2400"));

  // A name that does not resolve: NO CARRIER when S7 is over, not before.
  take();
  server->hang_up();
  ASSERT_TRUE(wait_for_text("NO CARRIER"));
  take();
  // S7=10 is 10000 ms, so there is still no NO CARRIER at 9000 ms, and it appears at 10000 ms.
  type("ATS7=10DT nowhere.example.org\r");
  clock.advance(9000);
  step();
  EXPECT_FALSE(received_has("NO CARRIER"));
  clock.advance(1000);
  ASSERT_TRUE(wait_for_text("\r\nNO CARRIER\r\n"));
}

TEST_F(BuiltinModemLine, ALookupThatHangsNeitherBlocksTheModemNorOutlivesItBadly) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  ModemOptions o;
  // Each lookup blocks for up to 10 s on the shared future, which the lambda holds its own copy
  // of.
  o.resolve = [released](const std::string&, uint16_t) {
    released.wait_for(std::chrono::seconds(10));
    return std::vector<ResolvedAddress>{};
  };
  open_modem(o);
  type("ATDT slow.example.org\r");
  step();
  // The cancel must give NO CARRIER without waiting for the blocked lookup.
  type("x");  // cancel while the lookup still runs
  EXPECT_TRUE(received_has("\r\nNO CARRIER\r\n"));
  take();
  type("ATDT slow.example.org\r");
  // 50000 ms is the default S7 of 50 seconds; NO CARRIER must come while the lookup is still
  // blocked.
  clock.advance(50000);
  ASSERT_TRUE(wait_for_text("\r\nNO CARRIER\r\n"));
  type("ATDT slow.example.org\r");
  port.reset();
  modem.reset();  // gone while its lookup threads still wait
  // Releasing the lookups after the modem is gone lets their threads return.
  release->set_value();
}

TEST_F(BuiltinModemLine, PhoneMapNumbersReachTheirHostAndRawMarkTurnsTelnetOff) {
  auto server = FarEnd::server(FarEnd::Kind::Telnet);
  zorvik::testing::TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // The path ends in "/", so the map's name is appended directly.
  const std::string dir = tmp.path();
  {
    FILE* f = fopen((dir + modem::kPhoneMapName).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fprintf(f, "; test board\n555-1234 = 127.0.0.1:%u raw\n", server->port);
    fclose(f);
  }
  ModemOptions o;
  o.program_dir = dir;
  open_modem(o);
  // The "9," prefix is padded as the program sends it, and the number matches the map entry, whose
  // raw mark overrides the server's telnet.
  call(*server, "ATDT 9,                  555-1234                 \r");
  // Forced raw: the server's negotiation reaches the terminal unchanged.
  ASSERT_TRUE(pump_until([&] { return received_has("\xff\xfb\x01"); }));
  EXPECT_EQ(modem->line_mode(), modem::LineMode::Raw);
  EXPECT_TRUE(server->terminal_type.empty());
}

// With S0=0 and no ATA, nothing listens, so a caller is refused. ATA listens for one caller, and
// listening stops once the call is up. After the hang-up, a second ATA with no caller gives NO
// CARRIER when the default S7 of 50000 ms runs out.
TEST_F(BuiltinModemLine, ATAAnswersALocalCaller) {
  ModemOptions o;
  o.listen_port = free_port();
  open_modem(o);
  EXPECT_FALSE(modem->listening());  // S0=0 and no ATA: nobody answers
  EXPECT_EQ(FarEnd::caller(FarEnd::Kind::Raw, o.listen_port), nullptr);

  type("ATA\r");
  ASSERT_TRUE(modem->listening());
  auto caller = FarEnd::caller(FarEnd::Kind::Raw, o.listen_port);
  ASSERT_NE(caller, nullptr);
  far.push_back(caller.get());
  ASSERT_TRUE(wait_for_text("\r\nCONNECT 2400\r\n"));
  EXPECT_TRUE(carrier);
  EXPECT_FALSE(modem->listening());  // one call at a time: a second caller is refused
  const std::string values = all_byte_values(8);
  take();
  caller->send(values);
  type(values);
  ASSERT_TRUE(pump_until([&] {
    return received.size() >= values.size() && caller->got.size() >= values.size();
  })) << received.size()
      << " " << caller->got.size() << " " << to_modem.size();
  EXPECT_EQ(received, values);
  EXPECT_EQ(caller->got, values);

  // Nobody calls: NO CARRIER when S7 is over.
  caller->hang_up();
  ASSERT_TRUE(wait_for_text("NO CARRIER"));
  take();
  type("ATA\r");
  clock.advance(50000);
  ASSERT_TRUE(wait_for_text("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(modem->listening());
}

// S0=2 listens without ATA. The first RING comes at once; the 6000 ms advance brings the second
// RING and then CONNECT.
TEST_F(BuiltinModemLine, AutoAnswerRingsThenAnswersAfterS0Rings) {
  ModemOptions o;
  o.listen_port = free_port();
  open_modem(o);
  type("ATS0=2\r");
  ASSERT_TRUE(modem->listening());
  auto caller = FarEnd::caller(FarEnd::Kind::Telnet, o.listen_port);
  ASSERT_NE(caller, nullptr);
  far.push_back(caller.get());
  take();
  ASSERT_TRUE(wait_for_text("\r\nRING\r\n"));
  EXPECT_FALSE(carrier);
  clock.advance(6000);
  ASSERT_TRUE(wait_for_text("CONNECT"));
  EXPECT_EQ(take(), "\r\nRING\r\n\r\nRING\r\n\r\nCONNECT 2400\r\n");
  // The caller spoke telnet first, so this end answers in telnet.
  ASSERT_TRUE(pump_until([&] { return caller->terminal_type == "ANSI"; }));
  caller->send("hello \xff");
  ASSERT_TRUE(wait_for_text("hello \xff"));
}

// Once the caller hangs up, the modem listens again, and no RING appears even 60000 ms later.
TEST_F(BuiltinModemLine, ACallerWhoGivesUpStopsTheRinging) {
  ModemOptions o;
  o.listen_port = free_port();
  open_modem(o);
  type("ATS0=5\r");
  auto caller = FarEnd::caller(FarEnd::Kind::Raw, o.listen_port);
  ASSERT_NE(caller, nullptr);
  far.push_back(caller.get());
  ASSERT_TRUE(wait_for_text("RING"));
  caller->hang_up();
  ASSERT_TRUE(pump_until([&] { return modem->listening(); }));  // free again for the next caller
  take();
  clock.advance(60000);
  step();
  EXPECT_EQ(take(), "");
}

TEST_F(BuiltinModemLine, AFloodingPeerIsHeldBackNotBufferedWithoutBound) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  call(*server);
  take();
  std::string flood;
  // 65536 rounds of 256 bytes make 16 MiB.
  for (int i = 0; i < 16 * 1024 * 1024 / 256; ++i) flood += all_byte_values();
  server->send(flood);
  reading = false;
  // The far end's writes stop: everything between is full and the modem holds only its share.
  ASSERT_TRUE(pump_until([&] { return server->blocked; }));
  for (int i = 0; i < 100; ++i) step();
  // Only the modem's own share is held: at most 8192 bytes plus 16 of slack.
  EXPECT_LE(modem->buffered_bytes(), 8192u + 16u);
  std::vector<WaitFd> w;
  port->wait_fds(w, /*want_input=*/false, false);
  EXPECT_TRUE(w.empty());  // and it does not ask to be woken for more
  reading = true;
  // The whole 16 MiB must come through unchanged, within a 20000 ms bound.
  ASSERT_TRUE(pump_until([&] { return received.size() >= flood.size(); }, 20000));
  EXPECT_TRUE(received == flood);

  // And the other way: a far end that stops reading makes the modem take less, never block.
  server->reading = false;
  const std::string chunk(65536, 'z');
  size_t accepted = 0;
  // Writes stop counting at the first write the port refuses; the total must fall short of 1000
  // chunks, and the modem must hold at most 16384 bytes.
  for (int i = 0; i < 1000; ++i) {
    size_t n = port->write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    accepted += n;
    if (n == 0) break;
  }
  EXPECT_LT(accepted, 1000 * chunk.size());
  EXPECT_LE(modem->buffered_bytes(), 16384u);
  server->reading = true;
  ASSERT_TRUE(pump_until([&] { return server->got.size() >= accepted; }, 20000));
  EXPECT_EQ(server->got, std::string(accepted, 'z'));
}

// At 59000 ms the stalled call still has carrier; at 60000 ms it is gone, the unsent bytes are
// dropped so output drains, and command-mode writes are taken again.
TEST_F(BuiltinModemLine, AFarEndThatTakesNothingForAMinuteIsGone) {
  auto server = FarEnd::server(FarEnd::Kind::Raw);
  call(*server);
  take();
  server->reading = false;
  const std::string chunk(65536, 'z');
  while (port->write(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()) > 0) {
  }
  ASSERT_FALSE(port->output_drained());
  clock.advance(59000);
  step();
  EXPECT_TRUE(carrier);
  clock.advance(1000);
  ASSERT_TRUE(wait_for_text("\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(carrier);
  // Nothing is left waiting to be sent, so the program's transmitter drains.
  EXPECT_TRUE(port->output_drained());
  EXPECT_EQ(port->write(reinterpret_cast<const uint8_t*>("AT\r"), 3), 3u);
}

TEST_F(BuiltinModemLine, GarbageInCommandModeIsNeverABlockOrAnUnboundedBuffer) {
  std::string garbage;
  // 1000 rounds of every byte value, each followed by a 100-character command line; the whole
  // write must be taken at once.
  for (int i = 0; i < 1000; ++i) garbage += all_byte_values() + "AT" + std::string(100, 'Q') + "\r";
  reading = false;
  EXPECT_EQ(port->write(reinterpret_cast<const uint8_t*>(garbage.data()), garbage.size()),
            garbage.size());
  uint8_t buf[4096];
  size_t held = 0;
  while (size_t n = port->read(buf, sizeof buf)) held += n;
  // The echo and results held for reading stay within 8192 + 1024 + 16 bytes, however much is
  // written.
  EXPECT_LE(held, 8192u + 1024u + 16u);
  reading = true;
  // The leading CR ends any line the garbage left open, and E1 turns echo back on whatever the
  // garbage set.
  type("\rATE1\r");
  take();
  type("AT\r");
  EXPECT_EQ(take(), "AT\r\r\nOK\r\n");
}

// The connect never completes, so the S7=20 dial gives nothing at 19000 ms and NO ANSWER at 20000
// ms.
TEST_F(BuiltinModemLine, ASilentHostThatNeverCompletesTheCallGivesNoAnswer) {
  // A listener whose accept queue is full drops new connection attempts, so the
  // modem's connect stays in progress: a host that does not answer.
  auto server = FarEnd::server(FarEnd::Kind::Raw, /*backlog=*/0);
  server->accepting = false;
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = loopback(server->port);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(fd);
  }
  type("ATS7=20DT 127.0.0.1:" + std::to_string(server->port) + "\r");
  step();
  clock.advance(19000);
  step();
  EXPECT_FALSE(received_has("NO"));
  clock.advance(1000);
  ASSERT_TRUE(wait_for_text("\r\nNO ANSWER\r\n"));
  for (int fd : fillers) close(fd);
}

}  // namespace
}  // namespace zorvik
