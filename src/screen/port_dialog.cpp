#include "screen/port_dialog.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "screen/input.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "support/text.h"

namespace zorvik {

namespace {

// Where each rate's hot key is: every hot key differs, the first digit except
// where another rate has it.
constexpr int kBaudHotPos[9] = {1, 1, 1, 1, 1, 4, 2, 2, 3};

constexpr const char* kParityNames[5] = {"Even ", "Odd  ", "None ", "Mark ", "Space"};

std::string digit_text(uint8_t v) { return std::to_string(v); }

// A number field as wide as any byte's digits, blank after the number: a value
// from a damaged record ("89" data bits) shows whole, and the one written over it
// leaves none of its digits behind.
std::string number_field(uint8_t v) { return pad_right(digit_text(v), 3); }

constexpr size_t kMaxItemText = 30;

// "1: COM1" and the device behind the port, as much as a menu item holds.
std::string port_item_text(int port, const std::string& device) {
  std::string text = std::to_string(port) + ": COM" + std::to_string(port);
  if (device.empty()) return text;
  // A long path keeps its end, the part that tells ports apart.
  constexpr size_t kDeviceWidth = kMaxItemText - 9;
  text += "  ";
  return text + (device.size() <= kDeviceWidth
                     ? device
                     : "..." + device.substr(device.size() - (kDeviceWidth - 3)));
}

// COM1..COM4, each with its device, as wide as the longest.
Menu port_menu(const Toolkit& ui) {
  std::vector<std::string> items;
  size_t width = 0;
  for (int port = 1; port <= 4; ++port) {
    items.push_back(port_item_text(port, ui.platform.ports.device_name(port)));
    width = std::max(width, items.back().size());
  }
  Menu menu(22, 8, static_cast<int>(width));
  for (const std::string& item : items) menu.item(item);
  return menu;
}

}  // namespace

std::string baud_rate_text(uint8_t baud_index) {
  return is_baud_index(baud_index) ? speed_text(BaudTable[baud_index]) : "";
}

std::string parity_name(char parity) {
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(parity)));
  for (const char* name : kParityNames)
    if (name[0] == upper) return name;
  return "     ";
}

uint8_t pick_baud_rate(Toolkit& ui, int r, uint8_t current) {
  Menu menu(21, r + 3, 6);
  for (int i = 0; i < kClassicSpeeds; ++i) {
    std::string text = baud_rate_text(static_cast<uint8_t>(i + 1));
    if (text.size() < 6) text += ' ';
    menu.item(text, kBaudHotPos[i]);
  }
  // The speeds above 115,200 in a second list: all of them would not fit the
  // screen's height in one.
  menu.item("Faster");
  const bool fast = current > kClassicSpeeds && is_baud_index(current);
  const int chosen = pick_menu_item(ui, menu.starting_at(fast ? kClassicSpeeds + 1 : current));
  if (chosen == 0) return current;
  if (chosen <= kClassicSpeeds) return static_cast<uint8_t>(chosen);

  const int count = kLastBaudIndex - kClassicSpeeds;
  Menu faster(28, std::min(r + 3, 25 - count - 1), 6);
  for (uint8_t i = kClassicSpeeds + 1; i <= kLastBaudIndex; ++i)
    faster.item(baud_rate_text(i), 0);  // more rates than distinct digits: arrows and Enter
  const int picked = pick_menu_item(ui, faster.starting_at(fast ? current - kClassicSpeeds : 1));
  return picked == 0 ? current : static_cast<uint8_t>(kClassicSpeeds + picked);
}

uint8_t pick_data_bits(Toolkit& ui, int r, uint8_t current) {
  // A damaged value preselects 8, the usual setting.
  const int initial = current >= 5 && current <= 8 ? current - 4 : 4;
  const int chosen = pick_menu_item(
      ui, Menu(43, r + 3, 1).item("5").item("6").item("7").item("8").starting_at(initial));
  return chosen == 0 ? current : static_cast<uint8_t>(chosen + 4);
}

