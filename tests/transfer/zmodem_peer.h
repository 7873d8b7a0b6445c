#pragma once
// The far end of a Zmodem transfer on the simulated line: it reads the frames
// the program sends (headers, and the subpackets after ZFILE, ZDATA, ZSINIT and
// ZCOMMAND) and lets a test answer each one with frames of its own.
#include <functional>
#include <string>
#include <vector>

#include "transfer/zmodem_frames.h"
#include "transfer_fixture.h"

namespace zorvik::transfer_test {

struct ZFrame {
  bool is_header = true;
  int type = 0;  // header type; -1 for a damaged header or subpacket
  zmodem::HeaderData hdr{};
  char format = 0;
  std::vector<uint8_t> data;  // a subpacket's data
  uint8_t end = 0;            // a subpacket's frame end
  bool cancelled_by_can = false;
  int64_t at_ms = 0;
  uint32_t pos() const { return zmodem::header_position(hdr); }
  uint8_t zf0() const { return hdr[zmodem::ZF0]; }
};

class ZPeer {
 public:
  static constexpr int64_t kDelayMs = 10;

  ZPeer(sim::SimMachine& m, sim::LoopbackSerial& line) : m_(m), line_(line) {
    reader_.start(false, 115200);
    line.on_receive = [this](std::string_view bytes) { take(bytes); };
  }
  ~ZPeer() { line_.on_receive = nullptr; }

  // Called for every frame the program sends.
  std::function<void(const ZFrame&)> on_frame;
  std::vector<ZFrame> frames;
  bool crc32 = true;
  zmodem::Escaper escaper;

  // ---- what the peer sends ----
  // Line time before what the peer sends arrives (0: at once, while the program
  // is still sending).
  int64_t delay_ms = kDelayMs;
  void raw(const std::string& bytes, int64_t delay = -1) {
    line_.deliver(bytes, delay < 0 ? delay_ms : delay);
  }
  // After asking for a repositioning a receiver looks for a header again.
  void expect_header() {
    in_data_ = false;
    reader_.start(false, 115200);
  }
  void hex(uint8_t type, zmodem::HeaderData hdr = {}, int64_t delay = -1) {
    uint8_t buf[zmodem::kHeaderRoom];
    raw(std::string(reinterpret_cast<char*>(buf), zmodem::encode_hex_header(type, hdr, buf)),
        delay);
  }
  void pos_hex(uint8_t type, uint32_t pos, int64_t delay = -1) {
    zmodem::HeaderData h;
    zmodem::set_position(h, pos);
    hex(type, h, delay);
  }
  std::string bin_bytes(uint8_t type, zmodem::HeaderData hdr) {
    uint8_t buf[zmodem::kHeaderRoom];
    return std::string(reinterpret_cast<char*>(buf),
                       zmodem::encode_binary_header(escaper, crc32, type, hdr, buf));
  }
  std::string data_bytes(const std::string& data, uint8_t end) {
    std::vector<uint8_t> buf(zmodem::subpacket_room(data.size()));
    const size_t n =
        zmodem::encode_subpacket(escaper, crc32, reinterpret_cast<const uint8_t*>(data.data()),
                                 data.size(), end, buf.data());
    return std::string(reinterpret_cast<char*>(buf.data()), n);
  }
  void bin(uint8_t type, zmodem::HeaderData hdr = {}, int64_t delay = -1) {
    raw(bin_bytes(type, hdr), delay);
  }
  std::string pos_bin_bytes(uint8_t type, uint32_t pos) {
    zmodem::HeaderData h;
    zmodem::set_position(h, pos);
    return bin_bytes(type, h);
  }
  // ZFILE with the block-0 text of a file.
  void file(const std::string& name, size_t size, uint32_t mtime, uint8_t zf0 = 0) {
    std::string info =
        name + std::string(1, '\0') + std::to_string(size) + " " + octal(mtime) + " 0 1";
    info += std::string(1, '\0');
    raw(bin_bytes(zmodem::ZFILE, {0, 0, 0, zf0}) + data_bytes(info, zmodem::ZCRCW));
  }
  // ZDATA at pos, the data in subpackets of `length` ended by `end`, the last by
  // `last` (ZCRCE by default), then ZEOF when asked.
  std::string stream(const std::string& data, uint32_t pos, size_t length, uint8_t end,
                     uint8_t last = zmodem::ZCRCE, bool eof = true) {
    std::string s = pos_bin_bytes(zmodem::ZDATA, pos);
    size_t i = 0;
    do {
      const size_t n = std::min(length, data.size() - i);
      const bool final_piece = i + n >= data.size();
      s += data_bytes(data.substr(i, n), final_piece ? last : end);
      i += n;
    } while (i < data.size());
    if (eof) s += pos_bin_bytes(zmodem::ZEOF, pos + static_cast<uint32_t>(data.size()));
    return s;
  }
  static std::string octal(uint32_t v) {
    std::string s;
    do {
      s.insert(s.begin(), static_cast<char>('0' + (v & 7)));
      v >>= 3;
    } while (v);
    return "0" + s;
  }

