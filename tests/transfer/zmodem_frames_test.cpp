// Zmodem framing: escaping, header forms, subpackets, and the readers fed whole,
// split at every byte, cut short, damaged and cancelled.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transfer/crc.h"
#include "transfer/zmodem_frames.h"

using namespace zorvik;
using namespace zorvik::zmodem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes escaped(Escaper& e, const Bytes& in) {
  Bytes out(2 * in.size() + 1);
  out.resize(escape_block(e, in.data(), in.size(), out.data()));
  return out;
}

Bytes hex_header(uint8_t type, const HeaderData& hdr) {
  Bytes out(kHeaderRoom);
  out.resize(encode_hex_header(type, hdr, out.data()));
  return out;
}

Bytes binary_header(bool crc32, uint8_t type, const HeaderData& hdr, bool escape_all = false) {
  Escaper e;
  e.EscapeAll = escape_all;
  Bytes out(kHeaderRoom);
  out.resize(encode_binary_header(e, crc32, type, hdr, out.data()));
  return out;
}

Bytes subpacket(bool crc32, const Bytes& data, uint8_t end, bool escape_all = false) {
  Escaper e;
  e.EscapeAll = escape_all;
  Bytes out(subpacket_room(data.size()));
  out.resize(encode_subpacket(e, crc32, data.data(), data.size(), end, out.data()));
  return out;
}

// Feeds bytes one at a time; the result and how many bytes it took.
struct HeaderRun {
  Got result;
  size_t taken = 0;
};

HeaderRun read_header(HeaderReader& r, const Bytes& in, bool escape_all = false,
                      int32_t bps = 38400) {
  r.start(escape_all, bps);
  HeaderRun run;
  for (uint8_t b : in) {
    ++run.taken;
    const Result res = r.feed(b);
    run.result = res == Result::Header ? Got::header(r.type) : Got(res);
    if (res != Result::More) break;
  }
  return run;
}

// Feeds a subpacket in pieces whose sizes the cuts give; the rest in one piece.
Got read_subpacket(SubpacketReader& r, const Bytes& in, std::vector<uint8_t>& buf, bool crc32,
                   bool escape_all, const std::vector<size_t>& cuts, size_t* taken = nullptr) {
  r.start(crc32, escape_all, buf.data(), buf.size());
  size_t pos = 0;
  size_t cut = 0;
  while (pos < in.size()) {
    size_t len = cut < cuts.size() ? std::min(cuts[cut++], in.size() - pos) : in.size() - pos;
    size_t used = 0;
    const Result res = r.feed(in.data() + pos, len, used);
    EXPECT_LE(used, len);
    pos += used;
    if (res != Result::More) {
      if (taken) *taken = pos;
      return res == Result::Data ? Got::data(r.frame_end) : Got(res);
    }
    EXPECT_EQ(used, len);
  }
  if (taken) *taken = pos;
  return Result::More;
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace

TEST(ZmodemEscape, EscapesTheLineControlsAndCrAfterAt) {
  struct Case {
    uint8_t before;  // LastSent
    uint8_t b;
    Bytes out;
  };
  const std::vector<Case> cases = {
      {0, 0x18, {ZDLE, 0x58}},    {0, 0x10, {ZDLE, 0x50}},    {0, 0x90, {ZDLE, 0xD0}},
      {0, 0x11, {ZDLE, 0x51}},    {0, 0x91, {ZDLE, 0xD1}},    {0, 0x13, {ZDLE, 0x53}},
      {0, 0x93, {ZDLE, 0xD3}},    {0, 0x98, {0x98}},          {0, 0x01, {0x01}},
      {0, 0x7F, {0x7F}},          {0, 0xFF, {0xFF}},          {0, 'A', {'A'}},
      {'@', 0x0D, {ZDLE, 0x4D}},  {0xC0, 0x0D, {ZDLE, 0x4D}}, {'@', 0x8D, {ZDLE, 0xCD}},
      {'A', 0x0D, {0x0D}},        {0, 0x8D, {0x8D}},          {'*', 0x98, {ZDLE, 0xD8}},
      {0xAA, 0x98, {ZDLE, 0xD8}}, {'*', 0x18, {ZDLE, 0x58}},  {'*', 0x0D, {0x0D}},
      {'@', 0x98, {0x98}},
  };
  for (const auto& c : cases) {
    Escaper e;
    e.LastSent = c.before;
    EXPECT_EQ(escaped(e, {c.b}), c.out) << "byte " << int(c.b) << " after " << int(c.before);
  }
  // LastSent follows what went on the line: "@" then CR escapes, CR then CR does not.
  Escaper e;
  EXPECT_EQ(escaped(e, {'@', 0x0D, 0x0D}), (Bytes{'@', ZDLE, 0x4D, 0x0D}));
  EXPECT_EQ(escaped(e, {'*', 0x98, 0x98}), (Bytes{'*', ZDLE, 0xD8, 0x98}));
}

// A receiver that lost its place skips data looking for a header, with the
// parity bit stripped. File data with "*", 0x98 and a header format letter must
// not look like a header start there: one with a frame end inside ends the
// transfer for rz.
TEST(ZmodemEscape, DataBeingSkippedNeverStartsAHeader) {
  for (const uint8_t format : {ZBIN, ZBIN32, ZHEX}) {
    for (const uint8_t pad : {ZPAD, uint8_t(ZPAD | 0x80)}) {
      SCOPED_TRACE(::testing::Message() << "format " << format << " pad " << int(pad));
      const Bytes data = {pad, 0x98, format, 1, 2, 3};
      for (const bool crc32 : {false, true}) {
        HeaderReader r;
        EXPECT_EQ(read_header(r, subpacket(crc32, data, ZCRCG)).result, Got(Result::More));
      }
    }
  }
}

TEST(ZmodemEscape, EscapeAllEscapesEveryControlCharacter) {
  Escaper e;
  e.EscapeAll = true;
  EXPECT_EQ(escaped(e, {0x01, 0x98, 0x0D, 0x7F, 0xFF, 'x'}),
            (Bytes{ZDLE, 0x41, ZDLE, 0xD8, ZDLE, 0x4D, 0x7F, 0xFF, 'x'}));
  // Nothing below 0x20 (or 0x80..0x9F) reaches the line unescaped.
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  Bytes out = escaped(e, all);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == ZDLE) {
      ++i;
      continue;
    }
    EXPECT_NE(out[i] & 0x60, 0) << "raw control byte " << int(out[i]);
  }
}

