#pragma once
#include <string_view>

#include "screen/window.h"

namespace zorvik {

// The centred, framed window the entry editor, the setup screens and the
// external programs menu edit their items in, with its two help lines near the
// bottom. w and h are the room the caller's items need; the window is w + 4
// columns (rounded to even) by h + 7 rows (rounded to odd), centred on column
// 40.5 and row 13. Close it with close_window.
void open_edit_window(Toolkit& ui, std::string_view title, int w, int h);

}  // namespace zorvik
