// Zorvik's Zmodem against lrzsz's sz and rz through the built-in modem: Zorvik
// dials 127.0.0.1 and the far end runs the peer on the call, over a raw TCP line
// and behind a telnet server. Skipped where lrzsz is not installed.
#include <gtest/gtest.h>

#include "interop/tcp_peer.h"

using namespace zorvik;
using namespace zorvik::interop;

namespace {

constexpr int kPeerBound = 30;  // seconds any one peer (and far end) may live

// About 300 KiB holding every byte value, and many of the bytes that a line can
// take for its own: IAC (0xFF) alone, doubled and in front of telnet commands,
// Zmodem's ZDLE (0x18), DLE, XON/XOFF with and without the high bit, CR before
// NUL and LF.
std::vector<uint8_t> awkward_data(uint32_t seed) {
  std::vector<uint8_t> d;
  for (int r = 0; r < 4; ++r)
    for (int b = 0; b < 256; ++b) d.push_back(static_cast<uint8_t>(b));
  static const std::vector<std::vector<uint8_t>> pieces = {{0xFF},
                                                           {0xFF, 0xFF},
                                                           {0xFF, 0xFF, 0xFF},
                                                           {0xFF, 0xFB, 0x01},
                                                           {0xFF, 0xFD, 0x00},
                                                           {0xFF, 0xFA},
                                                           {0xFF, 0xF0},
                                                           {0xFF, 0xF4},
                                                           {0x18},
                                                           {0x18, 0x18, 0x18},
                                                           {0x10},
                                                           {0x90},
                                                           {0x11},
                                                           {0x13},
                                                           {0x91, 0x93},
                                                           {0x0D, 0x00},
                                                           {0x0D, 0x0A},
                                                           {'@', 0x0D},
                                                           {0x98},
                                                           {0x8D, 0x00}};
  std::mt19937 rng(seed);
  while (d.size() < 300 * 1024) {
    if (rng() % 3 == 0) {
      const auto& p = pieces[rng() % pieces.size()];
      d.insert(d.end(), p.begin(), p.end());
    } else {
      d.push_back(static_cast<uint8_t>(rng()));
    }
  }
  return d;
}

class ZmodemModem : public ::testing::Test {
 protected:
  using Kind = TcpFarEnd::Kind;

  void SetUp() override {
    if (!have_program("sz") || !have_program("rz")) GTEST_SKIP() << "lrzsz is not installed";
    out = dir.sub("out");
    in = dir.sub("in");
    home = dir.sub("home");
  }

  // The batch: an empty file and the awkward one, each with its own date.
  std::vector<std::string> make_batch() {
    write_file(out / "empty.bin", {}, 1500000000);
    write_file(out / "awkward.bin", awkward_data(7), 1600000007);
    return {"empty.bin", "awkward.bin"};
  }

  // Zorvik dials the far end and runs the transfer; then the peer is let end,
  // Zorvik hangs up and the far end must see the call go.
  void call_and_transfer(ModemEnd& z, TcpFarEnd& far, const std::function<bool()>& transfer) {
    ASSERT_EQ(z.open_result, 0);
    ASSERT_NE(far.port, 0);
    ASSERT_TRUE(z.dial(far.port)) << z.said;
    EXPECT_NE(z.said.find("CONNECT 115200"), std::string::npos) << z.said;
    EXPECT_TRUE(transfer());
    far.finish_peer(5);
    if (far_kind == Kind::Telnet) {
      EXPECT_EQ(z.modem.line_mode(), modem::LineMode::Telnet);
      EXPECT_TRUE(far.modem_sends_binary);
      EXPECT_TRUE(far.modem_takes_binary);
    } else {
      EXPECT_EQ(z.modem.line_mode(), modem::LineMode::Raw);
    }
    EXPECT_TRUE(z.hang_up());
    EXPECT_TRUE(far.saw_hang_up());
  }

  void download(Kind kind) {
    far_kind = kind;
    const auto names = make_batch();
    std::vector<std::string> args = {"sz", "-q"};
    args.insert(args.end(), names.begin(), names.end());
    TcpFarEnd far(kind, args, out, dir.file("sz.log"), kPeerBound);
    ModemEnd z(home);
    call_and_transfer(z, far, [&] { return z.receive(in); });
    for (const auto& n : names) expect_same(out / n, in / n);
  }

  void upload(Kind kind) {
    far_kind = kind;
    const auto names = make_batch();
    TcpFarEnd far(kind, {"rz", "-q"}, in, dir.file("rz.log"), kPeerBound);
    ModemEnd z(home);
    call_and_transfer(z, far, [&] { return z.send((out / "*.bin").string()); });
    for (const auto& n : names) expect_same(out / n, in / n);
  }

  void expect_same(const fs::path& a, const fs::path& b) {
    ASSERT_TRUE(fs::exists(b)) << b;
    EXPECT_TRUE(read_file(a) == read_file(b)) << b << " differs from " << a;
    EXPECT_EQ(mtime_of(a), mtime_of(b)) << b;
  }

  TempDir dir;
  fs::path out, in, home;
  Kind far_kind = Kind::Raw;
};

}  // namespace

TEST_F(ZmodemModem, DownloadBatchFromSzOverRawTcp) { download(Kind::Raw); }
TEST_F(ZmodemModem, DownloadBatchFromSzOverTelnet) { download(Kind::Telnet); }
TEST_F(ZmodemModem, UploadBatchToRzOverRawTcp) { upload(Kind::Raw); }
TEST_F(ZmodemModem, UploadBatchToRzOverTelnet) { upload(Kind::Telnet); }
