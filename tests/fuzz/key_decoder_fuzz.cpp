// Arbitrary bytes from the user's terminal through the key decoder. The first byte
// picks the options (UTF-8 or not, the erase byte, CP437 or no character set) and
// the piece size; the second which pieces come a lone-Esc time after the one
// before. One decoder takes the rest whole, one in pieces at the same moment, one
// in pieces with time passing between them. Besides the sanitizers' checks: the
// same moment gives the same keys however the bytes are cut, every decoder gives
// extended keys whole (a 0 is always followed by its scan code) and holds nothing
// once the Esc time is past, and a flood never queues past the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/key_decoder.h"
#include "platform/cp437.h"

using zorvik::KeyDecoder;

namespace {

void check(bool ok) {
  if (!ok) abort();
}

// Settles what is held, then reads every key out.
std::vector<uint8_t> drain(KeyDecoder& d, int64_t now) {
  const int64_t settled = now + KeyDecoder::kEscTimeoutMs;
  d.timeout(settled);
  check(d.next_event_ms() == zorvik::kNever);
  check(d.queued() <= KeyDecoder::kMaxQueued);
  std::vector<uint8_t> keys;
  while (d.key_waiting()) keys.push_back(d.read_key());
  for (size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == 0) check(++i < keys.size());
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  KeyDecoder::Options options;
  options.utf8 = data[0] & 1;
  options.erase = data[0] & 2 ? 0x08 : 0x7F;
  options.charset = data[0] & 4 ? &zorvik::kCp437ToUnicode : nullptr;
  const size_t piece = (data[0] >> 3) + 1;
  const uint8_t pauses = data[1];
  const uint8_t* text = data + 2;
  const size_t len = size - 2;

  KeyDecoder whole(options), pieces(options), timed(options);
  whole.feed(text, len, 0);
  int64_t now = 0;
  size_t index = 0;
  for (size_t at = 0; at < len; at += piece, ++index) {
    const size_t n = len - at < piece ? len - at : piece;
    pieces.feed(text + at, n, 0);
    if (pauses & (1u << (index % 8))) now += KeyDecoder::kEscTimeoutMs;
    timed.feed(text + at, n, now);
    // Keys read between pieces, as the program reads them.
    if (index % 3 == 2 && timed.key_waiting()) timed.read_key();
  }
  check(drain(whole, 0) == drain(pieces, 0));
  drain(timed, now);
  return 0;
}
