#include "modem/telnet_line.h"

#include <libtelnet.h>
#include <cstddef>  // libtelnet.h uses size_t without including it
#include <utility>

namespace zorvik::modem {

namespace {

// What the modem agrees to: binary both ways, suppress-go-ahead both ways, the far
// end's echo, and it tells its window size and terminal type.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};

constexpr uint8_t kIac = 255;

// The name told for the terminal type. Boards have always been told "ANSI" in
// capitals; types are case-insensitive to telnet, but some hosts set TERM from
// the name as given, so the others keep their terminfo spelling.
std::string type_name(const std::string& type) { return type == "ansi" ? "ANSI" : type; }

bool starts_negotiation(uint8_t b) { return b >= TELNET_SB && b <= TELNET_DONT; }

}  // namespace

TelnetLine::TelnetLine(LineMode mode, SshTerminal terminal)
    : mode_(mode), terminal_(std::move(terminal)) {}

TelnetLine::~TelnetLine() {
  if (telnet_) telnet_free(telnet_);
}

void TelnetLine::start(std::string& net_out) {
  if (mode_ != LineMode::Telnet || telnet_) return;
  net_out_ = &net_out;
  begin_telnet();
  open_negotiation();
  net_out_ = nullptr;
}

void TelnetLine::open_negotiation() {
  // Asked once; libtelnet leaves out what is already agreed.
  if (opened_ || !telnet_) return;
  opened_ = true;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_TTYPE);
}

void TelnetLine::begin_telnet() {
  mode_ = LineMode::Telnet;
  if (!telnet_) telnet_ = telnet_init(kOptions, &TelnetLine::on_event, 0, this);
}

void TelnetLine::feed_telnet(const uint8_t* bytes, size_t n) {
  if (!telnet_) return;
  if (n) telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), n);
  // After answering what the far end already asked for.
  open_negotiation();
}

void TelnetLine::from_net(const uint8_t* bytes, size_t n, std::string& data_out,
                          std::string& net_out) {
  data_out_ = &data_out;
  net_out_ = &net_out;
  if (mode_ == LineMode::Auto && n > 0) {
    if (!held_iac_) {
      if (bytes[0] == kIac) {
        held_iac_ = true;
        ++bytes;
        --n;
      } else {
        mode_ = LineMode::Raw;
      }
    }
    if (held_iac_ && n > 0) {
      held_iac_ = false;
      if (starts_negotiation(bytes[0])) {
        begin_telnet();
        const uint8_t iac = kIac;
        telnet_recv(telnet_, reinterpret_cast<const char*>(&iac), 1);
      } else {
        mode_ = LineMode::Raw;
        data_out.push_back(static_cast<char>(kIac));
      }
    }
  }
  switch (mode_) {
    case LineMode::Raw:
    case LineMode::Ssh:  // never given to a telnet line; passed as on a raw one
      data_out.append(reinterpret_cast<const char*>(bytes), n);
      break;
    case LineMode::Telnet: feed_telnet(bytes, n); break;
    case LineMode::Auto: break;
  }
  data_out_ = nullptr;
  net_out_ = nullptr;
}

void TelnetLine::to_net(const uint8_t* bytes, size_t n, std::string& net_out) {
  if (mode_ != LineMode::Telnet || !telnet_) {
    net_out.append(reinterpret_cast<const char*>(bytes), n);
    return;
  }
  net_out_ = &net_out;
  if (us_binary_) {
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes), n);
  } else {
    // Network virtual terminal: a bare CR goes as CR NUL.
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] != '\r') continue;
      telnet_send(telnet_, reinterpret_cast<const char*>(bytes + from), i + 1 - from);
      static const char nul = 0;
      telnet_send(telnet_, &nul, 1);
      from = i + 1;
    }
    if (from < n) telnet_send(telnet_, reinterpret_cast<const char*>(bytes + from), n - from);
  }
  net_out_ = nullptr;
}

void TelnetLine::send_break(std::string& net_out) {
  if (mode_ != LineMode::Telnet || !telnet_) return;
  net_out_ = &net_out;
  telnet_iac(telnet_, TELNET_BREAK);
  net_out_ = nullptr;
}

void TelnetLine::set_terminal(const SshTerminal& terminal, std::string& net_out) {
  const bool resized = terminal.columns != terminal_.columns || terminal.rows != terminal_.rows;
  terminal_ = terminal;
  if (!resized || !naws_agreed_ || mode_ != LineMode::Telnet || !telnet_) return;
  net_out_ = &net_out;
  send_window_size();
  net_out_ = nullptr;
}

void TelnetLine::send_window_size() {
  // Width and height as 16-bit numbers, high byte first; libtelnet doubles an IAC.
  auto clamp = [](int v) { return static_cast<unsigned>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
  const unsigned cols = clamp(terminal_.columns), rows = clamp(terminal_.rows);
  const char size[] = {static_cast<char>(cols >> 8), static_cast<char>(cols & 0xFF),
                       static_cast<char>(rows >> 8), static_cast<char>(rows & 0xFF)};
  telnet_subnegotiation(telnet_, TELNET_TELOPT_NAWS, size, sizeof size);
}

void TelnetLine::on_event(telnet_t*, telnet_event_t* ev, void* self) {
  static_cast<TelnetLine*>(self)->handle(ev);
}

void TelnetLine::handle(telnet_event_t* ev) {
  switch (ev->type) {
    case TELNET_EV_DATA: {
      if (!data_out_) break;
      const char* p = ev->data.buffer;
      const size_t n = ev->data.size;
      if (him_binary_) {
        data_out_->append(p, n);
        last_was_cr_ = false;
        break;
      }
      for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\0' && last_was_cr_) {
          last_was_cr_ = false;
          continue;
        }
        last_was_cr_ = p[i] == '\r';
        data_out_->push_back(p[i]);
      }
      break;
    }
    case TELNET_EV_SEND:
      if (net_out_) net_out_->append(ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) him_binary_ = true;
      if (ev->neg.telopt == TELNET_TELOPT_ECHO) remote_echo_ = true;
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) him_binary_ = false;
      if (ev->neg.telopt == TELNET_TELOPT_ECHO) remote_echo_ = false;
      break;
    case TELNET_EV_DO:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) us_binary_ = true;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
        naws_agreed_ = true;
        send_window_size();
      }
      break;
    case TELNET_EV_DONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) us_binary_ = false;
      if (ev->neg.telopt == TELNET_TELOPT_NAWS) naws_agreed_ = false;
      break;
    case TELNET_EV_TTYPE:
      if (ev->ttype.cmd == TELNET_TTYPE_SEND)
        telnet_ttype_is(telnet_, type_name(terminal_.type).c_str());
      break;
    default:
      // Warnings (a sub-negotiation too long, an unknown command) are the far end's
      // business; libtelnet has already recovered.
      break;
  }
}

}  // namespace zorvik::modem
