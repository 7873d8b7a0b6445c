// Zmodem send: every file matching the upload pattern, offered with a
// file header, sent from the offset the receiver asks for in subpackets whose
// frame ends and lengths follow what the receiver can do and the errors seen.
#include "transfer/zmodem.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "screen/window.h"
#include "serial/timed.h"
#include "transfer/batch_header.h"
#include "transfer/crc.h"
#include "transfer/transfer_files.h"
#include "transfer/zmodem_link.h"
#include "transfer/zmodem_send_data.h"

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
// The file is read ahead in pieces this large.
constexpr size_t kReadAheadBytes = 64 * 1024;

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

Got await_receiver_init(TransferContext& t, ZmodemState& z) {
  int errors = 0;
  for (int i = 0; i < kInitTries; ++i) {
    const Got r = receive_header(t, z);
    if (r.is(ZRINIT) || r.is(ZCAN) || r == Result::CarrierLost || r == Result::UserAbort) return r;
    if (r.is(ZCHALLENGE)) {
      z.Txhdr = z.Rxhdr;  // the challenge value echoed
      send_hex_header(t, z, ZACK);
    } else if (r.is(ZCOMMAND) || r == Result::Timeout) {
      z.Txhdr = {};
      send_hex_header(t, z, ZRQINIT);
    } else if (r.is(ZRQINIT) && z.Rxhdr[ZF0] == ZCOMMAND) {
      // ZF0 = 18 (ZCOMMAND): the other side wants to send too; nothing to answer.
    } else {
      send_hex_header(t, z, ZNAK);
    }
    wait_sent(t);
    show_status_line(t, errors, 0, kMsgWaitingForResponse);
    ++errors;
  }
  return Result::Timeout;
}

// The CRC-32 register over the whole file, not complemented.
uint32_t file_crc(TransferContext& t, ZmodemState& z) {
  File& f = t.TransferFile;
  uint32_t crc = 0xFFFFFFFFu;
  f.seek(0);
  uint8_t* buf = z.received.data();
  for (;;) {
    const size_t n = f.read(buf, kSubpacketMax);
    crc = crc32_block(buf, n, crc);
    if (n < kSubpacketMax || f.last_error != 0) break;
  }
  f.seek(0);
  return crc;
}

Got send_file_header(TransferContext& t, ZmodemState& z, const FoundFile& file) {
  const std::vector<uint8_t> block = build_header_block(file.name, static_cast<uint32_t>(file.size),
                                                        static_cast<uint32_t>(file.mtime));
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
    const Got r = receive_header(t, z);
    if (r.is(ZRINIT)) {
      // One may be the receiver's answer to an earlier request, still on its
      // way; a second in a row means the file header was lost.
      wait_only = !waited_on_init;
      waited_on_init = !waited_on_init;
      continue;
    }
    if (r.is(ZSKIP) || r.is(ZABORT) || r.is(ZFIN) || r.is(ZRPOS) || r.is(ZCAN) ||
        r == Result::UserAbort || r == Result::CarrierLost || r == Result::Timeout)
      return r;
    if (r.is(ZCRC)) {
      set_position(z.Txhdr, file_crc(t, z));
      send_binary_header(t, z, ZCRC);
      wait_only = true;
    }
    // Otherwise (ZNAK, a damaged header): the file header again.
    waited_on_init = false;
  }
  return Result::Timeout;
}

