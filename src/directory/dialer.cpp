/*
 * Dials through a modem until carrier appears. Each attempt in dial_entry_once discards typed
 * keys, sends "|" and reads its reply, applies the entry's line settings, sends prefix, number and
 * suffix, then polls. The poll loop checks the dial countdown, modem replies, keys and carrier
 * until the attempt ends; on failure the cancel string goes out and the redial pause runs.
 * dial_until_connected repeats attempts on one entry for the manual dial and redial, and
 * dial_marked_entries rotates over the list's marked nodes, wrapping from the tail to the head.
 * DialRun carries references to the shared screen, driver, config, current entry and connect time,
 * plus the stop flag that Esc or carrier sets, and that dial_marked_entries also sets when no mark
 * is left.
 */
#include "directory/dialer.h"

#include "directory/directory.h"

#include <algorithm>

#include "platform/control_bytes.h"
#include "screen/input.h"
#include "screen/messages.h"
#include "serial/timed.h"
#include "support/text.h"
#include "support/time_base.h"

namespace zorvik {

namespace {

// Places in the dial window.
constexpr int kNameColumn = 4, kNumberColumn = 41, kEntryRow = 3;
constexpr int kTryColumn = 4, kStatusColumn = 20, kStatusTextColumn = 33, kStatusRow = 5;
constexpr size_t kStatusWidth = 14;
constexpr int kCountdownColumn = 50, kCountdownWidth = 18;
constexpr int kTimesRow = 7, kTryStartedColumn = 41;
// A reply longer than the status field (the built-in modem's reason before NO
// CARRIER) is shown whole on a line of its own.
constexpr int kReplyColumn = 4, kReplyRow = 8;
constexpr size_t kReplyWidth = 66;

// The field is blanked first so a short status leaves no tail of a longer one behind it.
void show_status_text(Toolkit& ui, std::string_view label, std::string_view text) {
  write_at(ui, kStatusColumn, kStatusRow, kNormal, label);
  blank_cells(ui, kStatusTextColumn, kStatusRow, kStatusWidth, 1);
  write_at(ui, kStatusTextColumn, kStatusRow, kHighlight, text);
}

// A modem reply, whole up to the end of its line (punctuation kept: a reason
// names hosts and methods), paced as the plain response reader.
std::string read_dial_reply(SerialDriver& driver) {
  Platform& p = driver.platform;
  // The 300 ms wait gives the reply time to start arriving, and the 50 ms between bytes keeps a
  // slow reply from being cut short; the text is empty when nothing arrives.
  p.delay(300);
  std::string text;
  while (driver.receive_waiting() && text.size() < kReplyWidth) {
    const uint8_t c = get_byte(driver.ReceiveBuffer);
    // A CR or LF ahead of any kept character is the one in front of the reply.
    if ((c == 0x0D || c == 0x0A) && !text.empty()) break;
    // Control bytes and bytes from 0x7F up are dropped.
    if (c >= 0x20 && c < 0x7F) text += static_cast<char>(c);
    p.delay(50);
  }
  return text;
}

// The echo of the dial command stays in the status field alone.
void show_reply(Toolkit& ui, std::string_view text) {
  show_status_text(ui, "Last Status: ", text.substr(0, kStatusWidth));
  // For example, "NO CARRIER" (10 characters) fits the field and stops here, while a 30-character
  // reason shows its first 14 in the field and all 30 on row 8.
  if (text.size() <= kStatusWidth || text.starts_with("AT")) return;
  blank_cells(ui, kReplyColumn, kReplyRow, kReplyWidth, 1);
  write_at(ui, kReplyColumn, kReplyRow, kHighlight, text.substr(0, kReplyWidth));
}

void show_entry_lines(Toolkit& ui, const PhoneEntry& e) {
  // The name and number areas are blanked over their widths so a longer name or number from the
  // previous entry does not show through.
  blank_cells(ui, kNameColumn, kEntryRow, 34, 1);
  write_at(ui, kNameColumn, kEntryRow, kNormal, "Calling: ");
  write_at(ui, 13, kEntryRow, kHighlight, e.Name.str());
  blank_cells(ui, 40, kEntryRow, 29, 1);
  write_at(ui, kNumberColumn, kEntryRow, kNormal, "At: ");
  write_at(ui, 45, kEntryRow, kHighlight, e.Number.str());
}

void blank_countdown(Toolkit& ui) {
  blank_cells(ui, kCountdownColumn, kStatusRow, kCountdownWidth, 1);
}

DialRun dial_run(DirectoryContext& d) {
  return DialRun{d.ui, d.driver, d.config, d.CurrentEntry, d.ConnectTime};
}

// Time the line has spent waiting on the user's answers (an SSH call's host key
// or password): the dial wait leaves it out.
int64_t user_wait_ms(SerialDriver& driver) {
  // With no device the wait is zero, so the dial countdown follows the clock alone.
  const SerialDevice* device = driver.device();
  return device ? device->user_wait_ms() : 0;
}

// The time stamp seconds after stamp, across midnight.
uint32_t later_by(uint32_t stamp, int64_t seconds) {
  constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
  // Stamps are seconds of the day; for example, 86390 plus 20 gives 10.
  return static_cast<uint32_t>((stamp + seconds) % kSecondsPerDay);
}

bool connected(SerialDriver& driver) {
  // The driver is serviced first so CarrierDetected reflects the line as it is now.
  driver.service();
  return driver.CarrierDetected;
}

// A direct line has no modem to dial with: said, and TRUE.
bool refused_without_modem(Toolkit& ui, const SerialDriver& driver) {
  if (!driver.direct_line()) return false;
  show_status(ui, kNoModemText);
  return true;
}

// Runs attempts on e until a carrier or Esc: the manual dial and the redial.
void dial_until_connected(DialRun& run, const PhoneEntry& e) {
  // Carrier is tested before each attempt, so a line that already has carrier is not dialed at
  // all.
  uint16_t try_number = 1;
  while (!connected(run.driver) && !run.stop) {
    show_try_number(run.ui, try_number++);
    cursor_hidden(run.ui);
    dial_entry_once(run, e, nullptr);
  }
}

}  // namespace

void open_dial_window(Toolkit& ui, DialWindowKind kind, bool twelve_hour) {
  if (kind == DialWindowKind::Marked) {
    // The marked window is one row taller to hold the second line of the N and D hints.
    open_window(ui, 5, 7, 76, 19, 1, true, "Dial");
  } else {
    open_window(ui, 5, 7, 76, 18, 1, true, "Dial");
  }
  cursor_hidden(ui);
  show_time_at(ui, 4, kTimesRow, twelve_hour, "Dialing started at:");
  if (kind == DialWindowKind::Marked) {
    write_at(ui, 15, 10, kNormal, "Hit ESC to quit dialing,");
    write_at(ui, 40, 10, kNormal, "'N' for next number,");
    write_at(ui, 15, 11, kNormal, "or 'D' to delete number from list.");
  } else {
    write_at(ui, 25, 10, kNormal, "Hit ESC to quit dialing.");
  }
  show_status_text(ui, "Last Status: ", "None Yet");
  cursor_hidden(ui);
}

void show_try_number(Toolkit& ui, uint16_t try_number) {
  write_at(ui, kTryColumn, kStatusRow, kNormal, "Try # ");
  write_at(ui, 10, kStatusRow, kHighlight, std::to_string(try_number));
}

std::string dial_command(const ConfigRecord& config, const PhoneEntry& e) {
  const size_t n = e.DialPrefixNumber;
  // For example, a DialPrefixNumber of 2 selects DialPrefix[1], while 0 or 7 selects
  // DialPrefix[0].
  const size_t prefix = n >= 1 && n <= config.DialPrefix.size() ? n - 1 : 0;
  return config.DialPrefix[prefix].str() + e.Number.str() + config.DialSuffix.str();
}

bool countdown(Toolkit& ui, std::string_view label, uint32_t start, uint8_t limit, int column,
               int row) {
  const uint32_t elapsed = seconds_since(ui.platform.clock, start);
  // The clamp keeps the unsigned subtraction from wrapping; for example, a limit of 45 with 12
  // seconds elapsed shows 33, and 50 elapsed shows 0.
  const uint32_t left = elapsed >= limit ? 0 : limit - elapsed;
  write_at(ui, column, row, kNormal, std::string(label) + " ");
  write_at(ui, column + static_cast<int>(label.size()) + 1, row, kHighlight,
           number_to_text(static_cast<int32_t>(left), 3));
  cursor_hidden(ui);
  return elapsed >= limit;
}

bool dial_keys(DialRun& run, bool* marked, std::string& status) {
  Platform& p = run.ui.platform;
  if (!p.key_waiting()) return false;
  uint8_t key = p.read_key();
  // An extended key is taken whole and counts as none.
  if (key == 0) {
    if (p.key_waiting()) p.read_key();
    return false;
  }
  // Upper-casing lets n and d work as N and D.
  switch (upper_case(std::string(1, static_cast<char>(key)))[0]) {
    case ctl::ESC:
      run.stop = true;
      status = "Quitting Dial";
      // Esc returns FALSE but sets stop, which ends the attempt loop through its own condition.
      return false;
    case 'N': status = "You Hit 'N'"; return true;
    case 'D':
      // marked is null for the manual dial and redial, so D there only ends the attempt.
      if (marked) *marked = false;
      status = "You Hit 'D'";
      return true;
    default: return false;
  }
}

bool dial_entry_once(DialRun& run, const PhoneEntry& e, bool* marked) {
  Toolkit& ui = run.ui;
  SerialDriver& driver = run.driver;
  Platform& p = ui.platform;
  const ConfigRecord& config = run.config;

  // Keys typed for the last call must not go out ahead of the dial command.
  driver.discard_typed();
  clear_buffer(driver.TransmitBuffer);
  send_dial_string(driver, "|");
  read_modem_response(driver);

  run.CurrentEntry = e;
  show_entry_lines(ui, e);
  show_time_at(ui, kTryStartedColumn, kTimesRow, config.Use12HourClock, "This try started at:");

  // A copy of the current port takes the entry's settings, is stored back and applied before the
  // dial command goes out.
  PortParams line = driver.CurrentPort;
  line.BaudIndex = e.BaudIndex;
  line.DataBits = e.DataBits;
  line.Parity = e.Parity;
  line.StopBits = e.StopBits;
  driver.CurrentPort = line;
  driver.set_line_parameters(line);
  p.delay(50);

  // waited_before is the user wait already spent, so only the wait that builds up during this
  // attempt moves the countdown.
  uint32_t start = seconds_since(p.clock, 0);
  const int64_t waited_before = user_wait_ms(driver);
  send_modem_string(driver, dial_command(config, e));

  // Anything received up to this point is dropped.
  clear_buffer(driver.ReceiveBuffer);
  blank_cells(ui, kReplyColumn, kReplyRow, kReplyWidth, 1);
  std::string status;
  run.stop = check_abort(ui, run.stop);
  blank_countdown(ui);

  bool attempt_over = false;
  while (!run.stop && !attempt_over) {
    // For example, 20 seconds spent answering a password prompt move dial_start 20 seconds later,
    // so the full DialWaitSeconds stay for the call itself.
    const uint32_t dial_start = later_by(start, (user_wait_ms(driver) - waited_before) / 1000);
    if (countdown(ui, "Dial Time:", dial_start, config.DialWaitSeconds, kCountdownColumn,
                  kStatusRow)) {
      attempt_over = true;
      status = "Timed Out";
    } else {
      status = read_dial_reply(driver);
      // BUSY ends the attempt at once; other replies are shown and the wait goes on.
      if (status == "BUSY") attempt_over = true;
    }
    if (dial_keys(run, marked, status)) attempt_over = true;
    if (!is_blank(status)) {
      show_reply(ui, status);
      cursor_hidden(ui);
    }
    // Carrier sets stop, which ends this loop and, through the shared flag, the callers' loops.
    if (connected(driver)) run.stop = true;
  }

  const bool on_line = driver.CarrierDetected;
  if (on_line) {
    show_status_text(ui, "Call Status: ", "Connected");
    cursor_hidden(ui);
    run.ConnectTime = seconds_since(p.clock, 0);
    if (config.NoiseOnConnect) connect_tune(ui);
  } else {
    // The cancel string goes out after Esc as well; the pause runs only when the run goes on.
    send_dial_string(driver, config.CancelDialString.str());
    if (!run.stop) {
      read_modem_response(driver);
      start = seconds_since(p.clock, 0);
      blank_countdown(ui);
      for (;;) {
        const bool over = countdown(ui, "Pause Time:", start, config.RedialPauseSeconds,
                                    kCountdownColumn, kStatusRow);
        // A key ends the pause and is left for the Esc test below.
        const bool key = p.key_waiting();
        p.delay(250);
        if (over || key) break;
      }
    }
  }
  // A second check catches an Esc typed during the pause, so the run stops before the next
  // attempt.
  run.stop = check_abort(ui, run.stop);
  return on_line;
}

void manual_dial(DialRun& run) {
  Toolkit& ui = run.ui;
  if (refused_without_modem(ui, run.driver)) return;
  // The default entry supplies the line settings and prefix number for the typed number.
  PhoneEntry t = run.config.DefaultEntry;
  t.Name.set_padded(kManualEntryName);

  open_window(ui, 10, 12, 63, 16, 1, true, "Manual Dial");
  write_at(ui, 4, 3, kNormal, "Enter phone number:");
  const uint8_t saved_attr = ui.console.text_attr;
  // The reverse attribute stays set while the field is edited and is restored afterwards.
  ui.console.text_attr = reverse_attribute(ui);
  const std::string blank(25, ' ');
  write_at(ui, 24, 3, kReverse, blank);
  ui.console.goto_xy(24, 3);
  bool escaped = false;
  t.Number.set_padded(edit_line(ui, escaped, blank));
  ui.console.text_attr = saved_attr;
  run.stop = escaped;
  close_window(ui);
  if (run.stop) return;

  open_dial_window(ui, DialWindowKind::Manual, run.config.Use12HourClock);
  dial_until_connected(run, t);
  if (run.driver.CarrierDetected) {
    // dial_entry_once left t in CurrentEntry; on a connection it is replaced by the default entry
    // under the manually entered name.
    run.CurrentEntry = run.config.DefaultEntry;
    run.CurrentEntry.Name.set(kManuallyEnteredName);
  }
  close_window(ui);
}

void redial_last(DialRun& run) {
  if (refused_without_modem(run.ui, run.driver)) return;
  if (is_blank(run.CurrentEntry.Number.str())) {
    show_error(run.ui, "ReDial Queue is Empty");
    return;
  }
  // Dialing from a copy keeps e apart from CurrentEntry, which each attempt assigns.
  const PhoneEntry t = run.CurrentEntry;
  open_dial_window(run.ui, DialWindowKind::Manual, run.config.Use12HourClock);
  // stop is cleared so an earlier run's Esc or carrier does not end this run before its first
  // attempt.
  run.stop = false;
  dial_until_connected(run, t);
  close_window(run.ui);
}

void dial_marked_entries(DirectoryContext& d, PhoneNode* start) {
  PhoneList& list = d.phones.list;
  if (!list.Head || refused_without_modem(d.ui, d.driver)) return;
  if (!start) start = list.Head;
  Toolkit& ui = d.ui;
  DialRun run = dial_run(d);
  open_dial_window(ui, DialWindowKind::Marked, d.config.Use12HourClock);

  // start's mark is saved so it can be restored when the run ends without a connection.
  const bool start_marked = start->Marked;
  bool any_marked = false;
  for (PhoneNode* n = list.Head; n; n = n->Next) any_marked = any_marked || n->Marked;
  // Nothing marked: the highlighted entry is dialed alone.
  if (!any_marked) start->Marked = true;

  PhoneNode* node = nullptr;
  PhoneNode* answered = nullptr;
  uint16_t try_number = 1;
  while (!run.stop) {
    if (!node) node = list.Head;
    int looked = 0;
    // At most Count + 1 steps are taken around the list; for example, with 3 entries and none
    // marked, looked reaches 4 and the run ends.
    while (!node->Marked && looked <= list.Count) {
      node = node->Next ? node->Next : list.Head;
      ++looked;
    }
    if (looked > list.Count) {
      run.stop = true;
      error_tune(ui);
      show_status(ui, "No more numbers to dial");
      break;
    }
    show_try_number(ui, try_number++);
    cursor_hidden(ui);
    // Passing this node's mark lets D clear it, so the rotation skips that entry from then on.
    if (dial_entry_once(run, node->Entry, &node->Marked)) {
      answered = node;
      break;
    }
    // At the tail Next is null, and the next pass starts again at Head.
    node = node->Next;
  }

  if (answered) {
    PhoneEntry& e = answered->Entry;
    // The answered entry is unmarked and gets the date and time of the call and one more call; the
    // list is flagged modified, and local echo follows the entry's setting.
    answered->Marked = false;
    Clock& clock = ui.platform.clock;
    set_last_call(e, clock.date(), clock.time_of_day());
    ++e.CallCount;
    list.Modified = true;
    d.LocalEchoOn = e.LocalEcho;
  } else {
    // A mark set for this run goes again; a D on the start entry is undone.
    start->Marked = start_marked;
  }
  close_window(ui);
}

void manual_dial(DirectoryContext& d) {
  DialRun run = dial_run(d);
  manual_dial(run);
}

void redial_last(DirectoryContext& d) {
  DialRun run = dial_run(d);
  redial_last(run);
}

}  // namespace zorvik
