#pragma once
// Zmodem framing: ZDLE escaping, the three header forms, data subpackets, and the
// readers of headers and subpackets. Everything here is bytes in, bytes out: the
// encoders fill a caller's buffer, the readers take bytes (and time-outs) one call
// at a time and say when a header or a subpacket is complete. The link to the
// serial driver is in zmodem_link.h.
#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvik::zmodem {

// Frame types.
enum : uint8_t {
  ZRQINIT = 0,
  ZRINIT = 1,
  ZSINIT = 2,
  ZACK = 3,
  ZFILE = 4,
  ZSKIP = 5,
  ZNAK = 6,
  ZABORT = 7,
  ZFIN = 8,
  ZRPOS = 9,
  ZDATA = 10,
  ZEOF = 11,
  ZFERR = 12,
  ZCRC = 13,
  ZCHALLENGE = 14,
  ZCOMPL = 15,
  ZCAN = 16,
  ZFREECNT = 17,
  ZCOMMAND = 18,
};

inline constexpr uint8_t ZPAD = '*';
inline constexpr uint8_t ZDLE = 0x18;
inline constexpr uint8_t CAN = 0x18;
inline constexpr uint8_t ZBIN = 'A';
inline constexpr uint8_t ZHEX = 'B';
inline constexpr uint8_t ZBIN32 = 'C';
inline constexpr uint8_t ZCRCE = 'h';
inline constexpr uint8_t ZCRCG = 'i';
inline constexpr uint8_t ZCRCQ = 'j';
inline constexpr uint8_t ZCRCW = 'k';
inline constexpr uint8_t ZRUB0 = 'l';
inline constexpr uint8_t ZRUB1 = 'm';
inline constexpr uint8_t XON = 0x11;
inline constexpr uint8_t XOFF = 0x13;

// ZRINIT's ZF0 bits; ZSINIT's ZF0 uses ESCCTL; ZFILE's ZF0 = ZCRESUM asks to resume.
inline constexpr uint8_t CANFDX = 0x01;
inline constexpr uint8_t CANOVIO = 0x02;
inline constexpr uint8_t CANBRK = 0x04;
inline constexpr uint8_t CANFC32 = 0x20;
inline constexpr uint8_t ESCCTL = 0x40;
inline constexpr uint8_t ZCRESUM = 3;

// Header data, byte 0 first on the wire. As flags: ZF0 is byte 3 ... ZF3 byte 0.
using HeaderData = std::array<uint8_t, 4>;
inline constexpr int ZF0 = 3, ZF1 = 2, ZF2 = 1, ZF3 = 0;
inline constexpr int ZP0 = 0, ZP1 = 1, ZP2 = 2, ZP3 = 3;

inline void set_position(HeaderData& hdr, uint32_t value) {
  hdr[0] = static_cast<uint8_t>(value);
  hdr[1] = static_cast<uint8_t>(value >> 8);
  hdr[2] = static_cast<uint8_t>(value >> 16);
  hdr[3] = static_cast<uint8_t>(value >> 24);
}
inline uint32_t header_position(const HeaderData& hdr) {
  return hdr[0] | (uint32_t{hdr[1]} << 8) | (uint32_t{hdr[2]} << 16) | (uint32_t{hdr[3]} << 24);
}
inline HeaderData flags_header(uint8_t zf0) { return {0, 0, 0, zf0}; }

// What a reader, a receive operation or a phase of a transfer came to. The
// frame type of a header and the frame end of a subpacket are kept beside it,
// never in the same number.
enum class Result : uint8_t {
  More,       // nothing yet: a reader wants more bytes
  Header,     // a header with a good CRC
  Data,       // a data subpacket with a good CRC
  Cancelled,  // the peer sent CANs inside a subpacket
  Error,      // bad CRC, bad escape, bad hex digit, too much garbage, too long
  Timeout,    // silence, or too many silences
  CarrierLost,
  TooManyErrors,
  UserAbort,  // Esc
  FileError,  // the file cannot be positioned or read
};

// A Result with the header's frame type (Header) or the subpacket's frame end
// (Data).
struct Got {
  Result result = Result::More;
  uint8_t type = 0;  // ZRQINIT .. ZCOMMAND, when result is Header
  uint8_t end = 0;   // ZCRCE .. ZCRCW, when result is Data

  constexpr Got() = default;
  constexpr Got(Result r) : result(r) {}  // a bare result converts implicitly
  static constexpr Got header(uint8_t frame_type) {
    Got g(Result::Header);
    g.type = frame_type;
    return g;
  }
  static constexpr Got data(uint8_t frame_end) {
    Got g(Result::Data);
    g.end = frame_end;
    return g;
  }
  constexpr bool is(uint8_t frame_type) const {
    return result == Result::Header && type == frame_type;
  }
  constexpr bool operator==(Result r) const { return result == r; }
  constexpr bool operator==(const Got&) const = default;
};

// The CRC-32 register over a block from a start value, eight bytes per step
// (the same value as crc32_block; the per-byte table alone is the bottleneck of
// a fast line).
uint32_t crc32_register(const uint8_t* data, size_t n, uint32_t crc = 0xFFFFFFFFu);

// ---- Sending -------------------------------------------------------------------

// The escaper's state: whether every control character is escaped, and the last
// byte it put on the line (a CR after "@" is escaped, so that "@" CR never reaches
// a network that would take it as a command).
struct Escaper {
  bool EscapeAll = false;
  uint8_t LastSent = 0;
};

