#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/window.h"

namespace zorvik {

// After a key has been read into key: when it is 0, reads the scan code into key
// and returns TRUE.
bool read_extended_key(Toolkit& ui, uint8_t& key);

// One line of a pick list: its text, its hot key (upper case) and the position
// in the text of the letter shown highlighted.
struct MenuItem {
  std::string Text;  // at most 30 characters
  char Key = 0;
  uint8_t HotPos = 0;
};

// A pick list in a framed window at screen column Left, row Top, its items
// padded to Width; at most 20 items. Built in place:
//   Menu(24, 8, 16, "Send...").item("Init. String").item("EXit", 2)
struct Menu {
  Menu(int left, int top, int width, std::string_view title = "")
      : Title(title), Width(width), Left(left), Top(top) {}
  // Adds an item whose hot key is its letter at hot_pos (1-based), in upper
  // case; the text spells that letter in capitals where it is not the first.
  Menu& item(std::string_view text, int hot_pos = 1);
  // The item highlighted first; one outside 1..count starts at the first.
  Menu& starting_at(int item) {
    Initial = item;
    return *this;
  }
  int count() const { return static_cast<int>(Items.size()); }

  std::string Title;
  int Initial = 1;
  int Width;
  int Left;
  int Top;
  std::vector<MenuItem> Items;
};

// Edits at the cursor; returns the whole field, or initial after Esc (escaped TRUE).
// The first printable key, typed before any other, replaces the whole initial
// text (an offered name or value); any other key first keeps the usual editing.
std::string edit_line(Toolkit& ui, bool& escaped, std::string_view initial);
int32_t edit_number(Toolkit& ui, bool& escaped, int32_t value, int32_t low, int32_t high,
                    int width);
std::string edit_text_field(Toolkit& ui, int label_column, int field_column, int row,
                            std::string_view label, std::string_view value);
// edit_text_field without a label over value padded to its declared length n
// (the whole width is editable, even when the stored text is shorter); the
// whole field, cut to n.
std::string edit_text_value(Toolkit& ui, int column, int row, std::string_view value, size_t n);
int32_t edit_number_field(Toolkit& ui, int label_column, int field_column, int row,
                          std::string_view label, int32_t value, int32_t low, int32_t high,
                          int width);
// The hot key of the chosen item in upper case, or 27 for Esc.
char pick_from_menu(Toolkit& ui, const Menu& menu);
// The number (1-based) of the chosen item, or 0 for Esc.
int pick_menu_item(Toolkit& ui, const Menu& menu);
// Yes or No; Esc gives default_yes, the value as it was.
bool pick_yes_no(Toolkit& ui, int left, int top, bool default_yes);
bool ask_yes_no(Toolkit& ui, std::string_view message, bool default_yes);
std::string ask_file_name(Toolkit& ui, bool& escaped, std::string_view initial,
                          std::string_view title, std::string_view prompt, int accept1, int accept2,
                          int accept3);
bool move_cursor_in_window(Toolkit& ui, uint8_t scan_code);
void repeat_char(Toolkit& ui, uint8_t ch, int count);

}  // namespace zorvik
