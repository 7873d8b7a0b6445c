#include "session/commands.h"

#include "directory/port_dialog.h"
#include "platform/keyboard.h"
#include "screen/input.h"
#include "screen/messages.h"
#include "serial/timed.h"
#include "session/modem_control.h"
#include "session/terminal.h"
#include "transfer/framework.h"

namespace zorvik {

namespace {
constexpr size_t kTypedTextMax = 248;
}

TransferContext transfer_context(Session& s) {
  return TransferContext(s.ui, s.driver, s.config, s.TypedText, s.ProgramDir);
}

void send_typed_character(Session& s, uint8_t c) {
  if (s.CurrentEntry.StripHiBits) c &= 0x7F;
  if (c == 0x08 && !s.CurrentEntry.BsKeySendsBs) c = 0x7F;
  if (s.driver.PortIsOpen) s.driver.send_byte(c);
  if (s.LocalEchoOn) s.platform.console_out.write(c);
  s.TypedText += static_cast<char>(c);
  if (s.TypedText.size() > kTypedTextMax) s.TypedText.erase(0, 1);
}

void send_break(Session& s) {
  s.driver.set_break(true);
  show_status(s.ui, "Sending BREAK Signal");
  s.driver.set_break(false);
}

void run_command(Session& s, uint8_t code) {
  s.platform.console.text_attr = configured_attr(s.config);
  cursor_normal(s.ui);
  switch (code) {
    case scan::F2:
      send_modem_string(s.driver, s.CurrentEntry.LogonName.str());
      break;
    case scan::F3:
      send_modem_string(s.driver, s.CurrentEntry.Password.str());
      break;
    case scan::F4:
      send_modem_string(s.driver, s.config.TagLine.str());
      break;
    case scan::AltB:
      send_break(s);
      break;
    case scan::AltC:
      clear_screen(s);
      break;
    case scan::AltE:
      s.LocalEchoOn = !s.LocalEchoOn;
      show_status(s.ui, s.LocalEchoOn ? "Local Echo On" : "Local Echo Off");
      break;
    case scan::AltH:
      hang_up(s);
      break;
    case scan::AltI:
      send_strings_menu(s);
      break;
    case scan::AltP:
      change_port_parameters(s.ui, s.driver, s.driver.CurrentPort,
                             [&s](const PortParams& p) { return initialise_modem(s, p); });
      break;
    case scan::AltX:
      s.QuitRequested = ask_yes_no(s.ui, "Exit from Zorvik?", true);
      break;
    case scan::PgUp: {
      TransferContext t = transfer_context(s);
      upload_command(t, s.CurrentEntry.DefaultProtocol);
      break;
    }
    case scan::PgDn: {
      TransferContext t = transfer_context(s);
      download_command(t, s.CurrentEntry.DefaultProtocol);
      break;
    }
    // F1 help, Alt-A chat, Alt-D dial screen, Alt-K scroll-back, Alt-L line status,
    // Alt-M manual dial, Alt-O shell, Alt-Q redial, Alt-R external programs,
    // Alt-S capture, Alt-U setup and Alt-W screen to file arrive with their features.
    default:
      break;
  }
}

}  // namespace zorvik