char pick_parity(Toolkit& ui, int r, char current) {
  Menu menu(23, r + 3, 5);
  // A letter that names no parity preselects "None ".
  int initial = 3;
  for (int i = 0; i < 5; ++i) {
    menu.item(kParityNames[i]);
    if (std::toupper(static_cast<unsigned char>(current)) == kParityNames[i][0]) initial = i + 1;
  }
  const int chosen = pick_menu_item(ui, menu.starting_at(initial));
  return chosen == 0 ? current : kParityNames[chosen - 1][0];
}

uint8_t pick_stop_bits(Toolkit& ui, int r, uint8_t current) {
  const int chosen =
      pick_menu_item(ui, Menu(43, r + 3, 1).item("1").item("2").starting_at(current == 2 ? 2 : 1));
  return chosen == 0 ? current : static_cast<uint8_t>(chosen);
}

void edit_line_settings(Toolkit& ui, int r, PortParams& p) {
  write_at(ui, 3, r, kNormal, "Baud Rate:");
  write_at(ui, 14, r, kHighlight, pad_right(baud_rate_text(p.BaudIndex), 6));
  p.BaudIndex = pick_baud_rate(ui, r, p.BaudIndex);
  write_at(ui, 14, r, kNormal, pad_right(baud_rate_text(p.BaudIndex), 6));

  write_at(ui, 25, r, kNormal, "Data Bits:");
  write_at(ui, 36, r, kHighlight, number_field(p.DataBits));
  p.DataBits = pick_data_bits(ui, r, p.DataBits);
  write_at(ui, 36, r, kNormal, number_field(p.DataBits));

  write_at(ui, 3, r + 1, kNormal, "Data Parity:");
  write_at(ui, 16, r + 1, kHighlight, parity_name(p.Parity));
  // The second row's lists sit one row lower, as the entry editor places them.
  p.Parity = pick_parity(ui, r + 1, p.Parity);
  write_at(ui, 16, r + 1, kNormal, parity_name(p.Parity));

  write_at(ui, 25, r + 1, kNormal, "Stop Bits:");
  write_at(ui, 36, r + 1, kHighlight, number_field(p.StopBits));
  p.StopBits = pick_stop_bits(ui, r + 1, p.StopBits);
  write_at(ui, 36, r + 1, kNormal, number_field(p.StopBits));
}

bool change_port_parameters(Toolkit& ui, const PortControl& port, PortParams& params) {
  port.read_back(params);
  PortParams w = params;

  open_window(ui, 10, 2, 60, 10, 1, true, "Change Port Paramenters");
  write_at(ui, 3, 3, kNormal, "Present settings:");
  write_at(ui, 21, 3, kHighlight, "COM");
  write_at(ui, 24, 3, kHighlight, digit_text(params.Port));
  write_at(ui, 25, 3, kHighlight, ":");
  write_at(ui, 27, 3, kHighlight, pad_left(baud_rate_text(params.BaudIndex), 6));
  write_at(ui, 33, 3, kHighlight, ",");
  write_at(ui, 35, 3, kHighlight, digit_text(params.DataBits));
  write_at(ui, 36, 3, kHighlight, ",");
  write_at(ui, 38, 3, kHighlight, std::string(1, params.Parity));
  write_at(ui, 39, 3, kHighlight, ",");
  write_at(ui, 41, 3, kHighlight, digit_text(params.StopBits));

  write_at(ui, 3, 5, kNormal, "COM Port:");
  write_at(ui, 12, 5, kNormal, number_field(params.Port));
  const int chosen = pick_menu_item(ui, port_menu(ui).starting_at(params.Port));
  if (chosen == 0) {
    close_window(ui);
    return false;
  }
  w.Port = static_cast<uint8_t>(chosen);
  write_at(ui, 12, 5, kNormal, number_field(w.Port));
  edit_line_settings(ui, 6, w);

  if (!ask_yes_no(ui, "Use new COM port parameters?", true)) {
    close_window(ui);
    return false;
  }
  cursor_hidden(ui);
  bool installed = false;
  if (port.install(w)) {
    params = w;
    show_status(ui, "New COM Port Installed");
    installed = true;
  }
  close_window(ui);
  cursor_normal(ui);
  return installed;
}

}  // namespace zorvik
