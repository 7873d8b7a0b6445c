#pragma once
// The coding of the built-in modem's line: telnet through libtelnet, or raw TCP.
// Bytes in, bytes out; the socket is the caller's.
//
// In automatic mode the far end decides: when the first thing it sends is a telnet
// negotiation (IAC followed by WILL, WONT, DO, DONT or SB) the line speaks telnet
// from then on; any other first byte makes it a raw line on which every byte passes
// unchanged both ways. Until the far end has sent something, outgoing bytes go out
// unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modem/dial_string.h"
#include "modem/ssh_questions.h"

struct telnet_t;
union telnet_event_t;

namespace zorvik::modem {

class TelnetLine {
 public:
  // terminal: the type and size told to a far end that asks (TTYPE, NAWS).
  explicit TelnetLine(LineMode mode, SshTerminal terminal = {});
  ~TelnetLine();
  TelnetLine(const TelnetLine&) = delete;
  TelnetLine& operator=(const TelnetLine&) = delete;

  // Opening negotiation when telnet is forced.
  void start(std::string& net_out);
  // Bytes from the far end: data for the terminal to data_out (never more bytes
  // than came in, but for one IAC held back over a call boundary in automatic
  // mode), protocol answers to net_out.
  void from_net(const uint8_t* bytes, size_t n, std::string& data_out, std::string& net_out);
  // Data for the far end: at most twice as many bytes reach net_out.
  void to_net(const uint8_t* bytes, size_t n, std::string& net_out);
  // A break from the terminal: telnet BREAK, nothing on a raw line.
  void send_break(std::string& net_out);
  // The terminal now; a new size goes to a far end that agreed to hear sizes.
  // The type is told when next asked.
  void set_terminal(const SshTerminal& terminal, std::string& net_out);

  // Auto until the far end has decided it.
  LineMode mode() const { return mode_; }
  bool binary_in() const { return him_binary_; }
  bool binary_out() const { return us_binary_; }
  bool remote_echo() const { return remote_echo_; }

 private:
  void begin_telnet();
  void open_negotiation();
  void feed_telnet(const uint8_t* bytes, size_t n);
  static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
  void handle(telnet_event_t* ev);
  void send_window_size();

  LineMode mode_;
  SshTerminal terminal_;
  bool naws_agreed_ = false;  // the far end asked for our window size
  telnet_t* telnet_ = nullptr;
  bool held_iac_ = false;  // automatic mode: a first IAC waits for the byte after it
  bool him_binary_ = false;
  bool us_binary_ = false;
  bool remote_echo_ = false;
  bool last_was_cr_ = false;  // a NUL after CR is padding on a non-binary line
  bool opened_ = false;
  std::string* data_out_ = nullptr;
  std::string* net_out_ = nullptr;
};

}  // namespace zorvik::modem
