#include "screen/secret_field.h"

#include <algorithm>
#include <cstring>

#include "platform/control_bytes.h"
#include "screen/input.h"

namespace zorvik {

namespace {

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

std::optional<std::string> edit_secret(Toolkit& ui, int column, int row, int width, bool echo,
                                       size_t max_length) {
  std::string text;
  text.reserve(max_length);  // no reallocation leaves copies of the secret behind
  cursor_normal(ui);
  for (;;) {
    // The field's tail: a long answer scrolls, the mask shows its length only.
    const size_t shown = std::min(text.size(), static_cast<size_t>(width - 1));
    std::string view = echo ? text.substr(text.size() - shown) : std::string(shown, '*');
    view.resize(static_cast<size_t>(width), ' ');
    write_at(ui, column, row, kReverse, view);
    wipe(view);
    ui.console.goto_xy(column + static_cast<int>(shown), row);
    uint8_t key = ui.platform.read_key();
    if (key == 0) {
      read_extended_key(ui, key);  // movement keys have no use here
      continue;
    }
    if (key == ctl::CR) return text;
    if (key == ctl::ESC) {
      wipe(text);
      return std::nullopt;
    }
    if (key == ctl::BS || key == ctl::DEL) {
      if (!text.empty()) {
        text.back() = '\0';
        text.pop_back();
      }
    } else if (key == ctl::ctrl('U')) {
      wipe(text);
    } else if (key >= 32 && text.size() < max_length) {
      text += static_cast<char>(key);
    } else {
      bad_key_beep(ui);
    }
  }
}

}  // namespace zorvik
