/*
 * Runs an SSH call through libssh as a resumable state machine: the caller calls step() again and
 * again, and while connecting advance() works through the handshake steps in step_ order (key
 * exchange, host key, the authentication methods, channel, PTY, shell), returning whenever libssh
 * answers AGAIN so the next call resumes at the same step. The authentication steps share methods_
 * (what the server still accepts, refreshed by auth_result), tries_, and the key_, offered_ and
 * secret_ buffers, which are freed and wiped on success and by fail(). Every question to the user
 * goes through SshQuestions with asking_ raised, so step() leaves the session alone meanwhile.
 * Once Online, read, write, send_break, send_keepalive and resize act on the channel, and each
 * does nothing in any other state; a lost connection moves the state to Closed with reason_ set.
 */
#include "modem/ssh_line.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace zorvik::modem {

namespace {

// The key files OpenSSH tries when none is configured, in its order.
constexpr const char* kDefaultKeyFiles[] = {"id_ed25519", "id_ecdsa", "id_rsa"};
// Rounds of a password or a keyboard-interactive question, as OpenSSH allows.
constexpr int kSecretTries = 3;
// Rounds of importing one private key; a further round follows only when the passphrase callback
// was asked and got an answer.
constexpr int kPassphraseTries = 3;
// Steps one call of step() may take before it returns (each waits on nothing).
constexpr int kStepsPerCall = 32;
// How long the break requested by send_break lasts, in milliseconds.
constexpr uint32_t kBreakMs = 500;

// Overwrites the bytes before clearing, so a password, passphrase or answer does not linger in the
// string's buffer after clear().
void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

// stat follows links, so a link to a regular file counts; used to skip absent key files before any
// import is tried.
bool regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An unset or empty HOME falls back to ".", giving "./.ssh" relative to the working directory.
std::string home_ssh_dir() {
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.ssh";
}

// "SHA256:..." as OpenSSH shows it.
std::string fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t len = 0;
  // A null key or a failed hash both give "(unknown)"; the hash buffer belongs to libssh and is
  // released right after the text is made.
  if (!key || ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &len) != 0)
    return "(unknown)";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, len);
  ssh_clean_pubkey_hash(&hash);
  std::string out = text ? text : "(unknown)";
  ssh_string_free_char(text);
  return out;
}

// "ED25519", "RSA", "ECDSA": the key's type as OpenSSH names it to the user.
std::string key_type_name(ssh_key key) {
  const char* raw = key ? ssh_key_type_to_char(ssh_key_type(key)) : nullptr;
  std::string t = raw ? raw : "unknown";
  // rfind(..., 0) is a prefix test. Example: "ssh-ed25519" loses "ssh-" and becomes "ED25519";
  // "ecdsa-sha2-nistp256" collapses to "ecdsa" and then "ECDSA".
  if (t.rfind("ssh-", 0) == 0) t = t.substr(4);
  if (t.rfind("ecdsa", 0) == 0) t = "ecdsa";
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// The fingerprint known_hosts files remember for host (a key of type first): what a
// changed key is shown beside.
std::string remembered_fingerprint(const std::vector<std::string>& files, const std::string& host,
                                   enum ssh_keytypes_e type) {
  // Reads at most about 1 MiB of each file (line lengths plus one per newline), so a huge
  // known_hosts cannot stall the dial.
  constexpr std::streamsize kMaxBytes = 1 << 20;
  std::string found;
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string line;
    std::streamsize read = 0;
    while (read < kMaxBytes && std::getline(in, line)) {
      read += static_cast<std::streamsize>(line.size()) + 1;
      ssh_knownhosts_entry* entry = nullptr;
      if (ssh_known_hosts_parse_line(host.c_str(), line.c_str(), &entry) == SSH_OK && entry) {
        const bool same_type = ssh_key_type(entry->publickey) == type;
        // The first entry for the host of any type is kept as a fallback; one of the offered type
        // replaces it and ends the search. Example: an RSA line then an ED25519 line, with ED25519
        // offered, holds the RSA print until the ED25519 line returns its own.
        if (found.empty() || same_type) found = fingerprint(entry->publickey);
        ssh_knownhosts_entry_free(entry);
        if (same_type) return found;
      } else if (entry) {
        ssh_knownhosts_entry_free(entry);
      }
    }
  }
  return found.empty() ? "(unknown)" : found;
}

