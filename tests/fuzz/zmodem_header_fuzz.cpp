// Arbitrary bytes and time-outs through the Zmodem header reader. The first byte
// chooses the options; 0xFE in the input stands for a time-out.
#include <cstddef>
#include <cstdint>

#include "transfer/zmodem_frames.h"

using namespace zorvik::zmodem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  HeaderReader r;
  const bool escape_all = data[0] & 1;
  const bool timeouts = data[0] & 2;
  r.start(escape_all, (data[0] & 4) ? 300 : 115200);
  for (size_t i = 1; i < size; ++i) {
    const Result res = timeouts && data[i] == 0xFE ? r.timeout() : r.feed(data[i]);
    if (res == Result::More) continue;
    if (res != Result::Header && res != Result::Error && res != Result::Timeout) __builtin_trap();
    if (res == Result::Header && (r.format != 'A' && r.format != 'B' && r.format != 'C') &&
        !r.cancelled_by_can)
      __builtin_trap();
    r.start(escape_all, 300);
  }
  return 0;
}
