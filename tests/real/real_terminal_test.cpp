// The terminal keyboard on a pseudo-terminal, signal handling in a child process,
// and the program's own directory.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "platform/cp437.h"
#include "real/system_clock.h"
#include "real/terminal_keyboard.h"
#include "real/termination.h"

namespace zorvik {
namespace {

constexpr int kBoundMs = 5000;  // only ever reached when something is broken

// The user's terminal played by a pty: the test types on the master side, the
// keyboard reads the slave side.
struct TypingPty {
  TypingPty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);  // as curses leaves the terminal
    tcsetattr(slave, TCSANOW, &t);
  }
  ~TypingPty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void type(const std::string& s) const { (void)!::write(master, s.data(), s.size()); }
  int master = -1;
  int slave = -1;
};

// Reads count codes the way the program does: key_waiting, else wait.
std::vector<uint8_t> read_keys(SystemClock& clock, TerminalKeyboard& kb, size_t count) {
  std::vector<uint8_t> out;
  Waitable* sources[] = {&kb};
  const int64_t give_up = clock.now_ms() + kBoundMs;
  while (out.size() < count && clock.now_ms() < give_up) {
    if (kb.key_waiting())
      out.push_back(kb.read_key());
    else
      clock.wait_until(give_up, sources);
  }
  return out;
}

TEST(RealTerminalKeyboard, TypedKeysArriveAsPcCodesInOrder) {
  TypingPty pty;
  ASSERT_GE(pty.slave, 0);
  SystemClock clock;
  TerminalKeyboard kb(clock, pty.slave);
  KeyDecoder::Options o;
  o.charset = &kCp437ToUnicode;
  kb.set_options(o);

  pty.type("a\x1b[A\x1bx\r\x03\xc3\xa9");
  EXPECT_EQ(read_keys(clock, kb, 8),
            (std::vector<uint8_t>{'a', 0, scan::Up, 0, scan::AltX, 13, 3, 0x82}));
}

TEST(RealTerminalKeyboard, LoneEscWakesTheWaitAndArrives) {
  TypingPty pty;
  ASSERT_GE(pty.slave, 0);
  SystemClock clock;
  TerminalKeyboard kb(clock, pty.slave);
  pty.type("\x1b");
  // Nothing more comes: only the keyboard's own event time can end this wait.
  EXPECT_EQ(read_keys(clock, kb, 1), std::vector<uint8_t>{27});
  EXPECT_EQ(kb.next_event_ms(), kNever);
}

TEST(RealTerminalKeyboard, ManyKeysAreReadInBlocks) {
  TypingPty pty;
  ASSERT_GE(pty.slave, 0);
  SystemClock clock;
  TerminalKeyboard kb(clock, pty.slave);
  const std::string paste(3000, 'x');
  pty.type(paste);
  EXPECT_EQ(read_keys(clock, kb, paste.size()).size(), paste.size());
}

TEST(RealTerminalKeyboard, VanishedTerminalAsksTheProgramToEnd) {
  TypingPty pty;
  ASSERT_GE(pty.slave, 0);
  SystemClock clock;
  TerminalKeyboard kb(clock, pty.slave);
  ::close(pty.master);
  pty.master = -1;
  g_termination_requested = 0;
  EXPECT_FALSE(kb.key_waiting());
  EXPECT_TRUE(kb.hung_up());
  EXPECT_TRUE(g_termination_requested);
  // The wait returns at once instead of polling a dead descriptor.
  std::vector<WaitFd> fds;
  kb.wait_fds(fds);
  EXPECT_TRUE(fds.empty());
  EXPECT_TRUE(kb.ready());
  g_termination_requested = 0;
}

// Runs body in a child process (signal handlers and the exit chain are per
// process) and returns its wait status; the child is killed by SIGALRM if it hangs.
template <typename F>
int in_child(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(RealTermination, TerminationSignalsSetTheFlagAndWakeTheWait) {
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    int status = in_child([sig] {
      install_termination_handlers();
      raise(sig);  // delivered before the wait: the wait must still not block
      SystemClock clock;
      clock.wait_until(kNever, {});
      _exit(g_termination_requested ? 0 : 1);
    });
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

TEST(RealTermination, FatalSignalRunsTheExitChainOnceAndDiesOfIt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int status = in_child([&] {
    ::close(fds[0]);
    install_termination_handlers();
    ExitChain chain;
    set_fatal_signal_chain(&chain);
    chain.install([&] {
      (void)!::write(fds[1], "R", 1);
      raise(SIGSEGV);  // a fault inside the chain must not loop back into it
    });
    raise(SIGSEGV);
  });
  ::close(fds[1]);
  char buf[8];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
}

TEST(RealTermination, BrokenPipeIsAnErrorNotADeath) {
  int status = in_child([] {
    install_termination_handlers();
    int p[2];
    if (pipe(p) != 0) _exit(2);
    ::close(p[0]);
    ssize_t n = ::write(p[1], "x", 1);
    _exit(n < 0 && errno == EPIPE ? 0 : 1);
  });
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

using testing::TempDir;

TEST(RealProgramPath, HomeVariableThenAPortableCopyThenTheUsersHomeDirectory) {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string self(exe, static_cast<size_t>(n));
  const std::string exe_dir = self.substr(0, self.rfind('/') + 1);
  const TempDir tmp;
  const std::string user = tmp.path() + "user";
  ASSERT_EQ(mkdir(user.c_str(), 0755), 0);

  // ZORVIK_HOME wins, and is made when it does not exist yet (parents too).
  const std::string named = tmp.path() + "a/b/zhome";
  EXPECT_EQ(program_path(named.c_str(), "/proc/self/exe", user.c_str()), named + "/");
  struct stat st {};
  ASSERT_EQ(stat(named.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(program_path((named + "/").c_str(), "/proc/self/exe", nullptr), named + "/");

  // Unset or empty: $HOME/.zorvik/, created readable by its owner only.
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    EXPECT_EQ(program_path(home, "/proc/self/exe", user.c_str()), user + "/.zorvik/");
  }
  ASSERT_EQ(stat((user + "/.zorvik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // No home directory to use: the executable's directory.
  EXPECT_EQ(program_path(nullptr, "/proc/self/exe", nullptr), exe_dir);
  EXPECT_EQ(program_path(nullptr, "/nonexistent/link", nullptr), "");
}

TEST(RealProgramPath, AnExecutableDirectoryHoldingTheConfigurationIsAPortableCopy) {
  const TempDir tmp;
  const std::string bin = tmp.path() + "bin/";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  ASSERT_EQ(symlink("/bin/true", (bin + "zorvik").c_str()), 0);
  // The link under test points at the executable, as /proc/self/exe does.
  const std::string exe_link = tmp.path() + "exe";
  ASSERT_EQ(symlink((bin + "zorvik").c_str(), exe_link.c_str()), 0);
  const std::string user = tmp.path() + "user";
  ASSERT_EQ(mkdir(user.c_str(), 0755), 0);

  EXPECT_EQ(program_path(nullptr, exe_link.c_str(), user.c_str()), user + "/.zorvik/");
  std::ofstream(bin + "ZORVIK.CFG") << "x";
  EXPECT_EQ(program_path(nullptr, exe_link.c_str(), user.c_str()), bin);
}

}  // namespace
}  // namespace zorvik