TEST(ZmodemHeaders, HexZrposHasTheDocumentedForm) {
  HeaderData hdr;
  set_position(hdr, 0x12345678);
  EXPECT_EQ(hex_header(ZRPOS, hdr), bytes("**\x18"
                                          "B0978563412"
                                          "7886"
                                          "\r\n\x11"));
  EXPECT_EQ(header_position(hdr), 0x12345678u);
  // ZACK and ZFIN are not followed by XON.
  EXPECT_EQ(hex_header(ZFIN, {}).back(), '\n');
  EXPECT_EQ(hex_header(ZACK, {}).back(), '\n');
  // A receiver's init as lrzsz sends it decodes to the same header.
  HeaderReader r;
  auto run = read_header(r, bytes("**\x18"
                                  "B0100000023be50\r\x8a\x11"));
  EXPECT_EQ(run.result, Got::header(ZRINIT));
  EXPECT_EQ(r.data[ZF0], CANFDX | CANOVIO | CANFC32);
  EXPECT_EQ(r.format, 'B');
  EXPECT_EQ(hex_header(ZRINIT, flags_header(0x23)), bytes("**\x18"
                                                          "B0100000023be50\r\n\x11"));
}

TEST(ZmodemHeaders, AllThreeFormsReadBackWholeAndFromGarbage) {
  const HeaderData hdr = {0x18, 0x11, 0x0D, 0xFF};  // bytes that need escaping
  struct Form {
    const char* name;
    Bytes wire;
    char format;
  };
  const std::vector<Form> forms = {
      {"hex", hex_header(ZDATA, hdr), 'B'},
      {"crc16", binary_header(false, ZDATA, hdr), 'A'},
      {"crc32", binary_header(true, ZDATA, hdr), 'C'},
      {"crc32 escape all", binary_header(true, ZDATA, hdr, true), 'C'},
  };
  for (const auto& f : forms) {
    for (const Bytes& prefix :
         {Bytes{}, bytes("garbage * \x18 x **"), Bytes{0x11, 0x13, 0x91, '*', 'q'}}) {
      Bytes in = prefix;
      in.insert(in.end(), f.wire.begin(), f.wire.end());
      HeaderReader r;
      const bool escape_all = std::string(f.name).find("all") != std::string::npos;
      auto run = read_header(r, in, escape_all);
      EXPECT_EQ(run.result, Got::header(ZDATA)) << f.name;
      EXPECT_EQ(r.data, hdr) << f.name;
      EXPECT_EQ(r.format, f.format) << f.name;
      EXPECT_FALSE(r.cancelled_by_can);
    }
  }
}

