/*
 * Opens and initialises the modem port, probes the four ports for a modem when the configured one
 * fails, hangs up a call, and sends the stored modem strings. port_control wraps initialise_modem
 * so that the port dialogs install new settings by closing the port and initialising again.
 * port_detection goes through the same dialog when the user accepts a found port, then saves the
 * choice to the configuration. hang_up and the Send menu both reach send_attention, which pauses
 * kGuardTimeMs before and after the attention string.
 */
#include "session/modem_control.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "config/config.h"
#include "directory/dialer.h"
#include "screen/input.h"
#include "screen/messages.h"
#include "screen/window.h"
#include "serial/timed.h"

namespace zorvik {

namespace {
constexpr int kGuardTimeMs = 1540;

// text on up to rows lines of the current window from column x, broken at spaces
// (a word too long for a line is cut).
void write_wrapped(Toolkit& ui, int x, int y, int rows, std::string_view text) {
  // At least one column, so each row takes at least one character even when x is at or past the
  // window's width.
  const size_t width = static_cast<size_t>(std::max(1, window_width(ui) - x));
  for (int row = 0; row < rows && !text.empty(); ++row) {
    size_t cut = text.size();
    if (cut > width) {
      const size_t space = text.rfind(' ', width);
      // Example: width 10 and "port busy on COM3" give a space at index 9, so "port busy" is
      // written and the next row starts at "on". No space, or one only at index 0, cuts the word
      // at the width instead.
      cut = space == std::string_view::npos || space == 0 ? width : space;
    }
    write_at(ui, x, y + row, kNormal, text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
}
}  // namespace

PortControl port_control(Session& s) {
  // Both lambdas keep a reference to s, so the PortControl must not outlive the session.
  return {[&s](PortParams& p) { s.driver.read_line_parameters(p); },
          [&s](const PortParams& p) {
            s.driver.close_port();
            return initialise_modem(s, p);
          }};
}

bool initialise_modem(Session& s, const PortParams& params, bool report_open_failure) {
  SerialDriver& d = s.driver;
  show_message(s.ui, "Initializing Modem, Please wait...");
  cursor_hidden(s.ui);
  int r = d.open_port(params);
  close_window(s.ui);
  // The message window is closed before any error is shown, so the error does not sit on top of
  // it.
  if (r != 0) {
    if (report_open_failure) show_error(s.ui, "Invalid COM Port", d.open_error());
    return false;
  }
  d.set_line_parameters(params);
  d.set_dtr(true);
  clear_buffer(d.TransmitBuffer);
  bool result = true;
  // With carrier present a call is up and the modem is left alone; otherwise any received byte
  // counts as the modem's answer to the init string.
  if (!d.CarrierDetected) {
    show_message(s.ui, "Sending modem initialization string");
    send_modem_string(d, s.config.InitString.str());
    close_window(s.ui);
    if (!d.receive_waiting()) {
      show_error(s.ui, "Modem not responding, check port settings");
      d.close_port();
      result = false;
    }
  }
  clear_buffer(d.TransmitBuffer);
  return result;
}

bool port_detection(Session& s, PortParams& params) {
  SerialDriver& d = s.driver;
  Toolkit& ui = s.ui;
  PortParams p = params;
  // Why the configured port failed, before the probes below replace it.
  const std::string why = d.open_error();
  // Indexed by port number 1 to 4; element 0 is unused.
  bool found[5] = {};
  for (int port = 1; port <= 4; ++port) {
    p.Port = static_cast<uint8_t>(port);
    found[port] = d.open_port(p) == 0;
    if (found[port]) {
      clear_buffer(d.ReceiveBuffer);
      clear_buffer(d.TransmitBuffer);
      send_modem_string(d, "AT|");
      wait_transmitter_empty(d);
      uint8_t b;
      if (!receive_timed(d, b, 2)) found[port] = false;
    }
    // Every probed port is closed again, so no port is open after the loop.
    d.close_port();
  }

  open_window(ui, 10, 2, 60, 22, 1, true, "Modem Error");
  write_at(ui, 3, 3, kNormal, "Hi There!  There was a problem initializing");
  write_at(ui, 3, 4, kHighlight, "COM Port");
  write_at(ui, 12, 4, kHighlight, std::to_string(s.config.ComPort));
  write_at(ui, 13, 4, kNormal, ".  However, I found the");
  write_at(ui, 3, 5, kNormal, "following Port(s):");
  write_wrapped(ui, 3, 7, 2, why);
  for (int n = 1; n <= 4; ++n) {
    const int row = 2 * n + 8;
    write_at(ui, 22, row, kNormal, "COM");
    write_at(ui, 25, row, kNormal, std::to_string(n));
    if (found[n]) {
      write_at(ui, 22, row, kReverse, "COM");
      write_at(ui, 25, row, kReverse, std::to_string(n));
      write_at(ui, 29, row, kHighlight, "<== Modem");
      // p.Port ends at the highest port found, or at 4 (the last probed) when none answered.
      p.Port = static_cast<uint8_t>(n);
    }
  }
  write_at(ui, 3, 19, kHighlight, "Would you like to install one of those? (Y/N)");
  bool answer = wait_for_yes_key(ui);
  close_window(ui);

  bool result;
  // Declining also counts as handled: the caller gets true and QuitRequested is set.
  if (!answer) {
    s.QuitRequested = true;
    result = true;
  } else if (change_port_parameters(ui, port_control(s), p)) {
    params = p;
    s.config.ComPort = p.Port;
    s.config.DefaultEntry.BaudIndex = p.BaudIndex;
    s.config.DefaultEntry.DataBits = p.DataBits;
    s.config.DefaultEntry.Parity = p.Parity;
    s.config.DefaultEntry.StopBits = p.StopBits;
    save_config(ui, s.config, s.ProgramDir);
    result = true;
  } else {
    result = false;
  }
  cursor_normal(ui);
  return result;
}

void hang_up(Session& s) {
  SerialDriver& d = s.driver;
  if (d.direct_line()) {
    show_status(s.ui, kNoModemText);
    return;
  }
  if (!ask_yes_no(s.ui, "Hang Up Modem?", true)) return;
  open_window(s.ui, 35, 12, 51, 18, 1, true, "");
  write_at(s.ui, 4, 4, kNormal, "Hanging Up");
  cursor_hidden(s.ui);
  const bool with_dtr = s.config.HangUpWithDtr;
  d.service();
  // At most five passes. The first pass only drops DTR; later passes also send the attention and
  // hang-up strings while carrier stays. Without HangUpWithDtr the first pass does nothing.
  for (int attempt = 1; d.CarrierDetected && attempt < 6;) {
    if (with_dtr) {
      d.set_dtr(false);
      s.platform.delay(1100);
    }
    if (d.CarrierDetected && attempt > 1) {
      send_attention(s);
      send_modem_string(d, s.config.HangUpString.str());
    }
    ++attempt;
    if (with_dtr) d.set_dtr(true);
    if (!d.CarrierDetected) break;
  }
  close_window(s.ui);
  cursor_normal(s.ui);
  clear_buffer(d.ReceiveBuffer);
  // DTR is raised again whether or not carrier is gone.
  d.set_dtr(true);
  if (d.CarrierDetected)
    show_error(s.ui, "Having Trouble Hanging Up!");
  else
    show_status(s.ui, "Modem Has Released Line");
}

void send_attention(Session& s) {
  SerialDriver& d = s.driver;
  clear_buffer(d.TransmitBuffer);
  wait_transmitter_empty(d);
  s.platform.delay(kGuardTimeMs);
  // The whole stored field, spaces skipped, sent raw: no marks, no pacing.
  for (char ch : s.config.AttentionString.str()) {
    // Each byte is queued and fully sent before the next.
    if (ch == ' ') continue;
    put_byte(d.TransmitBuffer, static_cast<uint8_t>(ch));
    d.start_transmitter();
    wait_transmitter_empty(d);
  }
  s.platform.delay(kGuardTimeMs);
}

void send_strings_menu(Session& s) {
  const Menu menu = Menu(24, 8, 16, "Send...")
                        .item("Init. String")
                        .item("Hang Up String")
                        .item("Attention String")
                        .item("Phone Answer");
  // The menu answers with the first letter of the chosen item; anything else, such as a cancelled
  // menu, does nothing.
  switch (pick_from_menu(s.ui, menu)) {
    case 'I': send_modem_string(s.driver, s.config.InitString.str()); break;
    case 'H': hang_up(s); break;
    case 'A': send_attention(s); break;
    case 'P': send_modem_string(s.driver, s.config.AnswerString.str()); break;
    default: break;
  }
}

}  // namespace zorvik