// Appends one line to known_hosts, creating the file (and its directory) for
// the owner alone. Never follows a link at the file, never writes a non-file.
bool append_known_host(const std::string& dir, const std::string& file, std::string line) {
  // An existing directory is accepted as it is, whatever its mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd =
      ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size > 0) {
    char last = '\n';
    // A file whose last byte is not a newline gets one first, so the new entry does not run onto
    // the previous line.
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') line.insert(0, "\n");
  }
  while (!line.empty() && line.back() == '\n') line.pop_back();
  line += '\n';
  // A short write counts as failure; nothing is retried.
  if (ok) ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return ok;
}

}  // namespace

SshLine::SshLine(int fd, Target target, const SshSettings& settings, SshQuestions* questions)
    : target_(std::move(target)), settings_(settings), questions_(questions) {
  // Filled here so that the key files, known_hosts and the host-key prompts all use the same
  // directory.
  if (settings_.ssh_dir.empty()) settings_.ssh_dir = home_ssh_dir();
  session_ = ssh_new();
  // When ssh_new or the duplicate fails, the line is left Failed; step() then returns Failed
  // without touching the session.
  const int own = session_ ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (own < 0) {
    fail("No memory for the SSH session");
    return;
  }
  const std::string known_hosts = settings_.ssh_dir + "/known_hosts";
  const unsigned port = target_.port;
  const bool no = false;
  // The modem's own rules decide (the address, known_hosts): no ssh_config is read.
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session_, SSH_OPTIONS_HOST, target_.host.c_str());
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
  if (!target_.user.empty()) ssh_options_set(session_, SSH_OPTIONS_USER, target_.user.c_str());
  ssh_options_set(session_, SSH_OPTIONS_SSH_DIR, settings_.ssh_dir.c_str());
  ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str());
  if (!settings_.global_known_hosts.empty())
    ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, settings_.global_known_hosts.c_str());
  ssh_options_set(session_, SSH_OPTIONS_FD, &own);
  // Makes ssh_connect, the auth calls and the channel requests return AGAIN rather than wait,
  // which advance() relies on to resume.
  ssh_set_blocking(session_, 0);
}

SshLine::~SshLine() {
  free_keys();
  wipe(secret_);
  if (!session_) return;
  // A call that reached the far end is ended politely; a refused host key gets
  // nothing more than the key exchange.
  if (state_ == State::Online) ssh_disconnect(session_);
  ssh_free(session_);  // closes the duplicate socket and frees the channel
}

// Both pointers are reset, so fail() followed by the destructor never frees a key twice.
void SshLine::free_keys() {
  if (key_) ssh_key_free(key_);
  if (offered_) ssh_key_free(offered_);
  key_ = offered_ = nullptr;
}

// Failed is final: step() and advance() do no more work on the session, and keys and secret are
// dropped at once.
void SshLine::fail(std::string reason) {
  state_ = State::Failed;
  reason_ = std::move(reason);
  free_keys();
  wipe(secret_);
}

// Without a questions object every question counts as declined. asking_ is raised only for the
// blocking call, while asked_ stays set until take_asked() reads it.
std::optional<std::string> SshLine::ask(const std::string& prompt, bool echo) {
  if (!questions_) return std::nullopt;
  asking_ = asked_ = true;
  auto answer = questions_->ask_secret(prompt, echo);
  asking_ = false;
  return answer;
}

