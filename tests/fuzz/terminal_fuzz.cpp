// Arbitrary bytes from the line through the received-character path: TTY or ANSI
// with the entry's options chosen by the first byte.
#include <cstddef>
#include <cstdint>

#include "config/config.h"
#include "sim/sim.h"
#include "session/session.h"
#include "session/terminal.h"

using namespace zorvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  sim::SimMachine m;
  sim::LoopbackSerial line(m.clock);
  line.set_carrier(true);
  m.ports.attach(2, &line);
  Session s(m.platform);
  set_config_defaults(s.config, "");
  s.CurrentEntry = s.config.DefaultEntry;
  const uint8_t options = data[0];
  s.CurrentEntry.TerminalType = options & 1 ? 1 : 2;
  s.CurrentEntry.AddLfAfterCr = options & 2;
  s.CurrentEntry.StripHiBits = options & 4;
  s.CurrentEntry.DestructiveBs = options & 8;
  s.driver.XonXoffEnabled = options & 16;
  s.capture.CaptureActive = options & 32;
  s.driver.CurrentPort.Port = 2;
  s.driver.open_port(s.driver.CurrentPort);
  for (size_t i = 1; i < size; ++i) {
    handle_received_character(s, data[i]);
    const Screen& scr = m.platform.screen;
    if (scr.cursor_col < 0 || scr.cursor_col >= Screen::kCols || scr.cursor_row < 0 ||
        scr.cursor_row >= Screen::kRows || s.terminal.EscapeText.size() > 255)
      __builtin_trap();
    // The replies queued for the line are sent on, so the ring never overflows.
    s.driver.service();
  }
  return 0;
}
