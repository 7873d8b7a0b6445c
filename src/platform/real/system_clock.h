#pragma once
// The machine's clock, and the one wait built on poll().
#include <poll.h>

#include <vector>

#include "platform/clock.h"

namespace zorvik {

class SystemClock : public Clock {
 public:
  int64_t now_ms() override;  // CLOCK_MONOTONIC
  TimeOfDay time_of_day() override;
  CalendarDate date() override;
  // Returns at once when a source is ready; otherwise sleeps in poll() on the
  // sources' descriptors (and the termination signal's) until one has an event,
  // a source's own event time, or the deadline. A signal ends it early.
  void wait_until(int64_t deadline_ms, std::span<Waitable* const> sources) override;

 private:
  std::vector<WaitFd> fds_;
  std::vector<pollfd> poll_fds_;
};

}  // namespace zorvik
