#pragma once
// The built-in modem: a Hayes-style command modem whose telephone line is a TCP
// connection (telnet, or raw TCP), seen by the serial driver as a SerialDevice.
//
// - Dialing: "ATDT host[:port]" (port 23 when none is given), or a number from the
//   phone map ZORVIK.MAP in the program directory ("5551234 = bbs.example.org:2323",
//   optionally followed by "raw" or "telnet"). Dial prefixes and modifiers in
//   front of the host ("*70", "9,", "1", T, P, W, ",") are passed over.
//   A refused connection gives BUSY; a host that does not answer gives NO ANSWER
//   and a name that does not resolve (or a number that is not in the map) NO
//   CARRIER, both when the S7 wait is over. Any character cancels a dial.
// - Telnet or raw: telnet as soon as the far end opens with a telnet negotiation,
//   raw TCP otherwise (every byte unchanged both ways); the phone map can force
//   either with "telnet" or "raw".
// - SSH: "ATDT ssh://[user@]host[:port]" (port 22), also in the phone map. The
//   host key is checked against known_hosts; the user is asked through
//   ModemOptions' SshQuestions (trust a new key, passphrases, passwords). CONNECT
//   comes once a shell runs on a PTY; a failure or the end of the call gives NO
//   CARRIER after a line that says why. An idle call sends a keepalive.
// - Answering: ATA, or S0 > 0 for auto-answer, listens on ModemOptions'
//   address and port (127.0.0.1:2323 unless widened). With S0 = 0 and no ATA
//   nothing listens, so a caller sees BUSY.
// - DTR: &D1 and &D2 (the factory setting) hang up the moment DTR drops: with no
//   guard time to honour, command mode would only delay the hang-up. &D0 ignores
//   DTR; &D3 hangs up and resets.
// - Carrier (&C1) is up exactly while a call is connected, in data or in command
//   mode; &C0 reports it all the time. It falls when the far end closes (after
//   the terminal has read what came before the close), resets, stops taking
//   data for a minute, or goes silent past TCP keepalive.
// - "+++" needs S12 (fiftieths of a second) of silence before and after and at
//   most S12 between the characters; the three characters go over the line too.
//
// The modem never blocks: sockets are non-blocking, names are looked up on a
// helper thread, and every buffer is bounded.
#include <sys/socket.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "modem/dial_string.h"
#include "modem/hayes.h"
#include "modem/ssh_questions.h"
#include "platform/serial_device.h"

namespace zorvik {

struct ResolvedAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

struct ModemOptions {
  std::string program_dir;  // where the phone map is read from
  std::string listen_address = "127.0.0.1";
  uint16_t listen_port = 2323;
  // Name lookup; runs on a helper thread, may block. Empty when the name does not
  // resolve. getaddrinfo when unset.
  std::function<std::vector<ResolvedAddress>(const std::string& host, uint16_t port)> resolve;
  // SSH calls: where the user's files are, and who answers the questions (none:
  // an unknown host key is refused and no password can be given).
  modem::SshSettings ssh;
  modem::SshQuestions* ssh_questions = nullptr;
};

// "ADDRESS:PORT", "PORT" or "ADDRESS" (for example from an environment variable);
// false when it does not parse, leaving options unchanged.
bool parse_listen_spec(const std::string& spec, ModemOptions& options);

// The lookup used when ModemOptions::resolve is unset.
std::vector<ResolvedAddress> system_resolve(const std::string& host, uint16_t port);

namespace modem {
class TelnetLine;
class SshLine;
}

// One modem. It lives as long as the machine it is in: closing the port (the
// device handle) drops DTR as a UART close would, and the call survives or not as
// &D says, as with a modem in a box.
class BuiltinModem : private modem::CommandSink {
 public:
  BuiltinModem(Clock& clock, ModemOptions options);
  ~BuiltinModem() override;
  BuiltinModem(const BuiltinModem&) = delete;
  BuiltinModem& operator=(const BuiltinModem&) = delete;

  // The port side; nullptr while another handle is open (a port is exclusive).
  // The modem must outlive the handle.
  std::unique_ptr<SerialDevice> open_device();

  // SerialDevice operations, reached through the handle.
  void configure(const LineSettings& settings) { line_ = settings; }
  LineSettings settings() const { return line_; }
  void set_dtr(bool on);
  void set_rts(bool on) { rts_ = on; }
  void set_break(bool on);
  bool carrier();
  size_t read(uint8_t* buf, size_t max);
  size_t write(const uint8_t* buf, size_t len);
  bool output_drained();
  void wait_fds(std::vector<WaitFd>& out, bool want_input, bool want_output) const;
  bool input_ready() const { return dte_.size() > 0; }
  int64_t next_event_ms() const;

  // For tests and the line status screen.
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  const modem::ModemSettings& modem_settings() const { return settings_; }
  bool online() const { return state_ == State::Online; }
  bool in_call() const { return state_ == State::Online || state_ == State::OnlineCommand; }
  bool listening() const { return listen_fd_ >= 0; }
  // Everything the modem holds in its own queues.
  size_t buffered_bytes() const { return dte_.size() + held_.size() + net_.size(); }
  modem::LineMode line_mode() const;
  // Time spent waiting for the user's answers to SSH questions.
  int64_t user_wait_ms() const { return user_wait_ms_; }

