#pragma once
// A terminal on its own: the screen, the two consoles, the entry and settings it
// follows and the sinks it feeds. No machine, no line.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/config.h"
#include "platform/console.h"
#include "terminal/ansi_console.h"
#include "platform/screen.h"
#include "records/phone_entry.h"
#include "session/capture.h"
#include "session/scroll_back.h"
#include "terminal/terminal.h"
#include "sim/sim.h"

namespace zorvik::testing {

inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// What the ring holds, oldest first.
inline std::string scroll_back_text(const ScrollBackRing& r) {
  std::string text;
  for (uint32_t p = r.ScrollBackOldest; p != r.ScrollBackNext; p = r.next(p))
    text += static_cast<char>(r.ScrollBack[p]);
  return text;
}

struct TerminalParts {
  sim::FakeScreen display;
  Screen screen;
  Console console{screen, display};
  AnsiConsole console_out{screen, display};
  ConfigRecord config;
  PhoneEntry entry;
  SessionCapture capture;
  ScrollBackRing scroll_back;
  Terminal terminal{screen, console, console_out, entry, config, capture, scroll_back};
};

}  // namespace zorvik::testing
