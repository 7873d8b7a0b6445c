#pragma once
// The frame every file transfer runs in: the protocol catalogue and menu, the
// file prompts, unique names for received files, line preparation, the status
// window with its counters and messages, the cancel sequence and the common end
// of a protocol run. The protocols are entered from upload_command,
// download_command and auto_download and report through the status window.
//
// The transfer folder knows nothing of the terminal session: the session builds a
// TransferContext from its own state and calls the entry points.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "records/config_record.h"
#include "screen/window.h"
#include "serial/driver.h"
#include "serial/ring.h"
#include "serial/timed.h"
#include "transfer/status_window.h"
#include "transfer/transfer_events.h"

namespace zorvik {

// ---- Protocol numbers ------------------------------------------------------

enum : uint8_t {
  kProtocolNone = 0,
  kProtocolAscii = 1,
  kProtocolSealink = 2,
  kProtocolXmodem = 3,
  kProtocolXmodem1k = 4,
  kProtocolYmodem = 5,
  kProtocolYmodem1k = 6,
  kProtocolZmodem = 7,
  kProtocolFirstExternal = 100,  // external protocol k is 99 + k
  kProtocolLastExternal = 105,
};

// The menu names of protocols 1..7 (index 0 is protocol 1).
inline constexpr std::array<std::string_view, 7> ProtocolNames = {
    "ASCII", "SEAlink Derived", "Xmodem", "1K-Xmodem", "Real Ymodem Batch", "Ymodem Batch - 1K",
    "Zmodem"};

// Batch protocols carry the file names: a download needs only the directory.
inline bool is_batch_protocol(int p) { return p == 2 || p == 5 || p == 6 || p == 7; }

// ---- Control bytes ---------------------------------------------------------

namespace ctl {
inline constexpr uint8_t SOH = 0x01, STX = 0x02, EOT = 0x04, ACK = 0x06, BS = 0x08, LF = 0x0A,
                         CR = 0x0D, XON = 0x11, XOFF = 0x13, NAK = 0x15, CAN = 0x18, SUB = 0x1A,
                         ESC = 0x1B, C = 'C';
}

// ---- Status line: correction kinds, messages, estimate kinds ------------------

enum : uint8_t { kCheckSum = 1, kCrc = 2, kCrc16 = 3, kCrc32 = 4 };

enum : uint8_t {
  kMsgReceiverCancelled = 1,    // "Receiver Cancelled Xfer"
  kMsgSenderCancelled = 2,      // "Sender Cancelled Xfer"
  kMsgYouCancelled = 3,         // "You Cancelled Xfer"
  kMsgTooManyErrors = 4,        // "Too Many Errors, Xfer Cancelled"
  kMsgWaitingForNak = 5,        // "Waiting for NAK" (no protocol shows it)
  kMsgReceivedNak = 6,          // "Received NAK"
  kMsgReceivingFile = 7,        // "Receiving File"
  kMsgWaitingForAck = 8,        // "Waiting for ACK"
  kMsgWaitingForFile = 9,       // "Waiting For File..."
  kMsgReceivedAck = 10,         // "Received ACK"
  kMsgEndOfFileReceived = 11,   // "End of File Received"
  kMsgLostCarrier = 12,         // "Lost Carrier Signal"
  kMsgEndOfTransfer = 13,       // "End of File Transfer"
  kMsgSendingFile = 14,         // "Sending File"
  kMsgWaitingForResponse = 15,  // "Waiting for Response..."
  kMsgCrcError = 16,            // "CRC Error"
  kMsgFilePositionError = 17,   // "File Position Error"
  kMsgReceiverSkipped = 18,     // "Receiver Skipped File"
  kMsgFatalError = 19,          // "Fatal Error Occured"
  kMsgGettingFileHeader = 20,   // "Getting File Header"
};

// " " for an unknown kind, "" for an unknown message number.
std::string_view correction_text(int kind);
std::string_view status_message_text(int number);

// Characters per second of the "Xfer Time:" estimate are LineBps div the divisor.
enum : uint8_t { kEstimateXmodem = 1, kEstimateYmodem = 2, kEstimateZmodem = 3 };

// ---- The context ------------------------------------------------------------

// What a transfer needs of the program, by reference, and the working state of
// the transfer in progress. The session makes one (it may keep it for the
// whole run) and passes it to the entry points below.
struct TransferContext {
  TransferContext(Toolkit& ui_, SerialDriver& driver_, ConfigRecord& config_,
                  std::string& typed_text, std::string program_dir = "")
      : ui(ui_),
        driver(driver_),
        config(config_),
        TypedText(typed_text),
        ProgramDir(std::move(program_dir)) {}
  // events points into the context itself.
  TransferContext(const TransferContext&) = delete;
  TransferContext& operator=(const TransferContext&) = delete;

