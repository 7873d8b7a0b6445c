#pragma once
#include <cstddef>
#include <cstdint>

namespace zorvik {

// 1,025 positions, 1-based, so at most 1,024 bytes are held.
struct RingBuffer {
  static constexpr uint16_t kPositions = 1025;
  uint8_t Data[kPositions + 1] = {};  // Data[0] unused: positions are 1-based
  uint16_t Head = 1;
  uint16_t Tail = 1;
};

inline uint16_t ring_next(uint16_t pos) { return pos >= RingBuffer::kPositions ? 1 : pos + 1; }
inline void clear_buffer(RingBuffer& r) { r.Head = r.Tail = 1; }
inline bool buffer_empty(const RingBuffer& r) { return r.Head == r.Tail; }
inline bool buffer_full(const RingBuffer& r) { return ring_next(r.Tail) == r.Head; }
// Bytes held.
inline int buffer_count(const RingBuffer& r) {
  return r.Tail >= r.Head ? r.Tail - r.Head : RingBuffer::kPositions - r.Head + r.Tail;
}
// The bytes held from Head on that lie contiguous in storage (up to the wrap).
inline int contiguous_held(const RingBuffer& r) {
  return r.Tail >= r.Head ? r.Tail - r.Head : RingBuffer::kPositions - r.Head + 1;
}
// pos moved on by n positions (n at most kPositions), wrapping past 1,025 to 1.
inline uint16_t ring_advance(uint16_t pos, size_t n) {
  size_t p = pos + n;
  if (p > RingBuffer::kPositions) p -= RingBuffer::kPositions;
  return static_cast<uint16_t>(p);
}
// A full ring drops the new byte rather than losing the 1,024 it holds.
inline bool put_byte(RingBuffer& r, uint8_t b) {
  if (buffer_full(r)) return false;
  r.Data[r.Tail] = b;
  r.Tail = ring_next(r.Tail);
  return true;
}
// 0 when empty.
inline uint8_t get_byte(RingBuffer& r) {
  if (buffer_empty(r)) return 0;
  uint8_t b = r.Data[r.Head];
  r.Head = ring_next(r.Head);
  return b;
}

}  // namespace zorvik
