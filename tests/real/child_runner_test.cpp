// Children on the real platform: $SHELL -c, start errors, the terminal's mode for
// the child and after it, and an external protocol's line, given directly or
// relayed through a pseudo-terminal.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "common/temp_dir.h"
#include "real/child_runner.h"
#include "real/system_clock.h"

namespace zorvik {
namespace {

using testing::TempDir;

constexpr int kBoundMs = 10'000;  // only ever reached when something is broken

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// SHELL for one test.
struct ShellVariable {
  explicit ShellVariable(const char* value) {
    if (const char* old = getenv("SHELL")) saved = old, had = true;
    if (value)
      setenv("SHELL", value, 1);
    else
      unsetenv("SHELL");
  }
  ~ShellVariable() {
    if (had)
      setenv("SHELL", saved.c_str(), 1);
    else
      unsetenv("SHELL");
  }
  std::string saved;
  bool had = false;
};

// Waits for the child on the clock's wait, as the platform does; FALSE when it
// did not end in time.
bool wait_for(SystemClock& clock, Child& child) {
  const int64_t give_up = clock.now_ms() + kBoundMs;
  Waitable* sources[] = {&child};
  for (;;) {
    child.service();
    if (child.ended()) return true;
    if (clock.now_ms() >= give_up) return false;
    clock.wait_until(give_up, sources);
  }
}

// A pseudo-terminal standing for the user's terminal (the slave side).
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  termios mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  int master = -1, slave = -1;
  std::string path;
};

TEST(RealChildRunner, RunsTheCommandThroughTheShell) {
  TempDir dir;
  SystemClock clock;
  RealChildRunner runner(clock);
  struct Case {
    const char* shell;  // null: unset
    const char* what;
  };
  for (const Case c : {Case{nullptr, "unset"}, Case{"", "empty"}, Case{"/bin/sh", "set"}}) {
    SCOPED_TRACE(c.what);
    ShellVariable shell(c.shell);
    const std::string out = dir.path() + "out-" + c.what;
    int code = -1;
    auto child = runner.start({"echo \"$0\" ran > '" + out + "'", nullptr}, code);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(wait_for(clock, *child));
    EXPECT_EQ(read_file(out), std::string(c.shell && *c.shell ? c.shell : "/bin/sh") + " ran\n");
  }
}

TEST(RealChildRunner, ACommandThatDoesNotExistStillStartsTheShell) {
  ShellVariable shell("/bin/sh");
  SystemClock clock;
  RealChildRunner runner(clock);
  int code = -1;
  auto child = runner.start({"no-such-command-zorvik 2>/dev/null", nullptr}, code);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(code, 0);  // the interpreter started; its own result is not looked at
  EXPECT_TRUE(wait_for(clock, *child));
}

TEST(RealChildRunner, AMissingInterpreterIsBadCommand) {
  ShellVariable shell("/nonexistent/zorvik-shell");
  SystemClock clock;
  RealChildRunner runner(clock);
  int code = -1;
  EXPECT_EQ(runner.start({"true", nullptr}, code), nullptr);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(exec_error_code(ENOMEM), 8);
  EXPECT_EQ(exec_error_code(EAGAIN), 8);
  EXPECT_EQ(exec_error_code(E2BIG), 11);
  EXPECT_EQ(exec_error_code(EACCES), 2);
}

TEST(RealChildRunner, TheChildGetsTheTerminalsOriginalModeAndTextModeTakesItBack) {
  ShellVariable shell("/bin/sh");
  TempDir dir;
  Pty tty;
  ASSERT_GE(tty.slave, 0);
  termios cooked = tty.mode();
  cooked.c_lflag |= ICANON | ECHO | ISIG;
  tcsetattr(tty.slave, TCSANOW, &cooked);

  SystemClock clock;
  RealChildRunner runner(clock, tty.slave, tty.slave);
  runner.remember_terminal();
  termios raw = cooked;
  cfmakeraw(&raw);  // as the full-screen drawing leaves it
  tcsetattr(tty.slave, TCSANOW, &raw);

  runner.text_mode(true);
  EXPECT_EQ(tty.mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
  const std::string out = dir.path() + "stty";
  int code = -1;
  auto child = runner.start({"stty -a < " + tty.path + " > '" + out + "'", nullptr}, code);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(wait_for(clock, *child));
  std::string stty = read_file(out);
  for (char& ch : stty)
    if (ch == '\n' || ch == ';') ch = ' ';
  stty = " " + stty + " ";
  for (const char* flag : {" icanon ", " echo ", " isig "})
    EXPECT_NE(stty.find(flag), std::string::npos) << flag << stty;
  runner.text_mode(true);
  EXPECT_EQ(tty.mode().c_lflag & (ICANON | ECHO | ISIG), 0u);
}

TEST(RealChildRunner, InterruptFromTheKeyboardIsTheChildsAlone) {
  ShellVariable shell("/bin/sh");
  SystemClock clock;
  RealChildRunner runner(clock);
  // The child interrupts us, as Ctrl-C on the terminal does to its whole group.
  int code = -1;
  auto child = runner.start({"kill -INT $PPID; exit 0", nullptr}, code);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(wait_for(clock, *child));  // and we are still here
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);  // our own handling is back
}

// ---- job control: the child in front of the user's terminal ----------------

// Polls cond until it holds; FALSE when it did not within the bound.
bool eventually(const std::function<bool()>& cond) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The fields of /proc/<pid>/stat after the command name: state, ppid, pgrp,
// session, tty, tpgid.
struct ProcStat {
  long pgrp = -1, tpgid = -2;
};
ProcStat parse_stat(const std::string& text) {
  ProcStat st;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return st;
  std::istringstream in(text.substr(close + 1));
  std::string state;
  long ppid = 0, session = 0, tty = 0;
  in >> state >> ppid >> st.pgrp >> session >> tty >> st.tpgid;
  return st;
}

// The program, as a job of a login shell on the pseudo-terminal: runs the
// command as Alt-O would and says what it saw in the report file.
[[noreturn]] void run_program_job(int terminal, int go, const std::string& command,
                                  const std::string& stat_file, const std::string& report_file) {
  char b;
  (void)!::read(go, &b, 1);  // in front of the terminal now
  std::string report;
  SystemClock clock;
  RealChildRunner runner(clock, terminal, terminal);
  int code = -1;
  auto child = runner.start({command, nullptr}, code);
  if (!child) {
    report += "not started; ";
  } else if (!wait_for(clock, *child)) {
    report += "the child did not end; ";
  } else {
    const ProcStat st = parse_stat(read_file(stat_file));
    if (st.pgrp == ::getpgrp()) report += "the child shared the program's group; ";
    if (st.tpgid != st.pgrp) report += "the child was not in front; ";
    if (::tcgetpgrp(terminal) != ::getpgrp()) report += "the terminal was not taken back; ";
  }
  std::ofstream(report_file) << (report.empty() ? "ok" : report);
  _exit(0);
}

// A login shell's part: a session on the terminal, the program as its
// foreground job; a stop of the program is what must not happen.
[[noreturn]] void run_session(const std::string& tty_path, const std::string& command,
                              const std::string& stat_file, const std::string& report_file) {
  ::setsid();
  const int terminal = ::open(tty_path.c_str(), O_RDWR | O_NOCTTY);
  if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(2);
  int go[2];
  if (::pipe(go) != 0) _exit(2);
  const pid_t program = fork();
  if (program == 0) {
    ::setpgid(0, 0);
    run_program_job(terminal, go[0], command, stat_file, report_file);
  }
  ::setpgid(program, program);
  ::tcsetpgrp(terminal, program);
  (void)!::write(go[1], "g", 1);
  int status = 0;
  while (::waitpid(program, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
  if (WIFSTOPPED(status)) {
    std::ofstream(report_file) << "the program was stopped with the child";
    ::kill(-program, SIGKILL);
    _exit(1);
  }
  _exit(0);
}

TEST(RealChildRunner, TheChildIsAForegroundJobThatCtrlZCannotStopAndCtrlCEnds) {
  ShellVariable shell("/bin/sh");
  TempDir dir;
  Pty tty;
  ASSERT_GE(tty.master, 0);
  const std::string d = dir.path();
  // Its own stat, a mark when it is continued, then waits that only a signal
  // ends. The sleep is started before "ready": a shell caught by Ctrl-Z while it
  // forks cannot stop, and would leave only the new process stopped.
  const std::string command = "cat /proc/self/stat > '" + d + "stat'; trap ': > \"" + d +
                              "continued\"' CONT; sleep 30 & : > '" + d + "ready'; wait; wait";
  const pid_t session = fork();
  if (session == 0) run_session(tty.path, command, d + "stat", d + "report");
  auto exists = [&](const char* name) { return std::filesystem::exists(d + name); };
  int status = 0;
  bool reaped = false;
  auto session_ended = [&] {
    if (!reaped) reaped = ::waitpid(session, &status, WNOHANG) == session;
    return reaped;
  };

  EXPECT_TRUE(eventually([&] { return exists("ready") || session_ended(); }));
  (void)!::write(tty.master, "\x1a", 1);  // Ctrl-Z
  const bool continued = eventually([&] { return exists("continued") || session_ended(); });
  EXPECT_TRUE(continued && exists("continued")) << "the stopped child went on";
  (void)!::write(tty.master, "\x03", 1);  // Ctrl-C
  if (!eventually(session_ended)) {
    ::kill(session, SIGKILL);
    ::waitpid(session, &status, 0);
  }
  EXPECT_EQ(read_file(d + "report"), "ok");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A line that lives in this process, as the built-in modem does.
class MemoryLine : public SerialDevice {
 public:
  void configure(const LineSettings&) override {}
  LineSettings settings() const override { return {}; }
  void set_dtr(bool) override {}
  void set_rts(bool) override {}
  void set_break(bool) override {}
  bool carrier() override { return true; }
  size_t read(uint8_t* buf, size_t max) override {
    size_t n = 0;
    while (n < max && !incoming.empty()) {
      buf[n++] = static_cast<uint8_t>(incoming.front());
      incoming.pop_front();
    }
    return n;
  }
  size_t write(const uint8_t* buf, size_t len) override {
    sent.append(reinterpret_cast<const char*>(buf), len);
    return len;
  }
  bool output_drained() override { return true; }
  void wait_fds(std::vector<WaitFd>&, bool, bool) const override {}
  bool input_ready() const override { return !incoming.empty(); }
  std::deque<char> incoming;
  std::string sent;
};

TEST(RealChildRunner, AnInProcessLineIsRelayedThroughAPseudoTerminal) {
  ShellVariable shell("/bin/sh");
  TempDir dir;
  SystemClock clock;
  RealChildRunner runner(clock);
  MemoryLine line;
  for (char c : std::string("pong")) line.incoming.push_back(c);
  const std::string got = dir.path() + "got", port = dir.path() + "port";
  int code = -1;
  auto child = runner.start({"printf ping; head -c 4 > '" + got +
                                 "'; printf '%s' \"$ZORVIK_PORT\" > '" + port + "'; printf ' bye'",
                             &line},
                            code);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(wait_for(clock, *child));
  EXPECT_EQ(line.sent, "ping bye");  // all of it, also what came just before the end
  EXPECT_EQ(read_file(got), "pong");
  EXPECT_EQ(read_file(port).rfind("/dev/pts/", 0), 0u) << read_file(port);
}

// A tty line: the child uses its descriptor directly.
class TtyLine : public MemoryLine {
 public:
  explicit TtyLine(const Pty& pty) : pty_(pty) {}
  int child_fd() const override { return pty_.slave; }
  std::string description() const override { return pty_.path; }

 private:
  const Pty& pty_;
};

TEST(RealChildRunner, ATtyLineIsTheChildsOwnAndKeepsOurModeAfterwards) {
  ShellVariable shell("/bin/sh");
  TempDir dir;
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  termios raw = pty.mode();
  cfmakeraw(&raw);
  tcsetattr(pty.slave, TCSANOW, &raw);
  fcntl(pty.slave, F_SETFL, fcntl(pty.slave, F_GETFL) | O_NONBLOCK);
  (void)!::write(pty.master, "abc", 3);  // the far end sends first

  SystemClock clock;
  RealChildRunner runner(clock);
  TtyLine line(pty);
  const std::string got = dir.path() + "got";
  int code = -1;
  auto child =
      runner.start({"head -c 3 > '" + got + "'; printf '%s' \"$ZORVIK_PORT\"", &line}, code);
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(wait_for(clock, *child));
  child.reset();
  EXPECT_EQ(read_file(got), "abc");  // read blocking: the bytes were there before it ran
  char buf[256] = {};
  ssize_t n = ::read(pty.master, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), pty.path);
  EXPECT_NE(fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);  // ours again
}

}  // namespace
}  // namespace zorvik
