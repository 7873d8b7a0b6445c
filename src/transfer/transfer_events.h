#pragma once
// What a protocol reports while it runs: the status window is one listener,
// a test's recorder another. Protocols never know where or how it is shown.
#include <cstdint>
#include <string_view>

namespace zorvik {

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

// Characters per second of the "Xfer Time:" estimate are LineBps div the divisor.
enum : uint8_t { kEstimateXmodem = 1, kEstimateYmodem = 2, kEstimateZmodem = 3 };

struct TransferEvents {
  virtual ~TransferEvents() = default;
  // A protocol run starts: its status window name ("XModem", "Zmodem", ...),
  // the first file (or the directory) and the direction.
  virtual void begin(std::string_view name, std::string_view file, bool receiving) = 0;
  // Error count, correction kind and message number (kCheckSum.., kMsg..).
  virtual void status(int count, int correction, int message) = 0;
  // Bytes moved so far, since the time stamp start.
  virtual void progress(uint32_t bytes, uint32_t start) = 0;
  // The size of the file in transfer and the estimate kind; size 0 clears the
  // per-file fields.
  virtual void estimate(uint32_t size, int kind) = 0;
  // The file in transfer.
  virtual void file_name(std::string_view name) = 0;
  // Between files of a batch: the per-file fields cleared and the directory
  // shown in the place of the file.
  virtual void next_file(std::string_view dir) = 0;
  // The run's result is known (before its tune): the window sums the run up.
  virtual void finished(bool failed) = 0;
  // The protocol run is over (after its tune and the file's close).
  virtual void end() = 0;
};

}  // namespace zorvik
