#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvik {

namespace detail {
constexpr std::array<uint16_t, 256> make_crc16_table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int k = 0; k < 8; ++k) crc = crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1;
    t[i] = static_cast<uint16_t>(crc);
  }
  return t;
}
constexpr std::array<uint32_t, 256> make_crc32_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    t[i] = crc;
  }
  return t;
}
}  // namespace detail

// Both tables are built by the compiler, never at run time.
inline constexpr std::array<uint16_t, 256> Crc16Table = detail::make_crc16_table();
inline constexpr std::array<uint32_t, 256> Crc32Table = detail::make_crc32_table();

// The byte enters after the table step: feed a block and then two zero bytes to
// get its CRC-16/XMODEM; feed a block and its two CRC bytes to get 0 when intact.
inline uint16_t crc16_update(uint8_t b, uint16_t crc) {
  return static_cast<uint16_t>(((crc << 8) & 0xFFFF) ^ Crc16Table[crc >> 8] ^ b);
}

inline uint32_t crc32_update(uint8_t b, uint32_t crc) {
  return (crc >> 8) ^ Crc32Table[(crc ^ b) & 0xFF];
}

// One byte of the running CRC-16/XMODEM: after a block's bytes it holds the same
// value as feeding the block and two zero bytes through crc16_update.
inline uint16_t crc16_step(uint16_t crc, uint8_t b) {
  return static_cast<uint16_t>((crc << 8) ^ Crc16Table[((crc >> 8) ^ b) & 0xFF]);
}

// The CRC-16/XMODEM of a block in one pass.
inline uint16_t crc16_block(const uint8_t* data, size_t len, uint16_t crc = 0) {
  for (size_t i = 0; i < len; ++i) crc = crc16_step(crc, data[i]);
  return crc;
}

// The CRC-32 register over a block, from a start value (0xFFFFFFFF for a new one);
// complement the result to send it.
inline uint32_t crc32_block(const uint8_t* data, size_t len, uint32_t crc = 0xFFFFFFFFu) {
  for (size_t i = 0; i < len; ++i) crc = crc32_update(data[i], crc);
  return crc;
}

// The register value after feeding intact data and its CRC-32 (sent low byte first).
inline constexpr uint32_t kCrc32Residue = 0xDEBB20E3u;

}  // namespace zorvik
