#include "screen/window.h"

#include <algorithm>
#include <cmath>

#include "platform/control_bytes.h"
#include "platform/cp437.h"

#include "support/text.h"

namespace zorvik {

namespace {

// Box-drawing characters of code page 437.
constexpr uint8_t kHorizontal = 196;   // ─
constexpr uint8_t kVertical = 179;     // │
constexpr uint8_t kTopLeft = 218;      // ┌
constexpr uint8_t kTopRight = 191;     // ┐
constexpr uint8_t kBottomLeft = 192;   // └
constexpr uint8_t kBottomRight = 217;  // ┘
constexpr uint8_t kTitleOpen = 180;    // ┤
constexpr uint8_t kTitleClose = 195;   // ├

uint8_t fill_character(int fill) {
  switch (fill) {
    case 2: return 176;  // light shade
    case 3: return 177;  // medium shade
    case 4: return 178;  // dark shade
    default: return ' ';
  }
}

// The 16 text colours as a VGA shows them.
constexpr uint32_t kPalette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                   0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                   0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

uint8_t attribute_of_mode(const Toolkit& ui, int mode) {
  switch (mode) {
    case kHighlight: return highlight_attribute(ui);
    case kReverse: return reverse_attribute(ui);
    default: return ui.console.text_attr;
  }
}

// The direct-video primitives: cells go straight into the screen, whatever the
// console's cursor and wrapping would do, so the bottom-right cell never scrolls.

void fill_window(Toolkit& ui, uint8_t ch, uint8_t attr) {
  const Console& con = ui.console;
  for (int r = con.win_top(); r <= con.win_bottom(); ++r)
    for (int c = con.win_left(); c <= con.win_right(); ++c)
      ui.platform.screen.at(c, r) = Cell{cp437_char(ch), attr};
}

void save_window(Toolkit& ui, std::vector<Cell>& buffer) {
  const Console& con = ui.console;
  buffer.clear();
  buffer.reserve(static_cast<size_t>(con.width() * con.height()));
  for (int r = con.win_top(); r <= con.win_bottom(); ++r)
    for (int c = con.win_left(); c <= con.win_right(); ++c)
      buffer.push_back(ui.platform.screen.at(c, r));
}

void restore_window(Toolkit& ui, const std::vector<Cell>& buffer) {
  const Console& con = ui.console;
  size_t i = 0;
  for (int r = con.win_top(); r <= con.win_bottom(); ++r)
    for (int c = con.win_left(); c <= con.win_right(); ++c) {
      if (i >= buffer.size()) return;
      ui.platform.screen.at(c, r) = buffer[i++];
    }
}

// A run of cells in row y from column x of the current window, cut at its right edge.
void fill_cells(Toolkit& ui, int x, int y, int count, uint8_t ch, uint8_t attr) {
  const Console& con = ui.console;
  if (count <= 0 || x < 1 || y < 1 || x > con.width() || y > con.height()) return;
  int row = con.win_top() + y - 1;
  int first = con.win_left() + x - 1;
  int last = std::min(first + count - 1, con.win_right());
  for (int c = first; c <= last; ++c) ui.platform.screen.at(c, row) = Cell{cp437_char(ch), attr};
}

void draw_frame(Toolkit& ui) {
  Console& con = ui.console;
  const int width = con.width(), height = con.height();
  const uint8_t saved = con.text_attr;
  const uint8_t frame = reverse_attribute(ui);
  fill_cells(ui, 2, 1, width - 1, kHorizontal, frame);
  fill_cells(ui, 2, height, width - 1, kHorizontal, frame);
  con.text_attr = frame;
  for (int y = 2; y <= height - 1; ++y) {
    con.goto_xy(1, y);
    con.write(kVertical);
    con.goto_xy(width, y);
    con.write(kVertical);
  }
  con.text_attr = saved;
  fill_cells(ui, 1, 1, 1, kTopLeft, frame);
  fill_cells(ui, width, 1, 1, kTopRight, frame);
  fill_cells(ui, 1, height, 1, kBottomLeft, frame);
  fill_cells(ui, width, height, 1, kBottomRight, frame);
}

void draw_title(Toolkit& ui, bool framed, std::string_view title) {
  const int width = window_width(ui);
  // A title too long for the top row is cut so that its brackets stay inside the
  // window, and off the frame's corner.
  const int room = width - (framed ? 6 : 5);
  if (room < 1) return;
  if (static_cast<int>(title.size()) > room) title = title.substr(0, room);
  const int len = static_cast<int>(title.size());
  const int o = width - (len + 4);
  write_at(ui, o + 1, 1, kNormal, " ");
  write_at(ui, o + len + 2, 1, kNormal, " ");
  write_at(ui, o + 2, 1, kHighlight, title);
  if (framed) {
    write_at(ui, o, 1, kReverse, std::string(1, static_cast<char>(kTitleOpen)));
    write_at(ui, o + len + 3, 1, kReverse, std::string(1, static_cast<char>(kTitleClose)));
  } else {
    write_at(ui, o, 1, kNormal, "[");
    write_at(ui, o + len + 3, 1, kNormal, "]");
  }
}

}  // namespace

void open_window(Toolkit& ui, int left, int top, int right, int bottom, int fill, bool framed,
                 std::string_view title) {
  Console& con = ui.console;
  auto record = std::make_unique<WindowRecord>();
  record->SavedTopLeft[0] = static_cast<uint8_t>(con.win_left());
  record->SavedTopLeft[1] = static_cast<uint8_t>(con.win_top());
  record->SavedBottomRight[0] = static_cast<uint8_t>(con.win_right());
  record->SavedBottomRight[1] = static_cast<uint8_t>(con.win_bottom());
  record->SavedCursorX = con.where_x();
  record->SavedCursorY = con.where_y();
  record->SavedAttribute = con.text_attr;

  // Bounds off the screen are refused by the console, which keeps its window; the
  // save then covers that window, so closing still puts back what was there.
  con.window(left, top, right, bottom);
  save_window(ui, record->SaveBuffer);
  con.clear_screen();
  record->Previous = std::move(ui.window_stack);
  ui.window_stack = std::move(record);
  fill_window(ui, fill_character(fill), con.text_attr);

  if (framed) draw_frame(ui);
  if (!title.empty()) draw_title(ui, framed, title);
  con.goto_xy(1, 1);
}

void close_window(Toolkit& ui) {
  if (ui.window_stack) {
    Console& con = ui.console;
    std::unique_ptr<WindowRecord> top = std::move(ui.window_stack);
    restore_window(ui, top->SaveBuffer);
    con.window(top->SavedTopLeft[0] + 1, top->SavedTopLeft[1] + 1, top->SavedBottomRight[0] + 1,
               top->SavedBottomRight[1] + 1);
    // Straight into the screen: the saved place may lie outside the window when the
    // cursor was hidden, and it must come back all the same.
    Screen& screen = ui.platform.screen;
    screen.cursor_col = std::clamp(con.win_left() + top->SavedCursorX - 1, 0, Screen::kCols - 1);
    screen.cursor_row = std::clamp(con.win_top() + top->SavedCursorY - 1, 0, Screen::kRows - 1);
    con.text_attr = top->SavedAttribute;
    ui.window_stack = std::move(top->Previous);
  }
  cursor_normal(ui);
}

int window_depth(const Toolkit& ui) {
  int depth = 0;
  for (const WindowRecord* w = ui.window_stack.get(); w; w = w->Previous.get()) ++depth;
  return depth;
}

void write_at(Toolkit& ui, int x, int y, int mode, std::string_view text) {
  Console& con = ui.console;
  const uint8_t saved = con.text_attr;
  con.goto_xy(x, y);
  con.text_attr = attribute_of_mode(ui, mode);
  con.write(text);
  con.text_attr = saved;
}

void write_menu_item(Toolkit& ui, int x, int y, int hot_position, std::string_view text) {
  write_at(ui, x, y, kNormal, text);
  if (hot_position >= 1 && hot_position <= static_cast<int>(text.size()))
    write_at(ui, x + hot_position - 1, y, kHighlight, text.substr(hot_position - 1, 1));
}

void blank_cells(Toolkit& ui, int x, int y, int count, int fill) {
  ui.console.goto_xy(x, y);
  const uint8_t ch = fill_character(fill);
  for (int i = 0; i < count; ++i) ui.console.write(ch);
}

int window_width(const Toolkit& ui) { return ui.console.width(); }
int window_height(const Toolkit& ui) { return ui.console.height(); }

double colour_luminance(int colour) {
  const uint32_t rgb = kPalette[colour & 0x0F];
  auto linear = [](uint32_t channel) {
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) +
         0.0722 * linear(rgb & 0xFF);
}

double colour_contrast(int a, int b) {
  const double la = colour_luminance(a), lb = colour_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Bright or dark, a highlight must stand out: flipping the intensity bit made
// yellow text highlight as brown and dark gray on black as black on black. The
// highlight is the colour most legible on the background, or the next one when the
// text already has it; the background and blink stay.
uint8_t highlight_attribute(const Toolkit& ui) {
  const uint8_t a = ui.console.text_attr;
  const int text = a & 0x0F, background = (a >> 4) & 0x07;
  int best = -1;
  for (int c = 15; c >= 0; --c) {
    if (c == text) continue;
    if (best < 0 || colour_contrast(c, background) > colour_contrast(best, background)) best = c;
  }
  return static_cast<uint8_t>((a & 0xF0) | best);
}

uint8_t reverse_attribute(const Toolkit& ui) {
  const uint8_t a = ui.console.text_attr;
  return static_cast<uint8_t>(((a << 4) & 0x7F) | ((a >> 4) & 0x07));
}

void cursor_normal(Toolkit& ui) { ui.platform.screen.cursor_shape = CursorShape::Normal; }
void cursor_block(Toolkit& ui) { ui.platform.screen.cursor_shape = CursorShape::Block; }

void cursor_hidden(Toolkit& ui) {
  Screen& screen = ui.platform.screen;
  screen.cursor_shape = CursorShape::Hidden;
  screen.cursor_row = Screen::kRows - 1;
  screen.cursor_col = 0;
}

namespace {

struct Note {
  int hz;  // kept for the record of each tune; the terminal has only its bell
  int ms;
};

void play(Toolkit& ui, std::initializer_list<Note> notes, int times = 1) {
  ui.platform.display.bell();
  for (int i = 0; i < times; ++i)
    for (const Note& n : notes) ui.platform.delay(n.ms);
}

}  // namespace

void error_tune(Toolkit& ui) {
  play(ui, {{5100, 100}, {4500, 100}, {3500, 200}, {4500, 100}, {5200, 100}});
}

void bad_key_beep(Toolkit& ui) { play(ui, {{5100, 50}, {4500, 50}, {3500, 75}, {4500, 50}}); }

void success_tune(Toolkit& ui) { play(ui, {{440, 100}, {580, 100}, {670, 200}, {880, 100}}, 3); }

void failure_tune(Toolkit& ui) { play(ui, {{880, 100}, {670, 100}, {580, 200}, {440, 100}}, 3); }

void connect_tune(Toolkit& ui) {
  // A rising sweep without pauses, its top note held, then a low note.
  play(ui, {{560, 10}, {600, 10}, {640, 10}, {680, 10}, {720, 10}, {760, 10 + 300}, {560, 400}});
  Platform& p = ui.platform;
  if (!p.key_waiting()) ui.platform.delay(1000);
  if (p.key_waiting()) p.read_key();
}

bool check_abort(Toolkit& ui, bool flag) {
  if (flag) return true;
  Platform& p = ui.platform;
  if (!p.key_waiting()) return false;
  uint8_t key = p.read_key();
  // An extended key is taken whole, so its scan code is never read later as a character.
  if (key == 0 && p.key_waiting()) p.read_key();
  return key == ctl::ESC;
}

void show_time_at(Toolkit& ui, int column, int row, bool twelve_hour, std::string_view label) {
  if (!label.empty()) {
    write_at(ui, column, row, kNormal, std::string(label) + " ");
    column += static_cast<int>(label.size()) + 1;
  }
  write_at(ui, column, row, kHighlight, time_text(ui.platform.clock, true, twelve_hour));
}

}  // namespace zorvik
