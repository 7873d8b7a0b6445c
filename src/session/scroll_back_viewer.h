#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "screen/window.h"
#include "session/scroll_back.h"

namespace zorvik {

// The text of the line that starts at pos (a carriage return there is the end of
// the line before and is stepped over): up to the next carriage return, at most 78
// positions; bell, line feed and carriage return are not part of it. pos is left
// on the carriage return that ends the line, or after the 78th position. attrs,
// when given, gets each character's colours (0: plain).
std::string next_line(const ScrollBackRing& ring, uint32_t& pos, std::string* attrs = nullptr);

// Where each line next_line gives begins, from the oldest character to the newest.
std::vector<uint32_t> line_starts(const ScrollBackRing& ring);

// Alt-K: the received text in a 22-row area above a help bar, opened at the newest
// page and moved through with the arrow keys, PgUp, PgDn, Home and End until Esc.
// The screen is as it was afterwards.
void scroll_back_viewer(Toolkit& ui, const ScrollBackRing& ring);

}  // namespace zorvik
