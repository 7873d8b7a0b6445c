#pragma once
// Keys by name, as the keyboard hands them to the program: control keys as their
// ASCII codes, extended keys as a 0 followed by the PC scan code. The scan codes
// the program names itself are in platform/keyboard.h; the few more that tests
// type are named here.
#include <cstdint>
#include <string>

#include "platform/keyboard.h"

namespace zorvik::testing {

namespace key {
constexpr uint8_t Backspace = 8, Tab = 9, Enter = 13, CtrlT = 20, CtrlY = 25, Esc = 27;
}  // namespace key

namespace scan_more {
constexpr uint8_t ShiftTab = 0x0F, AltRightBracket = 0x1B, ShiftF6 = 0x59, Alt1 = 0x78, Alt0 = 0x81;
}  // namespace scan_more

// An extended key as the two bytes the program reads for it.
inline std::string ext(uint8_t scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

}  // namespace zorvik::testing
