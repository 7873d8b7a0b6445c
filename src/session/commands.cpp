#include "session/commands.h"

#include "config/setup_menus.h"
#include "directory/dial_screen.h"
#include "directory/dialer.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "screen/input.h"
#include "screen/messages.h"
#include "serial/timed.h"
#include "session/capture.h"
#include "session/chat.h"
#include "session/help_screen.h"
#include "session/line_status.h"
#include "session/modem_control.h"
#include "session/status_line.h"
#include "session/screen_file.h"
#include "session/scroll_back_viewer.h"
#include "shell/shell.h"
#include "transfer/catalogue.h"
#include "transfer/commands.h"

namespace zorvik {

namespace {
constexpr size_t kTypedTextMax = 248;

void toggle_local_echo(Session& s) {
  s.LocalEchoOn = !s.LocalEchoOn;
  show_status(s.ui, s.LocalEchoOn ? "Local Echo On" : "Local Echo Off");
}

void port_parameters(Session& s) {
  change_port_parameters(s.ui, port_control(s), s.driver.CurrentPort);
}

// Alt-U: the setup menus; text written after them takes the colours chosen there.
void update_configuration_command(Session& s) {
  SetupContext setup{s.ui, s.config, s.driver, s.ProgramDir, port_control(s)};
  update_configuration(setup);
  s.platform.console.text_attr = configured_attr(s.config);
}

// Dialing directory.
void open_dial_screen(Session& s) {
  DirectoryContext d = directory_context(s);
  dial_screen(d);
}

void upload(Session& s) {
  TransferContext t = transfer_context(s);
  upload_command(t, s.CurrentEntry.DefaultProtocol);
}

void download(Session& s) {
  TransferContext t = transfer_context(s);
  download_command(t, s.CurrentEntry.DefaultProtocol);
}

// The cursor and editing keys as the usual board terminals send them in ANSI mode
// (board menus and full-screen editors read them); in TTY mode they send nothing.
std::string_view ansi_key_sequence(uint8_t code) {
  switch (code) {
    case scan::Up: return "\x1b[A";
    case scan::Down: return "\x1b[B";
    case scan::Right: return "\x1b[C";
    case scan::Left: return "\x1b[D";
    case scan::Home: return "\x1b[H";
    case scan::End: return "\x1b[K";
    case scan::Ins: return "\x1b[@";
    case scan::Del: return "\x7f";
    default: return {};
  }
}

// Alt-M and Alt-Q: a call that connects leaves its entry, line settings and
// connect time behind for the terminal, which goes on at once on line.
void manual_dial_command(Session& s) {
  DirectoryContext d = directory_context(s);
  manual_dial(d);
}
void redial_command(Session& s) {
  DirectoryContext d = directory_context(s);
  redial_last(d);
}

template <uint8_t Code>
void send_ansi_key(Session& s) {
  if (s.CurrentEntry.TerminalType != kTerminalAnsi || !s.driver.PortIsOpen) return;
  send_typed(s, ansi_key_sequence(Code));
}

// Every command key of the terminal, one row each.
constexpr CommandKey kCommandKeys[] = {
    {scan::F2, [](Session& s) { send_modem_string(s.driver, s.CurrentEntry.LogonName.str()); }},
    {scan::F3, [](Session& s) { send_modem_string(s.driver, s.CurrentEntry.Password.str()); }},
    {scan::F4, [](Session& s) { send_modem_string(s.driver, s.config.TagLine.str()); }},
    {scan::AltB, send_break},
    {scan::AltC, [](Session& s) { s.terminal.clear_screen(); }},
    {scan::AltD, open_dial_screen},
    {scan::AltE, toggle_local_echo},
    {scan::AltH, hang_up},
    {scan::AltI, send_strings_menu},
    {scan::AltM, manual_dial_command},
    {scan::AltP, port_parameters},
    {scan::AltU, update_configuration_command},
    {scan::AltQ, redial_command},
    {scan::AltX, [](Session& s) { s.QuitRequested = ask_yes_no(s.ui, "Exit from Zorvik?", true); }},
    // Scroll-back, screen to file and session capture.
    {scan::AltK, [](Session& s) { scroll_back_viewer(s.ui, s.scroll_back); }},
    {scan::AltW,
     [](Session& s) { write_screen_to_file(s.ui, s.config.ScreenCapturePath.value()); }},
    {scan::AltS, capture_command},
    // Other programs beside the terminal.
    {scan::AltO, [](Session& s) { dos_shell(s.ui, "Zorvik", s.ShellHistory); }},
    {scan::AltR, [](Session& s) { external_programs_menu(s.ui, s.config); }},
    // Help, chat and line status.
    {scan::F1, help_screen},
    {scan::AltA, chat_mode},
    {scan::AltL, [](Session& s) { line_status(s, s.driver.CurrentPort); }},
    {scan::PgUp, upload},
    {scan::PgDn, download},
    // The same in VT mode, where F1, PgUp and PgDn belong to the remote's programs.
    {scan::AltZ, help_screen},
    {scan::AltT, upload},
    {scan::AltG, download},
    {scan::AltV, toggle_status_line},
    {scan::Up, send_ansi_key<scan::Up>},
    {scan::Down, send_ansi_key<scan::Down>},
    {scan::Right, send_ansi_key<scan::Right>},
    {scan::Left, send_ansi_key<scan::Left>},
    {scan::Home, send_ansi_key<scan::Home>},
    {scan::End, send_ansi_key<scan::End>},
    {scan::Ins, send_ansi_key<scan::Ins>},
    {scan::Del, send_ansi_key<scan::Del>},
};
}  // namespace

TransferContext transfer_context(Session& s) {
  // External protocols run as the shell's batch files on the prepared line.
  auto run_batch = [](TransferContext& t, const std::string& file_names, int protocol,
                      bool upload) {
    return run_external_protocol(t.ui, t.driver.PortIsOpen ? t.driver.device() : nullptr,
                                 t.Settings.ExternalProtocols[external_protocol_index(protocol)],
                                 !upload, t.config.ComPort, t.LineBps, file_names,
                                 t.Settings.NoiseAfterTransfer, !t.config.ReturnAfterPrograms);
  };
  return TransferContext(s.ui, s.driver, s.config, s.TypedText, s.ProgramDir, run_batch);
}

ProtocolField protocol_field() {
  return {[](uint8_t p, const ConfigRecord& config) {
            return protocol_name(p, config.Transfer.ExternalProtocols).value_or("");
          },
          [](Toolkit& ui, uint8_t initial, const ConfigRecord& config) {
            return choose_protocol(ui, "", initial, config.Transfer.ExternalProtocols);
          }};
}

DirectoryContext directory_context(Session& s) {
  return DirectoryContext{s.ui,          s.driver,       s.config,
                          s.phones,      s.CurrentEntry, s.LocalEchoOn,
                          s.ConnectTime, s.ProgramDir,   protocol_field()};
}

void send_typed_character(Session& s, uint8_t c, char32_t beyond_pc) {
  if (s.CurrentEntry.StripHiBits) c &= 0x7F;
  if (c == 0x08 && !s.CurrentEntry.BsKeySendsBs) c = 0x7F;
  if (report_lost_device(s, true)) return;
  // The keyboard gives the PC character set; a UTF-8 line gets the character's
  // UTF-8, also for the characters the PC lacks (they read as '?').
  std::string sent(1, static_cast<char>(c));
  if (character_set(s.CurrentEntry) == Charset::Utf8) {
    if (c == '?' && beyond_pc != 0 && !s.CurrentEntry.StripHiBits) {
      sent.clear();
      append_utf8(sent, beyond_pc);
    } else if (c >= 0x80) {
      sent.clear();
      append_utf8(sent, cp437_char(c));
    }
  }
  if (s.driver.PortIsOpen && !send_typed(s, sent)) return;
  if (s.LocalEchoOn) s.console_out.write(c);
  s.TypedText += static_cast<char>(c);
  if (s.TypedText.size() > kTypedTextMax) s.TypedText.erase(0, 1);
}

void send_break(Session& s) {
  s.driver.set_break(true);
  show_status(s.ui, "Sending BREAK Signal");
  s.driver.set_break(false);
}

std::span<const CommandKey> command_keys() { return kCommandKeys; }

void run_command(Session& s, uint8_t code) {
  // In VT mode the cursor, editing and function keys go to the remote side, as
  // an xterm sends them.
  if (s.CurrentEntry.TerminalType == kTerminalVt) {
    const std::string sequence = s.terminal.key_sequence(code);
    if (!sequence.empty()) {
      if (s.driver.PortIsOpen && !report_lost_device(s, true)) send_typed(s, sequence);
      return;
    }
  }
  // The marks around a paste are no command: the pasted text goes out as typed.
  if (code == scan::PasteBegin || code == scan::PasteEnd) return;
  s.platform.console.text_attr = configured_attr(s.config);
  cursor_normal(s.ui);
  for (const CommandKey& key : kCommandKeys) {
    if (key.code == code) {
      key.run(s);
      return;
    }
  }
}

}  // namespace zorvik
