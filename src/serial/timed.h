#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/driver.h"
#include "support/time_base.h"

namespace zorvik {

// Both wait in the platform's wait, never spinning.
bool receive_timed(SerialDriver& driver, uint8_t& b, uint8_t limit);
bool peek_timed(SerialDriver& driver, uint8_t& b, uint8_t limit);

// Pause after each character of a modem string, from CurrentPort's rate.
int pacing_ms(uint8_t baud_index);

// "|" becomes CR and the grave accent ESC; trailing spaces are dropped; each
// character waits for the transmitter and then the pacing pause.
void send_modem_string(SerialDriver& driver, std::string_view text);
void send_dial_string(SerialDriver& driver, std::string_view text);
// Up to 13 characters of space, digits and letters, ended by CR or LF.
std::string read_modem_response(SerialDriver& driver);

// Waits until everything queued has left.
void wait_transmitter_empty(SerialDriver& driver);

}  // namespace zorvik