  // ---- what the program sent ----
  std::vector<ZFrame> headers(int type) const {
    std::vector<ZFrame> out;
    for (const auto& f : frames)
      if (f.is_header && f.type == type) out.push_back(f);
    return out;
  }
  std::vector<ZFrame> subpackets() const {
    std::vector<ZFrame> out;
    for (const auto& f : frames)
      if (!f.is_header) out.push_back(f);
    return out;
  }
  // Header types and subpacket ends in order, as text: "ZRINIT ZRPOS(0) ..."
  std::string trace() const {
    static const char* names[] = {"ZRQINIT", "ZRINIT", "ZSINIT",   "ZACK",    "ZFILE",
                                  "ZSKIP",   "ZNAK",   "ZABORT",   "ZFIN",    "ZRPOS",
                                  "ZDATA",   "ZEOF",   "ZFERR",    "ZCRC",    "ZCHALLENGE",
                                  "ZCOMPL",  "ZCAN",   "ZFREECNT", "ZCOMMAND"};
    std::string s;
    for (const auto& f : frames) {
      if (!s.empty()) s += ' ';
      if (f.is_header) {
        s += f.type >= 0 && f.type <= 18 ? names[f.type] : std::to_string(f.type);
        if (f.type == zmodem::ZRPOS || f.type == zmodem::ZDATA || f.type == zmodem::ZEOF ||
            f.type == zmodem::ZACK)
          s += "(" + std::to_string(f.pos()) + ")";
      } else {
        s += std::string(1, static_cast<char>(f.end)) + std::to_string(f.data.size());
      }
    }
    return s;
  }

 private:
  void take(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
      const uint8_t b = static_cast<uint8_t>(bytes[i]);
      if (!in_data_) {
        ++i;
        const zmodem::Result res = reader_.feed(b);
        if (res == zmodem::Result::More) continue;
        const int r = res == zmodem::Result::Header ? reader_.type : -1;
        ZFrame f;
        f.type = r;
        f.hdr = reader_.data;
        f.format = reader_.format;
        f.cancelled_by_can = reader_.cancelled_by_can;
        f.at_ms = m_.clock.now_ms();
        const bool data_follows = r == zmodem::ZFILE || r == zmodem::ZDATA || r == zmodem::ZSINIT ||
                                  r == zmodem::ZCOMMAND;
        if (data_follows) start_data(f.format == 'C');
        reader_.start(false, 115200);
        emit(f);
        continue;
      }
      size_t used = 0;
      const zmodem::Result r =
          sub_.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + i, bytes.size() - i, used);
      i += used;
      if (r == zmodem::Result::More) continue;
      ZFrame f;
      f.is_header = false;
      f.type = r == zmodem::Result::Data ? 0 : -1;
      f.data.assign(buf_.begin(), buf_.begin() + static_cast<long>(sub_.count));
      f.end = sub_.frame_end;
      f.at_ms = m_.clock.now_ms();
      const bool more = r == zmodem::Result::Data &&
                        (sub_.frame_end == zmodem::ZCRCG || sub_.frame_end == zmodem::ZCRCQ);
      if (more)
        start_data(sub_crc32_);
      else
        in_data_ = false;
      emit(f);
    }
  }
  void start_data(bool use_crc32) {
    in_data_ = true;
    sub_crc32_ = use_crc32;
    buf_.assign(8192, 0);
    sub_.start(use_crc32, false, buf_.data(), buf_.size());
  }
  void emit(const ZFrame& f) {
    frames.push_back(f);
    if (on_frame) on_frame(f);
  }

  sim::SimMachine& m_;
  sim::LoopbackSerial& line_;
  zmodem::HeaderReader reader_;
  zmodem::SubpacketReader sub_;
  std::vector<uint8_t> buf_;
  bool in_data_ = false;
  bool sub_crc32_ = true;
};

}  // namespace zorvik::transfer_test