  Toolkit& ui;
  SerialDriver& driver;
  ConfigRecord& config;    // the four Zmodem switches and GuessFilenames are read here
  std::string& TypedText;  // the terminal's typing history; emptied after a transfer
  std::string ProgramDir;  // ends in "/", or empty

  // External protocols 100..105 in place of the shell's runner (tests listen
  // here). Unset: the batch runs through the shell. Returns TRUE on success.
  std::function<bool(TransferContext&, const std::string& spec, int protocol, bool upload)>
      run_external_protocol;

  // ---- working state, refreshed at the start of every transfer ----
  TransferSettings Settings;  // the working copy of config.Transfer
  int32_t LineBps = 2400;     // from the line's present speed
  PortParams KeptPort;        // the line as found, put back afterwards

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

// ---- Entry points (the session calls these) ---------------------------------

// PgUp / PgDn with CurrentEntry.DefaultProtocol. Run the whole transfer: menu,
// prompt, line preparation, protocol, line restore, history emptied.
void upload_command(TransferContext& t, uint8_t protocol);
void download_command(TransferContext& t, uint8_t protocol);
// The remote began a Zmodem send ("rz\r**\x18" seen while ZmodemAutoDownload):
// no menu, no prompt.
void auto_download(TransferContext& t);

// The protocol menu: 0 for none.
uint8_t choose_protocol(Toolkit& ui, std::string_view title, uint8_t initial,
                        const std::array<ExternalProtocol, 6>& externals);
// A file name proposed from the typing history ("" when none). Pure: the
// history is not changed.
std::string guess_file_name(bool guess_filenames, std::string_view history);
// The prompts: text holds the default on entry and the answer on return.
// FALSE when the user cancelled (text then holds the default).
bool ask_upload_file(Toolkit& ui, std::string& text);
// The names in reserved (the program's own files) count as taken, existing or not.
bool ask_download_file(Toolkit& ui, std::string& text,
                       const std::vector<std::string>& reserved = {});
// TRUE when path names no existing file and none of reserved (same directory
// and name, see names_program_file), possibly after replacing its last
// non-blank character by a digit 0..9; shows the error otherwise.
bool make_unique_name(Toolkit& ui, std::string& path,
                      const std::vector<std::string>& reserved = {});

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
// The file's size and the estimate kind; size 0 clears the per-file fields.
inline void show_estimate(TransferContext& t, uint32_t size, int kind) {
  t.events->estimate(size, kind);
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

// The check of every protocol wait loop: Esc or lost carrier. On Esc shows
// message 3 (and sends the cancel sequence when cancel_on_esc), on lost carrier
// message 12 (no cancel). TRUE when the transfer must end. Other keys are read
// and thrown away.
bool check_line(TransferContext& t, int count, int correction, bool cancel_on_esc = true);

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
// (check_line's conditions, without its messages). Other keys are read and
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

// ---- Protocol entry points -------------------------------------------------
// Each opens its status window, runs, and ends with end_protocol_run. TRUE on
// success.

bool xmodem_send(TransferContext& t, const std::string& spec, bool long_blocks);
bool xmodem_receive(TransferContext& t, const std::string& path, bool long_blocks);
bool ymodem_send(TransferContext& t, const std::string& spec, bool long_blocks);
bool ymodem_receive(TransferContext& t, const std::string& dir, bool long_blocks);
bool ascii_upload(TransferContext& t, const AsciiSettings& settings, const std::string& spec);
bool ascii_download(TransferContext& t, const AsciiSettings& settings, const std::string& path);

// Zmodem (protocol 7) is implemented in transfer/zmodem*.cpp, which defines
// these two with exactly this signature. Until transfer/zmodem.h exists, the
// dispatch treats protocol 7 as cancelled (framework.cpp tests __has_include).
// zmodem_send: spec may hold wildcards; zmodem_receive: dir is the download
// directory without trailing blanks. Both run on a prepared line, open their own
// status window and end with end_protocol_run (erase_partial FALSE).
bool zmodem_send(TransferContext& t, const std::string& spec);
bool zmodem_receive(TransferContext& t, const std::string& dir);

}  // namespace zorvik
