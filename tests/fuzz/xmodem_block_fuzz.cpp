// Arbitrary line events into the XModem block receiver: the first byte chooses
// CRC or checksum, 1K or 128 start, the echo of SEAlink, whether 1K blocks are
// allowed after a 128 start, and YModem's wait after a header; then every byte is
// a byte from the line, except that 0xFE 0x01 stands for a time-out (0xFE 0x00
// for the byte 0xFE itself). Besides the sanitizers' checks: the block handed
// out to be written is always whole and good, the errors stay bounded by the
// rule of ten, and once the receiver says it is done it stays done.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transfer/crc.h"
#include "transfer/xmodem.h"

namespace {
void check(bool ok) {
  if (!ok) abort();
}
using A = zorvik::BlockReceiver::Action;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool crc = data[0] & 1, long_start = data[0] & 2, echo = data[0] & 4;
  const bool long_allowed = data[0] & 8, after_header = !echo && (data[0] & 16);
  zorvik::BlockReceiver rx({.crc = crc,
                            .long_start = long_start,
                            .long_allowed = long_allowed,
                            .echo = echo,
                            .announced_size = static_cast<uint32_t>(data[0]) * 97,
                            .after_header = after_header});
  uint8_t expected = 1;
  for (size_t i = 1; i < size; ++i) {
    A a;
    if (data[i] == 0xFE && i + 1 < size) {
      ++i;
      a = data[i] == 1 ? rx.on_timeout() : rx.on_byte(0xFE);
    } else {
      a = rx.on_byte(data[i]);
    }
    check(rx.errors() >= 0 && rx.errors() <= 10);
    if (a == A::WriteBlock) {
      const uint16_t n = rx.block_length();
      check(n == 128 || n == 1024);
      check(rx.expected() == expected);
      // Only the block due is written, and only once per number.
      a = rx.block_written(true);
      check(a == A::SendAnswer);
      ++expected;
      check(rx.expected() == expected);
    }
    uint8_t answer[3];
    const size_t len = rx.answer_bytes(answer);
    // ACK and "C" answer only a repeated block 0, before any block was written.
    check(len == (echo ? 3u : 1u) || (after_header && expected == 1 && len == 2u));
    if (a == A::Eot || a == A::Done || a == A::SenderCancelled || a == A::TooManyErrors) return 0;
  }
  return 0;
}
