#include "session/scroll_back_viewer.h"

#include <algorithm>
#include <string_view>

#include "platform/control_bytes.h"
#include "platform/keyboard.h"
#include "screen/input.h"

namespace zorvik {

namespace {
constexpr int kMaxLine = 78;
constexpr std::string_view kHelp =
    "Use Up, Down, PgUp, PgDn, Home and End to move about, press <Esc> to Exit";

// The text area: which line is on its first row, the cursor in it, and the lines
// found when the viewer opened (nothing new arrives while it is open).
struct View {
  Toolkit& ui;
  const ScrollBackRing& ring;
  std::vector<uint32_t> starts = line_starts(ring);
  size_t top = 0;

  Console& con() { return ui.console; }
  int rows() { return window_height(ui); }
  size_t count() const { return starts.size(); }
  size_t last_top() { return count() > static_cast<size_t>(rows()) ? count() - rows() : 0; }
  // The row of the newest line when the last page is shown, or of the first row
  // after the text when it does not fill the area.
  int newest_row() { return std::max<int>(1, static_cast<int>(count() - last_top())); }

  void draw() {
    for (int row = 1; row <= rows(); ++row) {
      con().goto_xy(1, row);
      const size_t line = top + row - 1;
      if (line < count()) {
        uint32_t pos = starts[line];
        std::string attrs;
        const std::string text = next_line(ring, pos, &attrs);
        const uint8_t plain = con().text_attr;
        for (size_t i = 0; i < text.size(); ++i) {
          con().text_attr = attrs[i] ? static_cast<uint8_t>(attrs[i]) : plain;
          con().write(static_cast<uint8_t>(text[i]));
        }
        con().text_attr = plain;
      }
      con().clear_to_eol();
    }
  }
  // Shows the page from first (kept within the text) with the cursor on row, in
  // the column it was in.
  void show(size_t first, int row) {
    const int x = con().where_x();
    const size_t wanted = std::min(first, last_top());
    if (wanted != top) {
      top = wanted;
      draw();
    }
    con().goto_xy(x, std::clamp(row, 1, rows()));
  }

  void up() {
    const int y = con().where_y();
    if (y > 1)
      con().goto_xy(con().where_x(), y - 1);
    else if (top > 0)
      show(top - 1, 1);
  }
  void down() {
    const int y = con().where_y();
    if (y < rows())
      con().goto_xy(con().where_x(), y + 1);
    else if (top < last_top())
      show(top + 1, rows());
  }
  void page_up() { show(top > static_cast<size_t>(rows()) ? top - rows() : 0, con().where_y()); }
  void page_down() { show(top + rows(), con().where_y()); }
  void home() { show(0, 1); }
  void end() { show(last_top(), newest_row()); }
};
}  // namespace

std::string next_line(const ScrollBackRing& ring, uint32_t& pos, std::string* attrs) {
  std::string line;
  if (attrs) attrs->clear();
  int count = 1;
  if (ring.ScrollBack[pos] == ctl::CR && pos != ring.ScrollBackNext) pos = ring.next(pos);
  while (pos != ring.ScrollBackNext && count <= kMaxLine) {
    const uint8_t c = ring.ScrollBack[pos];
    if (c == ctl::CR) break;
    if (c != ctl::BEL && c != ctl::LF) {
      line += static_cast<char>(c);
      if (attrs) *attrs += static_cast<char>(ring.Attrs[pos]);
    }
    ++count;
    pos = ring.next(pos);
  }
  return line;
}

std::vector<uint32_t> line_starts(const ScrollBackRing& ring) {
  std::vector<uint32_t> starts;
  uint32_t pos = ring.ScrollBackOldest;
  while (pos != ring.ScrollBackNext) {
    starts.push_back(pos);
    next_line(ring, pos);
  }
  return starts;
}

void scroll_back_viewer(Toolkit& ui, const ScrollBackRing& ring) {
  open_window(ui, 1, 23, 80, 25, 1, true, "Scroll Back Buffer");
  write_at(ui, 1 + (window_width(ui) - static_cast<int>(kHelp.size())) / 2, 2, kHighlight, kHelp);
  open_window(ui, 1, 1, 80, 22, 1, false, "");
  View view{ui, ring};
  view.top = view.last_top();
  view.draw();
  view.end();
  for (;;) {
    uint8_t key = ui.platform.read_key();
    if (!read_extended_key(ui, key)) {
      if (key == ctl::ESC) break;
      continue;
    }
    switch (key) {
      case scan::Up: view.up(); break;
      case scan::Down: view.down(); break;
      case scan::PgUp: view.page_up(); break;
      case scan::PgDn: view.page_down(); break;
      case scan::Home: view.home(); break;
      case scan::End: view.end(); break;
      case scan::Left:
      case scan::Right: move_cursor_in_window(ui, key); break;
      default: break;
    }
  }
  close_window(ui);
  close_window(ui);
}

}  // namespace zorvik
