#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "directory/phone_list.h"
#include "platform/platform.h"
#include "records/phone_entry.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "session/capture.h"
#include "session/scroll_back.h"
#include "terminal/ansi_console.h"
#include "terminal/terminal.h"

namespace zorvik {

// The program-wide state of a run, created fresh by start-up (and by each test),
// and the wiring of its parts.
struct Session {
  explicit Session(Platform& p) : platform(p), ui(p), driver(p) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Platform& platform;
  Toolkit ui;
  SerialDriver driver;
  ConfigRecord config;
  PhoneEntry CurrentEntry;
  // The dialing directory: the list and the dial screen's selection.
  PhoneDirectory phones;

  std::string ProgramDir;  // ends in "/", or empty for the current directory
  bool QuitRequested = false;
  uint32_t ConnectTime = 0;
  uint8_t SavedTextAttr = 0x07;
  // The remote side's screen: the whole window in VT mode, else 80 x 25.
  int RemoteCols = Screen::kCols, RemoteRows = Screen::kRows;

  bool LocalEchoOn = false;
  bool DeviceLossShown = false;     // the lost device was reported once
  bool TypingRefusedShown = false;  // keys refused since the typed queue filled
  std::string TypedText;            // the last 248 characters typed in terminal mode
  std::vector<std::string> ShellHistory;  // the command prompt's lines of this run
  SessionCapture capture;
  ScrollBackRing scroll_back;
  AnsiConsole console_out{platform.screen, platform.display};  // "CON", with its ANSI driver
  // Shows received bytes per CurrentEntry and feeds capture and scroll-back.
  Terminal terminal{platform.screen, platform.console, console_out, CurrentEntry,
                    config,          capture,          scroll_back};

  // Replaces the automatic Zmodem download when set (tests count the starts).
  std::function<void(Session&)> start_auto_download;
};

// Received bytes in terminal mode: shown through the terminal, its replies sent to
// the line, and the XOFF notice given where an XOFF came.
void handle_received_characters(Session& s, std::span<const uint8_t> bytes);
// Typed bytes (and the terminal's replies) to the line without waiting for the
// device: they queue behind what is already going out. When the queue is full they
// are refused, said once with a status message, and FALSE is returned.
bool send_typed(Session& s, std::string_view bytes);
inline constexpr const char* kTypingRefusedText = "Line Not Taking Keys: Typing Refused";

// The port's device went away: said once when it happens, and again to a key typed
// for the line meanwhile (which cannot be sent). TRUE while the device is lost.
bool report_lost_device(Session& s, bool typed);
inline constexpr const char* kLostDeviceText = "Lost Contact with the Serial Port's Device";

// A received XOFF: with XON/XOFF on, a notice and an XON after 750 ms.
void xoff_notice(Session& s);

}  // namespace zorvik
