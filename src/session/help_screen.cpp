#include "session/help_screen.h"

#include <string_view>

#include "screen/window.h"

namespace zorvik {

namespace {

// One command: its key, what it does, and the letter of that to highlight.
struct HelpItem {
  std::string_view key;
  std::string_view text;
  int hot;
};

// In VT mode the function keys, PgUp and PgDn go to the remote side: the Alt
// keys on the right stand in for help, upload and download there.
// One screen row: a command on the left and one on the right (empty key: none).
struct HelpRow {
  int row;
  HelpItem left, right;
};

constexpr HelpRow kHelpRows[] = {
    {5, {"Alt A", "Activate Chat Mode", 1}, {"Alt M", "Manual Dial", 1}},
    {6, {"Alt B", "Send Break", 6}, {"Alt O", "Outside to DOS", 1}},
    {7, {"Alt C", "Clear the Screen", 1}, {"Alt P", "Change Port Parameters", 8}},
    {8, {"Alt D", "Dialing Functions", 1}, {"Alt Q", "Quick Re-Dial", 1}},
    {9, {"Alt E", "Toggle Local Echo On/Off", 14}, {"Alt R", "Run External Program", 1}},
    {10, {"Alt H", "Hang up modem", 1}, {"Alt S", "Session Capture On/Off", 1}},
    {11, {"Alt I", "Send Modem Init. String", 12}, {"Alt U", "Update Configuration", 1}},
    {12, {"Alt K", "Scroll BacK", 11}, {"Alt W", "Write Screen to File", 1}},
    {13, {"Alt L", "Current Line Status", 9}, {"Alt X", "EXit Zorvik", 2}},
    {16, {"F1", "Help With Commands", 1}, {"PgDn", "Download Files", 1}},
    {17, {"F2", "Send Name", 6}, {"PgUp", "Upload Files", 1}},
    {18, {"F3", "Send Password", 6}, {"Alt T", "Transmit Files (VT)", 1}},
    {19, {"F4", "Send Tagline", 6}, {"Alt G", "Get Files (VT)", 1}},
    {20, {"Alt V", "View Status Line On/Off", 1}, {"Alt Z", "Zorvik Help (VT)", 1}},
};

void write_item(Toolkit& ui, int key_column, int row, const HelpItem& item) {
  if (item.key.empty()) return;
  write_at(ui, key_column, row, kHighlight, item.key);
  write_menu_item(ui, key_column + 7, row, item.hot, item.text);
}

}  // namespace

void help_screen(Session& s) {
  Toolkit& ui = s.ui;
  open_window(ui, 1, 1, 80, 25, 1, true, "Zorvik Help");
  write_at(ui, 31, 3, kHighlight, "Zorvik Commands");
  for (const HelpRow& r : kHelpRows) {
    write_item(ui, 4, r.row, r.left);
    write_item(ui, 47, r.row, r.right);
  }
  cursor_hidden(ui);
  Platform& p = s.platform;
  // Left waiting: the terminal reads it.
  while (!p.key_waiting()) p.wait_until(kNever);
  cursor_normal(ui);
  close_window(ui);
}

}  // namespace zorvik
