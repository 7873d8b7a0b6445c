#pragma once
// The line speeds by the index stored in a record (BaudIndex of PortParams, of a
// directory entry and of the configuration's default entry).
#include <array>
#include <cstdint>
#include <string>

namespace zorvik {

// Index 1..9 are the speeds of the DOS program, so every stored file keeps its
// meaning; the faster ones of today's USB adapters and boards' consoles follow
// them. Index 0 is unused.
inline constexpr std::array<int32_t, 23> BaudTable = {
    0,      300,     1200,    2400,    4800,    9600,    19200,   38400,
    57600,  115200,  230400,  460800,  500000,  576000,  921600,  1000000,
    1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000};
// The nine classic speeds, 300 to 115,200.
inline constexpr uint8_t kClassicSpeeds = 9;
inline constexpr uint8_t kLastBaudIndex = BaudTable.size() - 1;

constexpr bool is_baud_index(uint8_t index) { return index >= 1 && index <= kLastBaudIndex; }

// The rate of an index; 0 for one outside the table (a damaged record).
constexpr int32_t baud_rate(uint8_t index) { return is_baud_index(index) ? BaudTable[index] : 0; }

// The index of a rate; 0 when the table has no such speed.
constexpr uint8_t baud_index_of(int32_t bps) {
  for (uint8_t i = 1; i <= kLastBaudIndex; ++i)
    if (BaudTable[i] == bps) return i;
  return 0;
}

// A rate as the screens show it, at most six characters: "2400", "921600",
// and millions as "1M", "1.152M", "2.5M".
std::string speed_text(int32_t bps);

}  // namespace zorvik
