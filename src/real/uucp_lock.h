#pragma once
// The UUCP lock files that minicom, picocom and the other serial programs keep in
// /var/lock: LCK..ttyUSB0 holds the owner's process id as ten ASCII digits and a
// newline. Taking one keeps two programs from sharing a line without a word.
#include <sys/types.h>

#include <memory>
#include <string>

namespace zorvik {

inline constexpr const char* kUucpLockDir = "/var/lock";

// The lock file's name for a device: the path below /dev/ with "/" as "_"
// ("/dev/ttyUSB0" -> "LCK..ttyUSB0", "/dev/pts/3" -> "LCK..pts_3").
std::string uucp_lock_name(const std::string& device_path);

// A lock held by this process; removed when it goes out of scope (also when the
// program ends through the exit chain, which closes the port).
class UucpLock {
 public:
  enum class Outcome {
    Taken,     // the lock is ours
    Held,      // a live process holds it (holder says which; -1 when unknown)
    NoLockDir  // the lock directory cannot be written: the caller does without
  };
  // Takes the lock for device_path in lock_dir, first removing a stale one (its
  // owner is gone, or it says nothing readable).
  static Outcome take(const std::string& device_path, std::unique_ptr<UucpLock>& lock,
                      pid_t* holder, const std::string& lock_dir = kUucpLockDir);
  ~UucpLock();
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;

  const std::string& path() const { return path_; }

 private:
  explicit UucpLock(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The owner a lock file names: its process id when that process is alive, else 0
// (no file, no readable id, or a stale one). For tests too.
pid_t live_lock_owner(const std::string& lock_path);

// The process holding an flock on the open file fd, from /proc/locks; 0 when none
// is found.
pid_t flock_holder(int fd);

}  // namespace zorvik
