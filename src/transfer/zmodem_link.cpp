#include "transfer/zmodem_link.h"

#include "screen/window.h"
#include "serial/timed.h"

namespace zorvik {

using namespace zmodem;

namespace {

// Bytes taken straight from the ring between two looks at the keyboard and the
// carrier, as the framework's wait_byte does.
constexpr int kBytesBetweenChecks = 2048;

uint16_t ring_advance(uint16_t pos, size_t n) {
  size_t p = pos + n;
  if (p > RingBuffer::kPositions) p -= RingBuffer::kPositions;
  return static_cast<uint16_t>(p);
}

// Bytes held from Head on without wrapping.
size_t ring_stretch(const RingBuffer& r) {
  return r.Tail >= r.Head ? static_cast<size_t>(r.Tail - r.Head)
                          : static_cast<size_t>(RingBuffer::kPositions - r.Head + 1);
}

// The common checks for bytes taken without wait_byte. kMore when none fired.
int periodic_check(TransferContext& t, size_t taken) {
  t.BytesSinceCheck += static_cast<int>(taken);
  if (t.BytesSinceCheck < kBytesBetweenChecks) return kMore;
  t.BytesSinceCheck = 0;
  if (t.driver.platform.key_waiting() && check_abort(t.ui, false)) return kUserAbort;
  if (!t.driver.CarrierDetected) return kCarrierLost;
  return kMore;
}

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

// Hands bytes to the driver, which writes a block behind an empty transmit ring
// to the device in one piece.
void to_driver(TransferContext& t, const uint8_t* data, size_t n) { send_bytes(t, data, n); }

void queue_frame(TransferContext& t, ZmodemState& z, const uint8_t* data, size_t n) {
  flush_frames(t, z);
  to_driver(t, data, n);
}

}  // namespace

void flush_frames(TransferContext& t, ZmodemState& z) {
  if (z.batch.empty()) return;
  to_driver(t, z.batch.data(), z.batch.size());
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
  RingBuffer& ring = t.driver.ReceiveBuffer;
  int res = kMore;
  while (res == kMore) {
    if (buffer_empty(ring)) clear_buffer(ring);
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
  RingBuffer& ring = t.driver.ReceiveBuffer;
  int res = kMore;
  while (res == kMore) {
    if (!buffer_empty(ring)) {
      // Straight from the ring, as much as lies in one stretch.
      size_t used = 0;
      res = reader.feed(&ring.Data[ring.Head], ring_stretch(ring), used);
      ring.Head = ring_advance(ring.Head, used);
      if (res == kMore) res = periodic_check(t, used);
      continue;
    }
    // An empty ring starts again at its first position, so that the driver
    // fills it with one read instead of two around its end.
    clear_buffer(ring);
    uint8_t b = 0;
    const Rx r = wait_byte(t, b, z.RxTimeout);
    if (r == Rx::Byte) {
      size_t used = 0;
      res = reader.feed(&b, 1, used);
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
