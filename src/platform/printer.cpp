#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/exit_chain.h"
#include "platform/files.h"

extern char** environ;

namespace zorvik {

namespace {

std::string find_program(const std::string& name, const std::string& search_path) {
  size_t start = 0;
  while (start <= search_path.size()) {
    size_t end = search_path.find(':', start);
    if (end == std::string::npos) end = search_path.size();
    std::string dir = search_path.substr(start, end - start);
    // An empty entry would mean the current directory: never looked in.
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

int print_on_system_printer(const std::string& text) {
  const char* path = std::getenv("PATH");
  return print_on_system_printer(text, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

int print_on_system_printer(const std::string& text, const std::string& search_path) {
  const std::string lpr = find_program("lpr", search_path);
  if (lpr.empty()) return kNoPrinter;

  // A socket rather than a pipe: a printer program that stops reading gives an
  // error to the send, never a SIGPIPE.
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return dos_code_from_errno(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  // lpr's own words would land on the program's screen.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(lpr.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, lpr.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return dos_code_from_errno(spawned);
  }
  bool sent = true;
  for (size_t off = 0; off < text.size();) {
    const ssize_t n = ::send(fds[0], text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sent = false;
      break;
    }
    off += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!sent || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return kPrinterRefused;
  return 0;
}

namespace {
constexpr int kDeviceWriteFault = 160;
}  // namespace

PrintTarget::~PrintTarget() { close(); }

bool PrintTarget::open(const std::string& name) {
  close();
  // Without O_CREAT first, so that an existing file is neither emptied nor taken
  // for a new one before the caller has seen what it is; without blocking, so a
  // FIFO nobody reads fails at once ("Drive not ready").
  fd_ = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0 && errno == ENOENT) {
    // O_EXCL also refuses a link put where the new file would go.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644);
    kind_ = Kind::NewFile;
    last_error = fd_ < 0 ? dos_code_from_errno(errno, dos::kPathNotFound) : dos::kOk;
    return fd_ >= 0;
  }
  if (fd_ < 0) {
    last_error = dos_code_from_errno(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    last_error = dos_code_from_errno(errno);
    close();
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    kind_ = Kind::ExistingFile;
  } else if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    kind_ = Kind::Device;
  } else {
    // A disk or anything else that is no printer and no file.
    close();
    last_error = dos::kAccessDenied;
    return false;
  }
  last_error = dos::kOk;
  return true;
}

bool PrintTarget::replace() {
  if (fd_ < 0) {
    last_error = dos::kFileNotOpen;
    return false;
  }
  last_error = ::ftruncate(fd_, 0) == 0 ? dos::kOk : dos_code_from_errno(errno);
  return last_error == dos::kOk;
}

bool PrintTarget::write(std::string_view text) {
  if (fd_ < 0) {
    last_error = dos::kFileNotOpen;
    return false;
  }
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // A busy printer or a full pipe: wait for room, but not for ever.
      pollfd p{fd_, POLLOUT, 0};
      int ready;
      do ready = ::poll(&p, 1, kStalledDeviceMs);
      while (ready < 0 && errno == EINTR && !g_termination_requested);
      if (ready > 0) continue;
      last_error = kDeviceWriteFault;
      return false;
    }
    const bool full = n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG);
    last_error = full ? dos::kDiskFull : dos::kWriteError;
    return false;
  }
  last_error = dos::kOk;
  return true;
}

bool PrintTarget::close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;
  last_error = rc == 0 ? dos::kOk : dos_code_from_errno(errno);
  return rc == 0;
}

std::string full_path(const std::string& name) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(name, ec);
  if (ec) return name;
  return p.lexically_normal().string();
}

}  // namespace zorvik
