#pragma once
// XModem and 1K-XModem (protocols 3 and 4), and the block machinery they
// share with YModem batch and SEAlink.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/framework.h"

namespace zorvik {

// The first file matching the pattern, and a download into the file path.
// Both run on a prepared line, open their status window and end with
// end_protocol_run. TRUE on success.
bool xmodem_send(TransferContext& t, const std::string& pattern, bool long_blocks);
bool xmodem_receive(TransferContext& t, const std::string& path, bool long_blocks);

// ---- The block receiver as a pure state machine --------------------------------
//
// It takes what the line gives, one event at a time (a byte, or a timeout of the
// wait it asked for), and tells its caller what to do. It never touches the line,
// the screen or a file, so a test or a fuzz target can drive it alone.
//
// Per block: number, complement, data, check; a good block in sequence is handed
// out to be written; then the answer (ACK, or NAK, or "C"+number with the echo
// of SEAlink) and a wait for the next block start, EOT or two CANs.
//
// Without the echo, a line that damages a byte must never end the file early:
// - a byte that starts nothing where a block start is due is taken for a
//   damaged start: the rest of that block is let go by until the line is
//   quiet, then the block is asked for again;
// - an EOT counts only on a quiet line, and only when said twice: the first
//   one, once nothing has followed it for a moment, is answered with NAK; the
//   one that comes next is the end (the bytes of a block whose start was
//   damaged into an EOT follow it at once, and may hold another 0x04);
// - when the sender stays silent after an answer, the answer is NAK: a sender
//   that got a damaged ACK waits for NAK or silence, so saying ACK again would
//   keep it waiting.

struct BlockRules {
  bool crc = true;
  bool long_start = false;  // the caller took an STX: a 1,024-byte block
  // STX starts a 1,024-byte block, whatever the first block was (a damaged
  // first start must not fix the transfer to 128-byte blocks).
  bool long_allowed = false;
  bool echo = false;  // SEAlink: answers carry the block number; the end may be found by size
  uint32_t announced_size = 0;
  // YModem: until the first data block is in, block 0 may come again (its ACK
  // was lost) and is answered with ACK and "C", and a block is asked for with
  // "C" (a NAK there would ask a sender still waiting to start for checksums).
  bool after_header = false;
};

class BlockReceiver {
 public:
  enum class Action {
    None,             // keep reading
    WriteBlock,       // block() holds a good block: write it, then call block_written
    SendAnswer,       // send answer_bytes() and go on reading
    Eot,              // the sender's EOT: done (answer with eot_answer_bytes())
    Done,             // echo mode: the announced size was reached and the sender is silent
    SenderCancelled,  // two CANs in a row
    TooManyErrors,    // more than 9 errors: message 4 and the cancel sequence
  };

  explicit BlockReceiver(const BlockRules& rules);
  // The caller has taken the first block start: STX (long_start) or SOH; STX
  // blocks are taken only when the first one was.
  BlockReceiver(bool crc, bool long_start, bool echo = false, uint32_t announced_size = 0)
      : BlockReceiver(BlockRules{.crc = crc,
                                 .long_start = long_start,
                                 .long_allowed = long_start,
                                 .echo = echo,
                                 .announced_size = announced_size}) {}

  Action on_byte(uint8_t b);
  Action on_timeout();
  // After WriteBlock: ok is FALSE when the write failed (the run then ends).
  Action block_written(bool ok);

  // Seconds to wait for the next byte: 2 inside a block, 3 for the answer, 1
  // of silence to end the wait after damage or behind an EOT.
  uint8_t timeout_seconds() const {
    return state_ == State::Answer                               ? 3
           : state_ == State::Purge || state_ == State::EotHeard ? 1
                                                                 : 2;
  }
  bool in_data() const { return state_ == State::Data; }
  bool answering() const { return state_ == State::Answer; }

  const uint8_t* block() const { return data_.data(); }
  uint16_t block_length() const { return length_; }
  // The answer to send: ACK, or NAK / "C", with the block number and its
  // complement when echoing; ACK and "C" for a repeated block 0. Returns the
  // count of bytes.
  size_t answer_bytes(uint8_t out[3]) const;
  size_t eot_answer_bytes(uint8_t out[3]) const;

