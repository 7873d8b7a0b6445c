#pragma once
// The data phase of a Zmodem send, from the receiver's first ZRPOS to the end of
// the file, as a state machine: it decides what to read, what to send, how long
// to stream and what each answer of the receiver and each silence means, and
// says so in an Action. It does no I/O: the sender's loop (zmodem_send.cpp)
// reads the file, puts the frames on the line, waits, shows the status line and
// reports back through the event handlers.
#include <cstddef>
#include <cstdint>

#include "transfer/zmodem_frames.h"

namespace zorvik::zmodem {

// The sender's subpackets: the classic 1,024-byte maximum, and never below 128.
inline constexpr size_t kSubpacketMax = 1024;
inline constexpr size_t kSubpacketMin = 128;

// What the receiver's ZRINIT allows.
struct SendLimits {
  bool full_duplex = true;
  bool can_overlap = true;
  uint16_t buffer_length = 0;  // 0: no limit
};

// What the loop does next.
struct Action {
  enum class Do : uint8_t {
    Read,     // read up to length bytes at the file position: read_done / read_failed
    Send,     // put the frames below on the line: sent
    Poll,     // service the line for answers: polled
    Wait,     // wait for an answer (nak: send a ZNAK header first): on_header / on_timeout / ...
    Seek,     // set the file position to pos: sought
    EndPass,  // the pass is over: end_pass
    Check,    // look at the keyboard and carrier for moved bytes: checked / cancel
    Done,     // the phase is over with result
  };
  Do what = Do::Wait;
  // Shown first (count and message of the status line) when message is not 0.
  int count = 0;
  uint8_t message = 0;

  size_t length = 0;         // Read: bytes wanted; Send: bytes of the subpacket
  uint32_t pos = 0;          // Send: the header's position; Seek: the file position
  bool eof_header = false;   // Send: a ZEOF header instead of data
  bool close_frame = false;  // Send: an empty ZCRCE subpacket first
  bool data_header = false;  // Send: a ZDATA header before the subpacket
  uint8_t end = 0;           // Send: the subpacket's frame end
  bool nak = false;          // Wait: a ZNAK header first
  size_t moved = 0;          // Check: bytes sent in the pass
  Got result;                // Done
  bool failed = false;       // Done: the transfer ends (what is held is dropped)
};

// Limits of the data phase.
inline constexpr int kStrayBytesAllowed = 3;      // more force ZCRCW subpackets
inline constexpr int kSilencesAllowed = 9;        // answer waits in a row without a byte
inline constexpr int kErrorsAllowed = 9;          // answer waits without a byte in a pass
inline constexpr int kCutHeadersAllowed = 7;      // headers cut short in a row
inline constexpr int kRepositioningsAllowed = 9;  // without a ZACK between
inline constexpr int kRepeatsAllowed = 30;        // ZRPOS again for the place gone back to
inline constexpr int kRepositioningsToHalve = 3;  // more halve the subpackets
// Bytes sent, roughly, between two looks for answers while streaming.
inline constexpr size_t kPollBytes = 4096;
// What a subpacket adds to its data, counted for the polls and key checks.
inline constexpr size_t kFrameOverhead = 16;

class SendDataPhase {
 public:
  // Where the phase is: each event is expected in one of them (cancel in
  // Answers and Check); any other is a fault of the loop and ends the phase.
  enum class Phase : uint8_t { Ready, Read, Send, Look, Answers, Seek, EndPass, Check, Done };
  enum class Silence : uint8_t { Answer, CutHeader };

  // The receiver asked for start; the file is positioned there.
  SendDataPhase(uint32_t start, const SendLimits& limits);

  // The start: the first piece of the file to read.
  Action ready();
  Action read_done(size_t n);
  Action read_failed();
  // The frames are on their way; arrived: the receiver's bytes are waiting.
  Action sent(bool arrived);
  Action polled(bool arrived);

  // Answers. A header arrived (any result of reading one but a time-out; pos
  // is its position).
  Action on_header(const Got& header, uint32_t pos);
  // A time-out: no byte within the answer wait, or a header begun and cut
  // short. all_sent: everything we sent has left the line.
  Action on_timeout(Silence silence, bool all_sent);
  // XON (taken); more: further bytes are waiting.
  Action on_xon(bool more);
  Action on_xoff();
  // Any other byte (taken).
  Action on_stray_byte(bool more);
  Action sought(bool ok);
  Action end_pass();
  Action checked();
  // Esc or a lost carrier.
  Action cancel(Result why);

  Phase phase() const { return phase_; }
  uint32_t sent_from_start() const { return txpos_ - origin_; }
  uint32_t txpos() const { return txpos_; }
  size_t length() const { return length_; }
  bool streaming() const { return streaming_; }
  int errors() const { return errors_; }
  int repositionings() const { return repositionings_; }

 private:
  enum class Next : uint8_t { Read, Eof };
  enum class SeekFor : uint8_t { Reposition, Resend };

  Action next_pass();
  Action frames();
  Action out_of_step();
  Action look(bool arrived);
  Action answers_over(int count = 0, uint8_t message = 0);
  Action wait(int count = 0, uint8_t message = 0, bool nak = false);
  Action done(Got result, bool failed, int count = 0, uint8_t message = 0);
  Action seek(uint32_t pos, SeekFor why, int count = 0, uint8_t message = 0);
  bool resend_possible(bool all_sent) const { return !eof_sent_ && all_sent; }
  void restart_at(uint32_t p);
  bool full_streaming() const { return full_duplex_ && can_overlap_ && !limited_; }

  Phase phase_ = Phase::Ready;
  Next next_ = Next::Read;
  bool full_duplex_, can_overlap_, limited_;
  size_t maximum_, length_;
  uint32_t origin_, txpos_, pos_;
  uint32_t acked_;  // the last position the receiver asked for or confirmed
  size_t n_ = 0;    // bytes of the piece in hand
  bool eof_ = false, eof_sent_ = false;
  bool frame_open_ = false;   // the receiver expects another subpacket, not a header
  bool close_frame_ = false;  // an empty ZCRCE goes before the next ZDATA header
  bool sent_crce_ = false;
  bool streaming_;
  bool stop_ = false;
  Got result_;
  int errors_ = 0, repositionings_ = 0, repeats_ = 0, garbage_ = 0;
  int cut_headers_ = 0;  // headers cut short, since the last one read whole
  int silences_ = 0;     // answer waits in a row, across passes
  size_t since_poll_ = 0;
  SeekFor seek_for_ = SeekFor::Reposition;
  uint32_t seek_to_ = 0;
};

}  // namespace zorvik::zmodem
