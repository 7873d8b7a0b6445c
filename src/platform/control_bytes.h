#pragma once
// The ASCII control bytes the program speaks on the line and reads from the
// keyboard, named once for every layer (keys such as Enter and Esc arrive as
// the same bytes the line carries).
#include <cstdint>

namespace zorvik::ctl {

inline constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, BEL = 0x07, BS = 0x08,
                         LF = 0x0A, CR = 0x0D, XON = 0x11, XOFF = 0x13, NAK = 0x15, CAN = 0x18,
                         SUB = 0x1A, ESC = 0x1B, DEL = 0x7F, C = 'C';

// The byte Ctrl plus a letter types: ctrl('U') is 0x15.
constexpr uint8_t ctrl(char letter) { return static_cast<uint8_t>(letter & 0x1F); }

}  // namespace zorvik::ctl
