// Arbitrary bytes from the line straight into the terminal: TTY or ANSI with the
// entry's options chosen by the first byte, the rest fed in pieces whose sizes the
// second byte chooses. No machine, no line: only the screen and the sinks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/config.h"
#include "session/capture.h"
#include "session/scroll_back.h"
#include "session/terminal.h"
#include "sim/sim.h"

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  sim::FakeScreen display;
  Screen screen;
  Console console(screen, display);
  AnsiConsole console_out(screen, display);
  ConfigRecord config;
  set_config_defaults(config, "");
  PhoneEntry entry = config.DefaultEntry;
  SessionCapture capture;
  ScrollBackRing scroll_back;
  Terminal terminal(screen, console, console_out, entry, config, capture, scroll_back);

  const uint8_t options = data[0];
  entry.TerminalType = options & 1 ? 1 : 2;
  entry.AddLfAfterCr = options & 2;
  entry.StripHiBits = options & 4;
  entry.DestructiveBs = options & 8;
  capture.CaptureActive = options & 16;
  const size_t piece = data[1] % 64 + 1;

  std::span<const uint8_t> rest(data + 2, size - 2);
  while (!rest.empty()) {
    const Terminal::Fed fed = terminal.feed(rest.first(std::min(piece, rest.size())));
    if (fed.used == 0 || fed.used > std::min(piece, rest.size())) __builtin_trap();
    rest = rest.subspan(fed.used);
    if (screen.cursor_col < 0 || screen.cursor_col >= Screen::kCols || screen.cursor_row < 0 ||
        screen.cursor_row >= Screen::kRows || terminal.escape_text().size() > 255)
      __builtin_trap();
    // Replies are whole cursor reports.
    if (!fed.replies.empty() && (fed.replies.front() != '\x1b' || fed.replies.back() != '\b'))
      __builtin_trap();
  }
  return 0;
}
