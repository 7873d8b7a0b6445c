// Zmodem receive: a batch of files into the download directory, each written at
// the offsets the sender announces, with crash recovery from the length already
// on disk.
#include "transfer/zmodem.h"

#include <algorithm>

#include "platform/files.h"
#include "screen/messages.h"
#include "support/text.h"
#include "transfer/batch_header.h"
#include "transfer/transfer_files.h"
#include "transfer/zmodem_link.h"

namespace zorvik {

using namespace zmodem;

namespace {

constexpr int kMaxErrors = 9;  // the tenth error ends the phase
// The error count shown with "Too Many Errors, Xfer Cancelled".
constexpr int kErrorsShownAtEnd = kMaxErrors + 1;
// Silences of RxTimeout after which a ZRPOS that should have been answered goes
// out again.
constexpr int kAnswerTimeouts = 1;
// Headers that ask for nothing (ZRQINIT, ZFREECNT, ZCOMPL ...) without an error
// counted; a peer that sends only those still comes to an end.
constexpr int kMaxHandshakeRounds = 100;
constexpr int kCommandFinWaits = 20;
constexpr int kFinishTries = 5;
constexpr size_t kAttnMax = 32;
// Bytes of the attention sequence that are not sent: a break, and a pause.
constexpr uint8_t kAttnBreak = 0xDD;
constexpr uint8_t kAttnPause = 0xDE;
constexpr int kAttnBreakMs = 1500;
constexpr int kAttnPauseMs = 1000;

struct Incoming {
  std::string path;
  uint32_t size = 0;
  uint32_t mtime = 0;
  uint32_t start = 0;  // where the data begins: 0, or the length on disk
};

uint8_t receiver_flags(const ZmodemState& z) {
  uint8_t flags = CANBRK | CANOVIO;
  if (z.UseCrc32) flags |= CANFC32;
  if (z.FullDuplex) flags |= CANFDX;
  return flags;
}

void send_attention(TransferContext& t, ZmodemState& z) {
  for (size_t i = 0; i < kAttnMax && z.Attn[i] != 0; ++i) {
    const uint8_t b = z.Attn[i];
    if (b == kAttnBreak) {
      wait_sent(t);
      t.driver.set_break(true);
      t.driver.platform.delay(kAttnBreakMs);
      t.driver.set_break(false);
    } else if (b == kAttnPause) {
      wait_sent(t);
      t.driver.platform.delay(kAttnPauseMs);
    } else {
      send_byte(t, b);
    }
  }
}

void receiver_abort(TransferContext& t) {
  send_byte(t, ZPAD);
  wait_sent(t);
  send_byte(t, ZPAD);
  wait_sent(t);
  send_cancel(t);
  for (uint8_t b : {uint8_t{0x08}, uint8_t{0x08}, uint8_t{0x00}}) {
    send_byte(t, b);
    wait_sent(t);
  }
}

void receiver_finish(TransferContext& t, ZmodemState& z) {
  z.Txhdr = {};
  for (int i = 0; i < kFinishTries; ++i) {
    send_hex_header(t, z, ZFIN);
    uint8_t c = 0;
    if (!read_line_byte(t, z, c)) return;
    if (c == 'O') {
      read_line_byte(t, z, c);  // the second "O"
      return;
    }
  }
}

// A cancel, a lost line or Esc, in a header or in the data after it.
bool ends_transfer(const Got& g) {
  return g.is(ZCAN) || g == Result::CarrierLost || g == Result::UserAbort;
}

// The handshake before each file: ZRINIT (or ZSKIP once) offered, ZSINIT,
// ZCOMMAND and ZFREECNT answered. ZFILE leaves the file information in
// z.received[0..info_len).
Got receiver_handshake(TransferContext& t, ZmodemState& z, uint8_t first_type, size_t& info_len) {
  z.Attn.fill(0);
  z.Escape.EscapeAll = false;
  const uint8_t flags = receiver_flags(z);
  int errors = 0;
  bool offer = true;
  uint8_t type = first_type;
  for (int round = 0; round < kMaxHandshakeRounds; ++round) {
    if (offer) {
      z.Txhdr = flags_header(flags);
      send_hex_header(t, z, type);
      offer = false;
      type = ZRINIT;
    }
    const Got r = receive_header(t, z);
    if (r.result != Result::Header) {
      if (r == Result::UserAbort || r == Result::CarrierLost) return r;
      // Time-outs, damaged headers.
      ++errors;
      offer = true;
    } else {
      switch (r.type) {
        case ZFILE: {
          z.FileFlags = {z.Rxhdr[ZF0], z.Rxhdr[ZF1], z.Rxhdr[ZF2]};
          const Got s = receive_data_subpacket(t, z, errors, info_len);
          if (s == Got::data(ZCRCW)) return r;
          if (ends_transfer(s)) return s;
          send_hex_header(t, z, ZNAK);
          ++errors;
          break;
        }
        case ZSINIT: {
          const uint8_t zf0 = z.Rxhdr[ZF0];
          size_t count = 0;
          const Got s = receive_data_subpacket(t, z, errors, count);
          if (s == Got::data(ZCRCW)) {
            z.Attn.fill(0);
            std::copy_n(z.received.begin(), std::min(count, kAttnMax), z.Attn.begin());
            z.Escape.EscapeAll = (zf0 & ESCCTL) != 0;
            z.Txhdr = {};
            send_hex_header(t, z, ZACK);
          } else if (ends_transfer(s)) {
            return s;
          } else {
            send_hex_header(t, z, ZNAK);
            ++errors;
          }
          break;
        }
        case ZFREECNT:
          // No free space is reported.
          z.Txhdr = {};
          send_hex_header(t, z, ZACK);
          break;
        case ZCOMMAND: {
          size_t count = 0;
          const Got s = receive_data_subpacket(t, z, errors, count);
          if (s == Got::data(ZCRCW)) {
            // A command from the remote side is never carried out; it is answered
            // as done with status 0.
            errors = 0;
            z.Txhdr = {};
            send_hex_header(t, z, ZCOMPL);
            for (int i = 0; i < kCommandFinWaits; ++i) {
              const Got f = receive_header(t, z);
              if (f.is(ZFIN) || f == Result::CarrierLost || f == Result::UserAbort) break;
            }
            return Got::header(ZCOMPL);
          }
          if (ends_transfer(s)) return s;
          send_hex_header(t, z, ZNAK);
          ++errors;
          break;
        }
        case ZCOMPL: break;
        case ZFIN:
        case ZCAN: return r;
        case ZRQINIT: offer = true; break;
        default:  // unexpected types
          ++errors;
          offer = true;
          break;
      }
    }
    show_status_line(t, errors, 0, kMsgWaitingForFile);
    if (errors > kMaxErrors) return Result::TooManyErrors;
  }
  show_status_line(t, errors, 0, kMsgTooManyErrors);
  return Result::TooManyErrors;
}

// Received data goes to the file in large pieces: a write per subpacket would be
// a system call per kilobyte. What is held here is always the continuation of
// what is on disk, so the file on disk is a prefix of the data received and a
// recovery can resume from its length.
class WriteBehind {
 public:
  static constexpr size_t kSize = 64 * 1024;
  explicit WriteBehind(TransferContext& t) : t_(t) { buf_.reserve(kSize); }
  bool add(const uint8_t* data, size_t n) {
    if (buf_.size() + n > kSize && !flush()) return false;
    buf_.insert(buf_.end(), data, data + n);
    return true;
  }
  // Shows the DOS error text when the write fails.
  bool flush() {
    if (buf_.empty()) return true;
    File& f = t_.TransferFile;
    const size_t written = f.write(buf_.data(), buf_.size());
    const bool ok = written == buf_.size();
    buf_.clear();
    if (!ok) show_dos_error(t_.ui, f.last_error ? f.last_error : dos::kDiskFull);
    return ok;
  }