TEST(ZmodemHeaders, DamagedHeadersAreErrors) {
  HeaderData hdr;
  set_position(hdr, 4096);
  // Upper-case hex digits are refused.
  Bytes upper = hex_header(ZRINIT, flags_header(0x23));
  for (auto& c : upper)
    if (c >= 'a' && c <= 'f') c = static_cast<uint8_t>(c - 'a' + 'A');
  HeaderReader r;
  EXPECT_EQ(read_header(r, upper).result, Got(Result::Error));

  // Every single changed byte after the start is refused (or never completes).
  for (bool crc32 : {false, true}) {
    const Bytes good = binary_header(crc32, ZRPOS, hdr);
    for (size_t i = 3; i < good.size(); ++i) {
      Bytes bad = good;
      bad[i] ^= 0x01;
      auto run = read_header(r, bad);
      EXPECT_TRUE(run.result == Result::Error || run.result == Result::More)
          << "crc32 " << crc32 << " byte " << i;
    }
  }
  const Bytes good = hex_header(ZRPOS, hdr);
  for (size_t i = 4; i < 18; ++i) {
    Bytes bad = good;
    bad[i] = bad[i] == '0' ? '1' : '0';
    EXPECT_EQ(read_header(r, bad).result, Got(Result::Error)) << "hex digit " << i;
  }
  // A frame end inside a binary header is damage, not a result.
  EXPECT_EQ(read_header(r, Bytes{'*', ZDLE, 'A', 9, ZDLE, ZCRCW}).result, Got(Result::Error));
}

TEST(ZmodemHeaders, CutAtAnyByteWaitsThenTimesOut) {
  HeaderData hdr;
  set_position(hdr, 0x01020304);
  for (const Bytes& wire : {hex_header(ZRPOS, hdr), binary_header(false, ZRPOS, hdr),
                            binary_header(true, ZRPOS, hdr)}) {
    // Hex headers end before their CR LF; binary ones at their last CRC byte.
    const size_t whole = wire[3] == 'B' ? 18 : wire.size();
    for (size_t cut = 0; cut < whole; ++cut) {
      HeaderReader r;
      auto run = read_header(r, Bytes(wire.begin(), wire.begin() + static_cast<long>(cut)));
      ASSERT_EQ(run.result, Result::More) << cut;
      Result res = Result::More;
      int timeouts = 0;
      while (res == Result::More && timeouts < 20) {
        res = r.timeout();
        ++timeouts;
      }
      EXPECT_EQ(res, Result::Timeout) << cut;
      // Before the header starts ten silences are allowed; inside it, one.
      EXPECT_EQ(timeouts, cut < (wire[3] == 'B' ? 4u : 3u) ? 10 : 1) << cut;
    }
  }
}

TEST(ZmodemHeaders, CansCancel) {
  HeaderReader r;
  // Four CANs after "*" ZDLE.
  auto run = read_header(r, bytes("**\x18\x18\x18\x18\x18"));
  EXPECT_EQ(run.result, Got::header(ZCAN));
  EXPECT_TRUE(r.cancelled_by_can);
  EXPECT_EQ(run.taken, 7u);
  // Three are not enough there.
  EXPECT_EQ(read_header(r, bytes("**\x18\x18\x18\x18")).result, Got(Result::More));
  // A peer's plain cancel sequence (CANs then backspaces) outside any header:
  // five in a row.
  run = read_header(r, bytes("\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08"));
  EXPECT_EQ(run.result, Got::header(ZCAN));
  EXPECT_EQ(run.taken, 5u);
  // Escaped data with one byte damaged (ZDLE "X" ZDLE "Q", the X hit) is not.
  EXPECT_EQ(read_header(r, Bytes{ZDLE, CAN, ZDLE, 0x51, ZDLE, CAN, ZDLE, 0xD1}).result,
            Got(Result::More));
  // Inside a binary header, ZDLE and three CANs.
  EXPECT_EQ(read_header(r, Bytes{'*', ZDLE, 'C', 1, ZDLE, CAN, CAN, CAN}).result,
            Got::header(ZCAN));
  // Parity-marked 0x98 bytes in data being skipped are not a cancel.
  EXPECT_EQ(read_header(r, Bytes{0x98, 0x98, 0x98, 0x98, 0x98}).result, Got(Result::More));
  // A ZCAN header is a ZCAN too, but not from CANs.
  run = read_header(r, hex_header(ZCAN, {}));
  EXPECT_EQ(run.result, Got::header(ZCAN));
  EXPECT_FALSE(r.cancelled_by_can);
}