SshLine::State SshLine::step() {
  // A step() arriving while a question is open (from the program's loop during the question) must
  // not drive libssh underneath it.
  if (asking_) return state_;
  if (state_ == State::Connecting) {
    advance();
  } else if (state_ == State::Online) {
    // Pushes held bytes out with a zero timeout, so it never waits.
    if (wants_write()) ssh_blocking_flush(session_, 0);
    if (!ssh_is_connected(session_)) {
      state_ = State::Closed;
      reason_ = ssh_get_error(session_);
    }
  }
  return state_;
}

void SshLine::advance() {
  // Each case either returns (libssh needs the socket, a question ended the call, or the method
  // waits) or sets the next step_ and loops; the bound limits the work done in one call.
  for (int n = 0; n < kStepsPerCall && state_ == State::Connecting; ++n) {
    int rc = SSH_OK;
    switch (step_) {
      case Step::Kex:
        rc = ssh_connect(session_);
        if (rc == SSH_AGAIN) return;
        if (rc != SSH_OK) return fail(ssh_get_error(session_));
        step_ = Step::HostKey;
        break;
      case Step::HostKey:
        if (!check_host_key()) return;
        step_ = Step::AuthNone;
        break;
      case Step::AuthNone:
        rc = ssh_userauth_none(session_, nullptr);
        if (rc == SSH_AUTH_AGAIN) return;
        // Success skips every method and goes to the channel; a denial records the server's
        // methods and moves on to the agent.
        if (!auth_result(rc, Step::Agent)) return;
        break;
      case Step::Agent: {
        const char* sock = std::getenv("SSH_AUTH_SOCK");
        // The agent is skipped when disabled, when no agent socket is named, or when the server
        // does not list publickey.
        if (!settings_.use_agent || !sock || !*sock || !(methods_ & SSH_AUTH_METHOD_PUBLICKEY)) {
          step_ = Step::KeyFiles;
          break;
        }
        rc = ssh_userauth_agent(session_, nullptr);
        if (rc == SSH_AUTH_AGAIN) return;
        if (!auth_result(rc, Step::KeyFiles)) return;
        break;
      }
      // These three set step_ themselves; false means waiting on the socket or failed.
      case Step::KeyFiles:
        if (!key_files()) return;
        break;
      case Step::KbdInt:
        if (!keyboard_interactive()) return;
        break;
      case Step::Password:
        if (!password()) return;
        break;
      case Step::Channel:
        // The channel is made once and kept, so an AGAIN from the open resumes on the same
        // channel.
        if (!channel_) channel_ = ssh_channel_new(session_);
        if (!channel_) return fail("No memory for the SSH channel");
        rc = ssh_channel_open_session(channel_);
        if (rc == SSH_AGAIN) return;
        if (rc != SSH_OK) return fail(std::string("Channel refused: ") + ssh_get_error(session_));
        step_ = Step::Pty;
        break;
      case Step::Pty:
        rc = ssh_channel_request_pty_size(channel_, target_.terminal.type.c_str(),
                                          target_.terminal.columns, target_.terminal.rows);
        if (rc == SSH_AGAIN) return;
        // A host that gives no terminal still gives a shell, as OpenSSH goes on.
        step_ = Step::Shell;
        break;
      case Step::Shell:
        rc = ssh_channel_request_shell(channel_);
        if (rc == SSH_AGAIN) return;
        if (rc != SSH_OK) return fail(std::string("Shell refused: ") + ssh_get_error(session_));
        // Only from here on does the destructor send a disconnect.
        state_ = State::Online;
        return;
    }
  }
}

