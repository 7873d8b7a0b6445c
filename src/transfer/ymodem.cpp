#include "transfer/ymodem.h"

#include <algorithm>
#include <cstring>

#include "screen/messages.h"
#include "support/text.h"
#include "transfer/block0.h"
#include "transfer/framework.h"
#include "transfer/transfer_files.h"
#include "transfer/xmodem.h"

namespace zorvik {

namespace {

constexpr uint8_t kBatchEndSeconds = 3;
constexpr int kMaxErrors = 9;

std::string_view title_of(bool long_blocks) {
  return long_blocks ? "Ymodem Batch - 1K" : "Real Ymodem Batch";
}

// The end-of-batch block: 128 NULs as block 0, until ACKed (ten tries). An
// unanswered one still leaves the batch a success.
void send_batch_end(TransferContext& t) {
  const uint8_t empty[128] = {};
  int errors = 0;
  for (;;) {
    show_status_line(t, errors, kCrc16, kMsgEndOfTransfer);
    t.driver.platform.delay(kRetrySettleMs);
    send_block(t, 0, empty, sizeof empty, true, false);
    uint8_t reply = 0;
    const Rx r = wait_byte(t, reply, kBatchEndSeconds);
    if (r == Rx::Byte && reply == ctl::ACK) return;
    // The receiver has gone or the user gave up: nothing is left to wait for.
    if (r == Rx::Esc || r == Rx::LostCarrier) break;
    if (++errors > kMaxErrors) break;
  }
  send_cancel(t);
}

// Waits for "C" while errors stay below 10; each other reply adds one.
void await_c(TransferContext& t, bool& abort, uint8_t& reply, int& errors, int message) {
  while (!abort && reply != ctl::C) {
    await_response(t, abort, reply, ctl::C, ctl::C, ctl::C, errors, kCrc16);
    if (abort) return;
    if (reply != ctl::C) ++errors;
    show_status_line(t, errors, kCrc16, message);
    if (errors > kMaxErrors) {
      show_status_line(t, errors, kCrc16, kMsgTooManyErrors);
      abort = true;
    }
  }
}

}  // namespace

bool ymodem_send(TransferContext& t, const std::string& pattern, bool long_blocks) {
  int code = 0;
  const std::vector<FoundFile> files = find_files(pattern, code);
  std::string dir, name_pattern;
  split_path(pattern, dir, name_pattern);
  open_status_window(t, title_of(long_blocks), files.empty() ? pattern : files.front().path, false);
  const bool sent = send_each_file(t, files, LaterOpenFailure::Fails, [&](const FoundFile& file) {
    bool abort = false;
    const uint32_t size = static_cast<uint32_t>(std::max<int64_t>(file.size, 0));
    show_estimate(t, size);
    uint8_t reply = 0;
    await_response(t, abort, reply, ctl::C, ctl::C, ctl::C, 0, kCrc16);
    clear_buffer(t.driver.ReceiveBuffer);
    if (!abort) {
      const std::vector<uint8_t> header = build_header_block(
          file.name, size, static_cast<uint32_t>(std::max<int64_t>(file.mtime, 0)));
      int errors =
          send_header_until_acked(t, abort, reply, header.data(),
                                  static_cast<uint16_t>(header.size()), true, kRetrySettleMs);
      await_c(t, abort, reply, errors, kMsgWaitingForResponse);
      if (!abort) {
        clear_buffer(t.driver.ReceiveBuffer);
        send_data_blocks(t, abort, true, long_blocks);
        reply = 0;
        errors = 0;
        await_c(t, abort, reply, errors, kMsgWaitingForAck);
        clear_file_fields(t, dir);
      }
    }
    return !abort;
  });
  if (sent) send_batch_end(t);
  end_protocol_run(t, !sent, false);
  return sent;
}

bool ymodem_receive(TransferContext& t, const std::string& dir, bool long_blocks) {
  open_status_window(t, title_of(long_blocks), dir, true);
  if (check_directory(trim_right(dir)) != 0) {
    // The sender would wait for a "C" that never comes: tell it at once, then
    // show why.
    send_cancel(t);
    directory_usable(t.ui, dir);
    end_protocol_run(t, true, true);
    return false;
  }
  bool abort = false, done = false;
  int errors = 0;
  clear_buffer(t.driver.ReceiveBuffer);
  send_byte(t, ctl::C);
  wait_sent(t);
  while (!done && !abort) {
    clear_buffer(t.driver.TransmitBuffer);

    // A header: SOH (or STX, a block 0 with a long name).
    StartWaiter header_wait(ymodem_header_rules(), errors);
    uint8_t b = 0;
    const StartWait started = wait_block_start(t, header_wait, b);
    errors = header_wait.count();
    if (started != StartWait::Block) {
      abort = true;
      break;
    }

    HeaderInfo info;
    const Block0 header = receive_block0(t, abort, true, b == ctl::STX, Block0Layout::Ymodem, info);
    if (abort) break;
    if (header == Block0::Damaged) {
      ++errors;
      show_status_line(t, errors, kCrc16, kMsgWaitingForFile);
      if (errors < 10) {
        send_byte(t, ctl::NAK);
        wait_sent(t);
        continue;
      }
      abort = true;
      send_cancel(t);
      show_status_line(t, errors, kCrc16, kMsgTooManyErrors);
      break;
    }
    if (header == Block0::BatchEnd) {
      send_byte(t, ctl::ACK);
      show_status_line(t, errors, kCrc16, kMsgEndOfTransfer);
      wait_sent(t);
      done = true;
      break;
    }

    std::string full;
    if (!open_header_file(t, dir, info, full)) {
      abort = true;
      break;
    }
    errors = 0;
    clear_buffer(t.driver.ReceiveBuffer);
    send_byte(t, ctl::ACK);
    send_byte(t, ctl::C);
    wait_sent(t);

    // The first data block, or EOT at once for an empty file.
    StartWaiter first_block(ymodem_first_block_rules());
    const StartWait first = wait_block_start(t, first_block, b);
    abort = first == StartWait::Failed;
    if (!abort) {
      // A YModem sender may send 1,024-byte blocks at any point.
      if (first == StartWait::Block)
        receive_blocks(t, abort,
                       {.long_start = b == ctl::STX, .long_allowed = true, .after_header = true});
      clear_file_fields(t, dir);
      errors = 0;
      // The sender pads the last block; its announced size is the file's.
      bool sized = true;
      if (!abort && info.size_valid) {
        const int64_t have = t.TransferFile.size();
        if (have > static_cast<int64_t>(info.size))
          sized = t.TransferFile.seek(info.size) && t.TransferFile.truncate_here();
        // A file short of its announced size did not arrive, whatever the
        // sender's EOT said.
        if (have < static_cast<int64_t>(info.size)) {
          abort = true;
          send_cancel(t);
        }
      }
      close_quietly(t.TransferFile);
      if (!abort && sized && info.mtime > 0) set_file_mtime(full, info.mtime);
    }
    close_quietly(t.TransferFile);
    if (abort) break;
    // This file is complete: a later failure must not erase it.
    t.TransferPath.clear();
    send_byte(t, ctl::C);
    wait_sent(t);
  }
  end_protocol_run(t, abort, true);
  return !abort;
}

}  // namespace zorvik
