#include "session/terminal.h"

#include <string>

#include "screen/window.h"
#include "serial/timed.h"

namespace zorvik {

namespace {
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kXon = 0x11;
constexpr size_t kMaxEscape = 255;

bool is_backspace(uint8_t c) { return c == 0x08 || c == 0x7F; }
bool is_final(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void capture_byte(Session& s, uint8_t c) {
  if (s.capture.CaptureBuffer.Tail > 1024) flush_capture(s);
  put_byte(s.capture.CaptureBuffer, c);
}

void store_scroll_back(TerminalState& t, uint8_t c) {
  auto next = [](uint16_t pos) -> uint16_t {
    return pos >= TerminalState::kScrollBackSize ? 1 : pos + 1;
  };
  t.ScrollBack[t.ScrollBackNext] = c;
  t.ScrollBackNext = next(t.ScrollBackNext);
  if (t.ScrollBackNext == t.ScrollBackOldest) t.ScrollBackOldest = next(t.ScrollBackOldest);
}
}  // namespace

uint8_t configured_attr(const ConfigRecord& config) {
  return static_cast<uint8_t>(((config.BackgroundColor & 7) << 4) | (config.TextColor & 15));
}

void flush_capture(Session& s) {
  RingBuffer& buf = s.capture.CaptureBuffer;
  if (s.capture.CaptureOpen && !buffer_empty(buf)) {
    // The buffer is only ever filled from position 1, so it is one run.
    uint16_t head = buf.Head, tail = buf.Tail;
    if (tail > head) s.capture.file.write(&buf.Data[head], tail - head);
  }
  clear_buffer(buf);
}

void handle_received_character(Session& s, uint8_t c) {
  const PhoneEntry& entry = s.CurrentEntry;
  Console& con = s.platform.console;
  TerminalState& t = s.terminal;

  if (is_backspace(c) && entry.DestructiveBs) {
    con.goto_xy(con.where_x() - 1, con.where_y());
    con.write(' ');
    con.goto_xy(con.where_x() - 1, con.where_y());
    c = 0;
  }
  if (c == kXoff) xoff_notice(s, c);
  if (c == 0) return;
  if (entry.StripHiBits) c &= 0x7F;

  // Whether this byte belongs to an escape sequence, for the scroll-back.
  bool in_sequence = false;
  switch (entry.TerminalType) {
    case 1:
      con.write(c);
      if (c == '\r' && entry.AddLfAfterCr) con.write('\n');
      break;
    case 2:
      if (t.InEscape) {
        in_sequence = true;
        if (t.EscapeText.size() < kMaxEscape)
          t.EscapeText += static_cast<char>(c);
        else if (is_final(c))
          // A cut sequence keeps its final letter, or the console would end it
          // with the next letter of the text.
          t.EscapeText.back() = static_cast<char>(c);
        if (is_final(c)) {
          finish_escape_sequence(s);
          t.InEscape = false;
          t.EscapeText.clear();
        }
      } else if (c == kEsc) {
        in_sequence = true;
        t.InEscape = true;
        t.EscapeText.assign(1, static_cast<char>(kEsc));
      } else {
        s.platform.console_out.write(c);
        if (c == '\r' && entry.AddLfAfterCr) s.platform.console_out.write('\n');
        if (c == 0x0C) clear_screen(s);
      }
      break;
    default:
      break;
  }

  if (s.capture.CaptureActive) {
    capture_byte(s, c);
    if (c == '\r' && entry.AddLfAfterCr) capture_byte(s, '\n');
  }
  if (!in_sequence) store_scroll_back(t, c);
}

void finish_escape_sequence(Session& s) {
  const std::string& text = s.terminal.EscapeText;
  const char final = text.back();
  if (final == 'h' || final == 'p') return;
  if (final == 'n' && text.find("\x1b[") != std::string::npos) {
    // The remote asks where the cursor is; the answer is always the position.
    const Console& con = s.platform.console;
    std::string reply = "\x1b[" + std::to_string(con.where_y()) + ";" +
                        std::to_string(con.where_x()) + "R\b";
    s.driver.send_bytes(reinterpret_cast<const uint8_t*>(reply.data()), reply.size());
    return;
  }
  s.platform.console_out.write(text);
}

void xoff_notice(Session& s, uint8_t& c) {
  c = 0;
  if (!s.driver.XonXoffEnabled) return;
  open_window(s.ui, 31, 11, 49, 15, 1, true, "");
  write_at(s.ui, 4, 3, kNormal, "XOFF Received");
  cursor_hidden(s.ui);
  s.platform.delay(750);
  s.driver.send_byte(kXon);
  wait_transmitter_empty(s.driver);
  close_window(s.ui);
}

void clear_screen(Session& s) {
  Console& con = s.platform.console;
  cursor_normal(s.ui);
  con.text_attr &= 0x77;
  s.platform.console_out.write("\x1b[0m\r\n");
  con.text_attr = configured_attr(s.config);
  con.clear_screen();
}

}  // namespace zorvik