bool SshLine::check_host_key() {
  ssh_key offered = nullptr;
  if (ssh_get_server_publickey(session_, &offered) != SSH_OK) {
    fail("Host key not received");
    return false;
  }
  const std::string type = key_type_name(offered);
  const std::string print = fingerprint(offered);
  const enum ssh_keytypes_e offered_type = ssh_key_type(offered);
  // The type, fingerprint and type enum are taken first because the key is freed before the
  // known_hosts lookup.
  ssh_key_free(offered);
  // known_hosts keys a port other than 22 as "[host]:port", e.g. "[host]:2222" for port 2222.
  const std::string host = target_.port == 22
                               ? target_.host
                               : "[" + target_.host + "]:" + std::to_string(target_.port);

  switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK: return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
      // A key of another type, where one is known, is as suspect as a changed one.
      const std::string global = settings_.global_known_hosts.empty()
                                     ? "/etc/ssh/ssh_known_hosts"
                                     : settings_.global_known_hosts;
      // The user's known_hosts is searched before the global file, and the first entry of the
      // offered type wins.
      const std::string known = remembered_fingerprint(
          {settings_.ssh_dir + "/known_hosts", global}, host, offered_type);
      if (questions_) {
        asking_ = asked_ = true;
        questions_->report_changed_key(host, type, known, print);
        asking_ = false;
      }
      // The call ends whether or not the user could be told.
      fail("Host key for " + host + " has changed");
      return false;
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
      bool trusted = false;
      if (questions_) {
        asking_ = asked_ = true;
        trusted = questions_->ask_trust(host, type, print);
        asking_ = false;
      }
      if (!trusted) {
        fail("Host key verification failed");
        return false;
      }
      char* line = nullptr;
      // The exported entry describes the key of the current session, so the host name and port
      // match what ssh_session_is_known_server checked.
      if (ssh_session_export_known_hosts_entry(session_, &line) == SSH_OK && line) {
        // Not remembered (a read-only home) only means the question comes again.
        append_known_host(settings_.ssh_dir, settings_.ssh_dir + "/known_hosts", line);
      }
      ssh_string_free_char(line);
      return true;
    }
    case SSH_KNOWN_HOSTS_ERROR:
    default:
      fail(std::string("Host key not checked: ") + ssh_get_error(session_));
      return false;
  }
}

// An authentication result: on to the channel, to the next method, or failed.
bool SshLine::auth_result(int rc, Step next) {
  switch (rc) {
    case SSH_AUTH_SUCCESS:
      free_keys();
      wipe(secret_);
      step_ = Step::Channel;
      return true;
    case SSH_AUTH_ERROR: fail(ssh_get_error(session_)); return false;
    default:  // denied, or partly done: what the server accepts now
      // Denied and partly done both land here; tries_ restarts so the next method gets its full
      // rounds.
      methods_ = static_cast<unsigned>(ssh_userauth_list(session_, nullptr));
      tries_ = 0;
      step_ = next;
      return true;
  }
}

bool SshLine::load_private_key() {
  // Reset per key so a decline on one key does not stop the next.
  passphrase_asked_ = passphrase_declined_ = false;
  for (int round = 0; round < kPassphraseTries; ++round) {
    // libssh calls the passphrase callback only for an encrypted key. A wrong passphrase (asked,
    // not declined) gets another round; a key that failed without asking stops at once.
    if (ssh_pki_import_privkey_file(key_path_.c_str(), nullptr, &SshLine::passphrase_callback, this,
                                    &key_) == SSH_OK)
      return true;
    key_ = nullptr;
    if (!passphrase_asked_ || passphrase_declined_) return false;
  }
  return false;
}

int SshLine::passphrase_callback(const char*, char* buf, size_t len, int echo, int, void* self) {
  auto& line = *static_cast<SshLine*>(self);
  line.passphrase_asked_ = true;
  auto answer = line.ask("Passphrase for key '" + line.key_path_ + "':", echo != 0);
  // Declines when there is no answer or it does not fit with its terminating NUL: with len 1024,
  // at most 1023 characters are taken.
  if (!answer || answer->size() + 1 > len) {
    line.passphrase_declined_ = true;
    if (answer) wipe(*answer);
    return -1;
  }
  std::memcpy(buf, answer->c_str(), answer->size() + 1);
  wipe(*answer);
  return 0;
}

