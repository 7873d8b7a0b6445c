#pragma once
#include "session/session.h"

namespace zorvik {

// F1: the command summary. The key that closes it is left for the terminal to act
// on, so Alt-D here opens the dial screen and an ordinary key goes to the line.
void help_screen(Session& s);

}  // namespace zorvik
