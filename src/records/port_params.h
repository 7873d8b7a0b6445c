#pragma once
#include <cstdint>

#include "records/line_speeds.h"

namespace zorvik {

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
