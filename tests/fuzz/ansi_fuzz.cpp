// Arbitrary bytes into the ANSI console. Besides the sanitizers' checks: the cursor
// stays on the screen after every write, the console layer's attribute is never
// touched, and the same bytes fed in pieces leave the same screen as fed whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/console.h"
#include "terminal/ansi_console.h"

namespace {

class NullDisplay : public zorvik::Display {
 public:
  void present(const zorvik::Screen&) override {}
  void bell() override { ++bells; }
  int bells = 0;
};

struct Rig {
  zorvik::Screen screen;
  NullDisplay display;
  zorvik::Console console{screen, display};
  zorvik::AnsiConsole ansi{screen, display};
};

void check(bool ok) {
  if (!ok) abort();
}

void check_cursor(const zorvik::Screen& s) {
  check(s.cursor_col >= 0 && s.cursor_col < zorvik::Screen::kCols);
  check(s.cursor_row >= 0 && s.cursor_row < zorvik::Screen::kRows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size for the split run.
  const size_t piece = data[0] % 13 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  Rig whole;
  whole.console.text_attr = 0x5A;
  whole.ansi.write(bytes);
  check_cursor(whole.screen);
  check(whole.console.text_attr == 0x5A);

  Rig split;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    split.ansi.write(bytes.substr(at, piece));
    check_cursor(split.screen);
  }
  check(split.screen.cells == whole.screen.cells);
  check(split.screen.cursor_col == whole.screen.cursor_col);
  check(split.screen.cursor_row == whole.screen.cursor_row);
  check(split.ansi.attr() == whole.ansi.attr());
  check(split.display.bells == whole.display.bells);
  return 0;
}
