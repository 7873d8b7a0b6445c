// Zmodem send: every file matching the upload specification, offered with a
// file header, sent from the offset the receiver asks for in subpackets whose
// frame ends and lengths follow what the receiver can do and the errors seen.
#include <algorithm>
#include <cstring>
#include <vector>

#include "screen/window.h"
#include "serial/timed.h"
#include "transfer/crc.h"
#include "transfer/file_helpers.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem_link.h"

namespace zorvik {

using namespace zmodem;

namespace {

constexpr int kInitTries = 11;
// A receiver that keeps answering a file header with anything but a decision
// (ZNAK, ZRINIT, ZCRC requests, damaged headers) is given up on after this many.
constexpr int kFileHeaderRounds = 20;
constexpr int kFinishTries = 10;
constexpr uint8_t kAnswerWaitSeconds = 4;
constexpr int kHeaderTimeouts = 1;
constexpr int kSkipPauseMs = 1500;
constexpr size_t kPollBytes = 4096;
// ZRPOS for the place the sender already went back to, without a ZACK between.
constexpr int kMaxRepeats = 30;

// States of the data phase besides the result codes.
constexpr int kNone = 1000;
constexpr int kReadNext = 1001;

int correction_of(const ZmodemState& z) { return z.UseCrc32 ? kCrc32 : kCrc16; }

struct Capabilities {
  uint16_t buffer_length = 0;  // 0: no limit
};

void apply_receiver_init(ZmodemState& z, Capabilities& caps) {
  const uint8_t zf0 = z.Rxhdr[ZF0];
  z.FullDuplex = z.FullDuplex && (zf0 & CANFDX);
  z.CanOverlap = z.CanOverlap && (zf0 & CANOVIO);
  z.UseCrc32 = z.UseCrc32 && (zf0 & CANFC32);
  z.Escape.EscapeAll = (zf0 & ESCCTL) != 0;
  caps.buffer_length = static_cast<uint16_t>(z.Rxhdr[ZP0] | (z.Rxhdr[ZP1] << 8));
}

int await_receiver_init(TransferContext& t, ZmodemState& z) {
  int errors = 0;
  for (int i = 0; i < kInitTries; ++i) {
    const int r = receive_header(t, z);
    switch (r) {
      case ZCHALLENGE:
        z.Txhdr = z.Rxhdr;  // the challenge value echoed
        send_hex_header(t, z, ZACK);
        break;
      case ZCOMMAND:
      case kTimeout:
        z.Txhdr = {};
        send_hex_header(t, z, ZRQINIT);
        break;
      case ZRINIT:
      case ZCAN:
      case kCarrierLost:
      case kUserAbort: return r;
      case ZRQINIT:
        // ZF0 = 18 (ZCOMMAND): the other side wants to send too; nothing to answer.
        if (z.Rxhdr[ZF0] == ZCOMMAND) break;
        send_hex_header(t, z, ZNAK);
        break;
      default: send_hex_header(t, z, ZNAK); break;
    }
    wait_sent(t);
    show_status_line(t, errors, 0, kMsgWaitingForResponse);
    ++errors;
  }
  return kTimeout;
}

// The CRC-32 register over the whole file, not complemented.
uint32_t file_crc(TransferContext& t, ZmodemState& z) {
  File& f = t.TransferFile;
  uint32_t crc = 0xFFFFFFFFu;
  f.seek(0);
  uint8_t* buf = z.received.data();
  for (;;) {
    const size_t n = f.read(buf, kZmodemSendMax);
    crc = crc32_block(buf, n, crc);
    if (n < kZmodemSendMax || f.last_error != 0) break;
  }
  f.seek(0);
  return crc;
}

int send_file_header(TransferContext& t, ZmodemState& z, const FoundFile& file) {
  const std::vector<uint8_t> block =
      build_header_block(file.name, static_cast<uint32_t>(file.size), static_cast<uint32_t>(file.mtime));
  bool wait_only = false;
  bool waited_on_init = false;
  for (int round = 0; round < kFileHeaderRounds; ++round) {
    if (!wait_only) {
      z.Txhdr = {0, 0, 0, z.SendRecovery ? ZCRESUM : uint8_t{0}};
      send_binary_header(t, z, ZFILE);
      send_data_subpacket(t, z, block.data(), block.size(), ZCRCW);
      wait_sent(t);
    }
    wait_only = false;
    const int r = receive_header(t, z);
    switch (r) {
      case ZRINIT:
        // One may be the receiver's answer to an earlier request, still on its
        // way; a second in a row means the file header was lost.
        wait_only = !waited_on_init;
        waited_on_init = !waited_on_init;
        continue;
      case ZSKIP:
      case ZABORT:
      case ZFIN:
      case ZRPOS:
      case ZCAN:
      case kUserAbort:
      case kCarrierLost:
      case kTimeout: return r;
      case ZCRC:
        set_position(z.Txhdr, file_crc(t, z));
        send_binary_header(t, z, ZCRC);
        wait_only = true;
        break;
      default: break;  // ZNAK, a damaged header: the file header again
    }
    waited_on_init = false;
  }
  return kTimeout;
}

// The file read ahead in large pieces: a read per subpacket would be a system
// call per kilobyte.
class ReadAhead {
 public:
  explicit ReadAhead(File& f) : f_(f), buf_(64 * 1024) {}
  bool seek(uint32_t pos) {
    at_ = have_ = 0;
    return f_.seek(pos);
  }
  // Up to n bytes from the present position (fewer only at the end of the file);
  // FALSE when the file cannot be read.
  bool read(uint8_t* out, size_t n, size_t& got) {
    got = 0;
    while (got < n) {
      if (at_ == have_) {
        at_ = 0;
        have_ = f_.read(buf_.data(), buf_.size());
        if (f_.last_error != 0) return false;
        if (have_ == 0) break;
      }
      const size_t k = std::min(n - got, have_ - at_);
      std::memcpy(out + got, buf_.data() + at_, k);
      at_ += k;
      got += k;
    }
    return true;
  }

