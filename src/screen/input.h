#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/window.h"

namespace zorvik {

// After a key has been read into key: when it is 0, reads the scan code into key
// and returns TRUE.
bool read_extended_key(Toolkit& ui, uint8_t& key);

struct MenuSpec {
  std::string Title;
  uint8_t Initial = 1;
  uint8_t Count = 0;  // at most 20
  uint8_t Width = 0;
  uint8_t Left = 1;
  uint8_t Top = 1;
  std::array<std::string, 20> Items;  // each at most 30 characters
  std::array<char, 20> Keys{};        // upper case
  std::array<uint8_t, 20> HotPos{};   // 0 = none
};

// Edits at the cursor; returns the whole field, or initial after Esc (escaped TRUE).
std::string edit_line(Toolkit& ui, bool& escaped, std::string_view initial);
int32_t edit_number(Toolkit& ui, bool& escaped, int32_t value, int32_t low, int32_t high,
                    int width);
std::string edit_text_field(Toolkit& ui, int label_column, int field_column, int row,
                            std::string_view label, std::string_view value);
int32_t edit_number_field(Toolkit& ui, int label_column, int field_column, int row,
                          std::string_view label, int32_t value, int32_t low, int32_t high,
                          int width);
// The hot key of the chosen item in upper case, or 27 for Esc.
char pick_from_menu(Toolkit& ui, const MenuSpec& spec);
bool pick_yes_no(Toolkit& ui, int left, int top, bool default_yes);
bool ask_yes_no(Toolkit& ui, std::string_view message, bool default_yes);
std::string ask_file_name(Toolkit& ui, bool& escaped, std::string_view initial,
                          std::string_view title, std::string_view prompt, int accept1, int accept2,
                          int accept3);
bool move_cursor_in_window(Toolkit& ui, uint8_t scan_code);
void repeat_char(Toolkit& ui, uint8_t ch, int count);

}  // namespace zorvik
