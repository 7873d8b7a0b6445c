#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "screen/window.h"

namespace zorvik {

// The centred, framed window the entry editor, the setup screens and the
// external programs menu edit their items in, with its two help lines near the
// bottom. w and h are the room the caller's items need; the window is w + 4
// columns (rounded to even) by h + 7 rows (rounded to odd), centred on column
// 40.5 and row 13. Close it with close_window.
void open_edit_window(Toolkit& ui, std::string_view title, int w, int h);

// The highlighted item (1..count) of the list in an editing window. Moving
// redraws the item left (normal) and the one reached (highlighted); both ends
// wrap. The first item starts highlighted.
class ItemSelection {
 public:
  ItemSelection(int count, std::function<void(int item, int mode)> draw)
      : count_(count), draw_(std::move(draw)) {
    if (count_ > 0) draw_(selected_, kHighlight);
  }
  int selected() const { return selected_; }
  void up() { move_to(selected_ == 1 ? count_ : selected_ - 1); }
  void down() { move_to(selected_ == count_ ? 1 : selected_ + 1); }

 private:
  void move_to(int item) {
    draw_(selected_, kNormal);
    selected_ = item;
    draw_(selected_, kHighlight);
  }
  int count_;
  int selected_ = 1;
  std::function<void(int, int)> draw_;
};

// One row of an item screen: the label at label_column, the value at
// value_column, and how Enter edits it (given the row).
struct ItemRow {
  int row = 0;
  std::string label;
  std::function<std::string()> shown;  // the value as the row shows it; none for an action
  std::function<void(int row)> edit;
  int value_column = 36;
  int label_column = 3;
};

// Writes the row's label in label_mode and its value, when it has one, in value_mode.
void draw_item_row(Toolkit& ui, const ItemRow& item, int label_mode, int value_mode);

}  // namespace zorvik
