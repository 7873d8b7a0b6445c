#pragma once
// The machine's clock, and the one wait built on poll().
#include <poll.h>
#include <time.h>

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
  // The local time of the last second asked for: time-outs and transfer
  // displays ask many times a second, and the conversion to local time is not
  // cheap. Zones change only at whole seconds.
  struct tm local_time(time_t second);
  time_t local_second_ = -1;
  struct tm local_ {};
  std::vector<WaitFd> fds_;
  std::vector<pollfd> poll_fds_;
};

}  // namespace zorvik