// The default key files in turn: the public half offered first (when its .pub is
// there), so that a passphrase is asked only for a key the server would take.
bool SshLine::key_files() {
  // Each default file passes through up to three calls: query the public half, load the private
  // key if the server would take it, then sign.
  if (!(methods_ & SSH_AUTH_METHOD_PUBLICKEY)) {
    step_ = Step::KbdInt;
    return true;
  }
  if (offered_) {
    const int rc = ssh_userauth_try_publickey(session_, nullptr, offered_);
    if (rc == SSH_AUTH_AGAIN) return false;
    if (rc == SSH_AUTH_ERROR) return auth_result(rc, Step::KbdInt);
    ssh_key_free(offered_);
    offered_ = nullptr;
    // On acceptance with the private key loaded, control falls through to the signing block in
    // this same call.
    if (rc == SSH_AUTH_SUCCESS && !load_private_key()) return true;  // on to the next file
    if (rc != SSH_AUTH_SUCCESS) return true;
  }
  if (key_) {
    const int rc = ssh_userauth_publickey(session_, nullptr, key_);
    if (rc == SSH_AUTH_AGAIN) return false;
    // PARTIAL goes through auth_result, which refreshes methods_ and moves on to
    // keyboard-interactive; a plain denial drops the key and the next call tries the next file.
    if (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_ERROR || rc == SSH_AUTH_PARTIAL)
      return auth_result(rc, Step::KbdInt);
    ssh_key_free(key_);
    key_ = nullptr;
    return true;
  }
  // key_file_ advances before the checks, so each default file is tried at most once per call;
  // without a .pub file the private key is loaded and signed directly, with no query first.
  while (key_file_ < std::size(kDefaultKeyFiles)) {
    key_path_ = settings_.ssh_dir + "/" + kDefaultKeyFiles[key_file_++];
    if (!regular_file(key_path_)) continue;
    if (ssh_pki_import_pubkey_file((key_path_ + ".pub").c_str(), &offered_) == SSH_OK) return true;
    offered_ = nullptr;
    if (load_private_key()) return true;
  }
  step_ = Step::KbdInt;
  return true;
}

bool SshLine::keyboard_interactive() {
  if (!(methods_ & SSH_AUTH_METHOD_INTERACTIVE) || tries_ >= kSecretTries) {
    step_ = Step::Password;
    tries_ = 0;
    return true;
  }
  int rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
  // The server may send several rounds of prompts; each round's answers are set and sent before
  // the next reply is read.
  while (rc == SSH_AUTH_INFO) {
    const int n = ssh_userauth_kbdint_getnprompts(session_);
    for (int i = 0; i < n; ++i) {
      char echo = 0;
      const char* prompt = ssh_userauth_kbdint_getprompt(session_, static_cast<unsigned>(i), &echo);
      auto answer = ask(prompt ? prompt : "Response:", echo != 0);
      if (!answer) {  // declined: on to the password, as OpenSSH does
        step_ = Step::Password;
        tries_ = 0;
        return true;
      }
      ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), answer->c_str());
      wipe(*answer);
    }
    rc = ssh_userauth_kbdint(session_, nullptr, nullptr);
  }
  if (rc == SSH_AUTH_AGAIN) return false;
  // A denial counts a round and retries on the next loop, until kSecretTries moves on to the
  // password.
  if (rc == SSH_AUTH_DENIED) {
    ++tries_;
    return true;
  }
  return auth_result(rc, Step::Password);
}

