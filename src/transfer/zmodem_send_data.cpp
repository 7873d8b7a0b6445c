#include "transfer/zmodem_send_data.h"

#include <algorithm>

#include "transfer/framework.h"

namespace zorvik::zmodem {

SendDataPhase::SendDataPhase(uint32_t start, const SendLimits& limits)
    : full_duplex_(limits.full_duplex),
      can_overlap_(limits.can_overlap),
      limited_(limits.buffer_length > 0),
      origin_(start),
      txpos_(start),
      pos_(start),
      acked_(start) {
  const size_t asked = limits.buffer_length;
  maximum_ = std::max(asked >= 1 && asked <= kSubpacketMax ? asked : kSubpacketMax, kSubpacketMin);
  length_ = maximum_;
  streaming_ = full_streaming();
}

Action SendDataPhase::ready() {
  if (phase_ != Phase::Ready) return out_of_step();
  return next_pass();
}

// Ready to send: the next piece of the file to read, or ZEOF.
Action SendDataPhase::next_pass() {
  if (next_ == Next::Eof) return frames();
  // A clean line lets the subpackets grow back; one that keeps asking for
  // repositionings makes them shorter.
  const int trouble = repositionings_ + repeats_;
  if (length_ * 2 < maximum_ && trouble == 0)
    length_ *= 2;
  else if (trouble > kRepositioningsToHalve && length_ / 2 >= kSubpacketMin)
    length_ /= 2;
  errors_ = 0;
  phase_ = Phase::Read;
  Action a;
  a.what = Action::Do::Read;
  a.length = length_;
  return a;
}

Action SendDataPhase::read_done(size_t n) {
  if (phase_ != Phase::Read) return out_of_step();
  n_ = n;
  eof_ = n < length_;
  return frames();
}

Action SendDataPhase::read_failed() {
  if (phase_ != Phase::Read) return out_of_step();
  return done(Result::FileError, true, 0, kMsgFatalError);
}

// An event the phase does not expect: the loop around it is out of step, and
// the transfer ends rather than go on sending what nobody decided.
Action SendDataPhase::out_of_step() { return done(Result::Error, true); }

// How the subpacket ends, and what goes before it: a subpacket that does not
// continue an open frame (the first, the first after a ZRPOS, any after ZCRCW
// or ZCRCE) gets a ZDATA header; one inside an open frame must not, or the
// receiver would take the header for data.
Action SendDataPhase::frames() {
  phase_ = Phase::Send;
  uint8_t end;
  if (eof_) {
    end = ZCRCE;
  } else if (!can_overlap_ || garbage_ > kStrayBytesAllowed) {
    end = ZCRCW;
    streaming_ = false;
  } else if (!full_duplex_ || !streaming_) {
    end = ZCRCQ;
    streaming_ = false;
  } else {
    end = ZCRCG;
  }
  Action a;
  a.what = Action::Do::Send;
  a.pos = txpos_;
  sent_crce_ = false;
  if (eof_ && next_ == Next::Eof) {
    a.eof_header = true;
    streaming_ = false;
    eof_sent_ = true;
    frame_open_ = false;
    return a;
  }
  if (!frame_open_) {
    a.data_header = true;
    a.close_frame = close_frame_;
    close_frame_ = false;
  }
  frame_open_ = end == ZCRCG || end == ZCRCQ;
  txpos_ += static_cast<uint32_t>(n_);
  a.length = n_;
  a.end = end;
  sent_crce_ = end == ZCRCE;
  return a;
}

// While streaming the answers are looked at only when something came; the line
// is asked for new input every few kilobytes (a slow line is serviced anyway
// while the driver waits to take the data).
Action SendDataPhase::sent(bool arrived) {
  if (phase_ != Phase::Send) return out_of_step();
  since_poll_ += n_ + kFrameOverhead;
  if (!arrived && (since_poll_ >= kPollBytes || !streaming_)) {
    since_poll_ = 0;
    phase_ = Phase::Look;
    Action a;
    a.what = Action::Do::Poll;
    return a;
  }
  return look(arrived);
}

Action SendDataPhase::polled(bool arrived) {
  if (phase_ != Phase::Look) return out_of_step();
  return look(arrived);
}

Action SendDataPhase::look(bool arrived) {
  if (!arrived && (streaming_ || sent_crce_)) {
    next_ = eof_ ? Next::Eof : Next::Read;
    phase_ = Phase::EndPass;
    Action a;
    a.what = Action::Do::EndPass;
    return a;
  }
  garbage_ = 0;
  errors_ = 0;
  return wait();
}

Action SendDataPhase::wait(int count, uint8_t message, bool nak) {
  phase_ = Phase::Answers;
  Action a;
  a.what = Action::Do::Wait;
  a.count = count;
  a.message = message;
  a.nak = nak;
  return a;
}

Action SendDataPhase::answers_over(int count, uint8_t message) {
  phase_ = Phase::EndPass;
  Action a;
  a.what = Action::Do::EndPass;
  a.count = count;
  a.message = message;
  return a;
}

Action SendDataPhase::done(Got result, bool failed, int count, uint8_t message) {
  phase_ = Phase::Done;
  result_ = result;
  Action a;
  a.what = Action::Do::Done;
  a.result = result;
  a.failed = failed;
  a.count = count;
  a.message = message;
  return a;
}

Action SendDataPhase::seek(uint32_t pos, SeekFor why, int count, uint8_t message) {
  phase_ = Phase::Seek;
  seek_for_ = why;
  seek_to_ = pos;
  Action a;
  a.what = Action::Do::Seek;
  a.pos = pos;
  a.count = count;
  a.message = message;
  return a;
}

// Goes on from p (the file positioned there): the next subpacket gets a ZDATA
// header there.
void SendDataPhase::restart_at(uint32_t p) {
  pos_ = txpos_ = acked_ = p;
  eof_ = eof_sent_ = streaming_ = frame_open_ = false;
  next_ = Next::Read;
}

Action SendDataPhase::on_header(const Got& header, uint32_t pos) {
  if (phase_ != Phase::Answers) return out_of_step();
  silences_ = 0;
  if (header == Result::UserAbort || header == Result::CarrierLost) return done(header, true);
  if (header.result != Result::Header) return wait(0, 0, true);  // a damaged header
  cut_headers_ = 0;
  switch (header.type) {
    case ZRPOS: return seek(pos, SeekFor::Reposition);
    case ZACK:
      // An acknowledgement of data sent before ZEOF: the answer to ZEOF
      // (ZRINIT, or ZRPOS for what went missing) is still to come.
      if (eof_sent_ && pos != txpos_) return wait();
      acked_ = pos;
      repositionings_ = 0;
      repeats_ = 0;
      if (eof_) next_ = Next::Eof;
      if (eof_sent_) {
        stop_ = true;
        result_ = Got::header(ZEOF);
      }
      streaming_ = full_streaming();
      return answers_over();
    case ZFIN:
    case ZCAN:
    case ZABORT: return done(Result::Error, true);  // the receiver ended the transfer
    case ZFERR:
    case ZSKIP:
    case ZRINIT:
      stop_ = true;
      result_ = header;
      return answers_over();
    default: return wait(0, 0, true);
  }
}

// Everything we sent has left and the receiver says nothing we can read: it
// lost our ZDATA header, we lost its answer, or it waits inside a frame we
// stopped streaming. Start again from the last place it confirmed instead of
// both sides waiting for a time-out. A receiver still inside the frame is ended
// there by the empty subpacket, which one looking for a header passes over; one
// that has more than we resend asks for its own place.
Action SendDataPhase::on_timeout(Silence silence, bool all_sent) {
  if (phase_ != Phase::Answers) return out_of_step();
  if (silence == Silence::CutHeader) {
    // A header cut by noise, and the line quiet since: most likely the
    // receiver's ZRPOS, and it now waits for our answer.
    silences_ = 0;
    if (++cut_headers_ > kCutHeadersAllowed) return done(Result::Timeout, true);
    if (resend_possible(all_sent)) return seek(acked_, SeekFor::Resend);
    return wait();
  }
  const int count = ++errors_;
  if (++silences_ > kSilencesAllowed) {
    // The receiver stopped answering: the file ends whether or not it asked
    // for a repositioning before.
    errors_ = std::max(errors_, silences_);
    return answers_over(count, kMsgSendingFile);
  }
  if (resend_possible(all_sent)) return seek(acked_, SeekFor::Resend, count, kMsgSendingFile);
  return wait(count, kMsgSendingFile);
}

Action SendDataPhase::on_xon(bool more) {
  if (phase_ != Phase::Answers) return out_of_step();
  silences_ = 0;
  return more ? wait() : answers_over();
}

Action SendDataPhase::on_xoff() {
  if (phase_ != Phase::Answers) return out_of_step();
  silences_ = 0;
  return wait();
}

// While streaming nothing is owed to us: line noise alone is no reason to stop
// sending (the receiver in the middle of a frame would wait for our data while
// we waited for its answer).
Action SendDataPhase::on_stray_byte(bool more) {
  if (phase_ != Phase::Answers) return out_of_step();
  silences_ = 0;
  ++garbage_;
  return streaming_ && !more ? answers_over() : wait();
}

Action SendDataPhase::sought(bool ok) {
  if (phase_ != Phase::Seek) return out_of_step();
  if (seek_for_ == SeekFor::Resend) {
    if (!ok) return wait();
    close_frame_ = frame_open_;
    restart_at(acked_);
    return answers_over();
  }
  const uint32_t p = seek_to_;
  if (!ok) return done(Result::FileError, true, repositionings_, kMsgFatalError);
  int count = 0;
  uint8_t message = 0;
  if (p != txpos_) {
    // The receiver asks again for the place we already went back to: it is
    // still reading what was on its way before. Those repeats count apart,
    // with a larger allowance.
    if (repositionings_ > 0 && p == pos_)
      ++repeats_;
    else
      ++repositionings_;
    count = repositionings_;
    message = kMsgFilePositionError;
  }
  restart_at(p);
  return answers_over(count, message);
}

// What the pass came to.
Action SendDataPhase::end_pass() {
  if (phase_ != Phase::EndPass) return out_of_step();
  if (errors_ > kErrorsAllowed)
    return done(Result::TooManyErrors, true, errors_, kMsgTooManyErrors);
  Action a;
  a.what = Action::Do::Check;
  a.moved = n_ + kFrameOverhead;
  if (repositionings_ > 0) {
    if (repositionings_ > kRepositioningsAllowed || repeats_ > kRepeatsAllowed)
      return done(Result::FileError, true, repositionings_, kMsgTooManyErrors);
    a.count = repositionings_;
    a.message = kMsgFilePositionError;
  } else {
    a.count = errors_;
    a.message = kMsgSendingFile;
  }
  phase_ = Phase::Check;
  return a;
}

Action SendDataPhase::checked() {
  if (phase_ != Phase::Check) return out_of_step();
  if (stop_) return done(result_, false, errors_, kMsgEndOfFileReceived);
  return next_pass();
}

Action SendDataPhase::cancel(Result why) {
  if (phase_ != Phase::Answers && phase_ != Phase::Check) return out_of_step();
  return done(why, true);
}

}  // namespace zorvik::zmodem
