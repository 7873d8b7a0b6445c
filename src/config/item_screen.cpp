/*
 * Drives the setup screens' shared item loop and provides the editors that an item's edit step
 * calls. labelled_items turns a vector of ItemRow into the draw and edit callbacks that
 * run_item_screen calls, both with 1-based item numbers. Each editor writes into the record field
 * passed to it by reference.
 */
#include "config/item_screen.h"

#include "platform/control_bytes.h"
#include "platform/keyboard.h"
#include "screen/edit_window.h"
#include "screen/input.h"
#include "screen/messages.h"
#include "support/text.h"

namespace zorvik {

namespace {
// The width of every path field in the record (PString<40>).
constexpr size_t kPathLength = 40;
}  // namespace

void run_item_screen(Toolkit& ui, std::string_view title, int w, int h,
                     const std::function<void()>& notes, const ItemLoop& loop) {
  open_edit_window(ui, title, w, h);
  for (int i = 1; i <= loop.count; ++i) loop.draw(i, false);
  if (notes) notes();
  // ItemSelection reports a drawing mode, and the loop's draw takes a bool: only kHighlight counts
  // as selected.
  ItemSelection selection(loop.count,
                          [&loop](int item, int mode) { loop.draw(item, mode == kHighlight); });
  for (;;) {
    cursor_hidden(ui);
    uint8_t key = ui.platform.read_key();
    // An extended key counts as its scan code, so H and P move like Up and Down.
    read_extended_key(ui, key);
    if (key == ctl::ESC) break;
    // With no items, every key but Esc is ignored, so the selection is never moved or edited on an
    // empty list.
    if (loop.count == 0) continue;
    switch (key) {
      case scan::Up: selection.up(); break;
      case scan::Down: selection.down(); break;
      case ctl::CR:
        cursor_normal(ui);
        // After an edit the highlight moves to the next item, so pressing Enter again and again
        // walks down the list.
        loop.edit(selection.selected());
        selection.down();
        break;
      default: break;
    }
  }
  close_window(ui);
  cursor_normal(ui);
}

ItemLoop labelled_items(Toolkit& ui, const std::vector<ItemRow>& items) {
  ItemLoop loop;
  loop.count = static_cast<int>(items.size());
  // items is held by reference, so the vector must live until run_item_screen returns; i - 1 turns
  // the 1-based item number into an index.
  loop.draw = [&ui, &items](int i, bool selected) {
    const int mode = selected ? kHighlight : kNormal;
    draw_item_row(ui, items[static_cast<size_t>(i - 1)], mode, mode);
  };
  loop.edit = [&items](int i) {
    const ItemRow& item = items[static_cast<size_t>(i - 1)];
    item.edit(item.row);
  };
  return loop;
}

void edit_number_item(Toolkit& ui, int column, int row, uint8_t& field, int low, int high,
                      int width) {
  field = static_cast<uint8_t>(edit_number_field(ui, 0, column, row, "", field, low, high, width));
}

void edit_yes_no_item(Toolkit& ui, int x, int y, bool& field) {
  field = pick_yes_no(ui, x, y, field);
}

bool edit_path_item(Toolkit& ui, int column, int row, PString<40>& field, bool directory) {
  // One column more than the field holds: a path typed past the 40th character
  // shows there instead of silently overwriting the last one.
  const std::string old = field.str();
  std::string typed = edit_text_field(ui, 0, column, row, "", pad_right(old, kPathLength + 1));
  // If the text comes back exactly as shown, nothing was changed: the field is not written, and
  // the result is FALSE.
  if (typed == pad_right(old, kPathLength + 1)) return false;
  std::string path = trim_right(typed);
  // The "/" is added before the length check, so it counts: a 40-character directory typed without
  // it becomes 41 characters and is refused.
  if (directory && !path.empty() && path.back() != '/') path += '/';
  if (path.size() > kPathLength) {
    show_error(ui, kPathTooLong);
    return false;
  }
  field.set_padded(path);
  return true;
}

}  // namespace zorvik