bool SshLine::password() {
  if (!(methods_ & SSH_AUTH_METHOD_PASSWORD) || tries_ >= kSecretTries) {
    fail(denied_text());
    return false;
  }
  // The password is kept while the attempt resumes after AGAIN, so the user is not asked twice for
  // one attempt.
  if (secret_.empty()) {
    const std::string who = target_.user.empty() ? "" : target_.user + "@";
    auto answer = ask(who + target_.host + "'s password:", false);
    if (!answer) {
      fail(denied_text());
      return false;
    }
    secret_ = std::move(*answer);
  }
  const int rc = ssh_userauth_password(session_, nullptr, secret_.c_str());
  if (rc == SSH_AUTH_AGAIN) return false;
  // Wiped after any final answer, so each denied round asks the user again.
  wipe(secret_);
  if (rc == SSH_AUTH_DENIED) {
    ++tries_;
    return true;
  }
  return auth_result(rc, Step::Password);
}

// As OpenSSH says it: "Permission denied (publickey,password)".
std::string SshLine::denied_text() const {
  static const struct {
    unsigned bit;
    const char* name;
  } names[] = {{SSH_AUTH_METHOD_PUBLICKEY, "publickey"},
               {SSH_AUTH_METHOD_GSSAPI_MIC, "gssapi-with-mic"},
               {SSH_AUTH_METHOD_PASSWORD, "password"},
               {SSH_AUTH_METHOD_INTERACTIVE, "keyboard-interactive"},
               {SSH_AUTH_METHOD_HOSTBASED, "hostbased"}};
  std::string list;
  // The table's order sets the order in the message; with no method bits left the text is
  // "Permission denied ()".
  for (const auto& n : names)
    if (methods_ & n.bit) list += (list.empty() ? "" : ",") + std::string(n.name);
  return "Permission denied (" + list + ")";
}

size_t SshLine::read(uint8_t* buf, size_t max) {
  if (state_ != State::Online || max == 0) return 0;
  // Capped at 1 MiB so the count fits the uint32_t the call takes.
  const uint32_t want = static_cast<uint32_t>(std::min<size_t>(max, 1u << 20));
  int n = ssh_channel_read_nonblocking(channel_, buf, want, 0);
  // The far end's output stream is read first; its error stream only when the output stream gave
  // nothing.
  if (n <= 0) n = ssh_channel_read_nonblocking(channel_, buf, want, 1);
  if (n > 0) return static_cast<size_t>(n);
  // Zero bytes on an open channel only means nothing has arrived; the call closes only on error,
  // end of file, a closed channel or a lost session.
  if (n == SSH_ERROR || ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_) ||
      !ssh_is_connected(session_)) {
    state_ = State::Closed;
    reason_ = "Connection to " + target_.host + " closed";
  }
  return 0;
}

size_t SshLine::write(const uint8_t* data, size_t len) {
  if (state_ != State::Online) return 0;
  // Bounded by the far end's window: with a window of 0 nothing is taken and the caller tries
  // again later.
  const size_t n = std::min<size_t>(len, ssh_channel_window_size(channel_));
  if (n == 0) return 0;
  const int rc = ssh_channel_write(channel_, data, static_cast<uint32_t>(n));
  if (rc < 0) {
    state_ = State::Closed;
    reason_ = ssh_get_error(session_);
    return 0;
  }
  return static_cast<size_t>(rc);
}

bool SshLine::wants_write() const {
  // A session that was never made reports nothing pending.
  return session_ && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0;
}

void SshLine::send_break() {
  if (state_ == State::Online) ssh_channel_request_send_break(channel_, kBreakMs);
}

void SshLine::send_keepalive() {
  // An empty ignore message gives the connection traffic without reaching the far end's shell.
  if (state_ == State::Online) ssh_send_ignore(session_, "");
}

bool SshLine::resize(const SshTerminal& terminal) {
  // SshTerminal's == compares the type too, so a change of type alone is stored and returns true,
  // but only the columns and rows go to the far end.
  if (state_ != State::Online || terminal == target_.terminal) return false;
  target_.terminal = terminal;
  ssh_channel_change_pty_size(channel_, terminal.columns, terminal.rows);
  return true;
}

}  // namespace zorvik::modem
