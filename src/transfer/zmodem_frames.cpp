#include "transfer/zmodem_frames.h"

#include <bit>
#include <cstring>

#include "transfer/crc.h"

namespace zorvik::zmodem {

namespace {

// How the escaper treats each byte: kSend as it is, kEscape as ZDLE and the byte
// xor 0x40; any other value is a character (parity ignored) right after which
// the byte is escaped, and only there.
// - CR after "@": "@" CR is a command to some networks.
// - 0x98 (ZDLE with the parity bit) after "*": receivers strip parity while they
//   look for a header, so "*", 0x98, "A" in data being skipped after an error
//   would start a header there, and rz ends the whole transfer when a frame end
//   follows within it. Escaping only this pair keeps the cost off random data.
enum : uint8_t { kSend = 0, kEscape = 1 };

constexpr std::array<uint8_t, 256> make_send_table(bool escape_all) {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b & 0x60) {
      t[b] = kSend;  // not a control character
    } else if (b == 0x10 || b == 0x90 || b == 0x11 || b == 0x91 || b == 0x13 || b == 0x93 ||
               b == ZDLE) {
      t[b] = kEscape;
    } else if (escape_all) {
      t[b] = kEscape;
    } else if (b == 0x0D || b == 0x8D) {
      t[b] = '@';
    } else if (b == (ZDLE | 0x80)) {
      t[b] = ZPAD;
    } else {
      t[b] = kSend;
    }
  }
  return t;
}

constexpr std::array<uint8_t, 256> kSendSome = make_send_table(false);
constexpr std::array<uint8_t, 256> kSendAll = make_send_table(true);

// How the receiver sees each byte: 0 data, 1 ZDLE, 2 XON or XOFF (always dropped),
// 3 another control character (dropped when every control character is escaped).
enum : uint8_t { kData = 0, kZdle = 1, kFlow = 2, kControl = 3 };

constexpr std::array<uint8_t, 256> make_receive_table() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b & 0x60)
      t[b] = kData;
    else if (b == ZDLE)
      t[b] = kZdle;
    else if (b == 0x11 || b == 0x91 || b == 0x13 || b == 0x93)
      t[b] = kFlow;
    else
      t[b] = kControl;
  }
  return t;
}

constexpr std::array<uint8_t, 256> kReceiveClass = make_receive_table();

// Bytes a subpacket reader can copy straight into its buffer.
constexpr std::array<bool, 256> make_plain_table(bool escape_all) {
  std::array<bool, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = kReceiveClass[b] == kData || (!escape_all && kReceiveClass[b] == kControl);
  return t;
}

constexpr std::array<bool, 256> kPlainSome = make_plain_table(false);
constexpr std::array<bool, 256> kPlainAll = make_plain_table(true);

constexpr char kHexDigits[] = "0123456789abcdef";

// A header is its type and four data bytes, then the CRC.
constexpr int kHeaderBytes = 5;
constexpr int kCrc16Bytes = 2;
constexpr int kCrc32Bytes = 4;
int crc_bytes(bool crc32) { return crc32 ? kCrc32Bytes : kCrc16Bytes; }

// Only lower-case digits count.
constexpr std::array<int8_t, 128> make_hex_values() {
  std::array<int8_t, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<int8_t>(c - 'a' + 10);
  return t;
}

constexpr std::array<int8_t, 128> kHexValue = make_hex_values();

uint8_t* put_hex(uint8_t* p, uint8_t b) {
  *p++ = static_cast<uint8_t>(kHexDigits[b >> 4]);
  *p++ = static_cast<uint8_t>(kHexDigits[b & 0x0F]);
  return p;
}

// A byte as a hex header reader sees it: the parity bit gone, XON and XOFF
// dropped (-1), and other control characters dropped when everything is escaped.
int hex_char(uint8_t b, bool escape_all) {
  const uint8_t c = b & 0x7F;
  if (c == XON || c == XOFF) return -1;
  if (c == '\r' || c == '\n' || c == ZDLE) return c;
  if (c < 0x20 && escape_all) return -1;
  return c;
}

// Slicing by eight: Table[k][i] is the register after i and k zero bytes.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;
constexpr Crc32Tables make_crc32_tables() {
  Crc32Tables t{};
  t[0] = Crc32Table;
  for (size_t k = 1; k < 8; ++k)
    for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}
constexpr Crc32Tables kCrc32Slices = make_crc32_tables();

bool crc_ok(bool crc32, const uint8_t* data, size_t n, const uint8_t* extra, size_t extra_n) {
  if (crc32) {
    uint32_t c = crc32_register(data, n);
    c = crc32_block(extra, extra_n, c);
    return c == kCrc32Residue;
  }
  uint16_t c = crc16_block(data, n);
  c = crc16_block(extra, extra_n, c);
  return c == 0;
}

}  // namespace

