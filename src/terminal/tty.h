#pragma once
#include <memory>

#include "terminal/terminal.h"

namespace zorvik {

// TTY: every byte through the console layer, which knows carriage return, line
// feed, backspace and bell and shows every other byte as its PC glyph. Nothing is
// a control sequence, so everything is text.
std::unique_ptr<Emulation> make_tty(const EmulationParts& parts);

}  // namespace zorvik
