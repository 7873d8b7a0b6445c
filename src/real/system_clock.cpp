/*
 * Implements the Clock on the system clocks: monotonic milliseconds for timing, and real time
 * turned into local time for the time of day and the date. The one blocking wait merges every
 * source's descriptors and earliest event into a single poll() with the termination descriptor.
 */
#include "real/system_clock.h"

#include <time.h>

#include <algorithm>
#include <climits>

#include "real/termination.h"

namespace zorvik {

// localtime_r runs only when the second differs from the cached one.
struct tm SystemClock::local_time(time_t second) {
  if (second != local_second_) {
    localtime_r(&second, &local_);
    local_second_ = second;
  }
  return local_;
}

int64_t SystemClock::now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

TimeOfDay SystemClock::time_of_day() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The time of day's last field is hundredths of a second: tv_nsec 123456789 gives 12.
  const struct tm t = local_time(ts.tv_sec);
  // A leap second shows as 59.
  return {t.tm_hour, t.tm_min, std::min(t.tm_sec, 59), static_cast<int>(ts.tv_nsec / 10'000'000)};
}

CalendarDate SystemClock::date() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const struct tm t = local_time(ts.tv_sec);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

void SystemClock::wait_until(int64_t deadline_ms, std::span<Waitable* const> sources) {
  int64_t until = deadline_ms;
  fds_.clear();
  for (Waitable* s : sources) {
    // A source already ready ends the call before anything is polled.
    if (s->ready()) return;
    s->wait_fds(fds_);
    until = std::min(until, s->next_event_ms());
  }
  int timeout = -1;
  if (until != kNever) {
    const int64_t left = until - now_ms();
    if (left <= 0) return;
    // now_ms() is truncated, so waiting the whole difference never wakes early.
    timeout = static_cast<int>(std::min<int64_t>(left, INT_MAX));
  }
  poll_fds_.clear();
  for (const WaitFd& w : fds_) {
    // Entries with no descriptor or no events are left out.
    if (w.fd < 0 || (!w.read && !w.write)) continue;
    short events = 0;
    if (w.read) events |= POLLIN;
    if (w.write) events |= POLLOUT;
    poll_fds_.push_back({w.fd, events, 0});
  }
  if (int t = termination_wait_fd(); t >= 0) poll_fds_.push_back({t, POLLIN, 0});
  // EINTR simply returns: the caller looks again (and at the termination flag).
  poll(poll_fds_.data(), poll_fds_.size(), timeout);
}

}  // namespace zorvik