uint32_t crc32_register(const uint8_t* data, size_t n, uint32_t crc) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto& t = kCrc32Slices;
    while (n >= 8) {
      uint32_t lo, hi;
      std::memcpy(&lo, data, 4);
      std::memcpy(&hi, data + 4, 4);
      lo ^= crc;
      crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
      data += 8;
      n -= 8;
    }
  }
  return crc32_block(data, n, crc);
}

// ---- Sending -------------------------------------------------------------------

size_t send_escaped(Escaper& e, uint8_t b, uint8_t* out) { return escape_block(e, &b, 1, out); }

size_t escape_block(Escaper& e, const uint8_t* in, size_t n, uint8_t* out) {
  const uint8_t* table = e.EscapeAll ? kSendAll.data() : kSendSome.data();
  uint8_t last = e.LastSent;
  uint8_t* p = out;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    const uint8_t kind = table[b];
    if (kind == kSend || (kind != kEscape && (last & 0x7F) != kind)) {
      *p++ = last = b;
    } else {
      *p++ = ZDLE;
      *p++ = last = b ^ 0x40;
    }
  }
  e.LastSent = last;
  return static_cast<size_t>(p - out);
}

size_t encode_hex_header(uint8_t type, const HeaderData& hdr, uint8_t* out) {
  const uint8_t raw[5] = {type, hdr[0], hdr[1], hdr[2], hdr[3]};
  uint8_t* p = out;
  *p++ = ZPAD;
  *p++ = ZPAD;
  *p++ = ZDLE;
  *p++ = ZHEX;
  for (uint8_t b : raw) p = put_hex(p, b);
  const uint16_t crc = crc16_block(raw, sizeof raw);
  p = put_hex(p, static_cast<uint8_t>(crc >> 8));
  p = put_hex(p, static_cast<uint8_t>(crc));
  *p++ = '\r';
  *p++ = '\n';
  if (type != ZACK && type != ZFIN) *p++ = XON;
  return static_cast<size_t>(p - out);
}

