#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

namespace zorvik {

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
    case ENODEV: return 152;  // drive not ready
    case EIO: return 162;     // hardware failure
    default: return 162;
  }
}

namespace {
// A regular file without any write bit is read-only, as the DOS attribute was;
// this holds for root too, who may otherwise write anything.
bool is_read_only(const struct stat& st) {
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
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
  int flags = mode == OpenMode::Read ? O_RDONLY : mode == OpenMode::Write ? O_WRONLY : O_RDWR;
  fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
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

namespace {

// The file a chain of symbolic links ends at, so that saving through a link
// replaces the target and keeps the link. A chain too long or unreadable is
// left to the caller's own error.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<size_t>(n));
    if (target.front() != '/') {
      const size_t slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = target;
  }
  return path;
}

}  // namespace

int write_file_atomically(const std::string& link_or_path, const void* data, size_t len,
                          unsigned mode_bits) {
  const std::string path = follow_links(link_or_path);
  // A file the user may not write stays as it is, even though renaming over it would work.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && is_read_only(st)) return dos::kAccessDenied;
  const std::string temp = path + ".tmp";
  File f;
  if (!f.create(temp, mode_bits)) return f.last_error;
  // create() honours the umask; the requested bits are what the file must have.
  if (::chmod(temp.c_str(), mode_bits) != 0) {
    int code = dos_code_from_errno(errno);
    f.close();
    ::unlink(temp.c_str());
    return code;
  }
  size_t n = f.write(data, len);
  int code = f.last_error;
  if (n != len && code == 0) code = dos::kDiskFull;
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
  return dos::kOk;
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
