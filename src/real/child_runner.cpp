#include "real/child_runner.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/cp437.h"

extern char** environ;

namespace zorvik {

namespace {

constexpr size_t kRelayBytes = 4096;
// After the child has ended, what it wrote is still handed on to the line; a far
// end that takes nothing more does not hold the program longer than this.
constexpr int64_t kDrainMs = 5000;
// Without the SIGCHLD pipe the end of the child is looked for this often.
constexpr int64_t kReapPollMs = 20;

void write_all(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// PC characters above 127 as UTF-8; control characters and ASCII as they are, so
// that line ends and the terminal's own sequences keep working.
std::string high_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80)
      out += c;
    else
      append_utf8(out, kCp437ToUnicode[b]);
  }
  return out;
}

// UTF-8 back to the PC character set; what it lacks becomes "?".
std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) {
      out += text[i++];
      continue;
    }
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t cp = b & (0x3F >> extra);
    size_t j = i + 1;
    for (; extra > 0 && j < text.size() && (static_cast<uint8_t>(text[j]) & 0xC0) == 0x80;
         --extra, ++j)
      cp = (cp << 6) | (static_cast<uint8_t>(text[j]) & 0x3F);
    i = j;
    char found = '?';
    for (int k = 0x80; k < 256; ++k)
      if (kCp437ToUnicode[static_cast<size_t>(k)] == cp) {
        found = static_cast<char>(k);
        break;
      }
    out += found;
  }
  return out;
}

// Written to by SIGCHLD while a child runs, so the wait wakes when the child
// ends or stops without looking for it on a timer.
int g_child_wake[2] = {-1, -1};

void on_child_signal(int) {
  const int saved = errno;
  const char b = 1;
  (void)!::write(g_child_wake[1], &b, 1);  // a full pipe is readable anyway
  errno = saved;
}

void drain_child_wake() {
  char buf[64];
  while (g_child_wake[0] >= 0 && ::read(g_child_wake[0], buf, sizeof buf) > 0) {
  }
}

