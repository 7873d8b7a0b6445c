#include "session/program.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "config/config.h"
#include "directory/phone_list.h"
#include "platform/exit_chain.h"
#include "platform/keyboard.h"
#include "screen/window.h"
#include "session/capture.h"
#include "session/commands.h"
#include "session/modem_control.h"
#include "session/status_line.h"
#include "support/time_base.h"
#include "transfer/commands.h"

namespace zorvik {

namespace {
constexpr std::string_view kAutoDownloadTrigger = "rz\r**\x18";
// The Zmodem frame start that ends the trigger: not text, so it is never shown.
constexpr size_t kTriggerFrameStart = 3;  // "**" ZDLE
constexpr size_t kAutoDownloadWindowMax = 128;

// The latest received text while automatic download is on. It is emptied when it
// grows past 128 characters and after every match, so a trigger counts only when
// it arrives whole inside one window.
class AutoDownloadWindow {
 public:
  // How many of the bytes run up to the end of a trigger, or 0 when none ends in them.
  size_t find_trigger(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const char c = static_cast<char>(bytes[i]);
      text_[size_++] = c;
      // The window is emptied after every match, so a new one can only end here.
      if (c == kAutoDownloadTrigger.back() &&
          std::string_view(text_.data(), size_).ends_with(kAutoDownloadTrigger)) {
        size_ = 0;
        return i + 1;
      }
      if (size_ > kAutoDownloadWindowMax) size_ = 0;
    }
    return 0;
  }

 private:
  std::array<char, kAutoDownloadWindowMax + 1> text_{};
  size_t size_ = 0;
};

// The serial driver's part of start-up: a clear screen, the flow-control
// switches at their initial values, and its exit procedure.
void start_driver(Session& s) {
  s.platform.console.clear_screen();
  s.driver.XonXoffEnabled = true;
  s.driver.CtsRtsEnabled = false;
  s.driver.DsrDtrEnabled = false;
  s.platform.exit_chain.install([&s] {
    s.driver.close_port();
    clear_buffer(s.driver.ReceiveBuffer);
    clear_buffer(s.driver.TransmitBuffer);
  });
}

// A serial console (a Linux board, a router) speaks VT sequences and UTF-8 and
// edits its lines with DEL: what the terminal uses on a direct line until a call
// is placed from the directory.
void use_console_terminal(PhoneEntry& e) {
  e.TerminalType = kTerminalVt;
  e.CharacterSet = kCharsetByType;
  e.DestructiveBs = false;
  e.BsKeySendsBs = false;
}

void show_start_screen(Session& s) {
  Console& con = s.platform.console;
  con.clear_screen();
  if (s.CurrentEntry.TerminalType == kTerminalVt) {
    // VT's own screen holds it, so that the remote side's text follows it; F1
    // belongs to the remote's programs there.
    fit_to_window(s);
    s.terminal.show_locally("\r\n\r\nPress <Alt-Z> for Help\r\nPress <Alt-D> for Dial Screen\r\n\r\n");
    return;
  }
  for (std::string_view line :
       {"", "", "Press <F1> for Help", "Press <Alt-D> for Dial Screen", ""}) {
    con.write(line);
    con.write("\r\n");
  }
}
}  // namespace

void initialise_state(Session& s, const std::string& program_dir) {
  s.QuitRequested = false;
  while (s.ui.window_stack) close_window(s.ui);
  s.capture.CaptureOpen = false;
  s.capture.CaptureActive = false;
  s.TypedText.clear();
  free_phone_list(s.phones.list);
  s.phones.list.Modified = false;
  s.ConnectTime = seconds_since(s.platform.clock, 0);
  clear_buffer(s.capture.CaptureBuffer);
  s.ProgramDir = program_dir;
  load_config(s.ui, s.config, s.ProgramDir);
  s.platform.console.text_attr = configured_attr(s.config);
  s.platform.console.direct_video = s.config.DirectVideo;
  s.CurrentEntry = s.config.DefaultEntry;
  s.LocalEchoOn = s.config.LocalEchoDefault;
  s.driver.XonXoffEnabled = s.config.Transfer.XonXoff;
  s.driver.CtsRtsEnabled = s.config.Transfer.CtsRts;
  s.driver.DsrDtrEnabled = s.config.Transfer.DsrDtr;
  load_phone_list(s.ui, s.phones, s.config);  // leaves the dial screen on the first entry
  s.terminal.reset();
  s.scroll_back.clear();
}

