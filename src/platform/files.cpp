#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

namespace zorvik {

namespace {
// DOS critical-error codes: "Drive not ready", "Severe Error! Hardware failure".
constexpr int kDosDriveNotReady = 152;
constexpr int kDosHardwareFailure = 162;
}  // namespace

int dos_code_from_errno(int err, int not_found) {
  switch (err) {
    case 0: return dos::kOk;
    case ENOENT: return not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos::kPathNotFound;
    case EMFILE:
    case ENFILE: return dos::kTooManyOpen;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    case EEXIST: return dos::kAccessDenied;
    case EBADF: return dos::kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return dos::kDiskFull;
    case ENXIO:
    case ENODEV: return kDosDriveNotReady;
    case EIO:
    default: return kDosHardwareFailure;
  }
}

namespace {
// A regular file without any write bit is read-only, as the DOS attribute was;
// this holds for root too, who may otherwise write anything.
bool is_read_only(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// What the program says of something that is not a regular file where it wants one.
int not_a_file_code(const struct stat& st) {
  return S_ISDIR(st.st_mode) ? dos::kAccessDenied : dos::kDeviceInvalidHere;
}

int open_flags(OpenMode mode) {
  return mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
}
}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept : last_error(other.last_error), fd_(other.fd_) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    last_error = other.last_error;
    other.fd_ = -1;
  }
  return *this;
}

bool File::open(const std::string& path, OpenMode mode) {
  close();
  fd_ = ::open(path.c_str(), open_flags(mode) | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    last_error = dos_code_from_errno(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd_, &st) == 0 &&
      (S_ISDIR(st.st_mode) || (mode != OpenMode::Read && is_read_only(st)))) {
    ::close(fd_);
    fd_ = -1;
    last_error = dos::kAccessDenied;
    return false;
  }
  last_error = 0;
  return true;
}

bool File::open_regular(const std::string& path, OpenMode mode) {
  close();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    last_error = dos_code_from_errno(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    last_error = not_a_file_code(st);
    return false;
  }
  if (mode != OpenMode::Read && is_read_only(st)) {
    last_error = dos::kAccessDenied;
    return false;
  }
  // Without waiting, should a FIFO have taken the file's place since the look.
  fd_ = ::open(path.c_str(), open_flags(mode) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    last_error = dos_code_from_errno(errno);
    return false;
  }
  int code = fstat(fd_, &st) != 0 ? dos_code_from_errno(errno) : 0;
  if (code == 0 && !S_ISREG(st.st_mode)) code = not_a_file_code(st);
  if (code != 0) {
    ::close(fd_);
    fd_ = -1;
    last_error = code;
    return false;
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  last_error = 0;
  return true;
}

bool File::create_new(const std::string& path, unsigned mode_bits) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
               mode_bits);
  if (fd_ < 0) {
    last_error = dos_code_from_errno(errno, dos::kPathNotFound);
    return false;
  }
  last_error = 0;
  return true;
}

bool File::create(const std::string& path, unsigned mode_bits) {
  close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode_bits);
  if (fd_ < 0) {
    last_error = dos_code_from_errno(errno, dos::kPathNotFound);
    return false;
  }
  last_error = 0;
  return true;
}

size_t File::read(void* buf, size_t len) {
  if (fd_ < 0) {
    last_error = dos::kFileNotOpen;
    return 0;
  }
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::read(fd_, static_cast<char*>(buf) + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error = dos::kReadError;
      return done;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  last_error = 0;
  return done;
}

size_t File::write(const void* buf, size_t len) {
  if (fd_ < 0) {
    last_error = dos::kFileNotOpen;
    return 0;
  }
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buf) + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      last_error =
          errno == ENOSPC || errno == EDQUOT || errno == EFBIG ? dos::kDiskFull : dos::kWriteError;
      return done;
    }
    done += static_cast<size_t>(n);
  }
  last_error = 0;
  return done;
}

