#pragma once
#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <span>

#include "terminal/terminal.h"

namespace zorvik {

// The ring of recently received characters that the scroll-back viewer reads:
// positions 1..4096, empty when ScrollBackNext equals ScrollBackOldest, so at most
// 4,095 characters are held and a new one beyond that drops the oldest.
struct ScrollBackRing final : CharacterSink {
  static constexpr uint16_t kScrollBackSize = 4096;
  std::array<uint8_t, kScrollBackSize + 1> ScrollBack{};  // [0] unused: 1-based
  uint16_t ScrollBackOldest = 1;
  uint16_t ScrollBackNext = 1;

  // As if stored one at a time, in at most two copies.
  void put(std::span<const uint8_t> chars) override {
    const size_t count = chars.size();
    const size_t held = (ScrollBackNext + kScrollBackSize - ScrollBackOldest) % kScrollBackSize;
    // Only the last 4,096 survive being written.
    if (chars.size() > kScrollBackSize) chars = chars.last(kScrollBackSize);
    uint16_t pos = advance(ScrollBackNext, count - chars.size());
    while (!chars.empty()) {
      const size_t n = std::min<size_t>(chars.size(), kScrollBackSize + 1 - pos);
      std::memcpy(&ScrollBack[pos], chars.data(), n);
      pos = advance(pos, n);
      chars = chars.subspan(n);
    }
    ScrollBackNext = pos;
    ScrollBackOldest = advance(ScrollBackNext, kScrollBackSize - std::min<size_t>(held + count, kScrollBackSize - 1));
  }
  void clear() { ScrollBackOldest = ScrollBackNext = 1; }

  static uint16_t next(uint16_t pos) { return pos >= kScrollBackSize ? 1 : pos + 1; }
  // pos moved on by n, wrapping past 4,096 to 1.
  static uint16_t advance(uint16_t pos, size_t n) {
    return static_cast<uint16_t>((pos - 1 + n) % kScrollBackSize + 1);
  }
};

}  // namespace zorvik
