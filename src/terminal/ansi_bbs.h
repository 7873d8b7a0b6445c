#pragma once
#include <memory>

#include "terminal/terminal.h"

namespace zorvik {

// ANSI for bulletin boards: text in the PC character set to "CON" and its ANSI
// driver. Escape sequences are collected from ESC to their final letter (at most
// 255 characters); mode settings ("h") and key redefinitions ("p") are dropped,
// a device status request ("n") is answered with the cursor position, and every
// other sequence goes to the driver.
std::unique_ptr<Emulation> make_ansi_bbs(const EmulationParts& parts);

}  // namespace zorvik
