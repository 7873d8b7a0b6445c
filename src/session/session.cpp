#include "session/session.h"

#include "platform/control_bytes.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "serial/timed.h"

namespace zorvik {

namespace {
}

void handle_received_characters(Session& s, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const Terminal::Fed fed = s.terminal.feed(bytes);
    bytes = bytes.subspan(fed.used);
    // A reply goes out as typing does: waiting here would stop the line being read.
    if (!fed.replies.empty()) send_typed(s, fed.replies);
    if (fed.xoff) xoff_notice(s);
  }
}

bool send_typed(Session& s, std::string_view bytes) {
  if (s.driver.queue_typed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    s.TypingRefusedShown = false;
    return true;
  }
  // Said once while keys are refused: a long paste must not hold a box per key.
  if (!s.TypingRefusedShown) show_status(s.ui, kTypingRefusedText);
  s.TypingRefusedShown = true;
  return false;
}

bool report_lost_device(Session& s, bool typed) {
  if (!s.driver.device_lost()) {
    s.DeviceLossShown = false;
    return false;
  }
  if (!s.DeviceLossShown)
    show_error(s.ui, kLostDeviceText);
  else if (typed)
    show_status(s.ui, kLostDeviceText);
  s.DeviceLossShown = true;
  return true;
}

void xoff_notice(Session& s) {
  if (!s.driver.XonXoffEnabled) return;
  open_window(s.ui, 31, 11, 49, 15, 1, true, "");
  write_at(s.ui, 4, 3, kNormal, "XOFF Received");
  cursor_hidden(s.ui);
  s.platform.delay(750);
  s.driver.send_byte(ctl::XON);
  wait_transmitter_empty(s.driver);
  close_window(s.ui);
}

}  // namespace zorvik
