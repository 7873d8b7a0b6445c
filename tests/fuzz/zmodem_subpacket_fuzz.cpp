// Arbitrary bytes through the Zmodem subpacket reader, in pieces whose sizes the
// input chooses, into a buffer followed by a guard that must stay untouched.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transfer/zmodem_frames.h"

using namespace zorvik::zmodem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool crc32 = data[0] & 1;
  const bool escape_all = data[0] & 2;
  const size_t capacity = (data[0] & 4) ? 1024 : 64;
  const size_t piece = data[1] % 17 + 1;
  uint8_t mem[1024 + 32];
  std::memset(mem, 0xA5, sizeof mem);
  SubpacketReader r;
  r.start(crc32, escape_all, mem, capacity);
  size_t pos = 2;
  while (pos < size) {
    const size_t len = size - pos < piece ? size - pos : piece;
    size_t used = 0;
    const Result res = r.feed(data + pos, len, used);
    if (used > len || r.count > capacity) __builtin_trap();
    pos += used;
    if (res == Result::More) {
      if (used != len) __builtin_trap();
      continue;
    }
    if (res != Result::Error && res != Result::Cancelled && res != Result::Data) __builtin_trap();
    if (res == Result::Data && (r.frame_end < ZCRCE || r.frame_end > ZCRCW)) __builtin_trap();
    r.start(crc32, escape_all, mem, capacity);
  }
  for (size_t i = capacity; i < sizeof mem; ++i)
    if (mem[i] != 0xA5) __builtin_trap();
  return 0;
}
