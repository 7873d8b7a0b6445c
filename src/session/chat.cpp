#include "session/chat.h"

#include "platform/control_bytes.h"
#include "platform/keyboard.h"
#include "screen/input.h"
#include "screen/window.h"

namespace zorvik {

namespace {

constexpr int kLastColumn = 79;

// One half of the split screen: text goes on a fixed row near its foot, and the
// half scrolls up as one block when a line is full or ends.
struct ChatArea {
  int top, bottom;  // rows, 1-based
  int text_row;
  int column = 1;
};

// Rows top..bottom move up one line and the bottom one is blanked in the current
// attribute, as the video BIOS scrolls a region.
void scroll_area(Session& s, const ChatArea& area) {
  Screen& screen = s.platform.screen;
  for (int r = area.top - 1; r < area.bottom - 1; ++r)
    for (int c = 0; c < Screen::kCols; ++c) screen.at(c, r) = screen.at(c, r + 1);
  for (int c = 0; c < Screen::kCols; ++c)
    screen.at(c, area.bottom - 1) = Cell{' ', s.platform.console.text_attr};
}

// One character into a half, through the console device like the terminal's: a
// backspace, line feed or escape sequence acts on the console's cursor, and the
// half's column does not follow it.
void show_in(Session& s, ChatArea& area, uint8_t c) {
  s.ui.console.goto_xy(area.column, area.text_row);
  s.console_out.write(c);
  if (c == ctl::CR || ++area.column > kLastColumn) {
    area.column = 1;
    scroll_area(s, area);
  }
}

// The reversed line between the halves: runs of spaces, the labels between them.
void draw_divider(Session& s) {
  Console& con = s.ui.console;
  const uint8_t saved = con.text_attr;
  con.text_attr = reverse_attribute(s.ui);
  con.goto_xy(1, 13);
  repeat_char(s.ui, ' ', 10);
  con.write("\x1e Them \x1e");
  repeat_char(s.ui, ' ', 9);
  con.write("Chat Mode, Hit Esc to Exit");
  repeat_char(s.ui, ' ', 10);
  con.write("\x1f You \x1f");
  repeat_char(s.ui, ' ', 10);
  con.text_attr = saved;
}

// What the user typed: to the line as it is (no high-bit stripping, no backspace
// translation) and always shown. A key the line refuses (its queue full) is not
// shown, as in the terminal, so that what is on screen is what went out.
void type_in(Session& s, ChatArea& local, const uint8_t* codes, size_t n) {
  if (s.driver.PortIsOpen && !report_lost_device(s, true) &&
      !send_typed(s, std::string_view(reinterpret_cast<const char*>(codes), n)))
    return;
  for (size_t i = 0; i < n; ++i) show_in(s, local, codes[i]);
}

}  // namespace

void chat_mode(Session& s) {
  Platform& p = s.platform;
  SerialDriver& d = s.driver;
  open_window(s.ui, 1, 1, 80, 25, 1, false, "");
  draw_divider(s);
  ChatArea remote{1, 12, 11};
  ChatArea local{15, 25, 24};
  s.ui.console.goto_xy(local.column, local.text_row);

  bool done = false;
  while (!done) {
    d.service();
    // What is held now is shown before the keyboard is looked at; no more than a
    // ring's worth, so that Esc still gets through while the far end floods.
    if (!buffer_empty(d.ReceiveBuffer)) {
      // Counted first: an XOFF notice waits, and what comes meanwhile is the next pass's.
      for (int n = buffer_count(d.ReceiveBuffer); n > 0 && !buffer_empty(d.ReceiveBuffer); --n) {
        uint8_t c = d.peek();
        d.consume(1);
        if (c == ctl::XOFF) {
          xoff_notice(s);
          c = 0;  // shown as a blank; the column still moves on
        }
        show_in(s, remote, c);
      }
      s.ui.console.goto_xy(local.column, local.text_row);
      p.refresh_if_due();
    }
    if (p.key_waiting()) {
      uint8_t codes[2] = {p.read_key(), 0};
      size_t n = 1;
      // Both codes of an extended key go out as typed; its scan code is never
      // taken for an Esc of its own.
      if (codes[0] == 0) codes[n++] = p.read_key();
      if (codes[0] == ctl::ESC) {
        done = true;
      } else {
        type_in(s, local, codes, n);
      }
    } else if (!d.receive_waiting()) {
      report_lost_device(s, false);
      p.wait_until(kNever);
    }
  }
  // A sequence left half-written by either side would take the terminal's next
  // text as its end: CAN cancels it without showing anything.
  if (s.console_out.in_sequence()) s.console_out.write(ctl::CAN);
  close_window(s.ui);
}

}  // namespace zorvik
