#pragma once
#include <string>

#include "screen/window.h"

namespace zorvik {

// Alt-W: appends the characters of the screen as shown, in UTF-8, one line a row
// with its trailing spaces and an empty line after the last, to the screen file
// (created when missing). Says "Sent screen to file" and its name, or the error
// text of what went wrong.
// Returns the DOS code (0 when the dump is in the file).
int write_screen_to_file(Toolkit& ui, const std::string& path);

}  // namespace zorvik
