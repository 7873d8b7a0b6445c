#pragma once
// The loop every setup screen runs over its items, and the ways an item is
// edited. A screen is a list of rows in the shared editing window: Up and Down
// move the highlight (wrapping), Enter edits the highlighted item and moves on,
// Esc leaves.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/pstring.h"
#include "screen/edit_window.h"
#include "screen/input.h"

namespace zorvik {

// What the loop needs of a screen: how many items, how to draw one (selected
// or not) and how to edit one.
struct ItemLoop {
  int count = 0;
  std::function<void(int item, bool selected)> draw;  // items are 1-based
  std::function<void(int item)> edit;
};

// Opens the editing window (title, w, h), draws every item, then notes(), and
// runs the loop until Esc; closes the window and leaves the cursor normal.
void run_item_screen(Toolkit& ui, std::string_view title, int w, int h,
                     const std::function<void()>& notes, const ItemLoop& loop);

// The loop over labelled rows: mode 0 draws label and value normally, the
// selected row has both highlighted.
ItemLoop labelled_items(Toolkit& ui, const std::vector<ItemRow>& items);

// ---- Edit kinds ---------------------------------------------------------------

// The line editor over the field's whole declared length (edit_text_value).
template <size_t N>
void edit_text_item(Toolkit& ui, int column, int row, PString<N>& field) {
  field.set_padded(edit_text_value(ui, column, row, field.str(), N));
}

// The number editor at (column, row), range low..high shown in width columns; a
// number out of range is refused with the range message and changes nothing.
void edit_number_item(Toolkit& ui, int column, int row, uint8_t& field, int low, int high,
                      int width);

// Yes/No pick list at screen column x, row y; Esc keeps the value.
void edit_yes_no_item(Toolkit& ui, int x, int y, bool& field);

// A path at (column, row) of its 40-character field. The letter case is kept.
// A directory gets a "/" after its last non-blank character. A path that does
// not fit in the field (the "/" included) is refused with kPathTooLong and the
// old value stays. TRUE when the field changed.
inline constexpr const char* kPathTooLong = "Path is longer than 40 characters: not changed";
bool edit_path_item(Toolkit& ui, int column, int row, PString<40>& field, bool directory);

}  // namespace zorvik
