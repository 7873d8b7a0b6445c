#include "transfer/zmodem_link.h"

#include <algorithm>

#include "screen/window.h"
#include "serial/timed.h"

namespace zorvik {

using namespace zmodem;

namespace {

// Why a wait gave no byte; More when it gave one.
Result from_wait(Rx r) {
  switch (r) {
    case Rx::Timeout: return Result::Timeout;
    case Rx::Esc: return Result::UserAbort;
    case Rx::LostCarrier: return Result::CarrierLost;
    default: return Result::More;
  }
}

// The receive time-out from the line speed: 6,144 div LineBps seconds, kept
// within these (20 s at 300 bps, 5 s at 1,200, the floor from 2,400 up).
constexpr int32_t kRxTimeoutBits = 6144;
constexpr int32_t kRxTimeoutMin = 2;
constexpr int32_t kRxTimeoutMax = 255;
// The line end after a hex header is waited for this long, a byte at a time.
constexpr uint8_t kLineEndSeconds = 1;
// Start, eight data bits and stop: what a byte costs at the configured speed.
constexpr int64_t kBitsPerByte = 10;

}  // namespace

void zmodem_setup(TransferContext& t, ZmodemState& z) {
  const TransferSettings& s = t.config.Transfer;
  z.UseCrc32 = s.ZmodemCrc32;
  z.FullDuplex = !s.CtsRts && !s.DsrDtr;
  z.CanOverlap = true;
  z.SendRecovery = s.ZmodemSendCrashRecovery;
  z.RecvRecovery = s.ZmodemRecvCrashRecovery;
  const int32_t timeout = t.LineBps > 0 ? kRxTimeoutBits / t.LineBps : kRxTimeoutMin;
  z.RxTimeout = static_cast<uint8_t>(std::clamp(timeout, kRxTimeoutMin, kRxTimeoutMax));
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
    const size_t len =
        encode_subpacket(z.Escape, z.UseCrc32, data, n, frame_end, z.batch.data() + held);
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

bool read_line_byte(TransferContext& t, ZmodemState& z, uint8_t& b) {
  flush_frames(t, z);
  return wait_byte(t, b, z.RxTimeout) == Rx::Byte;
}

Got receive_header(TransferContext& t, ZmodemState& z, int max_timeouts) {
  flush_frames(t, z);
  z.Rxhdr = {};
  HeaderReader& reader = z.header_reader;
  reader.start(z.Escape.EscapeAll, t.LineBps, max_timeouts);
  // The allowance is the rubbish the configured speed carries in a few
  // seconds; a line that runs far faster (a pseudo-terminal, TCP) brings that
  // much in a moment after one damaged subpacket. The search goes on while
  // the allowance is spent sooner than the configured speed could spend it.
  const int32_t allowance = std::max<int32_t>(t.LineBps, 0) + HeaderReader::kSearchAllowance;
  const int64_t span_ms = t.LineBps > 0 ? int64_t{allowance} * kBitsPerByte * 1000 / t.LineBps : 0;
  const int64_t begun = t.driver.platform.now_ms();
  Result res = Result::More;
  while (res == Result::More) {
    uint8_t b = 0;
    const Rx r = wait_byte(t, b, z.RxTimeout);
    if (r == Rx::Byte) {
      res = reader.feed(b);
    } else if (r == Rx::Timeout) {
      res = reader.timeout();
    } else {
      res = from_wait(r);
    }
    if (res == Result::Error && reader.ran_out() && t.driver.platform.now_ms() - begun < span_ms) {
      reader.extend(allowance);
      res = Result::More;
    }
  }
  if (res == Result::UserAbort) {
    show_status_line(t, 0, 0, kMsgYouCancelled);
    return res;
  }
  if (res == Result::CarrierLost) {
    show_status_line(t, 0, 0, kMsgLostCarrier);
    return res;
  }
  if (res != Result::Header) return res;
  z.Rxhdr = reader.data;
  if (reader.format) z.HeaderFormat = reader.format;
  if (reader.cancelled_by_can) {
    show_status_line(t, 0, 0, kMsgSenderCancelled);
    return Got::header(ZCAN);
  }
  if (reader.format == ZHEX) {
    // The line end after a hex header (the sender may mark its LF with the parity bit).
    uint8_t b = 0;
    if (receive_timed(t.driver, b, kLineEndSeconds) && (b & 0x7F) == '\r')
      receive_timed(t.driver, b, kLineEndSeconds);
  }
  return Got::header(reader.type);
}

Got receive_data_subpacket(TransferContext& t, ZmodemState& z, int errors, size_t& count) {
  flush_frames(t, z);
  SubpacketReader& reader = z.subpacket_reader;
  reader.start(z.HeaderFormat == ZBIN32, z.Escape.EscapeAll, z.received.data(), z.received.size());
  SerialDriver& d = t.driver;
  Result res = Result::More;
  while (res == Result::More) {
    const Rx r = wait_line(t, Deadline::seconds(z.RxTimeout));
    if (r == Rx::Byte) {
      // Straight from the ring, as much as lies in one stretch.
      const std::span<const uint8_t> held = d.readable();
      size_t used = 0;
      res = reader.feed(held.data(), held.size(), used);
      d.consume(used);
      if (res == Result::More) res = from_wait(after_bytes(t, used));
    } else if (r == Rx::Timeout) {
      res = reader.timeout();
    } else {
      res = from_wait(r);
    }
  }
  count = reader.count;
  const int kind = zmodem_kind(z);
  switch (res) {
    case Result::Data: return Got::data(reader.frame_end);
    case Result::Cancelled:
      show_status_line(t, errors, kind, kMsgSenderCancelled);
      return Got::header(ZCAN);  // the peer cancels as with a ZCAN header
    case Result::Error:
      if (reader.fault == SubpacketReader::Fault::Crc)
        show_status_line(t, errors, kind, kMsgCrcError);
      if (reader.fault == SubpacketReader::Fault::TooLong)
        show_status_line(t, errors, kind, kMsgFatalError);
      break;
    case Result::UserAbort: show_status_line(t, errors, kind, kMsgYouCancelled); break;
    case Result::CarrierLost: show_status_line(t, errors, kind, kMsgLostCarrier); break;
    default: break;
  }
  return res;
}

}  // namespace zorvik