  int errors() const { return errors_; }
  uint32_t bytes() const { return bytes_; }
  uint8_t expected() const { return expected_; }
  bool crc() const { return crc_; }
  int correction() const { return crc_ ? kCrc16 : kCheckSum; }

 private:
  enum class State { Number, Complement, Data, Check, Write, Answer, Purge, EotHeard };
  Action evaluate();
  Action start_answer();
  Action lost_block();
  void ask_again();

  bool crc_;
  bool long_allowed_;
  bool echo_;
  uint32_t announced_;
  bool after_header_;
  State state_ = State::Number;
  uint16_t length_;
  uint8_t expected_ = 1;
  uint8_t answer_number_ = 1;
  bool ack_ = false;
  bool header_again_ = false;  // the answer is to a repeated block 0
  bool written_any_ = false;
  int errors_ = 0;
  uint32_t bytes_ = 0;
  uint8_t number_ = 0, complement_ = 0;
  uint16_t n_ = 0;
  uint16_t check_ = 0;
  uint8_t sum_ = 0;
  int need_ = 0;
  int cans_ = 0;
  int garbage_ = 0;
  int free_answers_ = 0;  // blocks after damage answered without an error
  uint32_t purged_ = 0;
  bool damaged_ = false;    // a block was lost since the last good one
  bool eot_naked_ = false;  // an EOT on a quiet line was NAKed, and nothing came since
  std::array<uint8_t, 1024> data_{};
};

// ---- The wait for a block start as a pure state machine -------------------------------
//
// Before a file's first block, and before each header of a batch, a receiver
// waits for a block start, an EOT or two CANs, asks again on each time-out and
// gives up after a number of them. The rules say how one such wait goes; the
// waiter takes what the line gives (a byte, or a time-out of the wait it asked
// for) and says what to send, what to show and whether the wait is over.

// Bytes that start nothing while a receiver waits for a block or a header: a
// line that only ever brings those would keep it waiting for ever, so ten
// 1,024-byte blocks' worth of them are too many errors.
inline constexpr int kGarbageLimit = 10 * 1024;

struct StartRules {
  enum class Ask : uint8_t { Start, Ack };  // what a time-out sends
  enum class OnEot : uint8_t { Ignore, AnswerAndWait, AnswerAndEnd };

  bool crc = true;                // the request is "C" (CRC mode), else NAK (checksum)
  uint8_t seconds = 10;           // each wait for a byte
  int timeouts = 9;               // time-outs allowed; the next gives up...
  bool fall_back = false;         // ... or, in CRC mode, switches to checksum mode
  uint8_t fallback_seconds = 10;  // the wait from then on (nine more time-outs)
  Ask ask = Ask::Start;
  bool ask_when_giving_up = false;  // the last time-out still sends its request
  bool numbered = false;            // requests and answers carry 0 and 255
  bool stx_starts = true;           // STX starts a (1,024-byte) block too
  OnEot eot = OnEot::AnswerAndEnd;  // answered with ACK
  uint8_t eot_message = kMsgEndOfTransfer;
  bool can_pair_cancels = true;  // two CANs in a row: the sender cancelled
  bool garbage_limited = true;   // kGarbageLimit bytes that start nothing end it
  uint8_t give_up_message = kMsgTooManyErrors;
  // Damage is seen for what it is, as the block receiver sees it: a byte that
  // starts nothing is taken for a block whose start was damaged (its rest goes
  // by until the line is quiet, then the request goes again, at no cost), and
  // an EOT counts only on a quiet line and only the second time (the first is
  // NAKed). Without it other bytes are only counted, and an EOT counts at once.
  bool guarded = false;
};

// The waits of the receivers: XModem's start; a YModem header and the first
// data block after it; a SEAlink header (crc: the mode the receiver is in)
// and the first data block after it.
StartRules xmodem_start_rules(bool long_blocks);
StartRules ymodem_header_rules();
StartRules ymodem_first_block_rules();
StartRules sealink_header_rules(bool crc);
StartRules sealink_first_block_rules(bool crc);

enum class StartEvent {
  None,       // the wait goes on
  Block,      // the byte was a block start
  Eot,        // the sender's EOT ended the wait
  Cancelled,  // two CANs in a row
  Garbage,    // too many bytes that start nothing
  GaveUp,     // too many time-outs
};

// What one byte or time-out comes to, done in this order: send, show, cancel.
struct StartStep {
  StartEvent event = StartEvent::None;
  std::array<uint8_t, 3> send{};
  uint8_t send_length = 0;
  uint8_t message = 0;  // the status message to show (0: none)
  bool cancel = false;  // the cancel sequence
};

class StartWaiter {
 public:
  // count: the status line's count so far (YModem's header errors go on across
  // bad headers).
  explicit StartWaiter(const StartRules& rules, int count = 0);

