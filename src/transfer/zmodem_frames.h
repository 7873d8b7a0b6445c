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

// Result codes of the receive operations, besides the frame types 0..18.
inline constexpr int kGotCan = 0x11E;  // four CAN/ZDLE bytes in a row
inline constexpr int kGotCrcE = 0x100 + ZCRCE;
inline constexpr int kGotCrcG = 0x100 + ZCRCG;
inline constexpr int kGotCrcQ = 0x100 + ZCRCQ;
inline constexpr int kGotCrcW = 0x100 + ZCRCW;
inline constexpr int kError = -1;          // bad CRC, bad escape, bad hex, garbage, too long
inline constexpr int kTimeout = -2;
inline constexpr int kCarrierLost = -3;
inline constexpr int kTooManyErrors = -4;
inline constexpr int kUserAbort = -5;
inline constexpr int kFileError = -6;
inline constexpr int kMore = -100;         // a reader wants more bytes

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
size_t encode_binary_header(Escaper& e, bool crc32, uint8_t type, const HeaderData& hdr, uint8_t* out);
// The data escaped, ZDLE and the frame end, the CRC (data and frame end) escaped,
// and XON after ZCRCW. The data is not changed.
size_t encode_subpacket(Escaper& e, bool crc32, const uint8_t* data, size_t n, uint8_t frame_end,
                        uint8_t* out);

// ---- Receiving -----------------------------------------------------------------

// Undoes the escaping, one received byte at a time. feed gives kNothing while a
// byte only changes state (ZDLE, a skipped XON), else a data byte 0..255, kGotCan,
// a frame end 0x168..0x16B, or kError for a bad escape.
struct Unescaper {
  static constexpr int kNothing = -99;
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
// kMore until there is a result: a frame type (ZCAN also when the peer cancelled
// with CANs), kError or kTimeout. Before a header has begun, max_timeouts
// silences in all give kTimeout; inside one, the first does.
class HeaderReader {
 public:
  static constexpr int kTimeoutsAllowed = 10;
  void start(bool escape_all, int32_t line_bps, int max_timeouts = kTimeoutsAllowed);
  int feed(uint8_t b);
  int timeout();

  uint8_t type = 0;
  HeaderData data{};
  char format = 0;               // 'A', 'B' or 'C'
  bool cancelled_by_can = false;  // ZCAN came from CAN bytes, not from a ZCAN header

 private:
  enum class Phase { Search, Format, Hex, Binary, Done };
  int finish(int result);
  int count_against_limit();
  int take_value(int v);

  Phase phase_ = Phase::Done;
  bool escape_all_ = false;
  int32_t limit_ = 0;
  int timeouts_ = 0;
  int max_timeouts_ = kTimeoutsAllowed;
  int cans_ = 0;
  bool pad_ = false;
  uint8_t raw_[9] = {};
  int got_ = 0;   // bytes (binary) or hex digits (hex) taken
  int need_ = 0;
  Unescaper unescaper_;
  int result_ = kMore;
};

// Reads one data subpacket into a caller's buffer of a given capacity.
class SubpacketReader {
 public:
  enum class Fault { None, Crc, Escape, TooLong };

  void start(bool crc32, bool escape_all, uint8_t* buffer, size_t capacity);
  // Takes bytes from data[0..n); used says how many were taken. The result is
  // kMore when all were taken without an end, else a frame end code (CRC good),
  // kGotCan, or kError (fault says why).
  int feed(const uint8_t* data, size_t n, size_t& used);
  int timeout() { return finish(kTimeout); }

  size_t count = 0;  // data bytes in the buffer
  uint8_t frame_end = 0;
  Fault fault = Fault::None;

 private:
  int take_value(int v);
  int finish(int result);

  bool crc32_ = false;
  uint8_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  bool in_crc_ = false;
  uint8_t crc_bytes_[4] = {};
  int crc_got_ = 0;
  Unescaper unescaper_;
  int result_ = kMore;
};

}  // namespace zorvik::zmodem
