#pragma once
#include <memory>

#include "terminal/terminal.h"

namespace zorvik {

// VT: a VT220 with the xterm extensions current programs use (scroll regions,
// insert and delete, the alternate screen, DEC line drawing, application keys),
// as libvterm keeps it. Received text is decoded in the entry's character set
// (invalid UTF-8 shows as U+FFFD); the cells libvterm changes are copied into the
// screen with their colours as DOS attributes, its answers go to the line, and
// the lines that leave the top of the screen go to the scroll-back.
std::unique_ptr<Emulation> make_vt(const EmulationParts& parts);

}  // namespace zorvik
