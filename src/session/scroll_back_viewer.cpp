#include "session/scroll_back_viewer.h"

#include "platform/control_bytes.h"
#include "platform/keyboard.h"
#include "screen/input.h"

namespace zorvik {

namespace {
constexpr int kMaxLine = 78;

uint16_t previous(uint16_t pos) {
  return pos <= 1 ? ScrollBackRing::kScrollBackSize : static_cast<uint16_t>(pos - 1);
}

// Writes a viewer line through the console; the cursor goes to column 1 of the next row.
void show_line(Console& con, const std::string& line) {
  con.write(line);
  con.write("\r\n");
}

// What the viewer keeps between keys: where the first shown line begins and where
// the line after the last shown one begins.
struct View {
  Toolkit& ui;
  const ScrollBackRing& ring;
  uint16_t top;
  uint16_t bottom;

  Console& con() { return ui.console; }

  void fill() {
    while (bottom != ring.ScrollBackNext && con().where_y() < window_height(ui))
      show_line(con(), next_line(ring, bottom));
  }

  void up() {
    if (top == ring.ScrollBackOldest) {
      // Nothing older: the cursor moves within the area, nothing scrolls.
      if (con().where_y() > 1) con().goto_xy(con().where_x(), con().where_y() - 1);
      return;
    }
    if (!move_cursor_in_window(ui, scan::Up)) return;
    // A blank row has come in at the top: the line before goes there.
    previous_line_start(ring, top);
    con().goto_xy(1, 1);
    show_line(con(), next_line(ring, top));
    con().goto_xy(1, 1);
    previous_line_start(ring, top);
    previous_line_start(ring, bottom);
  }

  void down() {
    if (bottom == ring.ScrollBackNext) {
      if (con().where_y() < window_height(ui)) con().goto_xy(con().where_x(), con().where_y() + 1);
      return;
    }
    if (!move_cursor_in_window(ui, scan::Down)) return;
    // The area has scrolled up: the next line goes on the row above the cursor.
    con().goto_xy(1, window_height(ui) - 1);
    show_line(con(), next_line(ring, bottom));
    next_line(ring, top);
  }
};
}  // namespace

std::string next_line(const ScrollBackRing& ring, uint16_t& pos) {
  std::string line;
  int count = 1;
  if (ring.ScrollBack[pos] == ctl::CR && pos != ring.ScrollBackNext)
    pos = ScrollBackRing::next(pos);
  while (pos != ring.ScrollBackNext && count <= kMaxLine) {
    const uint8_t c = ring.ScrollBack[pos];
    if (c == ctl::CR) break;
    if (c != ctl::BEL && c != ctl::LF) line += static_cast<char>(c);
    ++count;
    pos = ScrollBackRing::next(pos);
  }
  return line;
}

void previous_line_start(const ScrollBackRing& ring, uint16_t& pos) {
  int returns = 0;
  while (pos != ring.ScrollBackOldest && returns < 2) {
    if (ring.ScrollBack[pos] == ctl::CR) ++returns;
    if (returns < 2) pos = previous(pos);
  }
}

void scroll_back_viewer(Toolkit& ui, const ScrollBackRing& ring) {
  open_window(ui, 1, 23, 80, 25, 1, true, "Scroll Back Buffer");
  write_at(ui, 10, 2, kHighlight, "Use Up and Down arrow Keys to move about, press <Esc> to Exit");
  open_window(ui, 1, 1, 80, 22, 1, false, "");
  View view{ui, ring, ring.ScrollBackOldest, ring.ScrollBackOldest};
  view.fill();
  for (;;) {
    uint8_t key = ui.platform.read_key();
    if (!read_extended_key(ui, key)) {
      if (key == ctl::ESC) break;
      continue;
    }
    switch (key) {
      case scan::Up: view.up(); break;
      case scan::Down: view.down(); break;
      case scan::Left:
      case scan::Right: move_cursor_in_window(ui, key); break;
      default: break;
    }
  }
  close_window(ui);
  close_window(ui);
}

}  // namespace zorvik
