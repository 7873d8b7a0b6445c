#pragma once
// An SSH call over a connected socket, through libssh, never blocking: the
// session is non-blocking and every step returns at once, to be called again when
// the socket has something (the modem polls it with everything else).
//
// The handshake: key exchange; the host key checked against known_hosts as
// OpenSSH does (a known key goes on silently, an unknown one is asked about and
// appended to known_hosts when trusted, a changed one ends the call before
// anything but the key exchange was sent); then the ssh-agent, the default key
// files (a passphrase asked for when needed), keyboard-interactive and password;
// then a session channel with a PTY and a shell. Its data is binary-clean.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "modem/ssh_questions.h"

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_key_struct;

namespace zorvik::modem {

class SshLine {
 public:
  enum class State { Connecting, Online, Failed, Closed };

  struct Target {
    std::string host;  // as dialed: the name known_hosts is keyed by
    uint16_t port = 22;
    std::string user;  // empty: the login name
    SshTerminal terminal;
  };

  // fd is the connected socket; the line works on a duplicate of it, so the
  // caller keeps (and closes) its own.
  SshLine(int fd, Target target, const SshSettings& settings, SshQuestions* questions);
  ~SshLine();
  SshLine(const SshLine&) = delete;
  SshLine& operator=(const SshLine&) = delete;

  // Advances the handshake, or services the call once on line.
  State step();
  State state() const { return state_; }
  // Why the call failed or closed, for the user.
  const std::string& reason() const { return reason_; }
  // A question to the user is open: the line must not be touched.
  bool asking() const { return asking_; }
  // Questions were asked since the last call (their time is the user's, not the
  // dial's).
  bool take_asked() {
    const bool a = asked_;
    asked_ = false;
    return a;
  }

  // On line: received data (the far end's output and error streams), 0 when none.
  size_t read(uint8_t* buf, size_t max);
  // On line: takes what the channel's window allows now (maybe 0).
  size_t write(const uint8_t* data, size_t len);
  // libssh holds bytes for the socket.
  bool wants_write() const;
  void send_break();
  void send_keepalive();
  // Tells the far end a new window size; true when it was a change (and sent).
  bool resize(const SshTerminal& terminal);

 private:
  enum class Step { Kex, HostKey, AuthNone, Agent, KeyFiles, KbdInt, Password, Channel, Pty, Shell };

  void advance();
  bool check_host_key();
  bool key_files();
  bool load_private_key();
  bool keyboard_interactive();
  bool password();
  bool auth_result(int rc, Step next);
  void free_keys();
  void fail(std::string reason);
  std::string denied_text() const;
  std::optional<std::string> ask(const std::string& prompt, bool echo);
  static int passphrase_callback(const char* prompt, char* buf, size_t len, int echo, int verify,
                                 void* self);

  Target target_;
  SshSettings settings_;
  SshQuestions* questions_;
  ssh_session_struct* session_ = nullptr;
  ssh_channel_struct* channel_ = nullptr;
  State state_ = State::Connecting;
  Step step_ = Step::Kex;
  std::string reason_;
  bool asking_ = false;
  bool asked_ = false;

  unsigned methods_ = 0;         // what the server still accepts
  size_t key_file_ = 0;          // the next default key file to try
  ssh_key_struct* key_ = nullptr;  // the private key signing
  std::string key_path_;         // for the passphrase prompt
  int tries_ = 0;                // password or keyboard-interactive rounds
  std::string secret_;           // kept while a non-blocking call repeats
  ssh_key_struct* offered_ = nullptr;  // the public half being offered
  bool passphrase_asked_ = false;
  bool passphrase_declined_ = false;
};

}  // namespace zorvik::modem
