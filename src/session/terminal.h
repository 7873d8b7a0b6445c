#pragma once
#include <cstdint>

#include "session/session.h"

namespace zorvik {

// Shows a byte from the line as TTY or ANSI per CurrentEntry, answers the cursor
// position request, reacts to XOFF, and feeds capture and scroll-back.
void handle_received_character(Session& s, uint8_t c);
void finish_escape_sequence(Session& s);
// A received XOFF: never shown; with XON/XOFF on, a notice and an XON after 750 ms.
void xoff_notice(Session& s, uint8_t& c);
void clear_screen(Session& s);

// Writes the capture buffer out to the open capture file.
void flush_capture(Session& s);

}  // namespace zorvik
