#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "serial/driver.h"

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

// The "Change Port Paramenters" dialog: choose a port and its line settings
// and install them. initialise_modem opens the port with the given settings
// and reports its own errors. TRUE when the new settings were installed; then
// params holds them. Otherwise params holds what the open port read back.
bool change_port_parameters(Toolkit& ui, SerialDriver& driver, PortParams& params,
                            const std::function<bool(const PortParams&)>& initialise_modem);

}  // namespace zorvik