bool File::seek(int64_t pos) {
  if (fd_ < 0) {
    last_error = dos::kFileNotOpen;
    return false;
  }
  if (lseek(fd_, pos, SEEK_SET) < 0) {
    last_error = 156;  // disk seek error
    return false;
  }
  last_error = 0;
  return true;
}

int64_t File::size() {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    last_error = dos::kFileNotOpen;
    return -1;
  }
  last_error = 0;
  return st.st_size;
}

bool File::truncate_here() {
  if (fd_ < 0) {
    last_error = dos::kFileNotOpen;
    return false;
  }
  off_t pos = lseek(fd_, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(fd_, pos) != 0) {
    last_error = dos_code_from_errno(errno);
    return false;
  }
  last_error = 0;
  return true;
}

bool File::set_mode(unsigned mode_bits) {
  if (fd_ < 0) {
    last_error = dos::kFileNotOpen;
    return false;
  }
  if (::fchmod(fd_, mode_bits) != 0) {
    last_error = dos_code_from_errno(errno);
    return false;
  }
  last_error = 0;
  return true;
}

bool File::sync() {
  if (fd_ < 0) {
    last_error = dos::kFileNotOpen;
    return false;
  }
  while (::fsync(fd_) != 0) {
    if (errno == EINTR) continue;
    last_error = errno == ENOSPC || errno == EDQUOT ? dos::kDiskFull : dos::kWriteError;
    return false;
  }
  last_error = 0;
  return true;
}

bool File::close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  fd_ = -1;
  last_error = rc == 0 ? 0 : dos_code_from_errno(errno);
  return rc == 0;
}

bool File::is_device() {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
}

int read_regular_file(const std::string& path, size_t limit, std::vector<uint8_t>& out,
                      bool* longer) {
  out.clear();
  if (longer) *longer = false;
  File f;
  if (!f.open_regular(path, OpenMode::Read)) return f.last_error;
  const int64_t size = f.size();
  out.resize(size > 0 ? std::min(static_cast<size_t>(size), limit) : 0);
  size_t got = 0;
  // The size may change while it is read: the limit holds, not the size seen.
  for (;;) {
    if (got == out.size()) {
      if (out.size() >= limit) break;
      out.resize(std::min(limit, out.size() + 8192));
    }
    const size_t n = f.read(out.data() + got, out.size() - got);
    if (f.last_error != 0) return f.last_error;
    if (n == 0) break;
    got += n;
  }
  out.resize(got);
  if (longer && got == limit) {
    uint8_t probe;
    *longer = f.read(&probe, 1) == 1;
  }
  return f.last_error;
}

namespace {

constexpr int kMaxLinkHops = 40;

// The name a chain of symbolic links ends at, so that saving through a link
// replaces the target and keeps the link. 0, or the DOS code of a loop or an
// unreadable link.
int follow_links(std::string& path) {
  for (int hops = 0; hops < kMaxLinkHops; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return dos::kOk;
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return dos_code_from_errno(errno, dos::kPathNotFound);
    target.resize(static_cast<size_t>(n));
    if (target.front() != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return dos::kPathNotFound;  // a loop
}

// Whether name may be replaced by a save: nothing there yet, or a regular file
// the user may write. lstat, so a link (when it is to be replaced) counts as
// itself.
int check_replaceable(const std::string& name) {
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0)
    return errno == ENOENT ? dos::kOk : dos_code_from_errno(errno, dos::kPathNotFound);
  if (S_ISLNK(st.st_mode)) return dos::kOk;
  if (!S_ISREG(st.st_mode)) return not_a_file_code(st);
  // Renaming over a file the user may not write would work whenever the
  // directory is the user's: the file stays as it is, as the DOS read-only
  // attribute kept it (for root too, who could otherwise write anything).
  if (is_read_only(st) || ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
    return dos::kAccessDenied;
  return dos::kOk;
}

// A name beside target nobody can guess before it exists.
std::string temporary_name(const std::string& target) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t random[12];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // No entropy source: the clock and the process still make a name; O_EXCL
    // keeps a guessed one from being used.
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    uint64_t x = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                 static_cast<uint64_t>(ts.tv_sec);
    for (uint8_t& b : random) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<uint8_t>(x >> 56);
    }
  }
  std::string name = target + ".";
  for (uint8_t b : random) name += kChars[b % (sizeof kChars - 1)];
  return name + ".tmp";
}

