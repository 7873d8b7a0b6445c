#pragma once
#include "session/session.h"

namespace zorvik {

// Alt-A: the split screen. What the far end sends goes to the upper half, what
// the user types to the lower half, each half scrolling by itself; Esc ends it and
// the terminal screen comes back. Received characters bypass the terminal (no
// entry options, no capture, no scroll-back) and typed ones are sent as typed.
void chat_mode(Session& s);

}  // namespace zorvik
