// Arbitrary bytes from the line straight into the terminal: TTY or ANSI with the
// entry's options chosen by the first byte. One terminal takes the rest in pieces
// whose size the second byte chooses, another one byte a call: both must end with
// the same screen, the same kept characters and the same replies. No machine, no
// line: only the screen and the sinks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/terminal_parts.h"
#include "config/config.h"
#include "session/capture.h"
#include "session/scroll_back.h"
#include "terminal/terminal.h"
#include "sim/sim.h"

using namespace zorvik;

namespace {

struct Rig : zorvik::testing::TerminalParts {
  explicit Rig(uint8_t options) {
    set_config_defaults(config, "");
    entry = config.DefaultEntry;
    entry.TerminalType = options & 1 ? 1 : 2;
    entry.AddLfAfterCr = options & 2;
    entry.StripHiBits = options & 4;
    entry.DestructiveBs = options & 8;
    capture.CaptureActive = options & 16;
  }

  void feed(std::span<const uint8_t> bytes, size_t piece) {
    while (!bytes.empty()) {
      const size_t n = std::min(piece, bytes.size());
      const Terminal::Fed fed = terminal.feed(bytes.first(n));
      if (fed.used == 0 || fed.used > n) __builtin_trap();
      bytes = bytes.subspan(fed.used);
      if (screen.cursor_col < 0 || screen.cursor_col >= Screen::kCols || screen.cursor_row < 0 ||
          screen.cursor_row >= Screen::kRows || terminal.escape_text().size() > 255)
        __builtin_trap();
      replies += fed.replies;
      xoffs += fed.xoff;
    }
  }

  std::string replies;
  int xoffs = 0;
};

bool same(const Rig& a, const Rig& b) {
  return a.screen.cells == b.screen.cells && a.screen.cursor_col == b.screen.cursor_col &&
         a.screen.cursor_row == b.screen.cursor_row &&
         a.console_out.attr() == b.console_out.attr() &&
         a.terminal.escape_text() == b.terminal.escape_text() && a.replies == b.replies &&
         a.xoffs == b.xoffs && a.scroll_back.ScrollBack == b.scroll_back.ScrollBack &&
         a.scroll_back.ScrollBackNext == b.scroll_back.ScrollBackNext &&
         a.scroll_back.ScrollBackOldest == b.scroll_back.ScrollBackOldest &&
         a.capture.CaptureBuffer.Tail == b.capture.CaptureBuffer.Tail &&
         std::equal(a.capture.CaptureBuffer.Data,
                    a.capture.CaptureBuffer.Data + a.capture.CaptureBuffer.Tail,
                    b.capture.CaptureBuffer.Data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> text(data + 2, size - 2);
  Rig pieces(data[0]), bytes(data[0]);
  pieces.feed(text, data[1] % 64 + 1);
  bytes.feed(text, 1);
  if (!same(pieces, bytes)) __builtin_trap();
  // Replies are whole cursor reports.
  if (!pieces.replies.empty() &&
      (pieces.replies.front() != '\x1b' || pieces.replies.back() != '\b'))
    __builtin_trap();
  return 0;
}