size_t encode_binary_header(Escaper& e, bool crc32, uint8_t type, const HeaderData& hdr,
                            uint8_t* out) {
  const uint8_t raw[5] = {type, hdr[0], hdr[1], hdr[2], hdr[3]};
  uint8_t* p = out;
  *p++ = ZPAD;
  *p++ = ZDLE;
  *p++ = crc32 ? ZBIN32 : ZBIN;
  p += escape_block(e, raw, sizeof raw, p);
  if (crc32) {
    const uint32_t crc = ~crc32_block(raw, sizeof raw);
    const uint8_t c[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                          static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
    p += escape_block(e, c, kCrc32Bytes, p);
  } else {
    const uint16_t crc = crc16_block(raw, sizeof raw);
    const uint8_t c[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    p += escape_block(e, c, kCrc16Bytes, p);
  }
  return static_cast<size_t>(p - out);
}

size_t encode_subpacket(Escaper& e, bool crc32, const uint8_t* data, size_t n, uint8_t frame_end,
                        uint8_t* out) {
  uint8_t* p = out;
  p += escape_block(e, data, n, p);
  *p++ = ZDLE;
  *p++ = frame_end;
  if (crc32) {
    uint32_t crc = crc32_register(data, n);
    crc = ~crc32_update(frame_end, crc);
    const uint8_t c[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                          static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
    p += escape_block(e, c, kCrc32Bytes, p);
  } else {
    uint16_t crc = crc16_block(data, n);
    crc = crc16_block(&frame_end, 1, crc);
    const uint8_t c[2] = {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    p += escape_block(e, c, kCrc16Bytes, p);
  }
  if (frame_end == ZCRCW) *p++ = XON;
  return static_cast<size_t>(p - out);
}

// ---- Receiving -----------------------------------------------------------------

int Unescaper::feed(uint8_t b) {
  if (!after_zdle) {
    switch (kReceiveClass[b]) {
      case kData: return b;
      case kZdle:
        after_zdle = true;
        cans = 0;
        return kNothing;
      case kFlow: return kNothing;
      default: return EscapeAll ? kNothing : b;
    }
  }
  // The byte after ZDLE.
  if (b == CAN) {
    // ZDLE and three more CANs: the peer cancels.
    if (++cans >= kCansToCancel) {
      reset();
      return kCancel;
    }
    return kNothing;
  }
  switch (b) {
    case ZCRCE:
    case ZCRCG:
    case ZCRCQ:
    case ZCRCW: after_zdle = false; return kFrameEnd + b;
    case ZRUB0: after_zdle = false; return 0x7F;
    case ZRUB1: after_zdle = false; return 0xFF;
    default: break;
  }
  if (kReceiveClass[b] == kFlow || (kReceiveClass[b] == kControl && EscapeAll)) {
    cans = 0;  // dropped: the next byte is still the escaped one
    return kNothing;
  }
  after_zdle = false;
  if ((b & 0x60) == 0x40) return b ^ 0x40;
  return kBadEscape;
}

void HeaderReader::start(bool escape_all, int32_t line_bps, int max_timeouts) {
  phase_ = Phase::Search;
  max_timeouts_ = max_timeouts;
  escape_all_ = escape_all;
  limit_ = line_bps + kSearchAllowance;
  ran_out_ = false;
  timeouts_ = 0;
  cans_ = 0;
  pad_ = false;
  got_ = 0;
  need_ = 0;
  type = 0;
  data = {};
  format = 0;
  cancelled_by_can = false;
  unescaper_.EscapeAll = escape_all;
  unescaper_.reset();
  result_ = Result::More;
}

Result HeaderReader::finish(Result result) {
  phase_ = Phase::Done;
  result_ = result;
  return result;
}

Result HeaderReader::count_against_limit() {
  // Every byte counts, the dropped ones too, so that no flood keeps the search going.
  if (--limit_ < kSearchFloor) {
    ran_out_ = true;
    searching_ = phase_;
    return finish(Result::Error);
  }
  return Result::More;
}

void HeaderReader::extend(int32_t allowance) {
  if (!ran_out_) return;
  ran_out_ = false;
  limit_ += allowance;
  phase_ = searching_;
  result_ = Result::More;
}

Result HeaderReader::take_header() {
  type = raw_[0];
  data = {raw_[1], raw_[2], raw_[3], raw_[4]};
  return finish(Result::Header);
}

Result HeaderReader::feed(uint8_t b) {
  switch (phase_) {
    case Phase::Done: return result_;

    case Phase::Search: {
      if (count_against_limit() != Result::More) return result_;
      const int c = hex_char(b, escape_all_);
      if (c < 0) return Result::More;
      if (c == ZPAD) {
        pad_ = true;
        cans_ = 0;
      } else if (c == ZDLE && pad_) {
        phase_ = Phase::Format;
        cans_ = 0;
      } else if (b == CAN) {
        // Five CANs in a row outside a header are a cancel (peers send eight
        // or ten). Data being skipped has a ZDLE before every escaped byte, so
        // one damaged byte makes three in a row there now and then, and that
        // must not end a transfer.
        pad_ = false;
        if (++cans_ >= kCansOutside) {
          cancelled_by_can = true;
          type = ZCAN;
          return finish(Result::Header);
        }
      } else {
        pad_ = false;
        cans_ = 0;
      }
      return Result::More;
    }

    case Phase::Format: {
      if (count_against_limit() != Result::More) return result_;
      const int c = hex_char(b, escape_all_);
      if (c < 0) return Result::More;
      if (c == ZBIN || c == ZBIN32) {
        format = static_cast<char>(c);
        phase_ = Phase::Binary;
        need_ = kHeaderBytes + crc_bytes(c == ZBIN32);
        got_ = 0;
        unescaper_.reset();
      } else if (c == ZHEX) {
        format = static_cast<char>(c);
        phase_ = Phase::Hex;
        need_ = 2 * (kHeaderBytes + kCrc16Bytes);  // two hex digits a byte
        got_ = 0;
      } else if (b == CAN) {
        if (++cans_ >= kCansAfterStart) {
          cancelled_by_can = true;
          type = ZCAN;
          return finish(Result::Header);
        }
      } else {
        // No header starts here after all; this byte may begin the next one.
        phase_ = Phase::Search;
        pad_ = c == ZPAD;
        cans_ = 0;
      }
      return Result::More;
    }

    case Phase::Hex: {
      const int c = hex_char(b, escape_all_);
      if (c < 0) return Result::More;
      const int v = kHexValue[c];
      if (v < 0) return finish(Result::Error);
      if (got_ % 2 == 0)
        raw_[got_ / 2] = static_cast<uint8_t>(v << 4);
      else
        raw_[got_ / 2] |= static_cast<uint8_t>(v);
      if (++got_ < need_) return Result::More;
      if (crc16_block(raw_, kHeaderBytes + kCrc16Bytes) != 0) return finish(Result::Error);
      return take_header();
    }

    case Phase::Binary: {
      const int v = unescaper_.feed(b);
      if (v == Unescaper::kNothing) return Result::More;
      return take_value(v);
    }
  }
  return result_;
}

Result HeaderReader::take_value(int v) {
  if (v == Unescaper::kCancel) {
    cancelled_by_can = true;
    type = ZCAN;
    return finish(Result::Header);
  }
  // A frame end or a bad escape inside a header: a damaged header.
  if (v < 0 || v > 0xFF) return finish(Result::Error);
  raw_[got_++] = static_cast<uint8_t>(v);
  if (got_ < need_) return Result::More;
  if (!crc_ok(format == ZBIN32, raw_, kHeaderBytes, raw_ + kHeaderBytes,
              static_cast<size_t>(need_ - kHeaderBytes)))
    return finish(Result::Error);
  return take_header();
}

Result HeaderReader::timeout() {
  switch (phase_) {
    case Phase::Done: return result_;
    case Phase::Search:
    case Phase::Format:
      if (++timeouts_ >= max_timeouts_) return finish(Result::Timeout);
      return count_against_limit();
    default: return finish(Result::Timeout);  // a header stopped half way
  }
}

void SubpacketReader::start(bool crc32, bool escape_all, uint8_t* buffer, size_t capacity) {
  crc32_ = crc32;
  buffer_ = buffer;
  capacity_ = capacity;
  count = 0;
  frame_end = 0;
  fault = Fault::None;
  in_crc_ = false;
  crc_got_ = 0;
  unescaper_.EscapeAll = escape_all;
  unescaper_.reset();
  result_ = Result::More;
}

Result SubpacketReader::finish(Result result) {
  result_ = result;
  return result;
}

Result SubpacketReader::feed(const uint8_t* data, size_t n, size_t& used) {
  if (result_ != Result::More) {
    used = 0;
    return result_;
  }
  const bool* plain = unescaper_.EscapeAll ? kPlainAll.data() : kPlainSome.data();
  size_t i = 0;
  while (i < n) {
    if (!in_crc_ && !unescaper_.after_zdle) {
      // Ordinary bytes go straight into the buffer, as many as it has room for,
      // and so does an escaped byte whose pair lies whole in the data (ZDLE and
      // a letter of 0x40..0x5F or 0xC0..0xDF stand for that letter xor 0x40):
      // random data has one every few dozen bytes.
      for (;;) {
        const size_t room = capacity_ - count;
        const size_t stop = n - i < room ? n : i + room;
        size_t j = i;
        while (j < stop && plain[data[j]]) ++j;
        std::memcpy(buffer_ + count, data + i, j - i);
        count += j - i;
        i = j;
        if (i + 1 < n && data[i] == ZDLE && (data[i + 1] & 0x60) == 0x40 && count < capacity_) {
          buffer_[count++] = data[i + 1] ^ 0x40;
          i += 2;
          continue;
        }
        break;
      }
      if (i == n) break;
    }
    const int v = unescaper_.feed(data[i++]);
    if (v == Unescaper::kNothing) continue;
    const Result r = take_value(v);
    if (r != Result::More) {
      used = i;
      return r;
    }
  }
  used = n;
  return Result::More;
}

Result SubpacketReader::take_value(int v) {
  if (in_crc_) {
    if (v >= 0 && v <= 0xFF) {
      crc_bytes_[crc_got_++] = static_cast<uint8_t>(v);
      if (crc_got_ < crc_bytes(crc32_)) return Result::More;
      in_crc_ = false;
      uint8_t tail[5] = {frame_end, crc_bytes_[0], crc_bytes_[1], crc_bytes_[2], crc_bytes_[3]};
      const bool good = crc_ok(crc32_, buffer_, count, tail, 1 + static_cast<size_t>(crc_got_));
      if (!good) {
        fault = Fault::Crc;
        return finish(Result::Error);
      }
      return finish(Result::Data);
    }
    // A special value where a CRC byte belongs: it is taken as the next value.
    in_crc_ = false;
  }
  if (v >= 0 && v <= 0xFF) {
    if (count >= capacity_) {
      fault = Fault::TooLong;
      return finish(Result::Error);
    }
    buffer_[count++] = static_cast<uint8_t>(v);
    return Result::More;
  }
  if (v == Unescaper::kCancel) return finish(Result::Cancelled);
  if (v >= Unescaper::kFrameEnd + ZCRCE && v <= Unescaper::kFrameEnd + ZCRCW) {
    frame_end = static_cast<uint8_t>(v - Unescaper::kFrameEnd);
    in_crc_ = true;
    crc_got_ = 0;
    return Result::More;
  }
  fault = Fault::Escape;
  return finish(Result::Error);
}

}  // namespace zorvik::zmodem