 private:
  File& f_;
  std::vector<uint8_t> buf_;
  size_t at_ = 0, have_ = 0;
};

// The data phase of one file from the offset the receiver asked for.
int send_file_data(TransferContext& t, ZmodemState& z, uint32_t start, uint16_t buffer_length) {
  ReadAhead f(t.TransferFile);
  SerialDriver& d = t.driver;
  const int kind = correction_of(z);
  if (!f.seek(start)) {
    show_status_line(t, 0, kind, kMsgFilePositionError);
    t.driver.platform.delay(kSkipPauseMs);
    return kFileError;
  }
  bool stop = false, fin = false;
  int errors = 0, repositionings = 0, repeats = 0, garbage = 0;
  int header_timeouts = 0;  // headers cut short, since the last one read whole
  bool eof = false, eof_sent = false;
  bool frame_open = false;  // the receiver expects another subpacket, not a header
  const bool limited = buffer_length > 0;
  size_t maximum = buffer_length >= 1 && buffer_length <= kZmodemSendMax ? buffer_length : kZmodemSendMax;
  maximum = std::max<size_t>(maximum, 128);
  size_t length = maximum;
  const uint32_t origin = start;
  uint32_t txpos = start, pos = start;
  bool streaming = z.FullDuplex && z.CanOverlap && !limited;
  int state = kReadNext;
  uint32_t acked = start;    // the last position the receiver asked for or confirmed
  int silences = 0;          // 4-second silences in a row, across resends
  bool close_frame = false;  // an empty ZCRCE goes before the next ZDATA header
  // Goes on from p, already sought in the file: the next subpacket gets a ZDATA
  // header there.
  auto restart_at = [&](uint32_t p) {
    pos = txpos = acked = p;
    eof = eof_sent = streaming = frame_open = false;
    state = kReadNext;
  };
  // Everything we sent has left, and the receiver says nothing we can read:
  // it lost our ZDATA header, we lost its answer, or it waits inside a frame
  // we stopped streaming. Start again from the last place it confirmed
  // instead of both sides waiting for a time-out. A receiver still inside
  // the frame is ended there by the empty subpacket, which one looking for a
  // header passes over; one that has more than we resend asks for its own
  // place.
  auto resend_from_confirmed = [&] {
    if (eof_sent || !d.transmitter_empty() || !f.seek(acked)) return false;
    close_frame = frame_open;
    restart_at(acked);
    return true;
  };
  // Whatever the receiver said before this file's data is answered already.
  clear_buffer(d.ReceiveBuffer);
  show_status_line(t, 0, kind, kMsgSendingFile);
  const uint32_t begin = time_stamp(t);
  uint8_t* block = z.received.data();
  size_t n = 0;
  size_t since_poll = 0;

  while (!fin && !stop) {
    // 1. The next piece of the file.
    if (state == kReadNext) {
      if (length * 2 < maximum && repositionings + repeats == 0)
        length *= 2;
      else if (repositionings + repeats > 3 && length / 2 >= 128)
        length /= 2;
      errors = 0;
      if (!f.read(block, length, n)) {
        // A file that cannot be read cannot be sent.
        show_status_line(t, 0, kind, kMsgFatalError);
        state = kFileError;
        fin = true;
        break;
      }
      eof = n < length;
    }
    // 2. How the subpacket ends.
    uint8_t end;
    if (eof) {
      end = ZCRCE;
    } else if (!z.CanOverlap || garbage > 3) {
      end = ZCRCW;
      streaming = false;
    } else if (!z.FullDuplex || !streaming) {
      end = ZCRCQ;
      streaming = false;
    } else {
      end = ZCRCG;
    }
    // 3. ZEOF, or the data. A subpacket that does not continue an open frame
    // (the first, the first after a ZRPOS, any after ZCRCW or ZCRCE) gets a
    // ZDATA header; one inside an open frame must not, or the receiver would
    // take the header for data.
    bool sent_crce = false;
    if (eof && state == ZEOF) {
      set_position(z.Txhdr, txpos);
      send_binary_header(t, z, ZEOF);
      streaming = false;
      eof_sent = true;
      frame_open = false;
    } else {
      if (!frame_open) {
        if (close_frame) send_data_subpacket(t, z, block, 0, ZCRCE);
        close_frame = false;
        set_position(z.Txhdr, txpos);
        send_binary_header(t, z, ZDATA);
      }
      frame_open = end == ZCRCG || end == ZCRCQ;
      txpos += static_cast<uint32_t>(n);
      send_data_subpacket(t, z, block, n, end, end == ZCRCG);
      show_progress(t, txpos - origin, begin);
      sent_crce = end == ZCRCE;
    }
    // 4. Streaming on: the answers are looked at only when something came. The
    // line is asked for new input every few kilobytes (a slow line is serviced
    // anyway while the driver waits to take the data).
    bool arrived = !buffer_empty(d.ReceiveBuffer);
    since_poll += n + 16;
    if (!arrived && (since_poll >= kPollBytes || !streaming)) {
      since_poll = 0;
      arrived = d.receive_waiting();
    }
    if (!arrived && (streaming || sent_crce)) {
      state = eof ? ZEOF : kReadNext;
    } else {
      // 5. The receiver's answers.
      flush_frames(t, z);
      bool got = false;
      garbage = 0;
      errors = 0;
      while (!got) {
        const Rx w = wait_line(t, Deadline::seconds(kAnswerWaitSeconds));
        if (w == Rx::Esc || w == Rx::LostCarrier) {
          got = fin = true;
          state = w == Rx::Esc ? kUserAbort : kCarrierLost;
          break;
        }
        if (w == Rx::Timeout) {
          ++errors;
          show_status_line(t, errors, kind, kMsgSendingFile);
          if (++silences > 9) {
            errors = std::max(errors, silences);
            got = true;
          } else if (resend_from_confirmed()) {
            got = true;
          }
          continue;
        }
        silences = 0;
        const uint8_t c = d.peek();
        if (c == ZPAD || c == CAN) {
          // The header has begun: one silence means it will not come whole (noise
          // took part of it), instead of a header search of ten time-outs while
          // the receiver waits for us.
          const int r = receive_header(t, z, kHeaderTimeouts);
          if (r >= 0) header_timeouts = 0;
          switch (r) {
            case ZRPOS: {
              const uint32_t p = header_position(z.Rxhdr);
              got = true;
              if (!f.seek(p)) {
                show_status_line(t, repositionings, kind, kMsgFatalError);
                state = kFileError;
                fin = true;
                break;
              }
              if (p != txpos) {
                // The receiver asks again for the place we already went back
                // to: it is still reading what was on its way before. Those
                // repeats count apart, with a larger allowance.
                if (repositionings > 0 && p == pos)
                  ++repeats;
                else
                  ++repositionings;
                show_status_line(t, repositionings, kind, kMsgFilePositionError);
              }
              restart_at(p);
              break;
            }
            case ZACK:
              // An acknowledgement of data sent before ZEOF: the answer to ZEOF
              // (ZRINIT, or ZRPOS for what went missing) is still to come.
              if (eof_sent && header_position(z.Rxhdr) != txpos) break;
              acked = header_position(z.Rxhdr);
              got = true;
              repositionings = 0;
              repeats = 0;
              if (eof) state = ZEOF;
              if (eof_sent) stop = true;
              streaming = z.FullDuplex && z.CanOverlap && !limited;
              break;
            case kTimeout:
              // A header cut by noise, and the line quiet since: most likely the
              // receiver's ZRPOS, and it now waits for our answer.
              if (++header_timeouts > 7) {
                got = fin = true;
                state = kTimeout;
              } else if (resend_from_confirmed()) {
                got = true;
              }
              break;
            case ZFIN:
            case ZCAN:
            case ZABORT:
              state = kError;  // the receiver ended the transfer
              got = fin = true;
              break;
            case ZFERR:
              state = ZFERR;
              got = stop = true;
              break;
            case kUserAbort:
            case kCarrierLost:
              state = r;
              got = fin = true;
              break;
            case ZSKIP:
            case ZRINIT:
              state = r;
              got = stop = true;
              break;
            default:
              send_binary_header(t, z, ZNAK);
              break;
          }
        } else if (c == XON || c == (XON | 0x80)) {
          d.consume(1);
          if (!d.receive_waiting()) got = true;
        } else if (c == XOFF || c == (XOFF | 0x80)) {
          d.consume(1);
        } else {
          d.consume(1);
          ++garbage;
          // While streaming nothing is owed to us: line noise alone is no reason
          // to stop sending (the receiver in the middle of a frame would wait
          // for our data while we waited for its answer).
          if (streaming && !d.receive_waiting()) got = true;
        }
      }
    }
    // 6. What the pass came to. A receiver that stopped answering ends the
    // file whether or not it asked for a repositioning before.
    if (fin) break;
    if (errors > 9) {
      show_status_line(t, errors, kind, kMsgTooManyErrors);
      fin = true;
      state = kTooManyErrors;
      break;
    }
    if (repositionings > 0) {
      if (repositionings > 9 || repeats > kMaxRepeats) {
        show_status_line(t, repositionings, kind, kMsgTooManyErrors);
        fin = true;
        state = kFileError;
        break;
      }
      show_status_line(t, repositionings, kind, kMsgFilePositionError);
    } else {
      show_status_line(t, errors, kind, kMsgSendingFile);
    }
    const Rx w = after_bytes(t, n + 16);
    if (w != Rx::Byte) {
      fin = true;
      state = w == Rx::Esc ? kUserAbort : kCarrierLost;
    }
  }
  if (fin)
    drop_frames(z);  // a cancel follows
  else
    flush_frames(t, z);
  if (!fin) show_status_line(t, errors, kind, kMsgEndOfFileReceived);
  return state;
}

void sender_finish(TransferContext& t, ZmodemState& z) {
  for (int i = 0; i < kFinishTries; ++i) {
    z.Txhdr = {};
    send_binary_header(t, z, ZFIN);
    const int r = receive_header(t, z);
    if (r == ZFIN) {
      send_byte(t, 'O');
      send_byte(t, 'O');
      wait_sent(t);
      return;
    }
    if (r == ZFERR || r == ZCAN || r == kCarrierLost || r == kTimeout || r == kUserAbort) return;
  }
}

int message_for(int state) {
  switch (state) {
    case kCarrierLost: return kMsgLostCarrier;
    case kTimeout: return kMsgTooManyErrors;
    case kTooManyErrors: return kMsgTooManyErrors;
    case kUserAbort: return kMsgYouCancelled;
    case kFileError: return kMsgFatalError;
    default: return kMsgReceiverCancelled;
  }
}

}  // namespace

bool zmodem_send(TransferContext& t, const std::string& spec) {
  ZmodemState z;
  zmodem_setup(t, z);
  int code = 0;
  const std::vector<FoundFile> files = find_files(spec, code);
  std::string dir, pattern;
  split_spec(spec, dir, pattern);
  size_t index = 0;
  open_status_window(t, "Zmodem", files.empty() ? spec : files[0].path, false);
  bool abort = false;
  bool have = false;
  if (!files.empty()) {
    have = open_for_sending(t.ui, t.TransferFile, files[0].path);
    abort = !have;
  }
  int state = kNone;
  Capabilities caps;
  const int kind = correction_of(z);
  if (have) {
    static constexpr uint8_t kRz[3] = {'r', 'z', '\r'};
    send_bytes(t, kRz, sizeof kRz);
    wait_sent(t);
    z.Txhdr = {};
    send_hex_header(t, z, ZRQINIT);
  }
  while (have && !abort) {
    const FoundFile& file = files[index];
    show_estimate(t, static_cast<uint32_t>(file.size), kEstimateZmodem);
    if (check_line(t, 0, kind, false)) {
      abort = true;
      state = t.driver.CarrierDetected ? kUserAbort : kCarrierLost;
    }
    if (!abort && state != ZRINIT) state = await_receiver_init(t, z);
    if (!abort) {
      if (state == ZRINIT) {
        apply_receiver_init(z, caps);
        state = send_file_header(t, z, file);
        if (state == ZRPOS) {
          state = send_file_data(t, z, header_position(z.Rxhdr), caps.buffer_length);
          if (state < 0)
            abort = true;
          else
            show_status_line(t, 0, correction_of(z), kMsgEndOfTransfer);
        } else if (state == ZSKIP) {
          show_status_line(t, 0, correction_of(z), kMsgReceiverSkipped);
          t.driver.platform.delay(kSkipPauseMs);
          // The receiver waits for the next file header, not to be asked again:
          // its capabilities are known, so the next file goes straight out.
          state = ZRINIT;
        } else {
          show_status_line(t, 0, correction_of(z),
                           state == kUserAbort ? kMsgYouCancelled : kMsgReceiverCancelled);
          abort = true;
        }
        show_estimate(t, 0, kEstimateZmodem);
        show_file_name(t, dir);
      } else {
        abort = true;
      }
    }
    close_quietly(t.TransferFile);
    if (abort) {
      show_status_line(t, 0, correction_of(z), message_for(state));
    } else if (++index >= files.size()) {
      have = false;
    } else {
      show_file_name(t, files[index].path);
      // A file that cannot be opened ends the batch as if none were left.
      have = open_for_sending(t.ui, t.TransferFile, files[index].path);
    }
  }
  if (abort) {
    drop_frames(z);
    send_cancel(t);
  } else {
    sender_finish(t, z);
  }
  end_protocol_run(t, abort, false);
  return !abort;
}

}  // namespace zorvik
