#pragma once
// A board behind OpenSSH's sshd on 127.0.0.1, started by the test as the current
// user in a temporary directory (tests/interop/ssh_board.sh lays it out), and the
// questions an SSH call asks, answered from a script.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "common/temp_dir.h"
#include "modem/ssh_questions.h"

namespace zorvik::interop {

namespace fs = std::filesystem;

inline std::string text_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The output of a shell command line (test set-up only).
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* f = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    ::pclose(f);
  }
  return out;
}

// "SHA256:..." of a public key file, as ssh-keygen shows it.
inline std::string fingerprint_of(const fs::path& pub) {
  std::istringstream line(command_output("ssh-keygen -l -E sha256 -f '" + pub.string() + "'"));
  std::string bits, print;
  line >> bits >> print;
  return print;
}

class SshBoard {
 public:
  static bool available() {
    return ::access("/usr/sbin/sshd", X_OK) == 0 && !command_output("command -v ssh-keygen").empty();
  }

  SshBoard() : dir_("zorvik-ssh") {}
  ~SshBoard() { stop(); }
  SshBoard(const SshBoard&) = delete;
  SshBoard& operator=(const SshBoard&) = delete;

  // Starts sshd on a free port and waits (bounded) until it takes calls.
  bool start(int bound_ms = 10000) {
    stop();
    if (port == 0) port = free_port();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const std::string script = std::string(ZORVIK_TESTS_DIR) + "/interop/ssh_board.sh";
      const std::string p = std::to_string(port);
      ::execl("/bin/bash", "bash", script.c_str(), dir_.path().c_str(), p.c_str(), nullptr);
      ::_exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (std::chrono::steady_clock::now() < until) {
      if (accepts()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }

  fs::path path(const std::string& name) const { return dir_.file(name); }
  // The user's ssh directory: the authorised key, and known_hosts once trusted.
  fs::path client_dir() const { return path("client"); }
  fs::path known_hosts() const { return client_dir() / "known_hosts"; }
  fs::path files() const { return path("files"); }
  std::string host_fingerprint() const { return fingerprint_of(path("host_ed25519.pub")); }
  std::string address() const { return "ssh://127.0.0.1:" + std::to_string(port); }
  std::string log() const { return text_of(path("sshd.log")); }

  // The board's process saw the call go (a hang-up), within bound_ms.
  bool saw_hang_up(int bound_ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    for (;;) {
      if (fs::exists(path("hung-up"))) return true;
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  uint16_t port = 0;

 private:
  static uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }
  bool accepts() const {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  zorvik::testing::TempDir dir_;
  pid_t pid_ = -1;
};

// Answers as the test says, and remembers what was asked.
struct ScriptedQuestions : modem::SshQuestions {
  std::string user;
  modem::SshTerminal term;
  bool trust = false;
  std::deque<std::string> secrets;  // then nullopt, as Esc

  int trust_asked = 0;
  int changes_reported = 0;
  std::string asked_fingerprint, known_fingerprint, offered_fingerprint;
  std::vector<std::string> prompts;

  std::string user_name() override { return user; }
  modem::SshTerminal terminal() override { return term; }
  bool ask_trust(const std::string&, const std::string&, const std::string& fingerprint) override {
    ++trust_asked;
    asked_fingerprint = fingerprint;
    return trust;
  }
  void report_changed_key(const std::string&, const std::string&, const std::string& known,
                          const std::string& offered) override {
    ++changes_reported;
    known_fingerprint = known;
    offered_fingerprint = offered;
  }
  std::optional<std::string> ask_secret(const std::string& prompt, bool) override {
    prompts.push_back(prompt);
    if (secrets.empty()) return std::nullopt;
    std::string s = secrets.front();
    secrets.pop_front();
    return s;
  }
};

}  // namespace zorvik::interop