// Syncs the directory that holds path, so the rename itself is on the disk.
void sync_directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

int check_save_target(const std::string& link_or_path, LinkRule links, std::string* target) {
  std::string path = link_or_path;
  if (links == LinkRule::WriteThrough) {
    if (const int code = follow_links(path); code != 0) return code;
    // A link whose file is gone could make a file anywhere: it is refused.
    if (path != link_or_path && path_kind_no_follow(path) == PathKind::None)
      return dos::kFileNotFound;
  }
  if (const int code = check_replaceable(path); code != 0) return code;
  if (target) *target = path;
  return dos::kOk;
}

int write_file_atomically(const std::string& link_or_path, const void* data, size_t len,
                          unsigned mode_bits, LinkRule links) {
  std::string path;
  if (const int code = check_save_target(link_or_path, links, &path); code != 0) return code;

  File f;
  std::string temp;
  for (int tries = 0; tries < 8; ++tries) {
    temp = temporary_name(path);
    if (f.create_new(temp, mode_bits) || errno != EEXIST) break;
  }
  if (!f.is_open()) return f.last_error;
  // The umask may have taken bits away: they are set on the descriptor, never by name.
  int code = f.set_mode(mode_bits) ? 0 : f.last_error;
  const size_t n = code == 0 ? f.write(data, len) : 0;
  if (code == 0) code = f.last_error;
  if (n != len && code == 0) code = dos::kDiskFull;
  if (code == 0 && !f.sync()) code = f.last_error;
  if (!f.close() && code == 0) code = f.last_error;
  if (code != 0) {
    ::unlink(temp.c_str());
    return code;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    code = dos_code_from_errno(errno, dos::kPathNotFound);
    ::unlink(temp.c_str());
    return code;
  }
  sync_directory_of(path);
  return dos::kOk;
}

bool make_private_directory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (size_t slash = dir.find('/', 1); slash != std::string::npos && slash + 1 < dir.size();
       slash = dir.find('/', slash + 1))
    ::mkdir(dir.substr(0, slash).c_str(), 0755);
  // mkdir's mode only loses bits to the umask, so nothing is chmod-ed afterwards.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int erase_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? dos::kOk : dos_code_from_errno(errno);
}

int rename_file(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? dos::kOk
                                                 : dos_code_from_errno(errno, dos::kPathNotFound);
}

PathKind path_kind_no_follow(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return PathKind::None;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  if (S_ISLNK(st.st_mode)) return PathKind::Link;
  return PathKind::Other;
}

int check_directory(const std::string& dir) {
  DIR* dp = ::opendir(dir.empty() ? "." : dir.c_str());
  if (dp == nullptr) return dos_code_from_errno(errno, dos::kPathNotFound);
  ::closedir(dp);
  return dos::kOk;
}

int list_directory(const std::string& dir, const std::string& pattern,
                   std::vector<DirectoryEntry>& found) {
  DIR* dp = ::opendir(dir.empty() ? "." : dir.c_str());
  if (dp == nullptr) return dos_code_from_errno(errno, dos::kPathNotFound);
  if (!pattern.empty()) {
    while (const struct dirent* e = ::readdir(dp)) {
      const std::string name = e->d_name;
      if (::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
      struct stat st;
      const std::string path = dir + name;
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      found.push_back({name, static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtime)});
    }
  }
  ::closedir(dp);
  return dos::kOk;
}

int64_t file_mtime(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtime);
}

bool set_file_mtime(const std::string& path, int64_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = 0;
  times[1] = times[0];
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace zorvik
