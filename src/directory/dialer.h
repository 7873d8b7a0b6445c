#pragma once
// The dialer: dials marked directory entries in rotation, a number typed by
// hand, or the last entry again, until the modem raises carrier or the user
// gives up. A connection is known by carrier detect alone; the only reply
// looked at is "BUSY".
#include <cstdint>
#include <string>
#include <string_view>

#include "records/config_record.h"
#include "records/phone_entry.h"
#include "screen/window.h"
#include "serial/driver.h"

namespace zorvik {

struct DirectoryContext;
struct PhoneNode;

// What the attempts of one dialing run share.
struct DialRun {
  Toolkit& ui;
  SerialDriver& driver;
  const ConfigRecord& config;
  PhoneEntry& CurrentEntry;
  uint32_t& ConnectTime;
  bool stop = false;  // Esc, carrier, or no marked entry left
};

// The two dial windows: for marked entries (with the N and D hints), and for
// manual dialing and redialing.
enum class DialWindowKind { Marked, Manual };
void open_dial_window(Toolkit& ui, DialWindowKind kind, bool twelve_hour);
void show_try_number(Toolkit& ui, uint16_t try_number);

// The text sent for an entry: its dial prefix, number and the dial suffix,
// joined as stored. A prefix number outside 1..3 (a damaged file) takes the
// first prefix.
std::string dial_command(const ConfigRecord& config, const PhoneEntry& e);

// One attempt on e, then on failure the cancel string and the pause between
// calls. marked is the mark D clears (none for manual dialing and redialing).
// TRUE when the attempt ended with carrier.
bool dial_entry_once(DialRun& run, const PhoneEntry& e, bool* marked);

// Shows label and the seconds left of limit since start at (column, row) of
// the dial window; TRUE once the limit is reached.
bool countdown(Toolkit& ui, std::string_view label, uint32_t start, uint8_t limit, int column,
               int row);

// Looks at one waiting key during an attempt: Esc stops the run, N ends the
// attempt, D ends it and clears marked. status takes the text to show. TRUE
// when the attempt ends.
bool dial_keys(DialRun& run, bool* marked, std::string& status);

// Dial screen's Call: the marked entries from the list's head in rotation,
// or start alone when none is marked. On a connection the entry is unmarked
// and its statistics updated. The caller redraws the list afterwards.
// All three dialers refuse a direct line with kNoModemText: there is no modem
// to take the dial command, and carrier is always on there, so the first
// attempt would be taken for a connection.
void dial_marked_entries(DirectoryContext& d, PhoneNode* start);
// Asks for a number and dials it until it connects.
void manual_dial(DirectoryContext& d);
// Dials CurrentEntry again until it connects.
void redial_last(DirectoryContext& d);

// The same two on a run, without the directory.
void manual_dial(DialRun& run);
void redial_last(DialRun& run);

inline constexpr const char* kNoModemText = "No Modem on This Line";
inline constexpr const char* kManualEntryName = "Manual Number";
inline constexpr const char* kManuallyEnteredName = "Manually Entered Number  ";

}  // namespace zorvik
