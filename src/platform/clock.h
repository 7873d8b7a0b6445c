#pragma once
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace zorvik {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

struct CalendarDate {
  int year = 1980, month = 1, day = 1;
};

// A descriptor the real wait polls.
struct WaitFd {
  int fd = -1;
  bool read = false;
  bool write = false;
};

// Something a wait can wake on: keyboard input, line input, a pending time-out.
// Real back ends give descriptors; simulated ones give virtual event times.
class Waitable {
 public:
  virtual ~Waitable() = default;
  // Input is already held in user space, so the wait must not block.
  virtual bool ready() const = 0;
  virtual void wait_fds(std::vector<WaitFd>& out) const { (void)out; }
  // Clock time (ms) at which this source wants to be woken even without input
  // (a lone Esc, a scripted byte); kNever when none.
  virtual int64_t next_event_ms() const { return kNever; }
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic milliseconds; the base of every delay and time-out.
  virtual int64_t now_ms() = 0;
  virtual TimeOfDay time_of_day() = 0;
  virtual CalendarDate date() = 0;
  // The one wait of the program: returns when a source is ready or has a
  // descriptor event, when a source's own event time comes, or at the deadline.
  // It may also return early (a signal); callers re-check their condition.
  virtual void wait_until(int64_t deadline_ms, std::span<Waitable* const> sources) = 0;
};

}  // namespace zorvik
