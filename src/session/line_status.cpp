#include "session/line_status.h"

#include <string>
#include <string_view>

#include "screen/window.h"
#include "support/text.h"
#include "transfer/catalogue.h"

namespace zorvik {

namespace {

constexpr uint8_t kLine = 0xC4;  // ─
// The widest text the window's inside takes from a column on (the frame is column 51).
constexpr int kInsideRight = 50;

// "No " has a trailing space so that it overwrites a "Yes".

// Text cut to what fits between column x and the frame; a long path keeps its end,
// the part that tells devices apart.
std::string fit_path(std::string_view text, int x) {
  const size_t room = static_cast<size_t>(kInsideRight - x + 1);
  if (text.size() <= room) return std::string(text);
  return "..." + std::string(text.substr(text.size() - (room - 3)));
}

void rule(Toolkit& ui, int row) {
  write_at(ui, 6, row, kNormal, std::string(40, static_cast<char>(kLine)));
}

// Cells from column x to the frame back to blank, before a field that changes.
void clear_from(Toolkit& ui, int x, int row) {
  write_at(ui, x, row, kNormal, std::string(static_cast<size_t>(kInsideRight - x + 1), ' '));
}

void write_port(Toolkit& ui, const PortParams& p) {
  write_at(ui, 3, 3, kNormal, "COM Port Status:");
  write_at(ui, 20, 3, kHighlight, "COM");
  write_at(ui, 23, 3, kHighlight, std::to_string(p.Port));
  write_at(ui, 24, 3, kHighlight, ":");
  // An index outside the table names no rate.
  const std::string rate = is_baud_index(p.BaudIndex) ? speed_text(BaudTable[p.BaudIndex]) : "0";
  write_at(ui, 26, 3, kHighlight, pad_left(rate, 6));
  write_at(ui, 32, 3, kHighlight, ",");
  write_at(ui, 34, 3, kHighlight, std::to_string(p.DataBits));
  write_at(ui, 35, 3, kHighlight, ",");
  write_at(ui, 37, 3, kHighlight, std::string(1, p.Parity));
  write_at(ui, 38, 3, kHighlight, ",");
  write_at(ui, 40, 3, kHighlight, std::to_string(p.StopBits));
}

// Which device the port talks to; nothing tells the user otherwise.
void write_device(Session& s) {
  write_at(s.ui, 3, 5, kNormal, "Device:");
  SerialDevice* device = s.driver.PortIsOpen ? s.driver.device() : nullptr;
  std::string name = device ? device->description() : "Port Not Open";
  if (!name.empty()) write_at(s.ui, 11, 5, kHighlight, fit_path(name, 11));
}

std::string entry_protocol_name(const Session& s) {
  return protocol_name(s.CurrentEntry.DefaultProtocol, s.config.Transfer.ExternalProtocols)
      .value_or("None");
}

// The call's fields: drawn at the start and again whenever the carrier changes
// while the window is open.
void write_call(Session& s, bool online) {
  Toolkit& ui = s.ui;
  // A direct line has no carrier to speak of: it is on line while its device is there.
  clear_from(ui, 11, 6);
  write_at(ui, 11, 6, kHighlight,
           online && s.driver.direct_line() ? "direct" : yes_no_text(online));
  write_at(ui, 25, 6, kNormal, "Time Online:");
  clear_from(ui, 25, 7);
  clear_from(ui, 25, 8);
  if (online) {
    write_at(ui, 25, 7, kHighlight, s.CurrentEntry.Name.str());
    const int p = s.CurrentEntry.DefaultProtocol;
    write_at(ui, 25, 8, kHighlight, entry_protocol_name(s));
    if (is_external_protocol(p)) write_at(ui, 37, 8, kHighlight, "     ");
  } else {
    write_at(ui, 25, 7, kHighlight, "Nobody you know...");
    write_at(ui, 25, 8, kHighlight, "None");
  }
}

void write_states(Session& s) {
  Toolkit& ui = s.ui;
  write_at(ui, 3, 11, kNormal, "Local Echo On:");
  write_at(ui, 25, 11, kHighlight, yes_no_text(s.LocalEchoOn));
  write_at(ui, 3, 12, kNormal, "Session Capture On:");
  const SessionCapture& c = s.capture;
  write_at(ui, 25, 12, kHighlight, !c.CaptureOpen ? "No" : c.CaptureActive ? "Yes" : "Paused");
}

// The parts that run: the clock and the time on line.
void write_clock(Session& s, bool online) {
  Toolkit& ui = s.ui;
  Clock& clock = s.platform.clock;
  write_at(ui, 17, 15, kHighlight, time_text(clock, true, s.config.Use12HourClock));
  if (online) {
    write_at(ui, 38, 6, kHighlight, elapsed_text(clock, s.ConnectTime, true));
  } else {
    // One column further right, so that both end in the same column; the column
    // before it is cleared of a ten-hour call's first digit.
    write_at(ui, 38, 6, kNormal, " ");
    write_at(ui, 39, 6, kHighlight, "0:00:00");
  }
}

// A closed port has no call up, whatever carrier it saw last.
bool on_line(const Session& s) { return s.driver.PortIsOpen && s.driver.CarrierDetected; }

// When the shown second next changes: the clock's time of day turns over then.
int64_t next_second_ms(Clock& clock) {
  const TimeOfDay t = clock.time_of_day();
  return clock.now_ms() + 1000 - t.hundredths * 10;
}

}  // namespace

void line_status(Session& s, const PortParams& params) {
  Toolkit& ui = s.ui;
  Platform& p = s.platform;
  PortParams port = params;
  s.driver.read_line_parameters(port);

  open_window(ui, 15, 3, 65, 19, 1, true, "Present Line Status");
  write_port(ui, port);
  rule(ui, 4);
  write_device(s);
  write_at(ui, 3, 6, kNormal, "Online:");
  write_at(ui, 3, 7, kNormal, "Logged on to:");
  write_at(ui, 3, 8, kNormal, "Current Protocol:");
  bool online = on_line(s);
  write_call(s, online);
  rule(ui, 9);
  write_states(s);
  rule(ui, 13);
  write_at(ui, 3, 15, kNormal, "Current Time:");
  write_at(ui, 32, 15, kNormal, "Date:");
  write_at(ui, 38, 15, kHighlight, date_text(p.clock, s.config.DateFormat));

  // Redrawn once a second: the wait ends at the next second, at a key, or when the
  // line has something (the driver takes it; the screen stays as it is).
  while (!p.key_waiting()) {
    if (on_line(s) != online) {
      online = on_line(s);
      write_call(s, online);
    }
    write_clock(s, online);
    cursor_hidden(ui);
    if (!p.key_waiting()) p.wait_until(next_second_ms(p.clock));
  }
  if (p.read_key() == 0 && p.key_waiting()) p.read_key();
  close_window(ui);
  cursor_normal(ui);
}

}  // namespace zorvik