 private:
  TransferContext& t_;
  std::vector<uint8_t> buf_;
};

// write file block: the subpacket's data at the present file position.
bool write_block(TransferContext& t, ZmodemState& z, WriteBehind& out, size_t count,
                 uint32_t& rxpos, uint32_t base, uint32_t start) {
  const bool ok = out.add(z.received.data(), count);
  rxpos += static_cast<uint32_t>(count);
  show_progress(t, rxpos - base, start);
  return ok;
}

// The data phase of one file, from ZRPOS at the start offset to the sender's
// ZEOF. Every return to the top sends ZRPOS with the length written so far.
Got receive_file_data(TransferContext& t, ZmodemState& z, uint32_t start_offset) {
  int errors = 0;
  uint32_t rxpos = start_offset;
  const uint32_t start = time_stamp(t);
  bool fail = false;
  bool stop = false;
  Got result = Result::Error;
  WriteBehind out(t);
  // Bad subpackets, bad headers and silences count up to ten in a row; every
  // intact subpacket starts the count again, so a long file on a noisy line
  // still gets through.
  auto count_error = [&](bool attention) {
    ++errors;
    if (errors > kMaxErrors) {
      fail = true;
      result = Result::TooManyErrors;
    } else if (attention) {
      send_attention(t, z);
    }
  };

  while (!stop) {
    set_position(z.Txhdr, rxpos);
    send_hex_header(t, z, ZRPOS);
    bool resend = false;
    // The sender's answer to a ZRPOS after an error, or after a stale ZEOF, is
    // due at once; when the line stays silent, the ZRPOS was lost on the way
    // (or damaged, and the sender waits for a header it can read), so it goes
    // out again soon instead of after the whole header time-out.
    bool answer_due = errors > 0;
    while (!resend && !stop && !fail) {
      const Got r =
          receive_header(t, z, answer_due ? kAnswerTimeouts : HeaderReader::kTimeoutsAllowed);
      answer_due = false;
      const int kind = zmodem_kind(z);
      show_status_line(t, errors, kind, kMsgReceivingFile);
      if (r.result != Result::Header) {
        if (r == Result::Timeout) {
          count_error(false);
          resend = true;
        } else if (r == Result::Error) {
          count_error(true);
          resend = true;
        } else {  // Esc, lost carrier
          result = r;
          fail = true;
        }
        continue;
      }
      switch (r.type) {
        case ZDATA: {
          if (header_position(z.Rxhdr) != rxpos) {
            show_status_line(t, errors + 1, kind, kMsgFilePositionError);
            count_error(true);
            resend = true;
            break;
          }
          for (;;) {
            show_status_line(t, errors, kind, kMsgReceivingFile);
            size_t count = 0;
            const Got s = receive_data_subpacket(t, z, errors, count);
            if (s.result == Result::Data) {
              errors = 0;
              if (!write_block(t, z, out, count, rxpos, start_offset, start)) {
                result = Result::Error;
                fail = true;
                break;
              }
              if (s.end == ZCRCW || s.end == ZCRCQ) {
                set_position(z.Txhdr, rxpos);
                send_hex_header(t, z, ZACK);
              }
              if (s.end == ZCRCG || s.end == ZCRCQ) continue;
              // ZCRCW, ZCRCE: a header comes next; after ZCRCW the sender waits
              // for our ZACK, and if that was lost, ZRPOS soon tells it again.
              answer_due = s.end == ZCRCW;
              break;
            }
            if (ends_transfer(s)) {
              result = s;
              fail = true;
            } else if (s == Result::Error) {
              count_error(true);
            } else {
              count_error(false);  // silence
            }
            resend = true;
            break;
          }
          break;
        }
        case ZNAK:
          count_error(false);
          resend = true;
          break;
        case ZCAN:
        case ZABORT:
        case ZFERR:
          result = r;
          fail = true;
          break;
        case ZFILE: {
          // The sender repeats its file header: our ZRPOS did not reach it.
          size_t count = 0;
          const Got s = receive_data_subpacket(t, z, errors, count);
          if (ends_transfer(s)) {
            result = s;
            fail = true;
            break;
          }
          count_error(false);
          resend = true;
          break;
        }
        case ZEOF:
          // One for another position is a stale one: the data for ours follows.
          if (header_position(z.Rxhdr) == rxpos) {
            result = r;
            stop = true;
          } else {
            answer_due = true;
          }
          break;
        case ZSKIP:
          result = r;
          stop = true;
          break;
        default:
          result = Result::Error;
          fail = true;
          break;
      }
    }
    show_status_line(t, errors, zmodem_kind(z), kMsgReceivingFile);
    if (fail) {
      stop = true;
      if (result == Result::TooManyErrors || result == Result::Error)
        show_status_line(t, kErrorsShownAtEnd, zmodem_kind(z), kMsgTooManyErrors);
    }
  }
  if (!out.flush() && !fail) {
    // The last piece did not reach the disk.
    fail = true;
    result = Result::Error;
    show_status_line(t, kErrorsShownAtEnd, zmodem_kind(z), kMsgTooManyErrors);
  }
  if (!fail) show_status_line(t, errors, zmodem_kind(z), kMsgEndOfFileReceived);
  return result;
}

enum class Opened { Yes, Skip, Failed };

// Opens the announced file inside dir: reopened at its length for recovery when
// it is the same file (same date) cut short, refused (ZSKIP) when that file is
// already complete, else created under a free name.
Opened open_incoming(TransferContext& t, ZmodemState& z, const std::string& dir,
                     const HeaderInfo& info, Incoming& in) {
  std::string full;
  in = Incoming{};
  in.size = info.size;
  in.mtime = info.mtime;
  const bool wants_recovery = z.FileFlags[0] == ZCRESUM || z.RecvRecovery;
  if (wants_recovery && info.size_valid && resumable_file(t, dir, info.name, full)) {
    if (!t.TransferFile.open(full, OpenMode::ReadWrite)) {
      show_dos_error(t.ui, t.TransferFile.last_error);
      return Opened::Failed;
    }
    const int64_t length = t.TransferFile.size();
    if (length < 0) {
      show_dos_error(t.ui, t.TransferFile.last_error);
      close_quietly(t.TransferFile);
      return Opened::Failed;
    }
    if (file_mtime(full) == static_cast<int64_t>(info.mtime)) {
      if (length >= static_cast<int64_t>(info.size)) {
        close_quietly(t.TransferFile);  // already complete
        return Opened::Skip;
      }
      if (!t.TransferFile.seek(length)) {
        show_dos_error(t.ui, t.TransferFile.last_error);
        close_quietly(t.TransferFile);
        return Opened::Failed;
      }
      in.path = full;
      in.start = static_cast<uint32_t>(length);
      return Opened::Yes;
    }
    // Another file of that name (another date): it is kept, and this one is
    // received under a free name.
    close_quietly(t.TransferFile);
  }
  switch (open_announced_file(t, dir, info.name, full)) {
    case Announced::Opened: break;
    // Not a plain name, or one that cannot be stored here: never used; the
    // sender goes on with its next file.
    case Announced::Refused:
    case Announced::Unusable: return Opened::Skip;
    case Announced::Failed: return Opened::Failed;
  }
  in.path = full;
  in.start = 0;
  return Opened::Yes;
}

}  // namespace

bool zmodem_receive(TransferContext& t, const std::string& dir) {
  ZmodemState z;
  zmodem_setup(t, z);
  open_status_window(t, "Zmodem", dir, true);
  // A download directory that cannot take files (it is gone, or not ours):
  // every file the sender announces is skipped at once, so that it goes on and
  // finishes instead of waiting for an answer; why is said at the end, when
  // the line no longer waits for us.
  const int dir_error = check_directory(trim_right(dir));
  bool abort = false;
  bool end = false;
  // What the last step came to; nothing yet: the next file's handshake.
  Got state;
  bool file_open = false;  // a file is open and positioned: its data comes next
  uint8_t offer = ZRINIT;
  Incoming in;
  while (!end && !abort) {
    if (file_open) {
      file_open = false;
      t.TransferPath = in.path;
      state = receive_file_data(t, z, in.start);
      close_quietly(t.TransferFile);
      // Whatever the outcome: a partial file with the sender's date can be resumed.
      if (in.mtime != 0) set_file_mtime(in.path, in.mtime);
      t.TransferPath.clear();
    } else if (state.is(ZEOF)) {
      offer = ZRINIT;
      state = Got();
    } else if (state.is(ZCOMPL) || state.is(ZFIN)) {
      end = true;
      receiver_finish(t, z);
    } else if (state == Result::CarrierLost) {
      abort = true;
      show_status_line(t, 0, 0, kMsgLostCarrier);
    } else if (state == Result::Timeout || state == Result::Error ||
               state == Result::TooManyErrors) {
      abort = true;
      receiver_abort(t);
      show_status_line(t, 0, 0, kMsgTooManyErrors);
    } else if (state.is(ZCAN) || state.is(ZFERR) || state.is(ZABORT)) {
      abort = true;
      show_status_line(t, 0, 0, kMsgSenderCancelled);
    } else if (state == Result::UserAbort) {
      abort = true;
      receiver_abort(t);
      show_status_line(t, 0, 0, kMsgYouCancelled);
    } else {  // the next file (also after a ZSKIP)
      clear_file_fields(t, dir);
      size_t info_len = 0;
      state = receiver_handshake(t, z, offer, info_len);
      offer = ZRINIT;
      if (!state.is(ZFILE)) continue;
      if (dir_error != 0) {
        show_status_line(t, 0, 0, kMsgReceiverSkipped);
        offer = ZSKIP;
        state = Got();
        continue;
      }
      HeaderInfo info;
      if (!parse_header_block(z.received.data(), info_len, info)) {
        abort = true;  // a file header without a name
        receiver_abort(t);
        continue;
      }
      switch (open_incoming(t, z, dir, info, in)) {
        case Opened::Yes:
          show_file_name(t, in.path);
          show_estimate(t, in.size > in.start ? in.size - in.start : 0);
          file_open = true;
          break;
        case Opened::Skip:
          offer = ZSKIP;
          state = Got();
          break;
        case Opened::Failed:
          abort = true;
          receiver_abort(t);
          break;
      }
    }
  }
  if (dir_error != 0) {
    show_dos_error(t.ui, dir_error);
  } else if (!abort) {
    show_status_line(t, 0, 0, kMsgEndOfTransfer);
  }
  // A failed Zmodem download is never erased: it keeps the sender's date so that
  // it can be resumed.
  const bool failed = abort || dir_error != 0;
  end_protocol_run(t, failed, false);
  return !failed;
}

}  // namespace zorvik