  void attach();
  void detach();
  bool attached() const { return attached_; }
  void set_identity(std::string text) { identity_ = std::move(text); }

 private:
  enum class State { Command, Dialing, Answering, Online, OnlineCommand };

  // A byte queue with a moving head; its users keep it bounded.
  class Queue {
   public:
    size_t size() const { return buf_.size() - head_; }
    bool empty() const { return size() == 0; }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(buf_.data()) + head_; }
    void append(const std::string& s) { buf_ += s; }
    void append(const uint8_t* p, size_t n) { buf_.append(reinterpret_cast<const char*>(p), n); }
    void drop(size_t n);
    void clear() {
      buf_.clear();
      head_ = 0;
    }

   private:
    std::string buf_;
    size_t head_ = 0;
  };

  struct LookupJob;

  // CommandSink
  modem::Result dial(std::string_view dial_string) override;
  modem::Result answer() override;
  modem::Result go_online() override;
  void hang_up() override;
  std::string info(int n) override;

  void pump();
  void take_byte_in_command_mode(uint8_t b);
  void run_line(const std::string& line);
  size_t take_online_data(const uint8_t* buf, size_t len, int64_t now);
  void queue_result(modem::Result r);
  void queue_text(const std::string& text);

  void poll_lookup();
  void try_next_address();
  void poll_connect();
  void accept_incoming();
  void read_line();
  void write_line(int64_t now);
  bool stalled(int64_t now) const;
  void run_timers(int64_t now);
  // What the far end is told about the terminal: the program's answer, else an
  // 80 x 25 ANSI screen.
  modem::SshTerminal announced_terminal() const {
    return options_.ssh_questions ? options_.ssh_questions->terminal() : modem::SshTerminal{};
  }
  void update_listener(int64_t now);
  bool open_listener();
  void close_listener();

  void connected(int fd);
  void enter_online();
  void end_call(modem::Result result, std::string reason = {});
  void start_ssh(int fd);
  void read_ssh();
  void write_ssh(int64_t now);
  void service_ssh(int64_t now);
  void drop_line();
  void cancel_attempt();
  bool ringing() const { return state_ == State::Command && sock_ >= 0; }
  bool wants_listener() const;

  Clock& clock_;
  ModemOptions options_;
  int64_t user_wait_ms_ = 0;
  modem::ModemSettings settings_;
  modem::CommandAssembler assembler_;
  State state_ = State::Command;
  LineSettings line_;
  bool dtr_ = false;
  bool rts_ = false;
  bool break_ = false;
  bool attached_ = false;

  Queue dte_;   // to the terminal: echo, results, received data
  Queue held_;  // received while not on line (ringing, command mode on line)
  Queue net_;   // to the far end

  int sock_ = -1;  // the call: connecting, ringing or connected
  bool connecting_ = false;
  bool remote_closed_ = false;
  std::unique_ptr<modem::TelnetLine> telnet_;
  modem::LineMode forced_mode_ = modem::LineMode::Auto;
  modem::DialTarget target_;  // the call being dialed
  // An SSH call in place of telnet_: it owns the protocol on sock_.
  std::unique_ptr<modem::SshLine> ssh_;
  // libssh may hold data the socket will not announce again: the terminal had no
  // room for it, or libssh read it while sending (a write, a keepalive, a window
  // change takes in what has arrived).
  bool ssh_input_held_ = false;
  int64_t ssh_quiet_since_ms_ = 0;  // nothing moved on the call since
  std::string give_up_reason_;
  int listen_fd_ = -1;
  int64_t listen_retry_ms_ = 0;

  // A dial or an answer in progress.
  std::shared_ptr<LookupJob> lookup_;
  std::vector<ResolvedAddress> addresses_;
  size_t next_address_ = 0;
  bool any_refused_ = false;
  int64_t deadline_ms_ = kNever;  // S7 runs out
  int64_t report_after_ms_ = 0;   // results of a dial not before this
  modem::Result give_up_result_ = modem::Result::NoCarrier;
  bool result_ready_ = false;  // give_up_result_ is final; report it at report_after_ms_

  // Escape: "+++" framed by the guard time.
  int64_t last_data_ms_ = 0;
  int64_t plus_ms_ = 0;
  int plus_count_ = 0;

  int64_t next_ring_ms_ = kNever;
  int64_t stalled_since_ms_ = -1;  // the far end last refused to take more
  bool resume_ = false;            // ATO given: back on line once the command line is done

  std::string identity_ = "Zorvik built-in modem";

  std::string scratch_;
  std::string scratch_net_;
};

// A modem of its own for one port: the handle owns it, so closing the port ends
// any call. `port` names it in its identification text.
std::unique_ptr<SerialDevice> open_builtin_modem(int port, Clock& clock,
                                                 const ModemOptions& options);

}  // namespace zorvik
