#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "screen/window.h"

namespace zorvik {

// A line typed at (column, row) of the current window, width cells wide: a
// password or passphrase shows one "*" per character (echo FALSE), anything else
// as typed. Enter takes it, Esc declines (nullopt). Backspace takes back one
// character, Ctrl-U the whole line; at most max_length characters are kept.
std::optional<std::string> edit_secret(Toolkit& ui, int column, int row, int width, bool echo,
                                       size_t max_length = 256);

}  // namespace zorvik