void main_loop(Session& s) {
  AutoDownloadWindow window;
  SerialDriver& d = s.driver;
  Platform& p = s.platform;
  while (!s.QuitRequested) {
    // A poll point every pass, keys waiting or not: during a paste the far end's
    // echo keeps being read and typed bytes keep going out as the device takes them.
    d.service();
    fit_to_window(s);
    // At most one ring's worth per pass, so a flood still lets the screen and the
    // keyboard through.
    while (!buffer_empty(d.ReceiveBuffer)) {
      std::span<const uint8_t> run = d.readable();
      size_t trigger_end = 0;
      if (s.config.Transfer.ZmodemAutoDownload) trigger_end = window.find_trigger(run);
      // Only up to a trigger: what follows it is the download's.
      if (trigger_end > 0) run = run.first(trigger_end);
      // The run leaves the ring only once shown; meanwhile (the XOFF notice waits)
      // the driver fills only the ring's free part.
      const size_t hidden = trigger_end > 0 ? std::min(kTriggerFrameStart, trigger_end) : 0;
      handle_received_characters(s, run.first(run.size() - hidden));
      d.consume(run.size());
      if (trigger_end > 0) {
        // The download holds the loop: what came before it is on disk first.
        flush_capture(s.capture);
        if (s.start_auto_download) {
          s.start_auto_download(s);
        } else {
          TransferContext t = transfer_context(s);
          auto_download(t);
        }
      }
    }
    // Captured text is on disk within a second while the line keeps talking (or
    // a paste keeps the loop busy)...
    flush_capture_when_due(s.capture, p.now_ms());
    report_capture_failure(s);
    p.refresh_if_due();
    if (p.key_waiting()) {
      uint8_t key = p.read_key();
      if (key == 0) {
        // ...and before a command, which may hold the loop for long (a menu, a transfer)...
        flush_capture(s.capture);
        run_command(s, p.read_key());
      } else {
        send_typed_character(s, key, p.keyboard.typed_character());
      }
    } else if (!d.receive_waiting()) {
      // Said before the wait, as soon as the driver has seen the device go.
      report_lost_device(s, false);
      // ...and at once when the line goes quiet: a crash or a kill while the
      // program waits loses nothing that was shown.
      flush_capture(s.capture);
      report_capture_failure(s);
      // Also until the device can take typed bytes still queued: never a retry loop.
      p.wait_until(status_line_due_ms(s));
    }
  }
}

void shut_down(Session& s) {
  // What came in while the quit was being asked belongs in the capture file.
  capture_waiting_characters(s);
  s.driver.service();
  if (s.driver.CarrierDetected && !s.driver.direct_line()) hang_up(s);
  if (s.phones.list.Modified) save_phone_list(s.ui, s.phones.list, s.config);
  while (s.ui.window_stack) close_window(s.ui);
  free_phone_list(s.phones.list);
  if (s.capture.CaptureOpen) {
    flush_capture(s.capture);
    close_capture(s);
  }
}

void exit_screen(Session& s) {
  Console& con = s.platform.console;
  con.window(1, 1, Screen::kCols, Screen::kRows);
  con.text_attr = s.SavedTextAttr;
  con.text_attr = con.normal_attr;
  cursor_normal(s.ui);
  con.clear_screen();
  for (std::string_view line : kExitScreenLines) {
    con.write(line);
    con.write("\r\n");
  }
  s.platform.display.present(s.platform.screen);
}

int run_program(Session& s, const std::string& program_dir, const StartOptions& options) {
  // Layers: the console's attribute, the toolkit, the serial driver.
  s.ui.start_attr = s.platform.console.text_attr;
  start_driver(s);

  s.platform.exit_chain.install([&s] { exit_screen(s); });
  // Runs before the exit screen: the captured text reaches the file on every way out.
  s.platform.exit_chain.install([&s] { close_capture_at_exit(s.capture); });
  // Ended by a signal (SIGTERM, SIGHUP): the changed directory is still saved,
  // without a word, as the screen may be gone. Not on a fault: the list itself
  // may be what is damaged, and the file on disk is the safer copy.
  s.platform.exit_chain.install([&s] {
    if (g_termination_requested && s.phones.list.Modified)
      save_phone_list(s.ui, s.phones.list, s.config, true);
  });
  s.SavedTextAttr = s.platform.console.text_attr;
  cursor_normal(s.ui);
  s.platform.console.text_attr = 0x07;
  initialise_state(s, program_dir);

  PortParams& port = s.driver.CurrentPort;
  port.Port = s.config.ComPort;
  port.BaudIndex = s.config.DefaultEntry.BaudIndex;
  port.DataBits = s.config.DefaultEntry.DataBits;
  port.Parity = s.config.DefaultEntry.Parity;
  port.StopBits = s.config.DefaultEntry.StopBits;
  if (!options.device.empty()) s.platform.ports.assign(port.Port, options.device);
  for (uint8_t i = 1; i < BaudTable.size(); ++i) {
    if (options.bps != 0 && BaudTable[i] == options.bps) {
      port.BaudIndex = i;
      s.CurrentEntry.BaudIndex = i;
    }
  }
  // A device named for this run that cannot be opened ends the run, as with the
  // other serial programs; the caller tells why (driver.open_error()).
  const bool named = !options.device.empty();
  bool unopenable = false;
  if (!initialise_modem(s, port, !named)) {
    unopenable = named && !s.driver.open_error().empty();
    if (unopenable) s.QuitRequested = true;
    while (!unopenable && !port_detection(s, port)) {
    }
  }

  if (!s.QuitRequested) {
    if (s.driver.direct_line() && !options.ansi) use_console_terminal(s.CurrentEntry);
    show_start_screen(s);
    main_loop(s);
  }
  shut_down(s);
  // The end of the program runs the exit chain: the exit screen, then the driver's
  // close, then whatever the caller installed before (the terminal's restore).
  s.platform.exit_chain.run();
  return unopenable ? 1 : 0;
}

}  // namespace zorvik
