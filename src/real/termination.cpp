#include "real/termination.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/files.h"

namespace zorvik {

namespace {

int g_wake_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_fatal_seen = 0;
ExitChain* volatile g_fatal_signal_chain = nullptr;

void on_termination(int) {
  const int saved = errno;
  g_termination_requested = 1;
  if (g_wake_pipe[1] >= 0) {
    const char b = 1;
    (void)!write(g_wake_pipe[1], &b, 1);  // full pipe: it is readable anyway
  }
  errno = saved;
}

void on_fatal(int sig) {
  // The handler was reset to the default on entry (SA_RESETHAND), so a fault inside
  // the exit chain ends the process at once instead of coming back here.
  if (!g_fatal_seen) {
    g_fatal_seen = 1;
    if (ExitChain* chain = g_fatal_signal_chain) chain->run();
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_termination_handlers() {
  if (g_wake_pipe[0] < 0) {
    if (pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
  }
  // SA_RESTART keeps file operations from seeing EINTR; poll() is never restarted,
  // so the wait still wakes.
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) install(sig, on_termination, SA_RESTART);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    install(sig, on_fatal, SA_RESETHAND | SA_NODEFER);
  install(SIGPIPE, SIG_IGN, 0);
  // A file-size limit (ulimit -f) is then a failed write, said like a full disk,
  // instead of the end of the program with the edit lost and the terminal raw.
  install(SIGXFSZ, SIG_IGN, 0);
}

void set_fatal_signal_chain(ExitChain* chain) { g_fatal_signal_chain = chain; }

int termination_wait_fd() { return g_wake_pipe[0]; }

namespace {

std::string with_slash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string executable_directory(const char* exe_link) {
  char buf[PATH_MAX];
  ssize_t n = readlink(exe_link, buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

}  // namespace

std::string program_path(const char* home, const char* exe_link, const char* user_home) {
  if (home && *home) {
    const std::string dir = with_slash(home);
    make_private_directory(dir);
    return dir;
  }
  const std::string exe_dir = executable_directory(exe_link);
  // A portable copy keeps its settings beside itself.
  struct stat st {};
  if (!exe_dir.empty() && ::stat((exe_dir + "ZORVIK.CFG").c_str(), &st) == 0) return exe_dir;
  if (user_home && *user_home) {
    const std::string dir = with_slash(user_home) + ".zorvik/";
    if (make_private_directory(dir)) return dir;
  }
  return exe_dir;
}

std::string program_path() {
  return program_path(std::getenv("ZORVIK_HOME"), "/proc/self/exe", std::getenv("HOME"));
}

}  // namespace zorvik
