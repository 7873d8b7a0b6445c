#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace zorvik {

// Time stamps are seconds since midnight of the time-of-day clock, 0..86,399.
// seconds_since(0) is the current time stamp; a start later than now means the
// clock passed midnight since.
uint32_t seconds_since(Clock& clock, uint32_t start);
bool timed_out(Clock& clock, uint32_t start, uint8_t limit);

// Clock time (monotonic ms) at which timed_out(start, limit) becomes true, so
// that a timed wait can sleep until then instead of polling.
int64_t time_out_deadline_ms(Clock& clock, uint32_t start, uint8_t limit);

}  // namespace zorvik