// The file read ahead in large pieces: a read per subpacket would be a system
// call per kilobyte.
class ReadAhead {
 public:
  explicit ReadAhead(File& f) : f_(f), buf_(kReadAheadBytes) {}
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

// One answer of the receiver, or the silence or key that came instead, handed
// to the data phase.
Action await_answer(TransferContext& t, ZmodemState& z, SendDataPhase& phase, bool nak) {
  SerialDriver& d = t.driver;
  if (nak) send_binary_header(t, z, ZNAK);
  flush_frames(t, z);
  const Rx w = wait_line(t, Deadline::seconds(kAnswerWaitSeconds));
  if (w == Rx::Esc) return phase.cancel(Result::UserAbort);
  if (w == Rx::LostCarrier) return phase.cancel(Result::CarrierLost);
  if (w == Rx::Timeout)
    return phase.on_timeout(SendDataPhase::Silence::Answer, d.transmitter_empty());
  const uint8_t c = d.peek();
  if (c == ZPAD || c == CAN) {
    // The header has begun: one silence means it will not come whole (noise
    // took part of it), instead of a header search of ten time-outs while the
    // receiver waits for us.
    const Got r = receive_header(t, z, kHeaderTimeouts);
    if (r == Result::Timeout)
      return phase.on_timeout(SendDataPhase::Silence::CutHeader, d.transmitter_empty());
    return phase.on_header(r, header_position(z.Rxhdr));
  }
  d.consume(1);
  if ((c & 0x7F) == XON) return phase.on_xon(d.receive_waiting());
  if ((c & 0x7F) == XOFF) return phase.on_xoff();
  return phase.on_stray_byte(d.receive_waiting());
}

// The data phase of one file from the offset the receiver asked for: the
// state machine decides, this loop reads, sends, waits and shows.
Got send_file_data(TransferContext& t, ZmodemState& z, uint32_t start, uint16_t buffer_length) {
  ReadAhead f(t.TransferFile);
  SerialDriver& d = t.driver;
  const int kind = correction_of(z);
  if (!f.seek(start)) {
    show_status_line(t, 0, kind, kMsgFilePositionError);
    t.driver.platform.delay(kSkipPauseMs);
    return Result::FileError;
  }
  SendDataPhase phase(start, SendLimits{z.FullDuplex, z.CanOverlap, buffer_length});
  // Whatever the receiver said before this file's data is answered already.
  clear_buffer(d.ReceiveBuffer);
  show_status_line(t, 0, kind, kMsgSendingFile);
  const uint32_t begin = time_stamp(t);
  uint8_t* block = z.received.data();
  using Do = Action::Do;
  for (Action a = phase.ready();;) {
    if (a.message != 0 && a.what != Do::Done) show_status_line(t, a.count, kind, a.message);
    switch (a.what) {
      case Do::Read: {
        size_t n = 0;
        // A file that cannot be read cannot be sent.
        a = f.read(block, a.length, n) ? phase.read_done(n) : phase.read_failed();
        break;
      }
      case Do::Send:
        if (a.eof_header) {
          set_position(z.Txhdr, a.pos);
          send_binary_header(t, z, ZEOF);
        } else {
          if (a.close_frame) send_data_subpacket(t, z, block, 0, ZCRCE);
          if (a.data_header) {
            set_position(z.Txhdr, a.pos);
            send_binary_header(t, z, ZDATA);
          }
          send_data_subpacket(t, z, block, a.length, a.end, a.end == ZCRCG);
          show_progress(t, phase.sent_from_start(), begin);
        }
        a = phase.sent(!buffer_empty(d.ReceiveBuffer));
        break;
      case Do::Poll: a = phase.polled(d.receive_waiting()); break;
      case Do::Wait: a = await_answer(t, z, phase, a.nak); break;
      case Do::Seek: a = phase.sought(f.seek(a.pos)); break;
      case Do::EndPass: a = phase.end_pass(); break;
      case Do::Check: {
        const Rx r = after_bytes(t, a.moved);
        a = r == Rx::Byte ? phase.checked()
                          : phase.cancel(r == Rx::Esc ? Result::UserAbort : Result::CarrierLost);
        break;
      }
      case Do::Done:
        if (a.failed)
          drop_frames(z);  // a cancel follows
        else
          flush_frames(t, z);
        if (a.message != 0) show_status_line(t, a.count, kind, a.message);
        return a.result;
    }
  }
}

void sender_finish(TransferContext& t, ZmodemState& z) {
  for (int i = 0; i < kFinishTries; ++i) {
    z.Txhdr = {};
    send_binary_header(t, z, ZFIN);
    const Got r = receive_header(t, z);
    if (r.is(ZFIN)) {
      send_byte(t, 'O');
      send_byte(t, 'O');
      wait_sent(t);
      return;
    }
    if (r.is(ZFERR) || r.is(ZCAN) || r == Result::CarrierLost || r == Result::Timeout ||
        r == Result::UserAbort)
      return;
  }
}

int message_for(const Got& state) {
  switch (state.result) {
    case Result::CarrierLost: return kMsgLostCarrier;
    case Result::Timeout: return kMsgTooManyErrors;
    case Result::TooManyErrors: return kMsgTooManyErrors;
    case Result::UserAbort: return kMsgYouCancelled;
    case Result::FileError: return kMsgFatalError;
    default: return kMsgReceiverCancelled;
  }
}

}  // namespace

bool zmodem_send(TransferContext& t, const std::string& pattern) {
  ZmodemState z;
  zmodem_setup(t, z);
  int code = 0;
  const std::vector<FoundFile> files = find_files(pattern, code);
  std::string dir, name_pattern;
  split_path(pattern, dir, name_pattern);
  open_status_window(t, "Zmodem", files.empty() ? pattern : files[0].path, false);
  Got state;  // no ZRINIT seen yet
  Capabilities caps;
  const int kind = correction_of(z);
  // A later file that cannot be opened ends the batch as if none were left.
  const bool sent =
      send_each_file(t, files, LaterOpenFailure::EndsBatch, [&](const FoundFile& file) {
        bool abort = false;
        if (&file == &files.front()) {
          // A file to send: the receiver is asked to start.
          static constexpr uint8_t kRz[3] = {'r', 'z', '\r'};
          send_bytes(t, kRz, sizeof kRz);
          wait_sent(t);
          z.Txhdr = {};
          send_hex_header(t, z, ZRQINIT);
        }
        show_estimate(t, static_cast<uint32_t>(file.size));
        if (transfer_interrupted(t, 0, kind, false)) {
          abort = true;
          state = t.driver.CarrierDetected ? Result::UserAbort : Result::CarrierLost;
        }
        if (!abort && !state.is(ZRINIT)) state = await_receiver_init(t, z);
        if (!abort) {
          if (state.is(ZRINIT)) {
            apply_receiver_init(z, caps);
            state = send_file_header(t, z, file);
            if (state.is(ZRPOS)) {
              state = send_file_data(t, z, header_position(z.Rxhdr), caps.buffer_length);
              if (state.result != Result::Header)
                abort = true;
              else
                show_status_line(t, 0, correction_of(z), kMsgEndOfTransfer);
            } else if (state.is(ZSKIP)) {
              show_status_line(t, 0, correction_of(z), kMsgReceiverSkipped);
              t.driver.platform.delay(kSkipPauseMs);
              // The receiver waits for the next file header, not to be asked again:
              // its capabilities are known, so the next file goes straight out.
              state = Got::header(ZRINIT);
            } else {
              show_status_line(
                  t, 0, correction_of(z),
                  state == Result::UserAbort ? kMsgYouCancelled : kMsgReceiverCancelled);
              abort = true;
            }
            clear_file_fields(t, dir);
          } else {
            abort = true;
          }
        }
        if (abort) show_status_line(t, 0, correction_of(z), message_for(state));
        return !abort;
      });
  const bool abort = !sent;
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
