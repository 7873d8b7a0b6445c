#include "support/time_base.h"

namespace zorvik {

namespace {
constexpr uint32_t kSecondsPerDay = 86'400;

uint32_t now_stamp(Clock& clock) {
  TimeOfDay t = clock.time_of_day();
  return static_cast<uint32_t>(t.hour) * 3600 + static_cast<uint32_t>(t.minute) * 60 +
         static_cast<uint32_t>(t.second);
}
}  // namespace

uint32_t seconds_since(Clock& clock, uint32_t start) {
  uint32_t now = now_stamp(clock);
  if (now < start) now += kSecondsPerDay;
  return now - start;
}

bool timed_out(Clock& clock, uint32_t start, uint8_t limit) {
  return seconds_since(clock, start) >= limit;
}

int64_t time_out_deadline_ms(Clock& clock, uint32_t start, uint8_t limit) {
  const uint32_t elapsed = seconds_since(clock, start);
  if (elapsed >= limit) return clock.now_ms();
  // The whole-second clock reaches start + limit when the current second has run
  // out and (limit - elapsed - 1) more have passed.
  const int into_second = clock.time_of_day().hundredths * 10;
  return clock.now_ms() + static_cast<int64_t>(limit - elapsed) * 1000 - into_second;
}

}  // namespace zorvik
