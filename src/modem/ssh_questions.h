#pragma once
// What the built-in modem needs from the user and from the program above it on an
// SSH call. The modem is a back end below the program's screens, so the program
// implements this with its own windows and masked fields and hands it down.
//
// A question blocks until the user answers; meanwhile the modem leaves its line
// alone (it neither reads nor writes it), so the answer may take as long as the
// user likes.
#include <optional>
#include <string>

namespace zorvik::modem {

// What the far end is told about the terminal.
struct SshTerminal {
  std::string type = "ansi";
  int columns = 80;
  int rows = 25;
  bool operator==(const SshTerminal&) const = default;
};

class SshQuestions {
 public:
  virtual ~SshQuestions() = default;

  // The user to log in as when the address names none; empty for the login name.
  virtual std::string user_name() = 0;
  // The terminal type and screen size to announce; asked again while on line, so
  // that a change of size reaches the far end.
  virtual SshTerminal terminal() = 0;

  // A host key not known yet: trust it (it is then remembered)?
  virtual bool ask_trust(const std::string& host, const std::string& key_type,
                         const std::string& fingerprint) = 0;
  // A host key that differs from the one remembered for the host. Only said: the
  // call never goes on.
  virtual void report_changed_key(const std::string& host, const std::string& key_type,
                                  const std::string& known_fingerprint,
                                  const std::string& offered_fingerprint) = 0;
  // A passphrase, password or keyboard-interactive answer; echo FALSE shows it
  // masked. nullopt when the user declines (Esc).
  virtual std::optional<std::string> ask_secret(const std::string& prompt, bool echo) = 0;
};

// Where the modem finds the user's SSH files.
struct SshSettings {
  std::string ssh_dir;             // known_hosts and the key files; empty: $HOME/.ssh
  std::string global_known_hosts;  // empty: the system file, /etc/ssh/ssh_known_hosts
  bool use_agent = true;           // the ssh-agent, when SSH_AUTH_SOCK is set
};

}  // namespace zorvik::modem
