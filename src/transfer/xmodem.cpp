#include "transfer/xmodem.h"

#include <cstring>

#include "screen/messages.h"
#include "serial/timed.h"
#include "transfer/crc.h"
#include "transfer/file_helpers.h"

namespace zorvik {

namespace {

constexpr uint8_t kResponseSeconds = 10;
constexpr int kResponseTries = 10;
constexpr uint8_t kEotSeconds = 5;
constexpr int kMaxErrors = 9;
// A receiver may empty its input right after it answers (lrzsz's rx and rb do,
// on every answer): a block sent the moment the answer arrives can be thrown
// away unread. Once a block has been lost after an ACK, the sender waits this
// long after every ACK for the rest of the file.
constexpr int kAckSettleMs = 2;
// After damage the receiver lets the rest of the damaged block (and any block
// still in flight behind it) go by until the line is quiet, then asks again:
// bytes of a block's data read as a block start or an EOT would cut the file.
// A line that never goes quiet counts one error per this many bytes.
constexpr uint32_t kPurgeLimit = 8 * 1024;
// Blocks that may still arrive behind a damaged one without costing an error:
// more than any sender's window.
constexpr int kInFlightBlocks = 16;

// Writes a received block; a short write is a full disk. Progress is shown
// either way. 0 or -1.
int write_file_block(TransferContext& t, uint32_t& bytes, uint32_t base, const uint8_t* data,
                     uint16_t length, uint32_t start) {
  const size_t n = t.TransferFile.write(data, length);
  int code = t.TransferFile.last_error;
  if (n < length && code == 0) code = dos::kDiskFull;
  bytes += length;
  if (code != 0) show_dos_error(t.ui, code);
  show_progress(t, bytes - base, start);
  return code == 0 ? 0 : -1;
}

}  // namespace

// Up to length bytes of the file, the rest SUB; eof when the file gave fewer.
// FALSE on a read error (shown).
bool read_file_block(TransferContext& t, uint8_t* data, uint16_t length, bool& eof) {
  const size_t n = t.TransferFile.read(data, length);
  if (t.TransferFile.last_error != 0) {
    show_dos_error(t.ui, t.TransferFile.last_error);
    return false;
  }
  if (n < length) {
    std::memset(data + n, ctl::SUB, length - n);
    eof = true;
  }
  return true;
}

// ---- BlockReceiver ----------------------------------------------------------------

BlockReceiver::BlockReceiver(const BlockRules& rules)
    : crc_(rules.crc),
      long_allowed_(rules.long_allowed || rules.long_start),
      echo_(rules.echo),
      announced_(rules.announced_size),
      after_header_(rules.after_header),
      length_(rules.long_start ? 1024 : 128) {}

BlockReceiver::Action BlockReceiver::start_answer() {
  state_ = State::Answer;
  cans_ = 0;
  garbage_ = 0;
  return Action::SendAnswer;
}

// The answer asks for the block due.
void BlockReceiver::ask_again() {
  ack_ = false;
  header_again_ = false;
  answer_number_ = expected_;
}

// The block under way is lost (damaged, or cut short): one error, and NAK it
// once the line is quiet. A windowed sender (the echo) counts on an answer to
// every block it sent, so there the answer goes at once.
BlockReceiver::Action BlockReceiver::lost_block() {
  ask_again();
  damaged_ = true;
  eot_naked_ = false;
  free_answers_ = 0;
  ++errors_;
  if (errors_ > kMaxErrors) return Action::TooManyErrors;
  if (echo_) return start_answer();
  state_ = State::Purge;
  purged_ = 0;
  return Action::None;
}

BlockReceiver::Action BlockReceiver::evaluate() {
  const bool intact = complement_ == static_cast<uint8_t>(255 - number_) && check_ == 0;
  if (intact && number_ == expected_) {
    state_ = State::Write;
    return Action::WriteBlock;
  }
  if (!intact) return lost_block();
  if (damaged_ && number_ != static_cast<uint8_t>(expected_ - 1) &&
      ++free_answers_ <= kInFlightBlocks) {
    // A block sent before our NAK reached the sender (a windowed sender has
    // several on the way): the NAK already asked for the right one, so this
    // one is answered alike but costs no error.
    ask_again();
    return start_answer();
  }
  if (number_ == static_cast<uint8_t>(expected_ - 1)) {
    // The sender missed the ACK of the block already written: ACK it again.
    // Block 0 again before any data: the header's ACK was lost, and the
    // sender waits for "C" once it has one.
    ack_ = true;
    header_again_ = after_header_ && !written_any_;
    answer_number_ = number_;
  } else {
    ask_again();
  }
  ++errors_;
  if (errors_ > kMaxErrors) return Action::TooManyErrors;
  return start_answer();
}

BlockReceiver::Action BlockReceiver::on_byte(uint8_t b) {
  switch (state_) {
    case State::Number:
      number_ = b;
      state_ = State::Complement;
      return Action::None;
    case State::Complement:
      complement_ = b;
      state_ = State::Data;
      n_ = 0;
      check_ = 0;
      sum_ = 0;
      return Action::None;
    case State::Data:
      data_[n_++] = b;
      if (crc_)
        check_ = crc16_step(check_, b);
      else
        sum_ = static_cast<uint8_t>(sum_ + b);
      if (n_ == length_) {
        state_ = State::Check;
        need_ = crc_ ? 2 : 1;
      }
      return Action::None;
    case State::Check:
      // CRC: the two bytes, high first, must equal the data's CRC; feeding them
      // through the same step leaves 0 exactly then.
      if (crc_)
        check_ = crc16_step(check_, b);
      else
        check_ = static_cast<uint16_t>(static_cast<uint8_t>(sum_ - b));
      if (--need_ == 0) return evaluate();
      return Action::None;
    case State::Write: return Action::None;
    case State::EotHeard: {
      // Bytes right behind the EOT: it was the damaged start of a block, and
      // this is the rest of it.
      const Action a = lost_block();
      if (a != Action::None) return a;
      [[fallthrough]];
    }
    case State::Purge:
      if (++purged_ < kPurgeLimit) return Action::None;
      purged_ = 0;
      ++errors_;
      if (errors_ > kMaxErrors) return Action::TooManyErrors;
      return Action::SendAnswer;
    case State::Answer: break;
  }
  // Answer: waiting for the next block start.
  if (b == ctl::EOT) {
    if (echo_ || eot_naked_) return Action::Eot;
    state_ = State::EotHeard;
    return Action::None;
  }
  eot_naked_ = false;
  if (b == ctl::CAN) {
    if (++cans_ > 1) return Action::SenderCancelled;
    return Action::None;
  }
  cans_ = 0;
  bool start = false;
  if (long_allowed_ && b == ctl::STX) {
    length_ = 1024;
    start = true;
  } else if (b == ctl::SOH) {
    // A 128-byte block: a sender of 1,024-byte blocks may end with these.
    length_ = 128;
    start = true;
  }
  if (start) {
    state_ = State::Number;
    return Action::None;
  }
  if (echo_) {
    if (++garbage_ >= length_) {
      garbage_ = 0;
      ++errors_;
      if (errors_ > kMaxErrors) return Action::TooManyErrors;
    }
    return Action::None;
  }
  // Not a block start where one is due: the start byte was damaged, and what
  // follows is that block's data.
  return lost_block();
}

BlockReceiver::Action BlockReceiver::on_timeout() {
  // The line is quiet after damage: ask for the block again.
  if (state_ == State::Purge) return start_answer();
  if (state_ == State::EotHeard) {
    // Nothing behind the EOT: NAK it; the sender says it again if it meant it.
    ask_again();
    eot_naked_ = true;
    return start_answer();
  }
  ++errors_;
  if (errors_ > kMaxErrors) return Action::TooManyErrors;
  if (state_ != State::Answer && echo_) return Action::None;
  if (state_ != State::Answer) {
    // The block was cut short; the line is already quiet.
    ask_again();
    damaged_ = true;
    eot_naked_ = false;
    free_answers_ = 0;
    return start_answer();
  }
  if (echo_ && bytes_ >= announced_ && errors_ > 3) return Action::Done;
  // The sender is silent. Without the echo the answer becomes NAK: a sender
  // that got our ACK damaged waits for a NAK (or silence), and one that got it
  // sends the block due again.
  if (!echo_) ask_again();
  return Action::SendAnswer;
}

BlockReceiver::Action BlockReceiver::block_written(bool ok) {
  bytes_ += length_;
  if (!ok) return Action::None;
  ack_ = true;
  header_again_ = false;
  written_any_ = true;
  answer_number_ = expected_;
  ++expected_;
  errors_ = 0;
  damaged_ = false;
  eot_naked_ = false;
  return start_answer();
}

size_t BlockReceiver::answer_bytes(uint8_t out[3]) const {
  if (header_again_) {
    out[0] = ctl::ACK;
    out[1] = ctl::C;
    return 2;
  }
  const bool ask_with_c = (echo_ && crc_) || (after_header_ && !written_any_);
  out[0] = ack_ ? ctl::ACK : (ask_with_c ? ctl::C : ctl::NAK);
  if (!echo_) return 1;
  out[1] = answer_number_;
  out[2] = static_cast<uint8_t>(255 - answer_number_);
  return 3;
}

size_t BlockReceiver::eot_answer_bytes(uint8_t out[3]) const {
  out[0] = ctl::ACK;
  if (!echo_) return 1;
  out[1] = answer_number_;
  out[2] = static_cast<uint8_t>(255 - answer_number_);
  return 3;
}

// ---- StartWaiter ------------------------------------------------------------------

// "C" at 0, 3, 6 and 9 seconds; at the fourth 3-second time-out NAK and
// checksum mode (128-byte blocks), then NAK on each 9-second time-out.
StartRules xmodem_start_rules(bool long_blocks) {
  return {.seconds = 3,
          .timeouts = 3,
          .fall_back = true,
          .fallback_seconds = 9,
          .stx_starts = long_blocks,
          .guarded = true};
}

// An EOT here is the previous file's, said again because its ACK was lost.
StartRules ymodem_header_rules() {
  return {.ask_when_giving_up = true,
          .eot = StartRules::OnEot::AnswerAndWait,
          .give_up_message = kMsgWaitingForFile,
          .guarded = true};
}

// EOT: the file is empty. A CAN is only a byte here. A silence says "C" again:
// were it lost, the sender would wait for it to the end.
StartRules ymodem_first_block_rules() {
  return {.seconds = 2,
          .eot_message = kMsgEndOfFileReceived,
          .can_pair_cancels = false,
          .guarded = true};
}

StartRules sealink_header_rules(bool crc) {
  return {.crc = crc,
          .timeouts = crc ? 3 : 10,
          .fall_back = true,
          .numbered = true,
          .stx_starts = false,
          .garbage_limited = false};
}

// The acknowledgement of block 0 is said again while no block comes: were it
// lost, the sender would wait for it to the end.
StartRules sealink_first_block_rules(bool crc) {
  return {.crc = crc,
          .seconds = 3,
          .ask = StartRules::Ask::Ack,
          .numbered = true,
          .stx_starts = false,
          .eot = StartRules::OnEot::Ignore,
          .garbage_limited = false};
}

StartWaiter::StartWaiter(const StartRules& rules, int count)
    : rules_(rules),
      crc_(rules.crc),
      stx_starts_(rules.stx_starts),
      seconds_(rules.seconds),
      limit_(rules.timeouts),
      count_(count) {}

void StartWaiter::add(StartStep& step, uint8_t first) const {
  step.send[0] = first;
  step.send_length = 1;
  if (rules_.numbered) {
    step.send[1] = 0;
    step.send[2] = 255;
    step.send_length = 3;
  }
}

size_t StartWaiter::request_bytes(uint8_t out[3]) const {
  StartStep step;
  add(step, crc_ ? ctl::C : ctl::NAK);
  std::memcpy(out, step.send.data(), step.send_length);
  return step.send_length;
}

StartStep StartWaiter::garbage(StartStep step) {
  if (rules_.garbage_limited && ++garbage_ >= kGarbageLimit) {
    step.event = StartEvent::Garbage;
    step.message = kMsgTooManyErrors;
    step.cancel = true;
  }
  return step;
}

StartStep StartWaiter::on_byte(uint8_t b) {
  StartStep step;
  // A byte right behind an EOT: that was a block's damaged start.
  if (phase_ == Phase::EotHeard) phase_ = Phase::Purge;
  if (phase_ == Phase::Purge) return garbage(step);
  if (b == ctl::SOH || (b == ctl::STX && stx_starts_)) {
    step.event = StartEvent::Block;
    return step;
  }
  if (b == ctl::EOT && rules_.eot != StartRules::OnEot::Ignore) {
    if (rules_.guarded && !eot_naked_) {
      phase_ = Phase::EotHeard;
      return step;
    }
    eot_naked_ = false;
    add(step, ctl::ACK);
    step.message = rules_.eot_message;
    if (rules_.eot == StartRules::OnEot::AnswerAndEnd) step.event = StartEvent::Eot;
    return step;
  }
  eot_naked_ = false;
  if (b == ctl::CAN && rules_.can_pair_cancels) {
    if (++cans_ > 1) {
      step.event = StartEvent::Cancelled;
      step.message = kMsgSenderCancelled;
    }
    return step;
  }
  cans_ = 0;
  // No block starts with this byte: a damaged start, and its block follows.
  if (rules_.guarded) phase_ = Phase::Purge;
  return garbage(step);
}

StartStep StartWaiter::on_timeout() {
  StartStep step;
  if (phase_ == Phase::Purge) {
    // The damaged block has gone by: ask for it again, at no cost.
    phase_ = Phase::Waiting;
    add(step, crc_ ? ctl::C : ctl::NAK);
    return step;
  }
  if (phase_ == Phase::EotHeard) {
    // Nothing behind the EOT: NAK it; the sender says it again if it meant it.
    phase_ = Phase::Waiting;
    eot_naked_ = true;
    add(step, ctl::NAK);
    return step;
  }
  ++count_;
  if (count_ > limit_) {
    if (rules_.fall_back && crc_) {
      // The sender does not answer "C": checksum mode, which costs no error itself.
      --count_;
      crc_ = false;
      stx_starts_ = false;
      seconds_ = rules_.fallback_seconds;
      limit_ = kMaxErrors;
    } else {
      step.event = StartEvent::GaveUp;
      step.message = rules_.give_up_message;
      if (!rules_.ask_when_giving_up) return step;
    }
  }
  switch (rules_.ask) {
    case StartRules::Ask::Start: add(step, crc_ ? ctl::C : ctl::NAK); break;
    case StartRules::Ask::Ack: add(step, ctl::ACK); break;
  }
  return step;
}

StartWait wait_block_start(TransferContext& t, StartWaiter& w, uint8_t& start) {
  for (;;) {
    show_status_line(t, w.count(), w.correction(), kMsgWaitingForFile);
    uint8_t b = 0;
    const Rx r = receive_checked(t, b, w.seconds(), w.count(), w.correction());
    if (r == Rx::Esc || r == Rx::LostCarrier) return StartWait::Failed;
    const StartStep step = r == Rx::Byte ? w.on_byte(b) : w.on_timeout();
    if (step.send_length > 0) send_bytes(t, step.send.data(), step.send_length);
    if (step.message != 0) show_status_line(t, w.count(), w.correction(), step.message);
    if (step.send_length > 0) wait_sent(t);
    if (step.cancel) send_cancel(t);
    switch (step.event) {
      case StartEvent::None: break;
      case StartEvent::Block: start = b; return StartWait::Block;
      case StartEvent::Eot: return StartWait::Eot;
      default: return StartWait::Failed;
    }
  }
}

StartWait ask_for_block(TransferContext& t, StartWaiter& w, uint8_t& start) {
  uint8_t request[3];
  send_bytes(t, request, w.request_bytes(request));
  wait_sent(t);
  return wait_block_start(t, w, start);
}

// ---- Sending -----------------------------------------------------------------------

size_t build_block(uint8_t* frame, uint8_t number, const uint8_t* data, uint16_t length, bool crc,
                   bool long_start) {
  frame[0] = long_start ? ctl::STX : ctl::SOH;
  frame[1] = number;
  frame[2] = static_cast<uint8_t>(255 - number);
  std::memcpy(frame + 3, data, length);
  size_t n = 3u + length;
  if (crc) {
    const uint16_t c = crc16_block(data, length);
    frame[n++] = static_cast<uint8_t>(c >> 8);
    frame[n++] = static_cast<uint8_t>(c);
  } else {
    uint8_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    frame[n++] = sum;
  }
  return n;
}

void send_block(TransferContext& t, uint8_t number, const uint8_t* data, uint16_t length, bool crc,
                bool long_start) {
  uint8_t frame[1024 + 5];
  const size_t n = build_block(frame, number, data, length, crc, long_start);
  send_bytes(t, frame, n);
  wait_sent(t);
}

void await_response(TransferContext& t, bool& abort, uint8_t& reply, uint8_t a, uint8_t b,
                    uint8_t c, int errors, int kind) {
  int timeouts = 0;
  int cans = 0;
  for (;;) {
    const Rx r = receive_checked(t, reply, kResponseSeconds, errors, kind);
    if (r == Rx::Esc || r == Rx::LostCarrier) {
      abort = true;
      return;
    }
    if (r == Rx::Timeout) {
      ++timeouts;
      show_status_line(t, timeouts, kind, kMsgWaitingForResponse);
      if (timeouts >= kResponseTries) {
        show_status_line(t, timeouts, kind, kMsgTooManyErrors);
        abort = true;
        return;
      }
      continue;
    }
    if (reply == ctl::ACK)
      show_status_line(t, errors, kind, kMsgSendingFile);
    else if (reply == ctl::NAK || reply == ctl::C)
      show_status_line(t, timeouts, kind, kMsgReceivedNak);
    if (reply == ctl::CAN) {
      if (++cans > 1) {
        show_status_line(t, errors, kind, kMsgReceiverCancelled);
        abort = true;
        return;
      }
    } else {
      cans = 0;
    }
    if (reply == a || reply == b || reply == c) return;
  }
}

int send_header_until_acked(TransferContext& t, bool& abort, uint8_t& reply, const uint8_t* data,
                            uint16_t length, bool crc, int settle_ms) {
  const int kind = crc ? kCrc16 : kCheckSum;
  int errors = 0;
  do {
    if (settle_ms > 0) t.driver.platform.delay(settle_ms);
    send_block(t, 0, data, length, crc, length > 128);
    // A "C" again means the header was lost (lrzsz's rb empties its input
    // right after asking): send it again.
    await_response(t, abort, reply, ctl::ACK, ctl::NAK, ctl::C, errors, kCrc16);
    if (abort) break;
    if (reply != ctl::ACK) ++errors;
    show_status_line(t, errors, kind, kMsgWaitingForAck);
    if (errors > kMaxErrors) {
      show_status_line(t, errors, kind, kMsgTooManyErrors);
      abort = true;
    }
  } while (!abort && reply != ctl::ACK);
  return errors;
}

void send_eot(TransferContext& t, int settle_ms) {
  clear_buffer(t.driver.ReceiveBuffer);
  for (int i = 0; i < 10; ++i) {
    if (i > 0) settle_ms = kRetrySettleMs;
    if (settle_ms > 0) t.driver.platform.delay(settle_ms);
    send_byte(t, ctl::EOT);
    wait_sent(t);
    uint8_t b = 0;
    const Rx r = wait_byte(t, b, kEotSeconds);
    // Every block is out and acknowledged: Esc or a dropped line only ends the wait.
    if (r == Rx::Esc || r == Rx::LostCarrier) return;
    if (r == Rx::Byte && b == ctl::ACK) return;
  }
}

void send_data_blocks(TransferContext& t, bool& abort, bool crc, bool long_blocks) {
  uint8_t reply = ctl::ACK;
  uint8_t number = 0;
  int errors = 0;
  uint32_t bytes = 0;
  bool eof = false;
  const uint32_t start = time_stamp(t);
  const uint16_t length = long_blocks ? 1024 : 128;
  const int kind = crc ? kCrc16 : kCheckSum;
  uint8_t block[1024];
  bool acked = false;
  int ack_settle_ms = 0;
  int settle_ms = kRetrySettleMs;  // the receiver has just sent its start
  // The block that holds the file's last byte ends it: a block of nothing but
  // padding would be kept as part of the file by a receiver that keeps the
  // padding. An empty file is the EOT alone.
  const int64_t size = t.TransferFile.size();
  int64_t left = size < 0 ? INT64_MAX : size;
  show_status_line(t, 0, kind, kMsgSendingFile);
  if (left == 0) {
    show_status_line(t, 0, kind, kMsgEndOfTransfer);
    send_eot(t, settle_ms);
    return;
  }
  while (!abort) {
    if (reply == ctl::ACK) {
      ++number;
      errors = 0;
      if (!read_file_block(t, block, length, eof)) {
        abort = true;
        send_cancel(t);
        return;
      }
      left -= length;
      if (left <= 0) eof = true;
      bytes += length;
      show_status_line(t, errors, kind, kMsgSendingFile);
    }
    if (settle_ms > 0) t.driver.platform.delay(settle_ms);
    send_block(t, number, block, length, crc, long_blocks);
    show_progress(t, bytes, start);
    // A receiver that never got the first block asks again with its start
    // character ("C" in CRC mode): for that block it means NAK.
    const uint8_t again = number == 1 && !acked ? (crc ? ctl::C : ctl::NAK) : ctl::ACK;
    await_response(t, abort, reply, ctl::ACK, ctl::NAK, again, errors, kind);
    if (abort) return;
    clear_buffer(t.driver.ReceiveBuffer);
    if (reply == ctl::ACK) {
      acked = true;
      settle_ms = ack_settle_ms;
    } else {
      // A block after an ACK went missing: the receiver empties its input
      // after answering, so from now on it gets a moment after each ACK.
      if (acked) ack_settle_ms = kAckSettleMs;
      settle_ms = kRetrySettleMs;
      ++errors;
      if (errors > kMaxErrors) {
        show_status_line(t, errors, kind, kMsgTooManyErrors);
        abort = true;
        return;
      }
    }
    if (eof && reply == ctl::ACK) {
      show_status_line(t, errors, kind, kMsgEndOfTransfer);
      // The end is worth a moment's wait: a lost EOT costs the receiver's time-out.
      send_eot(t, kRetrySettleMs);
      return;
    }
  }
}

// ---- Receiving ---------------------------------------------------------------------

uint32_t receive_blocks(TransferContext& t, bool& abort, const BlockRules& rules) {
  BlockReceiver rx(rules);
  const int kind = rx.correction();
  uint32_t bytes = 0;
  const uint32_t start = time_stamp(t);
  show_status_line(t, 0, kind, kMsgReceivingFile);
  for (;;) {
    uint8_t b = 0;
    const Rx r = receive_checked(t, b, rx.timeout_seconds(), rx.errors(), kind);
    if (r == Rx::Esc || r == Rx::LostCarrier) {
      abort = true;
      break;
    }
    BlockReceiver::Action a;
    if (r == Rx::Byte) {
      a = rx.on_byte(b);
    } else {
      const bool in_data = rx.in_data();
      a = rx.on_timeout();
      if (in_data) show_status_line(t, rx.errors(), kind, kMsgWaitingForFile);
    }
    if (a == BlockReceiver::Action::None) continue;
    if (a == BlockReceiver::Action::WriteBlock) {
      show_status_line(t, rx.errors(), kind, kMsgReceivingFile);
      const bool ok = write_file_block(t, bytes, 0, rx.block(), rx.block_length(), start) == 0;
      a = rx.block_written(ok);
      if (!ok) {
        abort = true;
        send_cancel(t);
        break;
      }
    }
    uint8_t answer[3];
    switch (a) {
      case BlockReceiver::Action::SendAnswer:
        send_bytes(t, answer, rx.answer_bytes(answer));
        show_status_line(t, rx.errors(), kind, kMsgReceivingFile);
        wait_sent(t);
        continue;
      case BlockReceiver::Action::Eot:
        show_status_line(t, rx.errors(), kind, kMsgEndOfFileReceived);
        send_bytes(t, answer, rx.eot_answer_bytes(answer));
        wait_sent(t);
        break;
      case BlockReceiver::Action::Done: break;
      case BlockReceiver::Action::SenderCancelled:
        show_status_line(t, rx.errors(), kind, kMsgSenderCancelled);
        abort = true;
        break;
      case BlockReceiver::Action::TooManyErrors:
        show_status_line(t, rx.errors(), kind, kMsgTooManyErrors);
        abort = true;
        send_cancel(t);
        break;
      default: continue;
    }
    break;
  }
  if (rules.echo && rx.bytes() < rules.announced_size) abort = true;
  return bytes;
}

// ---- XModem ------------------------------------------------------------------------

bool xmodem_send(TransferContext& t, const std::string& pattern, bool long_blocks) {
  int code = 0;
  const std::vector<FoundFile> found = find_files(pattern, code);
  const std::string name = found.empty() ? pattern : found.front().path;
  open_status_window(t, long_blocks ? "1K-XModem" : "XModem", name, false);
  bool abort = false;
  bool crc = true;
  if (!open_for_sending(t.ui, t.TransferFile, name)) {
    abort = true;
    send_cancel(t);
  } else {
    const int64_t size = t.TransferFile.size();
    show_estimate(t, static_cast<uint32_t>(size > 0 ? size : 0));
    uint8_t reply = 0;
    await_response(t, abort, reply, ctl::NAK, ctl::NAK, ctl::C, 0, kCrc16);
    clear_buffer(t.driver.ReceiveBuffer);
    if (!abort && reply == ctl::NAK) {
      // A NAK start asks for the checksum and 128-byte blocks.
      crc = false;
      long_blocks = false;
    }
    if (!abort) send_data_blocks(t, abort, crc, long_blocks);
  }
  end_protocol_run(t, abort, false);
  return !abort;
}

bool xmodem_receive(TransferContext& t, const std::string& path, bool long_blocks) {
  open_status_window(t, long_blocks ? "1K-XModem" : "XModem", path, true);
  if (!t.TransferFile.create(path)) {
    show_dos_error(t.ui, t.TransferFile.last_error);
    send_cancel(t);
    end_protocol_run(t, true, true);
    return false;
  }
  t.TransferPath = path;
  clear_buffer(t.driver.ReceiveBuffer);
  clear_buffer(t.driver.TransmitBuffer);
  StartWaiter start(xmodem_start_rules(long_blocks));
  uint8_t b = 0;
  const StartWait started = ask_for_block(t, start, b);
  // An EOT before any block leaves an empty file, and that is a success.
  bool abort = started == StartWait::Failed;
  if (started == StartWait::Block) {
    receive_blocks(
        t, abort,
        {.crc = start.crc(), .long_start = b == ctl::STX, .long_allowed = start.stx_starts()});
    if (!abort) show_status_line(t, 0, start.correction(), kMsgEndOfTransfer);
  }
  end_protocol_run(t, abort, true);
  return !abort;
}

}  // namespace zorvik