// The program's signals while a child runs. SIGINT and SIGQUIT from the keyboard
// are the child's alone (without a process group of its own the child shares
// ours, and they reach us too). SIGTTOU is ignored, as a shell ignores it, so
// that the terminal can be handed to the child's group and taken back from the
// background. SIGCHLD wakes the wait.
struct ChildSignals {
  ChildSignals() {
    if (g_child_wake[0] < 0 && pipe2(g_child_wake, O_CLOEXEC | O_NONBLOCK) != 0)
      g_child_wake[0] = g_child_wake[1] = -1;
    drain_child_wake();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &int_);
    sigaction(SIGQUIT, &ignore, &quit_);
    sigaction(SIGTTOU, &ignore, &ttou_);
    struct sigaction child {};
    child.sa_handler = on_child_signal;
    sigemptyset(&child.sa_mask);
    child.sa_flags = SA_RESTART;  // stops as well as ends: no SA_NOCLDSTOP
    sigaction(SIGCHLD, &child, &chld_);
  }
  ~ChildSignals() {
    sigaction(SIGCHLD, &chld_, nullptr);
    sigaction(SIGTTOU, &ttou_, nullptr);
    sigaction(SIGINT, &int_, nullptr);
    sigaction(SIGQUIT, &quit_, nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;
  struct sigaction int_ {
  }, quit_{}, ttou_{}, chld_{};
};

// The user's terminal and the process group in its foreground. A child runs as
// a shell runs a job: in a group of its own in the terminal's foreground, so
// that Ctrl-C and Ctrl-Z reach the child alone and the program cannot be
// stopped (and redrawn over the child) with it. Without a terminal in whose
// foreground the program is, the child stays in the program's group.
class ForegroundTerminal {
 public:
  // fd: the terminal; -1 for none.
  explicit ForegroundTerminal(int fd = -1) : fd_(fd) {}
  static ForegroundTerminal of_program(int fd) {
    return ForegroundTerminal(::isatty(fd) && ::tcgetpgrp(fd) == ::getpgrp() ? fd : -1);
  }
  bool used() const { return fd_ >= 0; }
  // In the child after fork: its own group, in front (SIGTTOU is still ignored).
  void take_in_child() const {
    if (!used()) return;
    ::setpgid(0, 0);
    ::tcsetpgrp(fd_, ::getpid());
  }
  // In the program: the same, so that neither order of the two wins a race.
  void give_to(pid_t child) const {
    if (!used()) return;
    ::setpgid(child, child);
    ::tcsetpgrp(fd_, child);
  }
  void take_back() const {
    if (used()) ::tcsetpgrp(fd_, ::getpgrp());
  }

 private:
  int fd_;
};

class ProcessChild : public Child {
 public:
  ProcessChild(Clock& clock, pid_t pid, std::unique_ptr<ChildSignals> signals,
               ForegroundTerminal terminal)
      : clock_(clock), pid_(pid), signals_(std::move(signals)), terminal_(terminal) {}
  ~ProcessChild() override {
    if (!reaped_) terminal_.take_back();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    if (line_fd_ >= 0 && line_flags_ >= 0) fcntl(line_fd_, F_SETFL, line_flags_);
  }
  ProcessChild(const ProcessChild&) = delete;
  ProcessChild& operator=(const ProcessChild&) = delete;

  // The line given straight to the child: its blocking mode is the child's while
  // it runs, ours again afterwards.
  void lend_line(int fd, int flags) {
    line_fd_ = fd;
    line_flags_ = flags;
  }
  void relay(SerialDevice* device, int master, int slave) {
    device_ = device;
    master_ = master;
    slave_ = slave;
  }

  bool ended() override {
    if (!reaped_) {
      drain_child_wake();
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG | (terminal_.used() ? WUNTRACED : 0));
      if (r == pid_ && WIFSTOPPED(status)) {
        // Ctrl-Z, or a stop from elsewhere: the program has no jobs to keep a
        // stopped child among, and the terminal is the child's until it ends, so
        // it goes on at once, in front again (the program may have been stopped
        // and brought back meanwhile).
        terminal_.give_to(pid_);
        ::kill(-pid_, SIGCONT);
      } else if (r == pid_ || (r < 0 && errno == ECHILD)) {
        if (r == pid_) status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
        reaped_ = true;
        reaped_at_ = clock_.now_ms();
        // Back in front before SIGTTOU counts again.
        terminal_.take_back();
        signals_.reset();
        service();
      }
    }
    if (!reaped_) return false;
    if (!device_) return true;
    // What the child wrote before it ended still goes to the line.
    return (master_drained_ && to_device_.empty()) || clock_.now_ms() - reaped_at_ >= kDrainMs ||
           device_->failed();
  }
  int exit_status() const override { return status_; }

  void service() override {
    if (!device_) return;
    for (bool moved = true; moved;) {
      moved = false;
      if (to_device_.size() < kRelayBytes) {
        uint8_t buf[kRelayBytes];
        ssize_t n = ::read(master_, buf, kRelayBytes - to_device_.size());
        if (n > 0) {
          to_device_.insert(to_device_.end(), buf, buf + n);
          moved = true;
          master_drained_ = false;
        } else if (reaped_ && (n == 0 || (n < 0 && errno != EINTR))) {
          master_drained_ = true;
        }
      }
      if (!to_device_.empty()) {
        size_t n = device_->write(to_device_.data(), to_device_.size());
        if (n > 0) {
          to_device_.erase(to_device_.begin(), to_device_.begin() + static_cast<ptrdiff_t>(n));
          moved = true;
        }
      }
      if (!reaped_ && to_child_.size() < kRelayBytes) {
        uint8_t buf[kRelayBytes];
        size_t n = device_->read(buf, kRelayBytes - to_child_.size());
        if (n > 0) {
          to_child_.insert(to_child_.end(), buf, buf + n);
          moved = true;
        }
      }
      if (!reaped_ && !to_child_.empty()) {
        ssize_t n = ::write(master_, to_child_.data(), to_child_.size());
        if (n > 0) {
          to_child_.erase(to_child_.begin(), to_child_.begin() + n);
          moved = true;
        }
      }
    }
  }

  bool ready() const override {
    if (!device_) return false;
    return !reaped_ && to_child_.size() < kRelayBytes && device_->input_ready();
  }
  void wait_fds(std::vector<WaitFd>& out) const override {
    if (!reaped_ && g_child_wake[0] >= 0) out.push_back({g_child_wake[0], true, false});
    if (!device_) return;
    out.push_back({master_, to_device_.size() < kRelayBytes, !reaped_ && !to_child_.empty()});
    device_->wait_fds(out, !reaped_ && to_child_.size() < kRelayBytes, !to_device_.empty());
  }
  int64_t next_event_ms() const override {
    int64_t at = kNever;
    if (!reaped_ && g_child_wake[0] < 0) at = clock_.now_ms() + kReapPollMs;
    if (reaped_ && device_) at = reaped_at_ + kDrainMs;
    if (device_) {
      at = std::min(at, device_->next_event_ms());
      if (!to_device_.empty()) at = std::min(at, device_->output_room_ms());
    }
    return at;
  }

 private:
  Clock& clock_;
  pid_t pid_;
  std::unique_ptr<ChildSignals> signals_;
  ForegroundTerminal terminal_;
  bool reaped_ = false;
  int status_ = 0;
  int64_t reaped_at_ = 0;
  int line_fd_ = -1, line_flags_ = -1;
  SerialDevice* device_ = nullptr;
  int master_ = -1, slave_ = -1;
  bool master_drained_ = false;
  std::vector<uint8_t> to_device_, to_child_;
};