TEST(ZmodemHeaders, GarbageFloodEndsTheSearch) {
  HeaderReader r;
  // The limit is the line speed plus 1,025 characters: at 2,400 bps, 3,425.
  Bytes flood(5000, 'x');
  auto run = read_header(r, flood, false, 2400);
  EXPECT_EQ(run.result, Got(Result::Error));
  EXPECT_EQ(run.taken, 3425u - 9u);
  // XON floods count too.
  Bytes xons(5000, XON);
  EXPECT_EQ(read_header(r, xons, false, 2400).result, Got(Result::Error));
  // A header inside the limit is found.
  Bytes near(3000, 'x');
  Bytes h = hex_header(ZFIN, {});
  near.insert(near.end(), h.begin(), h.end());
  EXPECT_EQ(read_header(r, near, false, 2400).result, Got::header(ZFIN));
}

TEST(ZmodemHeaders, EscapeAllDropsRawControlCharacters) {
  Bytes wire = binary_header(true, ZDATA, {1, 2, 3, 4}, true);
  Bytes noisy;
  for (uint8_t b : wire) {
    noisy.push_back(b);
    noisy.push_back(0x01);  // dropped when the sender escapes everything
  }
  HeaderReader r;
  EXPECT_EQ(read_header(r, noisy, true).result, Got::header(ZDATA));
  EXPECT_NE(read_header(r, noisy, false).result, Got::header(ZDATA));
}

TEST(ZmodemSubpackets, RoundTripEveryFrameEndSplitAnywhere) {
  const Bytes data = [] {
    Bytes d = random_bytes(1024, 7);
    // Make sure the awkward bytes are there.
    const uint8_t special[] = {0x18, 0x98, 0x10, 0x11, 0x13, 0x90, 0x91,
                               0x93, '@',  0x0D, 0x8D, 0x7F, 0xFF, 0};
    for (size_t i = 0; i < sizeof special; ++i) d[i * 3] = special[i];
    d[100] = '@';
    d[101] = 0x0D;
    return d;
  }();
  std::vector<uint8_t> buf(1024);
  for (bool crc32 : {false, true}) {
    for (bool escape_all : {false, true}) {
      for (uint8_t end : {ZCRCE, ZCRCG, ZCRCQ, ZCRCW}) {
        const Bytes wire = subpacket(crc32, data, end, escape_all);
        const size_t body = wire.size() - (end == ZCRCW ? 1 : 0);  // the XON is left
        SubpacketReader r;
        size_t taken = 0;
        EXPECT_EQ(read_subpacket(r, wire, buf, crc32, escape_all, {}, &taken), Got::data(end));
        EXPECT_EQ(taken, body);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(r.count)), data);
        // One byte at a time, and cut in two at every place.
        EXPECT_EQ(
            read_subpacket(r, wire, buf, crc32, escape_all, std::vector<size_t>(wire.size(), 1)),
            Got::data(end));
        EXPECT_EQ(r.count, data.size());
        if (crc32 && escape_all) continue;  // enough cut positions in the other runs
        for (size_t cut = 1; cut < body; cut += 7) {
          EXPECT_EQ(read_subpacket(r, wire, buf, crc32, escape_all, {cut}), Got::data(end)) << cut;
          ASSERT_EQ(r.count, data.size());
        }
      }
    }
  }
}

TEST(ZmodemSubpackets, EmptySubpacketAndFlowControlBytesInside) {
  std::vector<uint8_t> buf(1024);
  SubpacketReader r;
  EXPECT_EQ(read_subpacket(r, subpacket(true, {}, ZCRCE), buf, true, false, {}), Got::data(ZCRCE));
  EXPECT_EQ(r.count, 0u);
  // XON/XOFF the line inserts, even between ZDLE and its byte, are dropped.
  Bytes wire = subpacket(false, {0x18, 'a'}, ZCRCG);
  ASSERT_EQ(wire[0], ZDLE);
  wire.insert(wire.begin() + 1, XOFF);
  wire.insert(wire.begin() + 3, XON);
  EXPECT_EQ(read_subpacket(r, wire, buf, false, false, {}), Got::data(ZCRCG));
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 2), (Bytes{0x18, 'a'}));
}

