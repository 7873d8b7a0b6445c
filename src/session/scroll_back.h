#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "session/terminal.h"

namespace zorvik {

// The ring of recently received characters that the scroll-back viewer reads:
// positions 1..4096, empty when ScrollBackNext equals ScrollBackOldest, so at most
// 4,095 characters are held and a new one beyond that drops the oldest.
struct ScrollBackRing final : CharacterSink {
  static constexpr uint16_t kScrollBackSize = 4096;
  std::array<uint8_t, kScrollBackSize + 1> ScrollBack{};  // [0] unused: 1-based
  uint16_t ScrollBackOldest = 1;
  uint16_t ScrollBackNext = 1;

  void put(std::span<const uint8_t> chars) override {
    for (uint8_t c : chars) {
      ScrollBack[ScrollBackNext] = c;
      ScrollBackNext = next(ScrollBackNext);
      if (ScrollBackNext == ScrollBackOldest) ScrollBackOldest = next(ScrollBackOldest);
    }
  }
  void clear() { ScrollBackOldest = ScrollBackNext = 1; }

  static uint16_t next(uint16_t pos) { return pos >= kScrollBackSize ? 1 : pos + 1; }
};

}  // namespace zorvik
