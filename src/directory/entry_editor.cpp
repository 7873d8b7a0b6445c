#include "directory/entry_editor.h"

#include <initializer_list>
#include <string>

#include "directory/directory.h"
#include "directory/phone_list.h"
#include "directory/port_dialog.h"
#include "platform/keyboard.h"
#include "screen/edit_window.h"
#include "screen/input.h"
#include "support/text.h"
#include "transfer/framework.h"

namespace zorvik {

namespace {

constexpr uint8_t kEnterKey = 13, kEscKey = 27;
// The longest protocol name: a shorter one also covers what a longer one left.
constexpr size_t kProtocolNameWidth = 17;
constexpr char kPasswordMask = '*';

struct ItemPlace {
  const char* label;
  int label_column;
  int row;
  int value_column;
};

constexpr ItemPlace kItems[kEntryItems] = {
    {"Name:", 3, 3, 25},
    {"Number:", 3, 4, 25},
    {"Baud Rate:", 3, 5, 14},
    {"Data Bits:", 25, 5, 36},
    {"Data Parity:", 3, 6, 16},
    {"Stop Bits:", 25, 6, 36},
    {"Default Protocol:", 3, 7, 25},
    {"Dial Prefix:", 3, 8, 16},
    {"Logon Name:", 3, 9, 25},
    {"Password:", 3, 10, 25},
    {"Terminal Type:", 3, 11, 18},
    {"Local Echo:", 3, 12, 15},
    {"Received BS Destructive:", 3, 13, 28},
    {"BS Key Sends BS or DELete:", 3, 14, 30},
    {"Strip Hi Bits? (Pure ASCII):", 3, 15, 32},
    {"Add LF after incoming CR?:", 3, 16, 30},
    {"Clear last date called and number of calls?", 3, 17, 0},
};

std::string protocol_text(const ConfigRecord& config, uint8_t protocol) {
  std::string name;
  if (protocol >= 1 && protocol <= static_cast<int>(ProtocolNames.size()))
    name = std::string(ProtocolNames[protocol - 1]);
  else if (protocol >= kProtocolFirstExternal && protocol <= kProtocolLastExternal)
    name = config.Transfer.ExternalProtocols[protocol - kProtocolFirstExternal].Name.str();
  return pad_right(name, kProtocolNameWidth);
}

// The prefix an entry's number selects; none for a number outside 1..3.
std::string prefix_text(const ConfigRecord& config, uint8_t n) {
  if (n < 1 || n > static_cast<int>(config.DialPrefix.size())) return std::string(25, ' ');
  return config.DialPrefix[n - 1].str();
}

// Always the field's full width, so the mask does not tell the length either.
std::string masked(const std::string& password) {
  return std::string(10, is_blank(password) ? ' ' : kPasswordMask);
}

// A text item edited over the field's full width; Esc keeps the old text.
template <size_t N>
void edit_text_item(Toolkit& ui, const ItemPlace& place, PString<N>& field) {
  field.set(edit_text_field(ui, place.label_column, place.value_column, place.row, "",
                            pad_right(field.str(), N)));
}

// A blank backdrop under a choice, from row top (screen rows) down.
void open_backdrop(Toolkit& ui, int top, int right = 58, int bottom = 21) {
  open_window(ui, 16, top, right, bottom, 1, false, "");
}

// Index of the chosen item (0-based), or -1 on Esc.
int pick(Toolkit& ui, int left, int top, int width, std::initializer_list<const char*> items,
         const char* keys, int initial) {
  MenuSpec spec;
  spec.Count = static_cast<uint8_t>(items.size());
  spec.Width = static_cast<uint8_t>(width);
  spec.Left = static_cast<uint8_t>(left);
  spec.Top = static_cast<uint8_t>(top);
  spec.Initial = static_cast<uint8_t>(initial);
  size_t i = 0;
  for (const char* item : items) {
    spec.Items[i] = item;
    spec.Keys[i] = keys[i];
    spec.HotPos[i] = 1;
    ++i;
  }
  const char key = pick_from_menu(ui, spec);
  for (i = 0; i < items.size(); ++i)
    if (keys[i] == key) return static_cast<int>(i);
  return -1;
}

void edit_item(Toolkit& ui, const ConfigRecord& config, int item, PhoneEntry& w) {
  const ItemPlace& place = kItems[item - 1];
  switch (item) {
    case 1: edit_text_item(ui, place, w.Name); return;
    case 2: edit_text_item(ui, place, w.Number); return;
    case 9: edit_text_item(ui, place, w.LogonName); return;
    case 10: edit_text_item(ui, place, w.Password); return;
    case 7: {
      const uint8_t p =
          choose_protocol(ui, "", w.DefaultProtocol, config.Transfer.ExternalProtocols);
      if (p != 0) w.DefaultProtocol = p;
      return;
    }
    default: break;
  }
  switch (item) {
    case 3:
      open_backdrop(ui, 6);
      w.BaudIndex = pick_baud_rate(ui, 4, w.BaudIndex);
      break;
    case 4:
      open_backdrop(ui, 6);
      w.DataBits = pick_data_bits(ui, 4, w.DataBits);
      break;
    case 5:
      open_backdrop(ui, 7);
      w.Parity = pick_parity(ui, 5, w.Parity);
      break;
    case 6:
      open_backdrop(ui, 7);
      w.StopBits = pick_stop_bits(ui, 5, w.StopBits);
      break;
    case 8: {
      open_backdrop(ui, 9);
      for (int n = 1; n <= 3; ++n)
        write_at(ui, 23, 2 + n, kHighlight, config.DialPrefix[static_cast<size_t>(n - 1)].str());
      const int initial =
          w.DialPrefixNumber >= 1 && w.DialPrefixNumber <= 3 ? w.DialPrefixNumber : 1;
      const int chosen = pick(ui, 23, 10, 1, {"1", "2", "3"}, "123", initial);
      if (chosen >= 0) w.DialPrefixNumber = static_cast<uint8_t>(chosen + 1);
      break;
    }
    case 11: {
      open_backdrop(ui, 12);
      const int chosen =
          pick(ui, 25, 13, 6, {"TTY   ", "ANSI  "}, "TA", w.TerminalType == kTerminalAnsi ? 2 : 1);
      if (chosen >= 0) w.TerminalType = chosen == 1 ? kTerminalAnsi : kTerminalTty;
      break;
    }
    case 12:
      open_backdrop(ui, 13);
      w.LocalEcho = pick_yes_no(ui, 22, 14, w.LocalEcho);
      break;
    case 13:
      open_backdrop(ui, 14);
      w.DestructiveBs = pick_yes_no(ui, 35, 15, w.DestructiveBs);
      break;
    case 14: {
      open_backdrop(ui, 15);
      const int chosen = pick(ui, 37, 16, 3, {"BS", "DEL"}, "BD", w.BsKeySendsBs ? 1 : 2);
      if (chosen >= 0) w.BsKeySendsBs = chosen == 0;
      break;
    }
    case 15:
      open_backdrop(ui, 16);
      w.StripHiBits = pick_yes_no(ui, 39, 17, w.StripHiBits);
      break;
    case 16:
      open_backdrop(ui, 17);
      w.AddLfAfterCr = pick_yes_no(ui, 37, 18, w.AddLfAfterCr);
      break;
    case 17:
      open_backdrop(ui, 18, 61, 22);
      if (pick_yes_no(ui, 30, 19, false)) clear_call_statistics(w);
      break;
    default: return;
  }
  close_window(ui);
}

}  // namespace

void draw_entry_item(Toolkit& ui, const ConfigRecord& config, int item, int label_mode,
                     int value_mode, const PhoneEntry& e, bool show_password) {
  if (item < 1 || item > kEntryItems) return;
  const ItemPlace& place = kItems[item - 1];
  write_at(ui, place.label_column, place.row, label_mode, place.label);
  std::string value;
  switch (item) {
    case 1: value = e.Name.str(); break;
    case 2: value = e.Number.str(); break;
    case 3: value = pad_left(baud_rate_text(e.BaudIndex), 5) + " "; break;
    case 4: value = std::to_string(e.DataBits); break;
    case 5: value = parity_name(e.Parity); break;
    case 6: value = std::to_string(e.StopBits); break;
    case 7: value = protocol_text(config, e.DefaultProtocol); break;
    case 8:
      write_at(ui, place.value_column, place.row, value_mode, std::to_string(e.DialPrefixNumber));
      value = prefix_text(config, e.DialPrefixNumber);
      write_at(ui, 25, place.row, value_mode, value);
      return;
    case 9: value = e.LogonName.str(); break;
    case 10: value = show_password ? e.Password.str() : masked(e.Password.str()); break;
    case 11:
      value = e.TerminalType == kTerminalTty    ? "TTY   "
              : e.TerminalType == kTerminalAnsi ? "ANSI  "
                                                : "      ";
      break;
    case 12: value = yes_no_text(e.LocalEcho); break;
    case 13: value = yes_no_text(e.DestructiveBs); break;
    case 14: value = e.BsKeySendsBs ? "BS " : "DEL"; break;
    case 15: value = yes_no_text(e.StripHiBits); break;
    case 16: value = yes_no_text(e.AddLfAfterCr); break;
    default: return;  // 17 is an action and shows no value
  }
  write_at(ui, place.value_column, place.row, value_mode, value);
}

bool run_entry_editor(Toolkit& ui, const ConfigRecord& config, PhoneEntry& w) {
  open_edit_window(ui, "Edit", 50, 17);
  bool show_password = false;
  auto draw = [&](int item, int mode) {
    draw_entry_item(ui, config, item, mode, mode, w, show_password);
  };
  for (int item = 1; item <= kEntryItems; ++item) draw(item, kNormal);
  cursor_hidden(ui);
  ItemSelection selection(kEntryItems, draw);

  for (;;) {
    uint8_t key = ui.platform.read_key();
    if (read_extended_key(ui, key)) {
      if (key == scan::Up) selection.up();
      if (key == scan::Down) selection.down();
      continue;
    }
    if (key == kEscKey) break;
    if (key != kEnterKey) continue;
    // The password is shown once the user edits it.
    if (selection.selected() == 10) show_password = true;
    edit_item(ui, config, selection.selected(), w);
    selection.down();
    cursor_hidden(ui);
  }

  const bool save = ask_yes_no(ui, "Save any Changes?", true);
  cursor_hidden(ui);
  close_window(ui);
  return save;
}

bool run_entry_info(Toolkit& ui, const ConfigRecord& config, const PhoneEntry& e) {
  open_window(ui, 10, 1, 60, 24, 1, true, "Phone Item Info");
  for (int item = 1; item < kEntryItems; ++item)
    draw_entry_item(ui, config, item, kNormal, kHighlight, e, false);
  write_at(ui, 3, 18, kNormal, "Last Call Date:");
  write_at(ui, 25, 18, kHighlight, format_entry_date(e.LastCallDate.str(), config.DateFormat));
  write_at(ui, 3, 19, kNormal, "Last Call Time:");
  write_at(ui, 25, 19, kHighlight, format_entry_time(e.LastCallTime.str(), config.Use12HourClock));
  write_at(ui, 3, 20, kNormal, "Number of Calls:");
  write_at(ui, 28, 20, kHighlight, number_to_text(e.CallCount, 5));
  write_at(ui, 13, 22, kHighlight, "Press \"E\" to Edit Record");
  cursor_hidden(ui);
  uint8_t key = ui.platform.read_key();
  close_window(ui);
  if (read_extended_key(ui, key)) key = 0;
  return key == 'E' || key == 'e';
}

void edit_entry(DirectoryContext& d) {
  PhoneNode* node = d.phones.view.Current;
  if (!node) return;
  PhoneEntry w = node->Entry;
  // By the name before the edit, so a renamed connected entry is still known.
  const bool connected = d.driver.CarrierDetected && d.CurrentEntry.Name.str() == w.Name.str();
  if (!run_entry_editor(d.ui, d.config, w)) return;
  node->Entry = w;
  save_phone_list(d.ui, d.phones.list, d.config);
  if (connected) d.CurrentEntry = w;
}

void show_entry_info(DirectoryContext& d) {
  PhoneNode* node = d.phones.view.Current;
  if (!node) return;
  if (run_entry_info(d.ui, d.config, node->Entry)) edit_entry(d);
  cursor_normal(d.ui);
}

}  // namespace zorvik