TEST(ZmodemSubpackets, FaultsAreErrors) {
  const Bytes data = random_bytes(300, 3);
  std::vector<uint8_t> buf(1024);
  SubpacketReader r;
  // A changed data byte, or a changed CRC byte: CRC error.
  for (bool crc32 : {false, true}) {
    const Bytes wire = subpacket(crc32, data, ZCRCQ);
    for (size_t i : {size_t{0}, size_t{150}, wire.size() - 1}) {
      Bytes bad = wire;
      bad[i] ^= 0x20;
      const Got res = read_subpacket(r, bad, buf, crc32, false, {});
      EXPECT_TRUE(res == Result::Error || res == Result::More) << i;
    }
    Bytes bad = wire;
    size_t at = 10;
    while (bad[at - 1] == ZDLE || bad[at] == ZDLE) ++at;
    bad[at] = bad[at] == 'x' ? 'y' : 'x';
    EXPECT_EQ(read_subpacket(r, bad, buf, crc32, false, {}), Got(Result::Error));
    EXPECT_EQ(r.fault, SubpacketReader::Fault::Crc);
  }
  // A bad escape.
  EXPECT_EQ(read_subpacket(r, Bytes{'a', ZDLE, '!', 'b'}, buf, false, false, {}),
            Got(Result::Error));
  EXPECT_EQ(r.fault, SubpacketReader::Fault::Escape);
  // ZDLE and three CANs: the peer cancels.
  EXPECT_EQ(read_subpacket(r, Bytes{'a', ZDLE, CAN, CAN, CAN}, buf, false, false, {}),
            Got(Result::Cancelled));
  // A frame end in place of a CRC byte starts over as a frame end (and fails its CRC).
  EXPECT_EQ(
      read_subpacket(r, Bytes{'a', ZDLE, ZCRCW, 'x', ZDLE, ZCRCE, 0, 0}, buf, false, false, {}),
      Got(Result::Error));
}

TEST(ZmodemSubpackets, LongerThanTheBufferIsRefusedWithoutOverrun) {
  const Bytes data = random_bytes(1025, 5);
  const Bytes wire = subpacket(true, data, ZCRCG);
  // The buffer is followed by a guard that must stay untouched.
  std::vector<uint8_t> mem(1024 + 64, 0xA5);
  SubpacketReader r;
  r.start(true, false, mem.data(), 1024);
  size_t used = 0;
  EXPECT_EQ(r.feed(wire.data(), wire.size(), used), Result::Error);
  EXPECT_EQ(r.fault, SubpacketReader::Fault::TooLong);
  EXPECT_EQ(r.count, 1024u);
  for (size_t i = 1024; i < mem.size(); ++i) ASSERT_EQ(mem[i], 0xA5);
  // A bigger buffer takes it.
  std::vector<uint8_t> big(8192);
  EXPECT_EQ(read_subpacket(r, wire, big, true, false, {}), Got::data(ZCRCG));
  EXPECT_EQ(r.count, 1025u);
  // After a result, further bytes are not taken.
  EXPECT_EQ(r.feed(wire.data(), wire.size(), used), Result::Data);
  EXPECT_EQ(r.frame_end, ZCRCG);
  EXPECT_EQ(used, 0u);
}

TEST(ZmodemSubpackets, TimeoutIsTheResult) {
  std::vector<uint8_t> buf(64);
  SubpacketReader r;
  r.start(false, false, buf.data(), buf.size());
  size_t used = 0;
  EXPECT_EQ(r.feed(reinterpret_cast<const uint8_t*>("abc"), 3, used), Result::More);
  EXPECT_EQ(r.timeout(), Result::Timeout);
}

TEST(ZmodemCrc, EightBytesAtATimeMatchesTheTable) {
  const Bytes data = random_bytes(3003, 9);  // room for the largest offset + length
  for (size_t len :
       {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{1024}, size_t{2999}}) {
    for (size_t offset : {size_t{0}, size_t{1}, size_t{3}}) {
      EXPECT_EQ(crc32_register(data.data() + offset, len), crc32_block(data.data() + offset, len))
          << len << " at " << offset;
    }
  }
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(~crc32_register(digits, 9), 0xCBF43926u);
}
