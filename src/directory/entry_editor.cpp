#include "directory/entry_editor.h"

#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "directory/directory.h"
#include "directory/phone_list.h"
#include "platform/control_bytes.h"
#include "platform/keyboard.h"
#include "screen/edit_window.h"
#include "screen/input.h"
#include "screen/port_dialog.h"
#include "support/text.h"

namespace zorvik {

namespace {

// The longest protocol name: a shorter one also covers what a longer one left.
constexpr size_t kProtocolNameWidth = 17;
constexpr char kPasswordMask = '*';
constexpr int kTextColumn = 25;

std::string protocol_text(const ProtocolField& protocols, const ConfigRecord& config,
                          uint8_t protocol) {
  return pad_right(protocols.name ? protocols.name(protocol, config) : "", kProtocolNameWidth);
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
std::function<void(int)> text_edit(Toolkit& ui, PString<N>& field) {
  return
      [&ui, &field](int row) { field.set(edit_text_value(ui, kTextColumn, row, field.str(), N)); };
}

// A choice made over a blank backdrop, from screen column 16 and the row below
// the item's down to (right, bottom); the choice's own list sits two rows below
// the item's.
std::function<void(int)> on_backdrop(Toolkit& ui, std::function<void(int row)> choose,
                                     int right = 58, int bottom = 21) {
  return [&ui, choose = std::move(choose), right, bottom](int row) {
    open_window(ui, 16, row + 1, right, bottom, 1, false, "");
    choose(row);
    close_window(ui);
  };
}

// A Yes/No choice at screen column x; Esc answers No.
std::function<void(int)> yes_no_edit(Toolkit& ui, int x, bool& field) {
  return on_backdrop(ui, [&ui, x, &field](int row) { field = pick_yes_no(ui, x, row + 2, field); });
}

// The terminal types with the character sets they are chosen with: each
// type's own first, then the other one where it makes sense (a board that speaks
// UTF-8 ANSI, a console that speaks the PC character set).
struct TerminalChoice {
  const char* text;
  int hot_pos;
  uint8_t type;
  Charset charset;
};
constexpr TerminalChoice kTerminalChoices[] = {
    {"TTY       ", 1, kTerminalTty, Charset::Cp437},
    {"ANSI      ", 1, kTerminalAnsi, Charset::Cp437},
    {"ANSI UTF-8", 6, kTerminalAnsi, Charset::Utf8},
    {"VT        ", 1, kTerminalVt, Charset::Utf8},
    {"VT CP437  ", 4, kTerminalVt, Charset::Cp437},
};

// 1-based, 0 for a type the list does not have.
int terminal_choice(const PhoneEntry& e) {
  for (size_t i = 0; i < std::size(kTerminalChoices); ++i)
    if (kTerminalChoices[i].type == e.TerminalType &&
        kTerminalChoices[i].charset == character_set(e))
      return static_cast<int>(i) + 1;
  return 0;
}

std::string terminal_text(const PhoneEntry& e) {
  const int choice = terminal_choice(e);
  return choice == 0 ? std::string(10, ' ') : kTerminalChoices[choice - 1].text;
}

void choose_terminal(PhoneEntry& e, int chosen) {
  const TerminalChoice& c = kTerminalChoices[chosen - 1];
  e.TerminalType = c.type;
  // A type's own character set is stored as "by type", as every older entry has it.
  PhoneEntry by_type = e;
  by_type.CharacterSet = kCharsetByType;
  e.CharacterSet = character_set(by_type) == c.charset     ? kCharsetByType
                   : c.charset == Charset::Utf8 ? kCharsetUtf8
                                                           : kCharsetCp437;
}

// The seventeen rows of the entry e, each a label and a value on its own row of
// the editing window; editing a row changes e. The password shows as stars
// until its row is edited (show_password then turns TRUE): it is a secret,
// shown in the clear only while the user is editing it. The last row is an
// action and shows no value.
std::vector<ItemRow> entry_rows(Toolkit& ui, const ConfigRecord& config,
                                const ProtocolField& protocols, PhoneEntry& e,
                                bool& show_password) {
  return {
      {3, "Name:", [&e] { return e.Name.str(); }, text_edit(ui, e.Name), kTextColumn},
      {4, "Number:", [&e] { return e.Number.str(); }, text_edit(ui, e.Number), kTextColumn},
      {5, "Baud Rate:", [&e] { return pad_left(baud_rate_text(e.BaudIndex), 5) + " "; },
       on_backdrop(ui,
                   [&ui, &e](int row) { e.BaudIndex = pick_baud_rate(ui, row - 1, e.BaudIndex); }),
       14},
      {5, "Data Bits:", [&e] { return std::to_string(e.DataBits); },
       on_backdrop(ui,
                   [&ui, &e](int row) { e.DataBits = pick_data_bits(ui, row - 1, e.DataBits); }),
       36, 25},
      {6, "Data Parity:", [&e] { return parity_name(e.Parity); },
       on_backdrop(ui, [&ui, &e](int row) { e.Parity = pick_parity(ui, row - 1, e.Parity); }), 16},
      {6, "Stop Bits:", [&e] { return std::to_string(e.StopBits); },
       on_backdrop(ui,
                   [&ui, &e](int row) { e.StopBits = pick_stop_bits(ui, row - 1, e.StopBits); }),
       36, 25},
      {7, "Default Protocol:",
       [&protocols, &config, &e] { return protocol_text(protocols, config, e.DefaultProtocol); },
       [&ui, &protocols, &config, &e](int) {
         const uint8_t p = protocols.choose ? protocols.choose(ui, e.DefaultProtocol, config) : 0;
         if (p != 0) e.DefaultProtocol = p;
       },
       kTextColumn},
      // The number at column 16, the prefix it selects at 25.
      {8, "Dial Prefix:",
       [&config, &e] {
         return pad_right(std::to_string(e.DialPrefixNumber), 9) +
                prefix_text(config, e.DialPrefixNumber);
       },
       on_backdrop(ui,
                   [&ui, &config, &e](int row) {
                     for (int n = 1; n <= 3; ++n)
                       write_at(ui, 23, 2 + n, kHighlight,
                                config.DialPrefix[static_cast<size_t>(n - 1)].str());
                     const int chosen = pick_menu_item(ui, Menu(23, row + 2, 1)
                                                               .item("1")
                                                               .item("2")
                                                               .item("3")
                                                               .starting_at(e.DialPrefixNumber));
                     if (chosen != 0) e.DialPrefixNumber = static_cast<uint8_t>(chosen);
                   }),
       16},
      {9, "Logon Name:", [&e] { return e.LogonName.str(); }, text_edit(ui, e.LogonName),
       kTextColumn},
      {10, "Password:",
       [&e, &show_password] { return show_password ? e.Password.str() : masked(e.Password.str()); },
       [&show_password, edit = text_edit(ui, e.Password)](int row) {
         show_password = true;
         edit(row);
       },
       kTextColumn},
      {11, "Terminal Type:", [&e] { return terminal_text(e); },
       on_backdrop(ui,
                   [&ui, &e](int row) {
                     Menu menu(25, row + 2, 10);
                     for (const TerminalChoice& c : kTerminalChoices) menu.item(c.text, c.hot_pos);
                     const int chosen = pick_menu_item(ui, menu.starting_at(terminal_choice(e)));
                     if (chosen != 0) choose_terminal(e, chosen);
                   }),
       18},
      {12, "Local Echo:", [&e] { return yes_no_text(e.LocalEcho); },
       yes_no_edit(ui, 22, e.LocalEcho), 15},
      {13, "Received BS Destructive:", [&e] { return yes_no_text(e.DestructiveBs); },
       yes_no_edit(ui, 35, e.DestructiveBs), 28},
      {14,
       "BS Key Sends BS or DELete:", [&e] { return std::string(e.BsKeySendsBs ? "BS " : "DEL"); },
       on_backdrop(
           ui,
           [&ui, &e](int row) {
             const int chosen = pick_menu_item(
                 ui,
                 Menu(37, row + 2, 3).item("BS").item("DEL").starting_at(e.BsKeySendsBs ? 1 : 2));
             if (chosen != 0) e.BsKeySendsBs = chosen == 1;
           }),
       30},
      {15, "Strip Hi Bits? (Pure ASCII):", [&e] { return yes_no_text(e.StripHiBits); },
       yes_no_edit(ui, 39, e.StripHiBits), 32},
      {16, "Add LF after incoming CR?:", [&e] { return yes_no_text(e.AddLfAfterCr); },
       yes_no_edit(ui, 37, e.AddLfAfterCr), 30},
      {17, "Clear last date called and number of calls?", nullptr,
       on_backdrop(
           ui,
           [&ui, &e](int row) {
             if (pick_yes_no(ui, 30, row + 2, false)) clear_call_statistics(e);
           },
           61, 22)},
  };
}

}  // namespace

bool run_entry_editor(Toolkit& ui, const ConfigRecord& config, const ProtocolField& protocols,
                      PhoneEntry& w) {
  open_edit_window(ui, "Edit", 50, 17);
  bool show_password = false;
  const std::vector<ItemRow> rows = entry_rows(ui, config, protocols, w, show_password);
  const int count = static_cast<int>(rows.size());
  auto draw = [&](int item, int mode) { draw_item_row(ui, rows[item - 1], mode, mode); };
  for (int item = 1; item <= count; ++item) draw(item, kNormal);
  cursor_hidden(ui);
  ItemSelection selection(count, draw);

  for (;;) {
    uint8_t key = ui.platform.read_key();
    if (read_extended_key(ui, key)) {
      if (key == scan::Up) selection.up();
      if (key == scan::Down) selection.down();
      continue;
    }
    if (key == ctl::ESC) break;
    if (key != ctl::CR) continue;
    const ItemRow& row = rows[static_cast<size_t>(selection.selected() - 1)];
    row.edit(row.row);
    selection.down();
    cursor_hidden(ui);
  }

  const bool save = ask_yes_no(ui, "Save any Changes?", true);
  cursor_hidden(ui);
  close_window(ui);
  return save;
}

bool run_entry_info(Toolkit& ui, const ConfigRecord& config, const ProtocolField& protocols,
                    const PhoneEntry& e) {
  open_window(ui, 10, 1, 60, 24, 1, true, "Phone Item Info");
  // The rows that show a value; the password stays masked.
  PhoneEntry shown = e;
  bool show_password = false;
  for (const ItemRow& row : entry_rows(ui, config, protocols, shown, show_password))
    if (row.shown) draw_item_row(ui, row, kNormal, kHighlight);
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
  if (!run_entry_editor(d.ui, d.config, d.protocols, w)) return;
  node->Entry = w;
  save_phone_list(d.ui, d.phones.list, d.config);
  if (connected) d.CurrentEntry = w;
}

void show_entry_info(DirectoryContext& d) {
  PhoneNode* node = d.phones.view.Current;
  if (!node) return;
  if (run_entry_info(d.ui, d.config, d.protocols, node->Entry)) edit_entry(d);
  cursor_normal(d.ui);
}

}  // namespace zorvik
