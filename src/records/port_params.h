#pragma once
#include <array>
#include <cstdint>

namespace zorvik {

// The nine line speeds, index 1..9 (index 0 unused).
inline constexpr std::array<int32_t, 10> BaudTable = {0,    300,   1200,  2400,  4800,
                                                      9600, 19200, 38400, 57600, 115200};

// 9 bytes, byte-exact: Port, BaudIndex, DataBits, Parity, StopBits and four error flags.
struct PortParams {
  uint8_t Port = 2;
  uint8_t BaudIndex = 3;
  uint8_t DataBits = 8;
  char Parity = 'N';
  uint8_t StopBits = 1;
  bool OverrunError = false;
  bool ParityError = false;
  bool FramingError = false;
  bool BreakReceived = false;
};

}  // namespace zorvik
