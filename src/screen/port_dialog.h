#pragma once
// The port pickers: pick lists for the line settings, and the "Change Port
// Paramenters" dialog over a port its caller lends.
#include <cstdint>
#include <functional>
#include <string>

#include "records/port_params.h"

namespace zorvik {

struct Toolkit;

// Texts of the line settings as the dialogs show them.
std::string baud_rate_text(uint8_t baud_index);  // "2400", "1.5M"; empty outside the table
std::string parity_name(char parity);            // "Even ", "Odd  ", "None ", "Mark ", "Space"

// Pick lists for one line setting each, at screen row r + 3. Each returns the
// chosen value, or current unchanged on Esc.
// The nine classic rates and "Faster", which opens a list of the faster ones.
uint8_t pick_baud_rate(Toolkit& ui, int r, uint8_t current);  // index into BaudTable
uint8_t pick_data_bits(Toolkit& ui, int r, uint8_t current);  // 5..8
char pick_parity(Toolkit& ui, int r, char current);           // E O N M S
uint8_t pick_stop_bits(Toolkit& ui, int r, uint8_t current);  // 1, 2

// Shows and chooses the four line settings of p, rows r and r + 1 of the
// current window, one after the other; Esc in one keeps that setting.
void edit_line_settings(Toolkit& ui, int r, PortParams& p);

// The port the dialog changes, lent by its caller (the session wires the
// serial driver and the modem's initialisation).
struct PortControl {
  // Fills in the settings the port has now.
  std::function<void(PortParams&)> read_back;
  // Closes the port and opens it again with the new settings, reporting its
  // own errors; TRUE when that worked.
  std::function<bool(const PortParams&)> install;
};

// The "Change Port Paramenters" dialog: choose a port and its line settings
// and install them. TRUE when the new settings were installed; then params
// holds them. Otherwise params holds what the port read back.
bool change_port_parameters(Toolkit& ui, const PortControl& port, PortParams& params);

}  // namespace zorvik