// A pseudo-terminal in raw mode: the master for us, the slave for the child.
bool open_relay_pty(int& master, int& slave, std::string& path) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) return false;
  const char* name = nullptr;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || (name = ptsname(master)) == nullptr) {
    ::close(master);
    return false;
  }
  path = name;
  slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    return false;
  }
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  return true;
}

}  // namespace

int exec_error_code(int error) {
  switch (error) {
    case ENOMEM:
    case EAGAIN: return 8;
    case E2BIG: return 11;
    default: return 2;
  }
}

void RealChildRunner::remember_terminal() {
  have_original_ = tcgetattr(terminal_fd_, &original_) == 0;
}

std::unique_ptr<Child> RealChildRunner::start(const ChildRun& run, int& code) {
  code = 0;
  const char* env_shell = std::getenv("SHELL");
  const std::string shell = env_shell && *env_shell ? env_shell : kDefaultShell;
  const std::string command = utf8_ ? high_to_utf8(run.command) : run.command;

  // Everything the child needs is made before fork: after it only exec-safe calls.
  std::vector<std::string> env_text;
  int line_fd = -1, master = -1, slave = -1;
  std::string port_path;
  if (run.line) {
    line_fd = run.line->child_fd();
    if (line_fd >= 0) {
      port_path = run.line->description();
    } else if (open_relay_pty(master, slave, port_path)) {
      line_fd = slave;
    } else {
      code = 8;
      return nullptr;
    }
    env_text.push_back("ZORVIK_PORT=" + port_path);
  }
  for (char** e = environ; e && *e; ++e)
    if (!run.line || std::strncmp(*e, "ZORVIK_PORT=", 12) != 0) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = shell, arg1 = "-c", arg2 = command;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    code = exec_error_code(errno);
    if (master >= 0) ::close(master), ::close(slave);
    return nullptr;
  }
  int line_flags = -1;
  if (line_fd >= 0 && master < 0) {
    // The child reads the tty blocking, as programs expect of their input.
    line_flags = fcntl(line_fd, F_GETFL);
    if (line_flags >= 0) fcntl(line_fd, F_SETFL, line_flags & ~O_NONBLOCK);
  }
  if (have_original_) tcsetattr(terminal_fd_, TCSADRAIN, &original_);
  auto signals = std::make_unique<ChildSignals>();
  const ForegroundTerminal terminal = ForegroundTerminal::of_program(terminal_fd_);

  const pid_t pid = fork();
  if (pid == 0) {
    terminal.take_in_child();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (line_fd >= 0) {
      dup2(line_fd, STDIN_FILENO);
      dup2(line_fd, STDOUT_FILENO);
    }
    execvpe(argv[0], argv, envp.data());
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    _exit(127);
  }
  const int fork_error = errno;
  if (pid > 0) terminal.give_to(pid);
  ::close(report[1]);
  int exec_error = 0;
  bool failed = pid < 0;
  if (pid < 0) {
    exec_error = fork_error;
  } else {
    ssize_t n;
    do n = ::read(report[0], &exec_error, sizeof exec_error);
    while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof exec_error)) {
      failed = true;
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ::close(report[0]);
  if (failed) {
    terminal.take_back();
    code = exec_error_code(exec_error);
    if (line_flags >= 0) fcntl(line_fd, F_SETFL, line_flags);
    if (master >= 0) ::close(master), ::close(slave);
    return nullptr;
  }
  auto child = std::make_unique<ProcessChild>(clock_, pid, std::move(signals), terminal);
  if (master >= 0)
    child->relay(run.line, master, slave);
  else if (line_flags >= 0)
    child->lend_line(line_fd, line_flags);
  return child;
}

void RealChildRunner::text_mode(bool on) {
  if (!have_original_) return;
  if (!on) {
    tcsetattr(terminal_fd_, TCSADRAIN, &original_);
    return;
  }
  // Keys one by one and unechoed, Ctrl-C a key; output keeps its line ends.
  termios t = original_;
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(terminal_fd_, TCSADRAIN, &t);
}

void RealChildRunner::write_text(std::string_view bytes) {
  const std::string text = utf8_ ? high_to_utf8(bytes) : std::string(bytes);
  write_all(out_fd_, text.data(), text.size());
}

int RealChildRunner::text_width() {
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

std::string RealChildRunner::current_directory() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) break;
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return utf8_ ? utf8_to_cp437(buf.data()) : std::string(buf.data());
}

std::string RealChildRunner::environment_variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return {};
  // Commands are kept in the PC character set and turned back on the way out.
  return utf8_ ? utf8_to_cp437(value) : std::string(value);
}

bool RealChildRunner::change_directory(const std::string& dir) {
  std::string path = utf8_ ? high_to_utf8(dir) : dir;
  const char* home = std::getenv("HOME");
  if (path.empty() || path == "~")
    path = home && *home ? home : "/";
  else if (path.rfind("~/", 0) == 0 && home && *home)
    path = home + path.substr(1);
  return ::chdir(path.c_str()) == 0;
}

}  // namespace zorvik
