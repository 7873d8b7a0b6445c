#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zorvik {

// What a window covers and the drawing state before it opened.
struct WindowRecord {
  std::unique_ptr<WindowRecord> Previous;
  uint8_t SavedTopLeft[2] = {};  // column, row, 0-based absolute
  uint8_t SavedBottomRight[2] = {};
  // Relative to the saved window; a hidden cursor sits outside it, so these may
  // be 0 or negative.
  int SavedCursorX = 1, SavedCursorY = 1;
  uint8_t SavedAttribute = 0x07;
  std::vector<Cell> SaveBuffer;
};

// The screen toolkit's state: the window stack over the platform's console.
struct Toolkit {
  explicit Toolkit(Platform& p) : platform(p), console(p.console) {}
  Platform& platform;
  Console& console;
  std::unique_ptr<WindowRecord> window_stack;  // top window, or none
  // The attribute found at start-up.
  uint8_t start_attr = 0x07;
  // How long a status or error box stays when no key is pressed (Message Hold).
  int message_hold_ms = 2500;
};

// Attribute modes of write_at.
enum : int { kNormal = 0, kHighlight = 1, kReverse = 2 };

// Absolute 1-based bounds; fill 1 space, 2..4 the shades.
void open_window(Toolkit& ui, int left, int top, int right, int bottom, int fill, bool framed,
                 std::string_view title);
void close_window(Toolkit& ui);
int window_depth(const Toolkit& ui);
void write_at(Toolkit& ui, int x, int y, int mode, std::string_view text);
void write_menu_item(Toolkit& ui, int x, int y, int hot_position, std::string_view text);
void blank_cells(Toolkit& ui, int x, int y, int count, int fill);
int window_width(const Toolkit& ui);
int window_height(const Toolkit& ui);
// The text attribute with a foreground that stands out from the text colour on
// the same background.
uint8_t highlight_attribute(const Toolkit& ui);
// Relative luminance (0 black .. 1 white) of a text colour 0..15 as the screen
// shows it, and the contrast ratio of two (1 .. 21).
double colour_luminance(int colour);
double colour_contrast(int a, int b);
uint8_t reverse_attribute(const Toolkit& ui);
void cursor_normal(Toolkit& ui);
void cursor_block(Toolkit& ui);
// Switches the cursor off and parks it at the start of the last screen row, as
// far out of the way as the 25 rows allow; callers position it again before writing.
void cursor_hidden(Toolkit& ui);

// Tunes: the bell rings once, every note's time is still waited.
void error_tune(Toolkit& ui);
void bad_key_beep(Toolkit& ui);
void success_tune(Toolkit& ui);
void failure_tune(Toolkit& ui);
void connect_tune(Toolkit& ui);

// TRUE at once when flag is; otherwise reads a waiting key and tells whether it was Esc.
bool check_abort(Toolkit& ui, bool flag);

// Writes label (when not empty) and the current time, highlighted, at (column, row).
void show_time_at(Toolkit& ui, int column, int row, bool twelve_hour, std::string_view label);

}  // namespace zorvik
