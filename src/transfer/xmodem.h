#pragma once
// The XModem block machinery, shared by XModem, 1K-XModem and YModem batch.
#include <array>
#include <cstddef>
#include <cstdint>

#include "transfer/framework.h"

namespace zorvik {

// ---- The block receiver as a pure state machine --------------------------------
//
// It takes what the line gives, one event at a time (a byte, or a timeout of the
// wait it asked for), and tells its caller what to do. It never touches the line,
// the screen or a file, so a test or a fuzz target can drive it alone.
//
// Per block: number, complement, data, check; a good block in sequence is handed
// out to be written; then the answer (ACK, or NAK, or "C"+number with the echo
// of SEAlink) and a wait for the next block start, EOT or two CANs.
class BlockReceiver {
 public:
  enum class Action {
    None,            // keep reading
    WriteBlock,      // block() holds a good block: write it, then call block_written
    SendAnswer,      // send answer_bytes() and go on reading
    Eot,             // the sender's EOT: done (answer with eot_answer_bytes())
    Done,            // echo mode: the announced size was reached and the sender is silent
    SenderCancelled, // two CANs in a row
    TooManyErrors,   // more than 9 errors: message 4 and the cancel sequence
  };

  // The caller has taken the first block start: STX (long_start) or SOH.
  BlockReceiver(bool crc, bool long_start, bool echo = false, uint32_t announced_size = 0);

  Action on_byte(uint8_t b);
  Action on_timeout();
  // After WriteBlock: ok is FALSE when the write failed (the run then ends).
  Action block_written(bool ok);

  // Seconds to wait for the next byte: 2 inside a block, 3 for the answer.
  uint8_t timeout_seconds() const { return state_ == State::Answer ? 3 : 2; }
  bool in_data() const { return state_ == State::Data; }
  bool answering() const { return state_ == State::Answer; }

  const uint8_t* block() const { return data_.data(); }
  uint16_t block_length() const { return length_; }
  // The answer to send: ACK, or NAK / "C", with the block number and its
  // complement when echoing. Returns the count of bytes.
  size_t answer_bytes(uint8_t out[3]) const;
  size_t eot_answer_bytes(uint8_t out[3]) const;

  int errors() const { return errors_; }
  uint32_t bytes() const { return bytes_; }
  uint8_t expected() const { return expected_; }
  bool crc() const { return crc_; }
  int correction() const { return crc_ ? kCrc16 : kCheckSum; }

 private:
  enum class State { Number, Complement, Data, Check, Write, Answer };
  Action after_error();
  Action evaluate();
  Action start_answer();

  bool crc_;
  bool long_;
  bool echo_;
  uint32_t announced_;
  State state_ = State::Number;
  uint16_t length_;
  uint8_t expected_ = 1;
  uint8_t answer_number_ = 1;
  bool ack_ = false;
  int errors_ = 0;
  uint32_t bytes_ = 0;
  uint8_t number_ = 0, complement_ = 0;
  uint16_t n_ = 0;
  uint16_t check_ = 0;
  uint8_t sum_ = 0;
  int need_ = 0;
  int cans_ = 0;
  int garbage_ = 0;
  std::array<uint8_t, 1024> data_{};
};

// ---- Sending -----------------------------------------------------------------------

// Start byte, number, complement, the data, and the checksum or CRC (high byte
// first), in one piece. Returns the frame length.
size_t build_block(uint8_t* frame, uint8_t number, const uint8_t* data, uint16_t length, bool crc,
                   bool long_start);
// Bytes that start nothing while a receiver waits for a block or a header: a
// line that only ever brings those would keep it waiting for ever, so ten
// 1,024-byte blocks' worth of them are too many errors.
inline constexpr int kGarbageLimit = 10 * 1024;

// A pause before sending again after a receiver's answer: some receivers
// empty their input right after answering.
inline constexpr int kRetrySettleMs = 50;

// Up to length bytes of the file, the rest SUB; eof when the file gave fewer.
// FALSE on a read error (shown).
bool read_file_block(TransferContext& t, uint8_t* data, uint16_t length, bool& eof);

// Sends the block and waits until it has left.
void send_block(TransferContext& t, uint8_t number, const uint8_t* data, uint16_t length,
                bool crc, bool long_start);

// Waits for one of three replies (ten 10-second waits at most); two CANs in a
// row, Esc or a lost carrier abort. errors is only shown.
void await_response(TransferContext& t, bool& abort, uint8_t& reply, uint8_t a, uint8_t b,
                    uint8_t c, int errors, int kind);

// The whole open TransferFile as numbered blocks, then the EOT exchange. The
// first block goes a moment after the receiver's start, as does a block sent
// again; once a block has gone missing after an ACK, each block waits a little.
void send_data_blocks(TransferContext& t, bool& abort, bool crc, bool long_blocks);

// EOT until ACKed, ten tries of 5 seconds; no error when no ACK comes. The
// first EOT goes after settle_ms, a repeated one after a longer pause (the
// receiver may empty its input right after answering).
void send_eot(TransferContext& t, int settle_ms = 0);

// Receives blocks after the caller took the first block start; writes them to
// TransferFile. Returns the bytes written.
uint32_t receive_blocks(TransferContext& t, bool& abort, bool crc, bool long_start, bool echo,
                        uint32_t announced_size = 0);

}  // namespace zorvik
