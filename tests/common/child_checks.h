#pragma once
// For checks that run in a child process (EXPECT_EXIT): as another user, and
// where the fault being tested would hang the test or exhaust its memory.
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zorvik::testing {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

inline bool running_as_root() { return ::geteuid() == 0; }

// Makes path another user's file of the given mode. Run as root, it stays
// root's and the checking child becomes nobody (become_other_user, as
// `setpriv --reuid=nobody --regid=nogroup --clear-groups` would run it);
// otherwise the runner's own file gets the bits another user would have on it.
inline void make_foreign(const std::string& path, mode_t mode) {
  ::chmod(path.c_str(), running_as_root() ? mode : (mode & 07) * 0111);
}

// Lets the other user into dir and make files there (a test directory is private).
inline void open_to_others(const std::string& dir) {
  if (running_as_root()) ::chmod(dir.c_str(), 0777);
}

// In the child: root gives up its rights for nobody's. FALSE when that failed.
inline bool become_other_user() {
  if (!running_as_root()) return true;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
         ::setresuid(kNobody, kNobody, kNobody) == 0;
}

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// In the child: SIGALRM ends it after `seconds`, and its heap is capped (not
// under the address sanitizer, whose shadow memory needs the room), so that a
// read that never ends fails the test instead of taking the machine down.
inline void bound_child(unsigned seconds, rlim_t heap_bytes = rlim_t{512} << 20) {
  ::alarm(seconds);
  if (kSanitized) return;
  struct rlimit limit {};
  ::getrlimit(RLIMIT_DATA, &limit);
  limit.rlim_cur = heap_bytes;
  ::setrlimit(RLIMIT_DATA, &limit);
}

}  // namespace zorvik::testing
