#pragma once
#include <cstdint>
#include <string>

#include "screen/window.h"
#include "session/scroll_back.h"

namespace zorvik {

// The text of the line that starts at pos (a carriage return there is the end of
// the line before and is stepped over): up to the next carriage return, at most 78
// positions; bell, line feed and carriage return are not part of it. pos is left
// on the carriage return that ends the line, or after the 78th position.
std::string next_line(const ScrollBackRing& ring, uint16_t& pos);

// Moves pos back to the second carriage return met going backwards (one at pos
// counts), or to the oldest character: the start of the line before. Only carriage
// returns count, so a long line split going forward is one line going back.
void previous_line_start(const ScrollBackRing& ring, uint16_t& pos);

// Alt-K: the received text in a 22-row area above a help bar, moved through with
// the arrow keys until Esc. The screen is as it was afterwards.
void scroll_back_viewer(Toolkit& ui, const ScrollBackRing& ring);

}  // namespace zorvik
