#pragma once
#include <cstdint>

#include "platform/clock.h"

namespace zorvik {

// Keys as the PC BIOS gives them: an ordinary key reads as its character code,
// an extended key reads as 0 followed by its scan code on the next read.
class Keyboard : public Waitable {
 public:
  virtual bool key_waiting() = 0;
  // Only called when key_waiting(); returns the next code in type-ahead order.
  virtual uint8_t read_key() = 0;
  // The character the key last read stands for when the PC character set lacks
  // it (that key reads as '?'); 0 for every other key.
  virtual char32_t typed_character() const { return 0; }
};

// Scan codes of the extended keys the program uses.
namespace scan {
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41,
                  F8 = 0x42, F9 = 0x43, F10 = 0x44;
// F11 and F12 as the enhanced keyboard's BIOS gives them.
constexpr uint8_t F11 = 0x85, F12 = 0x86;
// Not PC keys: the two ends of a paste, as the user's terminal marks them
// (bracketed paste). Only VT mode passes them on.
constexpr uint8_t PasteBegin = 0xF0, PasteEnd = 0xF1;
constexpr uint8_t Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79, Down = 80,
                  PgDn = 81, Ins = 82, Del = 83;
constexpr uint8_t AltQ = 0x10, AltW = 0x11, AltE = 0x12, AltR = 0x13, AltT = 0x14, AltY = 0x15,
                  AltU = 0x16, AltI = 0x17, AltO = 0x18, AltP = 0x19;
constexpr uint8_t AltA = 0x1E, AltS = 0x1F, AltD = 0x20, AltF = 0x21, AltG = 0x22, AltH = 0x23,
                  AltJ = 0x24, AltK = 0x25, AltL = 0x26;
constexpr uint8_t AltZ = 0x2C, AltX = 0x2D, AltC = 0x2E, AltV = 0x2F, AltB = 0x30, AltN = 0x31,
                  AltM = 0x32;
}  // namespace scan

}  // namespace zorvik
