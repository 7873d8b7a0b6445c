#include "real/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

namespace zorvik {

namespace {

// A lock file is a handful of bytes; anything longer is not one.
constexpr size_t kMaxLockBytes = 64;
// A lock file another program has created but not written yet.
constexpr time_t kFreshSeconds = 2;

std::string pid_text(pid_t pid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%10d\n", static_cast<int>(pid));
  return buf;
}

// The pid a lock file's bytes name: ten ASCII digits (with spaces), or the old
// binary form of four bytes; 0 when they name none.
pid_t pid_in(const std::string& bytes) {
  size_t i = bytes.find_first_not_of(' ');
  long pid = 0;
  size_t digits = 0;
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && digits < 10; ++i, ++digits)
    pid = pid * 10 + (bytes[i] - '0');
  const bool rest_blank =
      i >= bytes.size() || bytes.find_first_not_of(" \n", i) == std::string::npos;
  if (digits > 0 && rest_blank) return static_cast<pid_t>(pid);
  if (bytes.size() == sizeof(int32_t)) {
    int32_t binary = 0;
    std::memcpy(&binary, bytes.data(), sizeof binary);
    return binary > 0 ? binary : 0;
  }
  return 0;
}

bool alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

bool unusable_dir(int err) {
  return err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR;
}

}  // namespace

std::string uucp_lock_name(const std::string& device_path) {
  std::string name = device_path;
  if (name.rfind("/dev/", 0) == 0) name.erase(0, 5);
  for (char& c : name)
    if (c == '/') c = '_';
  return "LCK.." + name;
}

pid_t live_lock_owner(const std::string& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;  // one we cannot read counts as held
  struct stat st {};
  std::string bytes(kMaxLockBytes, '\0');
  ssize_t n = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, bytes.data(), bytes.size());
  ::close(fd);
  if (n < 0) return -1;
  bytes.resize(static_cast<size_t>(n));
  // Being written by its owner this very moment.
  if (bytes.empty() && std::time(nullptr) - st.st_mtime < kFreshSeconds) return -1;
  const pid_t pid = pid_in(bytes);
  return alive(pid) ? pid : 0;
}

UucpLock::Outcome UucpLock::take(const std::string& device_path, std::unique_ptr<UucpLock>& lock,
                                 pid_t* holder, const std::string& lock_dir) {
  const std::string path = lock_dir + "/" + uucp_lock_name(device_path);
  const std::string content = pid_text(getpid());
  std::random_device random;
  // Written whole under a name of our own and linked into place, so that nobody
  // ever reads a half-written lock.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string temp =
        lock_dir + "/LTMP." + std::to_string(getpid()) + "." + std::to_string(random());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (unusable_dir(errno)) return Outcome::NoLockDir;
      continue;
    }
    const bool written = ::write(fd, content.data(), content.size()) ==
                         static_cast<ssize_t>(content.size());
    ::close(fd);
    const int linked = written ? ::link(temp.c_str(), path.c_str()) : -1;
    const int link_error = errno;
    ::unlink(temp.c_str());
    if (!written) return Outcome::NoLockDir;
    if (linked == 0) {
      lock.reset(new UucpLock(path));
      return Outcome::Taken;
    }
    if (link_error != EEXIST) return Outcome::NoLockDir;
    // A lock of this very process is held too: the line is open here already.
    if (const pid_t owner = live_lock_owner(path); owner != 0) {
      if (holder) *holder = owner;
      return Outcome::Held;
    }
    ::unlink(path.c_str());  // its owner is gone
  }
  return Outcome::NoLockDir;
}

UucpLock::~UucpLock() {
  // Only while it is still ours: never another program's lock taken over since.
  // Plain system calls: this also runs on the way out from a signal.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  char bytes[kMaxLockBytes];
  const ssize_t n = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (n > 0 && pid_in(std::string(bytes, static_cast<size_t>(n))) == getpid())
    ::unlink(path_.c_str());
}

pid_t flock_holder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4711 00:05:87 0 EOF"; "1: -> FLOCK ..." waits for one.
    std::istringstream fields(line);
    std::string id, kind, mode, access, where;
    long pid = 0;
    if (!(fields >> id >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> where)) continue;
    unsigned major_no = 0, minor_no = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major_no, &minor_no, &inode) != 3) continue;
    if (major_no == major(st.st_dev) && minor_no == minor(st.st_dev) && inode == st.st_ino &&
        pid > 0)
      return static_cast<pid_t>(pid);
  }
  return 0;
}

}  // namespace zorvik
