#include "transfer/sealink.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "screen/messages.h"
#include "support/text.h"
#include "transfer/block0.h"
#include "transfer/crc.h"
#include "transfer/transfer_files.h"
#include "transfer/xmodem.h"

namespace zorvik {

namespace {

constexpr std::string_view kTitle = "SEAlink Derived";
constexpr uint16_t kBlock = 128;
constexpr int kMaxErrors = 9;
constexpr int kErrorsForSmallWindow = 4;  // five errors in a row shrink the window
constexpr uint8_t kByteSeconds = 2;
constexpr int kEotTries = 10;
constexpr size_t kMaxOnWay = 64;
constexpr int kEotWaitMs = 5000;

int kind_of(bool crc) { return crc ? kCrc16 : kCheckSum; }

// The number bytes of an answer follow its first byte at once from a SEAlink
// receiver; give them a few character times, and a little for the system,
// before taking the answer as a bare one.
int number_wait_ms(const TransferContext& t) {
  const int32_t bps = std::max<int32_t>(t.LineBps, 300);
  return 50 + static_cast<int>(30000 / bps);
}

// Waits up to ms for a received byte (left in the ring). Other keys than Esc
// are read and thrown away, as in every wait of a transfer.
Rx byte_within(TransferContext& t, int ms) {
  return wait_line(t, Deadline::after_ms(t.driver.platform.clock, ms));
}

// The block number an answer carries and its complement. A missing byte
// takes the value the expected answer would have; an answer with nothing
// behind it is a bare one, after which the window no longer grows.
Rx read_answer_number(TransferContext& t, uint8_t expected, uint8_t& number, uint8_t& complement,
                      bool& grow, int errors, int kind) {
  number = expected;
  complement = static_cast<uint8_t>(255 - expected);
  Rx r = byte_within(t, number_wait_ms(t));
  if (r == Rx::Timeout) {
    grow = false;
    return Rx::Byte;
  }
  if (r == Rx::Esc) {
    show_status_line(t, errors, kind, kMsgYouCancelled);
    send_cancel(t);
    return r;
  }
  if (r == Rx::LostCarrier) {
    show_status_line(t, errors, kind, kMsgLostCarrier);
    return r;
  }
  number = get_byte(t.driver.ReceiveBuffer);
  uint8_t b = 0;
  r = receive_checked(t, b, kByteSeconds, errors, kind);
  if (r == Rx::Byte) complement = b;
  return r == Rx::Timeout ? Rx::Byte : r;
}

// TRUE when the next received byte may be an answer (ACK, NAK, "C", or CAN,
// whose pair cancels); bytes that cannot be are dropped, so that a stray one
// never holds the sender in a wait while blocks could go out.
bool answer_waiting(TransferContext& t) {
  SerialDriver& d = t.driver;
  while (d.receive_waiting()) {
    const uint8_t b = d.peek();
    if (b == ctl::ACK || b == ctl::NAK || b == ctl::C || b == ctl::CAN) return true;
    d.consume(1);
  }
  return false;
}

// EOT until it is acknowledged (ten tries of 5 seconds), then the number the
// acknowledgement carries, so that it is not read later as a request (a
// number may equal NAK or "C"). A request or a repeated answer that comes
// first is passed over rather than answered with one more EOT each.
void send_sealink_eot(TransferContext& t) {
  Platform& p = t.driver.platform;
  clear_buffer(t.driver.ReceiveBuffer);
  for (int i = 0; i < kEotTries; ++i) {
    send_byte(t, ctl::EOT);
    wait_sent(t);
    const int64_t deadline = p.now_ms() + kEotWaitMs;
    for (;;) {
      const int64_t left = deadline - p.now_ms();
      // Every block is out and acknowledged: Esc or a dropped line only ends the wait.
      const Rx r = left > 0 ? byte_within(t, static_cast<int>(left)) : Rx::Timeout;
      if (r == Rx::Esc || r == Rx::LostCarrier) return;
      if (r == Rx::Timeout) break;
      if (get_byte(t.driver.ReceiveBuffer) != ctl::ACK) continue;
      for (int k = 0; k < 2; ++k) {
        if (byte_within(t, number_wait_ms(t)) != Rx::Byte) return;
        get_byte(t.driver.ReceiveBuffer);
      }
      return;
    }
  }
}

void send_answer(TransferContext& t, uint8_t first, uint8_t number) {
  const uint8_t bytes[3] = {first, number, static_cast<uint8_t>(255 - number)};
  send_bytes(t, bytes, sizeof bytes);
  wait_sent(t);
}

// The data blocks of one file, each answered with its number, after the
// caller has taken the first block start; the end is the EOT, or the sender's
// silence once the announced size is in. As receive_blocks with the echo,
// except that an EOT before the announced size is taken for line noise until
// the sender says it again: when a block's start is damaged, the rest of the
// block is read between blocks, and any 0x04 in it would otherwise end the
// file there.
void receive_windowed(TransferContext& t, bool& abort, bool crc, uint32_t size) {
  using Action = BlockReceiver::Action;
  BlockReceiver rx(crc, false, true, size);
  const int kind = rx.correction();
  const uint32_t start = time_stamp(t);
  uint32_t written = 0;
  uint8_t answer[3];
  bool early_eot = false;  // an EOT before the size came, and nothing since but silence
  show_status_line(t, 0, kind, kMsgReceivingFile);
  for (;;) {
    uint8_t b = 0;
    const Rx r = receive_checked(t, b, rx.timeout_seconds(), rx.errors(), kind);
    if (r == Rx::Esc || r == Rx::LostCarrier) {
      abort = true;
      return;
    }
    Action a;
    if (r == Rx::Byte) {
      a = rx.on_byte(b);
      if (a == Action::Eot && rx.bytes() < size && !early_eot) {
        early_eot = true;
        continue;
      }
      early_eot = early_eot && a == Action::Eot;
    } else {
      a = rx.on_timeout();
      if (rx.in_data()) show_status_line(t, rx.errors(), kind, kMsgWaitingForFile);
    }
    if (a == Action::WriteBlock) {
      show_status_line(t, rx.errors(), kind, kMsgReceivingFile);
      const size_t n = t.TransferFile.write(rx.block(), rx.block_length());
      int code = t.TransferFile.last_error;
      if (n < rx.block_length() && code == 0) code = dos::kDiskFull;
      written += rx.block_length();
      show_progress(t, written, start);
      a = rx.block_written(code == 0);
      if (code != 0) {
        show_dos_error(t.ui, code);
        abort = true;
        send_cancel(t);
        return;
      }
    }
    switch (a) {
      case Action::SendAnswer:
        send_bytes(t, answer, rx.answer_bytes(answer));
        show_status_line(t, rx.errors(), kind, kMsgReceivingFile);
        wait_sent(t);
        break;
      case Action::Eot:
        show_status_line(t, rx.errors(), kind, kMsgEndOfFileReceived);
        send_bytes(t, answer, rx.eot_answer_bytes(answer));
        wait_sent(t);
        return;
      case Action::Done: return;
      case Action::SenderCancelled:
        show_status_line(t, rx.errors(), kind, kMsgSenderCancelled);
        abort = true;
        return;
      case Action::TooManyErrors:
        show_status_line(t, rx.errors(), kind, kMsgTooManyErrors);
        abort = true;
        send_cancel(t);
        return;
      default: break;
    }
  }
}

// A file of one block of SUB bytes: what a sender makes of an empty file.
bool only_padding(const std::string& path, int64_t size) {
  File f;
  if (size != kBlock || !f.open(path, OpenMode::Read)) return false;
  uint8_t data[kBlock];
  if (f.read(data, kBlock) != kBlock) return false;
  return std::all_of(data, data + kBlock, [](uint8_t b) { return b == ctl::SUB; });
}

}  // namespace

// ---- Sending ----------------------------------------------------------------------------

void send_windowed(TransferContext& t, bool& abort, bool crc) {
  // Blocks are counted from 1 for the file; a block's number on the line is
  // its count mod 256, and an answer's number is read relative to the last
  // block acknowledged (the window is far smaller than 256).
  uint32_t sent = 0;   // the last block sent, in sequence (it falls back on an error)
  uint32_t acked = 0;  // every block up to this one is acknowledged
  uint32_t top = 0;    // the highest block sent so far
  uint32_t last = 0;   // the file's last block, once it has been read
  uint32_t held = 0;   // a block sent again goes alone until it is acknowledged
  // The blocks on their way, in the order they went: the receiver answers each
  // block it takes, in that order.
  std::deque<uint32_t> on_way;
  bool grow = true;
  int errors = 0, consecutive = 0;
  uint32_t window = 1;
  const uint32_t start = time_stamp(t);
  const int kind = kind_of(crc);
  uint8_t block[kBlock];

  // Sending goes on from the block after sent.
  auto reposition = [&]() {
    if (t.TransferFile.seek(static_cast<int64_t>(sent) * kBlock)) return true;
    show_status_line(t, errors, kind, kMsgFatalError);
    abort = true;
    return false;
  };
  // Too many errors in a row shrink the window, too many at all end the file.
  auto count_error = [&]() {
    ++errors;
    ++consecutive;
    if (consecutive > kErrorsForSmallWindow) window = 1;
    if (errors > kMaxErrors) abort = true;
  };

  show_status_line(t, errors, kind, kMsgSendingFile);
  clear_buffer(t.driver.ReceiveBuffer);
  while (!abort) {
    if (held != 0 && acked >= held) held = 0;
    const bool holding = held != 0 && sent >= held;
    if (sent - acked < window && (last == 0 || sent < last) && !holding) {
      ++sent;
      bool eof = false;
      if (!read_file_block(t, block, kBlock, eof)) {
        abort = true;
        send_cancel(t);
        return;
      }
      if (eof) last = sent;
      send_block(t, static_cast<uint8_t>(sent), block, kBlock, crc, false);
      top = std::max(top, sent);
      on_way.push_back(sent);
      // Answers that never came (a block lost whole) must not pile up.
      if (on_way.size() > kMaxOnWay) on_way.pop_front();
      show_status_line(t, errors, kind, kMsgSendingFile);
    }
    show_progress(t, sent * kBlock, start);

    // With the full window open the sender streams on while no answer is in;
    // otherwise (and whenever the window is used up) it waits for one.
    const bool all_sent = last != 0 && sent >= last;
    bool process = answer_waiting(t) || window < kSealinkMaxWindow || all_sent ||
                   sent - acked >= window || (held != 0 && sent >= held);
    while (process && !abort) {
      uint8_t reply = 0;
      await_response(t, abort, reply, ctl::ACK, ctl::NAK, ctl::C, errors, kind);
      if (abort) return;
      uint8_t number = 0, complement = 0;
      if (read_answer_number(t, static_cast<uint8_t>(acked + 1), number, complement, grow, errors,
                             kind) != Rx::Byte) {
        abort = true;
        return;
      }
      const bool answers_a_block = !on_way.empty();
      if (answers_a_block) on_way.pop_front();
      // How far past the last acknowledged block the answer points.
      const uint32_t ahead = static_cast<uint8_t>(number - static_cast<uint8_t>(acked));
      const bool intact = complement == static_cast<uint8_t>(255 - number);
      if (intact && reply == ctl::ACK && ahead >= 1 && ahead <= top - acked) {
        // Acknowledged, and every block before it with it.
        acked += ahead;
        consecutive = 0;
        errors = 0;
        if (grow && window < kSealinkMaxWindow) ++window;
        if (acked > sent) {
          // Blocks sent again after an error were there already: go on after them.
          sent = acked;
          if (!reposition()) return;
        }
      } else if (intact && reply != ctl::ACK && ahead >= 1 && ahead <= top - acked + 1) {
        // The receiver asks for this block: it has every block before it.
        const uint32_t want = acked + ahead;
        acked = want - 1;
        if (want > sent) {
          sent = want - 1;
          if (!reposition()) return;
        } else if (std::find(on_way.begin(), on_way.end(), want) == on_way.end()) {
          // Go back to it and send on from there. While the block is on its
          // way again, the answers to the blocks sent before it ask for it
          // too; they are passed over. It goes alone: were it damaged again,
          // the blocks behind it would only cost the receiver more errors.
          clear_buffer(t.driver.TransmitBuffer);
          t.driver.platform.delay(10);
          sent = want - 1;
          held = want;
          count_error();
          if (!reposition()) return;
        }
      } else {
        // An answer for a block acknowledged already is the receiver's to a
        // block that went twice. Any other is damaged, or for no block sent.
        const bool old = ahead == 0 || ahead > 255 - kSealinkMaxWindow;
        if (!intact || !answers_a_block || !old) {
          count_error();
          // With no other answer to come, what it said is lost: send again
          // from the first block not acknowledged.
          if (on_way.empty() && sent > acked) {
            sent = acked;
            held = acked + 1;
            if (!reposition()) return;
          }
        }
      }
      if (abort) return;
      if (last != 0 && acked >= last) break;
      process = answer_waiting(t);
    }
    if (last != 0 && acked >= last) {
      show_status_line(t, errors, kind, kMsgEndOfTransfer);
      send_sealink_eot(t);
      return;
    }
  }
}

bool sealink_send(TransferContext& t, const std::string& pattern) {
  int code = 0;
  const std::vector<FoundFile> files = find_files(pattern, code);
  std::string dir, name_pattern;
  split_path(pattern, dir, name_pattern);
  open_status_window(t, kTitle, files.empty() ? pattern : files.front().path, false);
  // A later file that cannot be opened cancels: the receiver would wait for a
  // header that never comes.
  const bool sent =
      send_each_file(t, files, LaterOpenFailure::FailsWithCancel, [&](const FoundFile& file) {
        bool abort = false;
        const uint32_t size = static_cast<uint32_t>(std::clamp<int64_t>(file.size, 0, 0x7FFFFFFF));
        show_estimate(t, size);
        uint8_t reply = 0;
        await_response(t, abort, reply, ctl::NAK, ctl::C, ctl::NAK, 0, kCrc16);
        if (!abort) {
          const bool crc = reply == ctl::C;
          const std::array<uint8_t, 128> header = build_sealink_header(file.name, size);
          clear_buffer(t.driver.ReceiveBuffer);
          send_header_until_acked(t, abort, reply, header.data(), kBlock, crc, 0);
          if (!abort) {
            clear_buffer(t.driver.ReceiveBuffer);  // the rest of the answer
            send_windowed(t, abort, crc);
            clear_file_fields(t, dir);
          }
        }
        return !abort;
      });
  // An EOT in place of a further header ends the batch.
  if (sent) send_sealink_eot(t);
  end_protocol_run(t, !sent, false);
  return sent;
}

// ---- Receiving --------------------------------------------------------------------------

bool sealink_receive(TransferContext& t, const std::string& dir) {
  open_status_window(t, kTitle, dir, true);
  if (!directory_usable(t.ui, dir)) {
    end_protocol_run(t, true, true);
    return false;
  }
  bool abort = false, end = false;
  int header_errors = 0;
  bool crc = true;
  clear_buffer(t.driver.ReceiveBuffer);
  while (!end && !abort) {
    clear_buffer(t.driver.TransmitBuffer);

    // A header, or the EOT that ends the batch.
    StartWaiter header_wait(sealink_header_rules(crc));
    uint8_t b = 0;
    const StartWait started = ask_for_block(t, header_wait, b);
    crc = header_wait.crc();
    const int kind = header_wait.correction();
    if (started == StartWait::Failed) abort = true;
    if (started == StartWait::Eot) end = true;
    if (abort || end) break;

    HeaderInfo info;
    const Block0 header = receive_block0(t, abort, crc, false, Block0Layout::Sealink, info);
    if (abort) break;
    if (header == Block0::Damaged) {
      ++header_errors;
      show_status_line(t, header_errors, kind, kMsgWaitingForFile);
      if (header_errors > kMaxErrors) {
        abort = true;
        send_cancel(t);
        show_status_line(t, header_errors, kind, kMsgTooManyErrors);
      }
      continue;  // the request again
    }
    if (header == Block0::BatchEnd) continue;
    header_errors = 0;

    std::string full;
    if (!open_header_file(t, dir, info, full)) {
      abort = true;
      break;
    }
    // A block already on its way (a repeated block 0) is answered in turn.
    if (!t.driver.receive_waiting()) send_answer(t, ctl::ACK, 0);

    StartWaiter first_block(sealink_first_block_rules(crc));
    if (wait_block_start(t, first_block, b) != StartWait::Block) abort = true;
    if (!abort) {
      receive_windowed(t, abort, crc, info.size);
      // The data ended before the announced size: the file is incomplete.
      if (!abort && t.TransferFile.size() < static_cast<int64_t>(info.size)) abort = true;
      clear_file_fields(t, dir);
      // The sender pads the last block; the announced size is the file's. An
      // empty file comes as one block of padding.
      if (!abort) {
        const int64_t have = t.TransferFile.size();
        int64_t keep = have;
        if (info.size > 0) keep = std::min<int64_t>(have, info.size);
        if (info.size_valid && info.size == 0 && only_padding(full, have)) keep = 0;
        if (keep < have && (!t.TransferFile.seek(keep) || !t.TransferFile.truncate_here())) {
          show_dos_error(t.ui, t.TransferFile.last_error);
          abort = true;
        }
      }
    }
    close_quietly(t.TransferFile);
    if (abort) break;
    // This file is complete: a later failure must not erase it.
    t.TransferPath.clear();
  }
  end_protocol_run(t, abort, true);
  return !abort;
}

}  // namespace zorvik
