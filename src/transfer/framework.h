#pragma once
// The machinery every protocol runs on: the transfer's context and working
// state, line preparation, what a protocol reports (to the status window),
// the cancel sequence, the checks of every wait loop and the common end of a
// protocol run. The protocols build on it; the menus and the dispatch
// (transfer/commands.h) sit above them and the catalogue.
//
// The transfer folder knows nothing of the terminal session: the session builds a
// TransferContext from its own state and calls the commands.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/control_bytes.h"
#include "platform/files.h"
#include "records/config_record.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "serial/ring.h"
#include "serial/timed.h"
#include "transfer/status_window.h"
#include "transfer/transfer_events.h"

namespace zorvik {

// ---- The context ------------------------------------------------------------

struct TransferContext;

// Runs external protocol 100..105 on the prepared line with the file names (or
// pattern); TRUE on success. The transfer folder runs no program itself: the
// session lends the shell's runner, tests listen.
using ExternalProtocolRunner =
    std::function<bool(TransferContext&, const std::string& file_names, int protocol, bool upload)>;

// What a transfer needs of the program, by reference, and the working state of
// the transfer in progress. The session makes one (it may keep it for the
// whole run) and passes it to the transfer commands.
struct TransferContext {
  TransferContext(Toolkit& ui_, SerialDriver& driver_, ConfigRecord& config_,
                  std::string& typed_text, std::string program_dir = "",
                  ExternalProtocolRunner external_runner = nullptr)
      : ui(ui_),
        driver(driver_),
        config(config_),
        TypedText(typed_text),
        ProgramDir(std::move(program_dir)),
        run_external_protocol(std::move(external_runner)) {}
  // events points into the context itself.
  TransferContext(const TransferContext&) = delete;
  TransferContext& operator=(const TransferContext&) = delete;

  Toolkit& ui;
  SerialDriver& driver;
  ConfigRecord& config;    // the four Zmodem switches and GuessFilenames are read here
  std::string& TypedText;  // the terminal's typing history; emptied after a transfer
  std::string ProgramDir;  // ends in "/", or empty

  // Unset: no external protocol is available.
  ExternalProtocolRunner run_external_protocol;

  // ---- working state, refreshed at the start of every transfer ----
  TransferSettings Settings;  // the working copy of config.Transfer
  int32_t LineBps = 2400;     // from the line's present speed
  // The "Xfer Time:" estimate kind of the protocol running, from its catalogue row.
  int Estimate = kEstimateXmodem;
  PortParams KeptPort;  // the line as found, put back afterwards

  // The one file in transfer. TransferPath names it while a receiver has it
  // partly written, so a failed receive can erase it; it is cleared as soon as a
  // file is complete, so a later failure never erases a finished file.
  File TransferFile;
  std::string TransferPath;

  // Where the protocols report: the status window unless a test listens instead.
  StatusWindow Window{ui, LineBps};
  TransferEvents* events = &Window;
  // Bytes moved since after_bytes last looked at the keyboard and carrier.
  size_t BytesSinceCheck = 0;
};

// ---- Line preparation ------------------------------------------------------

// Keeps the line's settings (KeptPort), sets LineBps and puts the line to 8
// data bits, no parity, 1 stop bit at its present speed. The entry points copy
// config.Transfer into Settings before it.
void prepare_line(TransferContext& t);
void restore_line(TransferContext& t);

// ---- What the protocols report (to t.events) ----------------------------------

// The run starts: the status window titled name + " Download" / " Upload".
inline void open_status_window(TransferContext& t, std::string_view name, std::string_view file,
                               bool receiving) {
  t.events->begin(name, file, receiving);
}
// Bytes moved since start (a time stamp of seconds_since(clock, 0)).
inline void show_progress(TransferContext& t, uint32_t bytes, uint32_t start) {
  t.events->progress(bytes, start);
}
// The file's size, estimated with the running protocol's kind; size 0 clears
// the per-file fields.
inline void show_estimate(TransferContext& t, uint32_t size) {
  t.events->estimate(size, t.Estimate);
}
inline void show_status_line(TransferContext& t, int count, int correction, int message) {
  t.events->status(count, correction, message);
}
inline void show_file_name(TransferContext& t, std::string_view name) { t.events->file_name(name); }
// Between files of a batch: the per-file fields cleared, the directory shown.
inline void clear_file_fields(TransferContext& t, std::string_view dir) {
  t.events->next_file(dir);
}

// Eight CAN, eight BS, wait until sent, then empty the receive ring.
void send_cancel(TransferContext& t);

// The check of every protocol wait loop: TRUE when Esc or a lost carrier
// interrupts the transfer, which must then end. On Esc shows message 3 (and
// sends the cancel sequence when cancel_on_esc), on lost carrier message 12
// (no cancel). Other keys are read and thrown away.
bool transfer_interrupted(TransferContext& t, int count, int correction, bool cancel_on_esc = true);

// The end of every protocol run: tune (when NoiseAfterTransfer), close the
// transfer file, erase the partly received file when failed and erase_partial
// and DeleteFailedDownloads, the run's end reported (the status window closes),
// cursor normal.
void end_protocol_run(TransferContext& t, bool failed, bool erase_partial);

// The current time stamp (seconds since midnight).
uint32_t time_stamp(TransferContext& t);

// ---- Line helpers the protocols share ----------------------------------------

enum class Rx { Byte, Timeout, Esc, LostCarrier };
// The one wait of every transfer loop: Byte as soon as ReceiveBuffer holds a
// byte (left there), Timeout at the deadline, and at once Esc or LostCarrier
// (transfer_interrupted's conditions, without its messages). Other keys are read and
// thrown away and the wait goes on to the same deadline. A byte already
// waiting is reported without reading the clock; every byte reported counts
// as after_bytes does.
Rx wait_line(TransferContext& t, Deadline until);
// The check of a loop that moves bytes without waiting (taking a block from
// the ring, streaming data out): every few thousand bytes the keyboard and
// carrier are looked at, so that a flood cannot shut out Esc. Esc or
// LostCarrier when the transfer must end, else Byte.
Rx after_bytes(TransferContext& t, size_t moved);
// wait_line for a limit in whole seconds of the time-of-day clock, taking the
// byte; b is 0 unless a byte came.
Rx wait_byte(TransferContext& t, uint8_t& b, uint8_t limit_seconds);
// wait_byte with the common checks' effects: Esc shows message 3 (and sends
// the cancel sequence when cancel_on_esc), a lost carrier shows message 12.
Rx receive_checked(TransferContext& t, uint8_t& b, uint8_t limit_seconds, int count, int correction,
                   bool cancel_on_esc = true);
void send_byte(TransferContext& t, uint8_t b);
void send_bytes(TransferContext& t, const uint8_t* data, size_t len);
void wait_sent(TransferContext& t);

}  // namespace zorvik
