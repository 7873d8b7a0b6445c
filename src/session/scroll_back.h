#pragma once
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <span>
#include <vector>

#include "terminal/terminal.h"

namespace zorvik {

// The ring of recently received characters that the scroll-back viewer reads:
// positions 1..size, empty when ScrollBackNext equals ScrollBackOldest, so at most
// size - 1 characters are held and a new one beyond that drops the oldest. One MiB
// by default: some ten thousand lines of ordinary text. Each position also has
// the character's colours (a DOS attribute; 0 for plain text, which is all that
// TTY and ANSI store; VT keeps the colours of the lines leaving its screen).
struct ScrollBackRing final : CharacterSink {
  static constexpr uint32_t kDefaultSize = 1u << 20;
  explicit ScrollBackRing(uint32_t size = kDefaultSize)
      : ScrollBack(size + 1), Attrs(size + 1), size_(size) {}

  std::vector<uint8_t> ScrollBack;  // [0] unused: 1-based
  std::vector<uint8_t> Attrs;       // the colours of ScrollBack[pos] at Attrs[pos]
  uint32_t ScrollBackOldest = 1;
  uint32_t ScrollBackNext = 1;

  uint32_t size() const { return size_; }

  // As if stored one at a time, in at most two copies; plain colours.
  void put(std::span<const uint8_t> chars) override { store(chars, {}); }
  // attrs as long as chars (otherwise the characters are kept plain).
  void put(std::span<const uint8_t> chars, std::span<const uint8_t> attrs) override {
    store(chars, attrs.size() == chars.size() ? attrs : std::span<const uint8_t>{});
  }
  void clear() { ScrollBackOldest = ScrollBackNext = 1; }

  uint32_t next(uint32_t pos) const { return pos >= size_ ? 1 : pos + 1; }
  // pos moved on by n, wrapping past the end of the storage to 1.
  uint32_t advance(uint32_t pos, size_t n) const {
    return static_cast<uint32_t>((pos - 1 + n) % size_ + 1);
  }

 private:
  // attrs empty: plain. Otherwise as long as chars.
  void store(std::span<const uint8_t> chars, std::span<const uint8_t> attrs) {
    const size_t count = chars.size();
    const size_t held = (ScrollBackNext + size_ - ScrollBackOldest) % size_;
    // Only the last size characters survive being written.
    if (chars.size() > size_) {
      chars = chars.last(size_);
      if (!attrs.empty()) attrs = attrs.last(size_);
    }
    uint32_t pos = advance(ScrollBackNext, count - chars.size());
    while (!chars.empty()) {
      const size_t n = std::min<size_t>(chars.size(), size_ + 1 - pos);
      std::memcpy(&ScrollBack[pos], chars.data(), n);
      if (attrs.empty()) {
        std::memset(&Attrs[pos], 0, n);
      } else {
        std::memcpy(&Attrs[pos], attrs.data(), n);
        attrs = attrs.subspan(n);
      }
      pos = advance(pos, n);
      chars = chars.subspan(n);
    }
    ScrollBackNext = pos;
    ScrollBackOldest = advance(ScrollBackNext, size_ - std::min<size_t>(held + count, size_ - 1));
  }

  uint32_t size_;
};

}  // namespace zorvik