  StartStep on_byte(uint8_t b);
  StartStep on_timeout();

  // This wait's request: "C" or NAK, with 0 and 255 when numbered.
  size_t request_bytes(uint8_t out[3]) const;

  uint8_t seconds() const { return phase_ == Phase::Waiting ? seconds_ : kQuietSeconds; }
  int count() const { return count_; }
  // STX starts a (1,024-byte) block: 1K-XModem while in CRC mode, YModem.
  bool stx_starts() const { return stx_starts_; }
  bool crc() const { return crc_; }
  int correction() const { return crc_ ? kCrc16 : kCheckSum; }

 private:
  // The silence that shows the line is quiet behind damage or an EOT.
  static constexpr uint8_t kQuietSeconds = 1;
  enum class Phase { Waiting, Purge, EotHeard };

  void add(StartStep& step, uint8_t first) const;
  StartStep garbage(StartStep step);

  StartRules rules_;
  Phase phase_ = Phase::Waiting;
  bool eot_naked_ = false;  // an EOT on a quiet line was NAKed, and nothing came since
  bool crc_;
  bool stx_starts_;
  uint8_t seconds_;
  int limit_;
  int count_;
  int cans_ = 0;
  int garbage_ = 0;
};

enum class StartWait { Block, Eot, Failed };
// Runs the waiter on the line until the wait is over; start is the byte that
// began a block. Esc and a lost carrier fail the wait.
StartWait wait_block_start(TransferContext& t, StartWaiter& w, uint8_t& start);
// The same after sending the wait's request.
StartWait ask_for_block(TransferContext& t, StartWaiter& w, uint8_t& start);

// ---- Sending -----------------------------------------------------------------------

// Start byte, number, complement, the data, and the checksum or CRC (high byte
// first), in one piece. Returns the frame length.
size_t build_block(uint8_t* frame, uint8_t number, const uint8_t* data, uint16_t length, bool crc,
                   bool long_start);
// A pause before sending again after a receiver's answer: some receivers
// empty their input right after answering.
inline constexpr int kRetrySettleMs = 50;

// Up to length bytes of the file, the rest SUB; eof when the file gave fewer.
// FALSE on a read error (shown).
bool read_file_block(TransferContext& t, uint8_t* data, uint16_t length, bool& eof);

// Sends the block and waits until it has left.
void send_block(TransferContext& t, uint8_t number, const uint8_t* data, uint16_t length, bool crc,
                bool long_start);

// Waits for one of three replies (ten 10-second waits at most); two CANs in a
// row, Esc or a lost carrier abort. errors is only shown.
void await_response(TransferContext& t, bool& abort, uint8_t& reply, uint8_t a, uint8_t b,
                    uint8_t c, int errors, int kind);

// Block 0 (a header) until the receiver ACKs it: a NAK or "C" sends it again
// and counts an error, the tenth gives up (message 4). settle_ms: a pause
// before each sending. reply is the last answer; returns the errors counted.
int send_header_until_acked(TransferContext& t, bool& abort, uint8_t& reply, const uint8_t* data,
                            uint16_t length, bool crc, int settle_ms);

// The whole open TransferFile as numbered blocks, then the EOT exchange; the
// block that holds the last byte is the last (an empty file sends no block).
// The first block goes a moment after the receiver's start, as does a block
// sent again; once a block has gone missing after an ACK, each block waits a
// little.
void send_data_blocks(TransferContext& t, bool& abort, bool crc, bool long_blocks);

// EOT until ACKed, ten tries of 5 seconds; no error when no ACK comes. The
// first EOT goes after settle_ms, a repeated one after a longer pause (the
// receiver may empty its input right after answering).
void send_eot(TransferContext& t, int settle_ms = 0);

// Receives blocks after the caller took the first block start; writes them to
// TransferFile. Returns the bytes written.
uint32_t receive_blocks(TransferContext& t, bool& abort, const BlockRules& rules);

}  // namespace zorvik
