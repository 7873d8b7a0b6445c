#include "transfer/zmodem_link.h"

#include "screen/window.h"
#include "serial/timed.h"

namespace zorvik {

using namespace zmodem;

namespace {

int from_wait(Rx r) {
  switch (r) {
    case Rx::Timeout: return kTimeout;
    case Rx::Esc: return kUserAbort;
    case Rx::LostCarrier: return kCarrierLost;
    default: return kMore;
  }
}

}  // namespace

void zmodem_setup(TransferContext& t, ZmodemState& z) {
  const TransferSettings& s = t.config.Transfer;
  z.UseCrc32 = s.ZmodemCrc32;
  z.FullDuplex = !s.CtsRts && !s.DsrDtr;
  z.CanOverlap = true;
  z.SendRecovery = s.ZmodemSendCrashRecovery;
  z.RecvRecovery = s.ZmodemRecvCrashRecovery;
  const int32_t timeout = t.LineBps > 0 ? 6144 / t.LineBps : 2;
  z.RxTimeout = static_cast<uint8_t>(timeout < 2 ? 2 : timeout > 255 ? 255 : timeout);
  z.Attn.fill(0);
  z.Escape.LastSent = 0;
  z.Escape.EscapeAll = false;
  z.HeaderFormat = 0;
  z.Rxhdr = {};
  z.Txhdr = {};
  z.FileFlags = {};
}

// ---- Sending --------------------------------------------------------------------------

namespace {

constexpr size_t kBatchBytes = 8192;

void queue_frame(TransferContext& t, ZmodemState& z, const uint8_t* data, size_t n) {
  flush_frames(t, z);
  send_bytes(t, data, n);
}

}  // namespace

void flush_frames(TransferContext& t, ZmodemState& z) {
  if (z.batch.empty()) return;
  send_bytes(t, z.batch.data(), z.batch.size());
  z.batch.clear();
  // Everything went to the device without waiting: the line is faster than we are.
  z.line_keeps_up = buffer_empty(t.driver.TransmitBuffer);
}

void send_hex_header(TransferContext& t, ZmodemState& z, uint8_t type) {
  const size_t n = encode_hex_header(type, z.Txhdr, z.out.data());
  queue_frame(t, z, z.out.data(), n);
  wait_sent(t);
}

void send_binary_header(TransferContext& t, ZmodemState& z, uint8_t type) {
  const size_t n = encode_binary_header(z.Escape, z.UseCrc32, type, z.Txhdr, z.out.data());
  queue_frame(t, z, z.out.data(), n);
}

void send_data_subpacket(TransferContext& t, ZmodemState& z, const uint8_t* data, size_t n,
                         uint8_t frame_end, bool batch) {
  if (batch) {
    // Encoded straight behind what is held.
    const size_t held = z.batch.size();
    z.batch.resize(held + subpacket_room(n));
    const size_t len = encode_subpacket(z.Escape, z.UseCrc32, data, n, frame_end, z.batch.data() + held);
    z.batch.resize(held + len);
    // A line that makes us wait gets each subpacket at once, so that answers
    // are looked at as often as the protocol expects.
    if (z.batch.size() >= kBatchBytes || !z.line_keeps_up) flush_frames(t, z);
    return;
  }
  if (z.out.size() < subpacket_room(n)) z.out.resize(subpacket_room(n));
  const size_t len = encode_subpacket(z.Escape, z.UseCrc32, data, n, frame_end, z.out.data());
  queue_frame(t, z, z.out.data(), len);
}

// ---- Receiving ------------------------------------------------------------------------

int read_line_byte(TransferContext& t, ZmodemState& z) {
  flush_frames(t, z);
  uint8_t b = 0;
  const Rx r = wait_byte(t, b, z.RxTimeout);
  return r == Rx::Byte ? b : from_wait(r);
}

int receive_header(TransferContext& t, ZmodemState& z, int max_timeouts) {
  flush_frames(t, z);
  z.Rxhdr = {};
  HeaderReader& reader = z.header_reader;
  reader.start(z.Escape.EscapeAll, t.LineBps, max_timeouts);
  int res = kMore;
  while (res == kMore) {
    uint8_t b = 0;
    const Rx r = wait_byte(t, b, z.RxTimeout);
    if (r == Rx::Byte) {
      res = reader.feed(b);
    } else if (r == Rx::Timeout) {
      res = reader.timeout();
    } else {
      res = from_wait(r);
    }
  }
  if (res == kUserAbort) {
    show_status_line(t, 0, 0, kMsgYouCancelled);
    return res;
  }
  if (res == kCarrierLost) {
    show_status_line(t, 0, 0, kMsgLostCarrier);
    return res;
  }
  if (res < 0) return res;
  z.Rxhdr = reader.data;
  if (reader.format) z.HeaderFormat = reader.format;
  if (reader.cancelled_by_can) {
    show_status_line(t, 0, 0, kMsgSenderCancelled);
    return res;
  }
  if (reader.format == ZHEX) {
    // The line end after a hex header (the sender may mark its LF with the parity bit).
    uint8_t b = 0;
    if (receive_timed(t.driver, b, 1) && (b & 0x7F) == '\r') receive_timed(t.driver, b, 1);
  }
  return res;
}

int receive_data_subpacket(TransferContext& t, ZmodemState& z, int errors, size_t& count) {
  flush_frames(t, z);
  SubpacketReader& reader = z.subpacket_reader;
  reader.start(z.HeaderFormat == ZBIN32, z.Escape.EscapeAll, z.received.data(), z.received.size());
  SerialDriver& d = t.driver;
  int res = kMore;
  while (res == kMore) {
    const Rx r = wait_line(t, Deadline::seconds(z.RxTimeout));
    if (r == Rx::Byte) {
      // Straight from the ring, as much as lies in one stretch.
      const std::span<const uint8_t> held = d.readable();
      size_t used = 0;
      res = reader.feed(held.data(), held.size(), used);
      d.consume(used);
      if (res == kMore) res = from_wait(after_bytes(t, used));
    } else if (r == Rx::Timeout) {
      res = reader.timeout();
    } else {
      res = from_wait(r);
    }
  }
  count = reader.count;
  if (res == kGotCan) {
    show_status_line(t, errors, zmodem_kind(z), kMsgSenderCancelled);
    return ZCAN;
  }
  if (res == kError && reader.fault == SubpacketReader::Fault::Crc)
    show_status_line(t, errors, zmodem_kind(z), kMsgCrcError);
  if (res == kError && reader.fault == SubpacketReader::Fault::TooLong)
    show_status_line(t, errors, zmodem_kind(z), kMsgFatalError);
  if (res == kUserAbort) show_status_line(t, errors, zmodem_kind(z), kMsgYouCancelled);
  if (res == kCarrierLost) show_status_line(t, errors, zmodem_kind(z), kMsgLostCarrier);
  return res;
}

}  // namespace zorvik