// Writes b as it goes on the line (1 or 2 bytes) and returns the count.
size_t send_escaped(Escaper& e, uint8_t b, uint8_t* out);
// The same for a block; out must have room for 2 * n bytes.
size_t escape_block(Escaper& e, const uint8_t* in, size_t n, uint8_t* out);

// Room a caller must give the encoders.
inline constexpr size_t kHeaderRoom = 32;
constexpr size_t subpacket_room(size_t n) { return 2 * n + 16; }

// "**" ZDLE "B", type and data as lower-case hex, CRC-16 as hex, CR LF, and XON
// unless the type is ZACK or ZFIN. Returns the count written.
size_t encode_hex_header(uint8_t type, const HeaderData& hdr, uint8_t* out);
// "*" ZDLE "A" or "C", then type, data and CRC escaped.
size_t encode_binary_header(Escaper& e, bool crc32, uint8_t type, const HeaderData& hdr,
                            uint8_t* out);
// The data escaped, ZDLE and the frame end, the CRC (data and frame end) escaped,
// and XON after ZCRCW. The data is not changed.
size_t encode_subpacket(Escaper& e, bool crc32, const uint8_t* data, size_t n, uint8_t frame_end,
                        uint8_t* out);

// ---- Receiving -----------------------------------------------------------------

// Undoes the escaping, one received byte at a time. feed gives kNothing while a
// byte only changes state (ZDLE, a skipped XON), else a data byte 0..255,
// kCancel, kFrameEnd + the frame end letter, or kBadEscape.
struct Unescaper {
  static constexpr int kNothing = -99;
  static constexpr int kBadEscape = -1;
  static constexpr int kFrameEnd = 0x100;  // + ZCRCE .. ZCRCW
  static constexpr int kCancel = 0x11E;    // ZDLE and three more CANs
  // CANs after a ZDLE that make a cancel.
  static constexpr int kCansToCancel = 3;
  bool EscapeAll = false;
  bool after_zdle = false;
  int cans = 0;
  void reset() {
    after_zdle = false;
    cans = 0;
  }
  int feed(uint8_t b);
};

// Reads one header. start() before each; then feed every received byte and call
// timeout() whenever a byte did not come within the receive time-out. Both return
// More until there is a result: Header (type says which; ZCAN also when the peer
// cancelled with CANs), Error or Timeout. Before a header has begun,
// max_timeouts silences in all give Timeout; inside one, the first does.
class HeaderReader {
 public:
  static constexpr int kTimeoutsAllowed = 10;
  // Bytes (and silences) a search may take: the line's bits per second and this.
  static constexpr int32_t kSearchAllowance = 1025;
  // The search gives up (Error) when fewer than this are left.
  static constexpr int32_t kSearchFloor = 10;
  // CANs in a row that cancel: outside a header, where one damaged byte in
  // escaped data being skipped makes three; and after "*" ZDLE.
  static constexpr int kCansOutside = 5;
  static constexpr int kCansAfterStart = 4;
  void start(bool escape_all, int32_t line_bps, int max_timeouts = kTimeoutsAllowed);
  Result feed(uint8_t b);
  Result timeout();
  // The last Error was the search running out of its allowance (rather than a
  // damaged header).
  bool ran_out() const { return ran_out_; }
  // After ran_out(): the search goes on with this many more bytes.
  void extend(int32_t allowance);

  uint8_t type = 0;
  HeaderData data{};
  char format = 0;                // 'A', 'B' or 'C'
  bool cancelled_by_can = false;  // ZCAN came from CAN bytes, not from a ZCAN header

 private:
  enum class Phase { Search, Format, Hex, Binary, Done };
  Result finish(Result result);
  Result count_against_limit();
  Result take_value(int v);
  Result take_header();

  Phase phase_ = Phase::Done;
  Phase searching_ = Phase::Done;  // where a search that ran out stood
  bool ran_out_ = false;
  bool escape_all_ = false;
  int32_t limit_ = 0;
  int timeouts_ = 0;
  int max_timeouts_ = kTimeoutsAllowed;
  int cans_ = 0;
  bool pad_ = false;
  uint8_t raw_[9] = {};
  int got_ = 0;  // bytes (binary) or hex digits (hex) taken
  int need_ = 0;
  Unescaper unescaper_;
  Result result_ = Result::More;
};

// Reads one data subpacket into a caller's buffer of a given capacity.
class SubpacketReader {
 public:
  enum class Fault { None, Crc, Escape, TooLong };

  void start(bool crc32, bool escape_all, uint8_t* buffer, size_t capacity);
  // Takes bytes from data[0..n); used says how many were taken. The result is
  // More when all were taken without an end, else Data (CRC good, frame_end
  // says how it ended), Cancelled, or Error (fault says why).
  Result feed(const uint8_t* data, size_t n, size_t& used);
  Result timeout() { return finish(Result::Timeout); }

  size_t count = 0;  // data bytes in the buffer
  uint8_t frame_end = 0;
  Fault fault = Fault::None;

 private:
  Result take_value(int v);
  Result finish(Result result);

  bool crc32_ = false;
  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  bool in_crc_ = false;
  uint8_t crc_bytes_[4] = {};
  int crc_got_ = 0;
  Unescaper unescaper_;
  Result result_ = Result::More;
};

}  // namespace zorvik::zmodem
