#include "screen/edit_window.h"

namespace zorvik {

void open_edit_window(Toolkit& ui, std::string_view title, int w, int h) {
  const int a = (w + 4) / 2, c = (h + 7) / 2;
  open_window(ui, 41 - a, 13 - c, 40 + a, 13 + c, 1, true, title);
  // The help sits on the third and second rows above the bottom frame's row.
  const int bottom = window_height(ui);
  write_at(ui, a - 22, bottom - 3, kHighlight, "Use Up and Down Arrows to move between items");
  write_at(ui, a - 17, bottom - 2, kHighlight, "Hit <Enter> to edit, <Esc> to Quit");
}

void draw_item_row(Toolkit& ui, const ItemRow& item, int label_mode, int value_mode) {
  write_at(ui, item.label_column, item.row, label_mode, item.label);
  if (item.shown) write_at(ui, item.value_column, item.row, value_mode, item.shown());
}

}  // namespace zorvik
