// Zorvik's XModem, 1K-XModem and YModem batch against lrzsz (sx, rx, sb, rb)
// over a pseudo-terminal, both directions. The peer runs on the master side,
// bounded in time; Zorvik opens the slave through its real termios device. A
// transfer is judged by the files it leaves and by Zorvik's own outcome, not by
// the peer's exit (lrzsz may flush its last bytes away on a pseudo-terminal).
// Skipped where lrzsz is not installed.
#include <gtest/gtest.h>

#include "interop/zmodem_harness.h"
#include "transfer/framework.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

using namespace zorvik;
using namespace zorvik::interop;

namespace {

constexpr int kPeerBound = 60;  // seconds any one peer may live
constexpr uint8_t SUB = 0x1A;

const std::vector<size_t> kSmallSizes = {0, 1, 127, 128, 129, 1023, 1024, 1025};
constexpr size_t kMiB = 1024 * 1024;

class XYmodemInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* p : {"sx", "rx", "sb", "rb"})
      if (!have_program(p)) GTEST_SKIP() << "lrzsz is not installed";
    out = dir.sub("out");
    in = dir.sub("in");
  }

  // Runs the peer on a fresh pty while fn drives Zorvik's end; the test's own
  // copy of the master is closed, so Zorvik sees the line go when the peer ends.
  template <typename Fn>
  bool with_peer(std::vector<std::string> args, const fs::path& cwd, Fn fn, int grace = 5) {
    Pty pty;
    EXPECT_GE(pty.master, 0);
    ZorvikEnd z(pty.slave_path);
    EXPECT_EQ(z.open_result, 0);
    const fs::path log = dir.file(args[0] + ".log");
    Peer peer(args, cwd, pty.master, kPeerBound, log);
    pty.close_master();
    z.t.Settings = z.config.Transfer;
    prepare_line(z.t);
    const bool ok = fn(z.t);
    restore_line(z.t);
    const int status = peer.finish(grace);
    if (!ok || getenv("ZORVIK_INTEROP_VERBOSE")) {
      const auto text = read_file(log);
      std::cerr << args[0] << " exit " << status << ", its log:\n"
                << std::string(text.begin(), text.end()) << "\nZorvik's screen:\n"
                << z.screen_text() << "\n";
    }
    return ok;
  }

  static std::string name_for(size_t size) { return "f" + std::to_string(size) + ".bin"; }

  // XModem keeps the sender's padding: the data, then SUB to the end of the
  // block that holds the last byte (block: the sender's last block size), and
  // nothing more; a file that fills its last block arrives exactly.
  static void expect_padded(const fs::path& original, const fs::path& received, size_t block) {
    ASSERT_TRUE(fs::exists(received)) << received;
    const auto a = read_file(original);
    const auto b = read_file(received);
    ASSERT_EQ(b.size(), (a.size() + block - 1) / block * block) << received;
    EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin())) << received;
    for (size_t i = a.size(); i < b.size(); ++i) ASSERT_EQ(b[i], SUB) << received << " at " << i;
  }
  static void expect_same(const fs::path& a, const fs::path& b, bool dates) {
    ASSERT_TRUE(fs::exists(b)) << b;
    EXPECT_TRUE(read_file(a) == read_file(b)) << b << " differs from " << a;
    if (dates) {
      EXPECT_EQ(mtime_of(a), mtime_of(b)) << b;
    }
  }

  fs::path make(const fs::path& where, const std::string& name, size_t size, int64_t mtime = 0) {
    write_file(where / name,
               interop::random_data(size, static_cast<uint32_t>(size * 7 + name.size())), mtime);
    return where / name;
  }

  TempDir dir;
  fs::path out, in;
};

// ---- XModem --------------------------------------------------------------------------

TEST_F(XYmodemInterop, XmodemCrcReceiveFromSx) {
  for (size_t size : kSmallSizes) {
    SCOPED_TRACE(size);
    const fs::path src = make(out, name_for(size), size);
    const fs::path dst = in / name_for(size);
    EXPECT_TRUE(with_peer({"sx", "-q", name_for(size)}, out, [&](TransferContext& t) {
      return xmodem_receive(t, dst.string(), false);
    }));
    expect_padded(src, dst, 128);
  }
}

TEST_F(XYmodemInterop, XmodemCrcSendToRx) {
  for (size_t size : kSmallSizes) {
    SCOPED_TRACE(size);
    const fs::path src = make(out, name_for(size), size);
    EXPECT_TRUE(with_peer({"rx", "-q", "-c", name_for(size)}, in,
                          [&](TransferContext& t) { return xmodem_send(t, src.string(), false); }));
    expect_padded(src, in / name_for(size), 128);
  }
}

TEST_F(XYmodemInterop, XmodemChecksumSendToRxStartingWithNak) {
  for (size_t size : {size_t{1}, size_t{128}, size_t{1025}}) {
    SCOPED_TRACE(size);
    const fs::path src = make(out, name_for(size), size);
    // Asked for 1K blocks, but a NAK start means checksum and 128-byte blocks.
    EXPECT_TRUE(with_peer({"rx", "-q", name_for(size)}, in,
                          [&](TransferContext& t) { return xmodem_send(t, src.string(), true); }));
    expect_padded(src, in / name_for(size), 128);
  }
}

TEST_F(XYmodemInterop, OneKXmodemBothWays) {
  for (size_t size : {size_t{0}, size_t{1023}, size_t{1024}, size_t{1025}, kMiB}) {
    SCOPED_TRACE(size);
    const fs::path src = make(out, name_for(size), size);
    EXPECT_TRUE(with_peer({"sx", "-q", "-k", name_for(size)}, out, [&](TransferContext& t) {
      return xmodem_receive(t, (in / ("r" + name_for(size))).string(), true);
    }));
    expect_padded(src, in / ("r" + name_for(size)), 128);  // sx ends in 128-byte blocks
    EXPECT_TRUE(with_peer({"rx", "-q", "-c", "s" + name_for(size)}, in,
                          [&](TransferContext& t) { return xmodem_send(t, src.string(), true); }));
    expect_padded(src, in / ("s" + name_for(size)), 1024);
  }
}

TEST_F(XYmodemInterop, XmodemOneMebibyteIn128ByteBlocks) {
  const fs::path src = make(out, "big.bin", kMiB);
  EXPECT_TRUE(with_peer({"sx", "-q", "big.bin"}, out, [&](TransferContext& t) {
    return xmodem_receive(t, (in / "big.bin").string(), false);
  }));
  expect_padded(src, in / "big.bin", 128);
}

// ---- YModem --------------------------------------------------------------------------

TEST_F(XYmodemInterop, YmodemReceiveBatchesFromSb) {
  std::vector<std::string> args = {"sb", "-q"};
  int64_t mtime = 1500000000;
  std::vector<std::string> names;
  for (size_t size : kSmallSizes) {
    names.push_back(name_for(size));
    make(out, names.back(), size, mtime += 86400 + 13);
  }
  names.push_back("My File.TXT");
  make(out, names.back(), 3000, 694296900);
  args.insert(args.end(), names.begin(), names.end());
  EXPECT_TRUE(with_peer(args, out,
                        [&](TransferContext& t) { return ymodem_receive(t, in.string(), false); }));
  for (const auto& n : names) expect_same(out / n, in / n, true);
}

TEST_F(XYmodemInterop, Ymodem1kReceiveFromSb) {
  const std::vector<std::string> names = {"UPPER CASE.DAT", "big.bin", "k1025.bin"};
  make(out, names[0], 5000, 1234567890);
  make(out, names[1], kMiB, 1600000000);
  make(out, names[2], 1025, 1700000000);
  std::vector<std::string> args = {"sb", "-q", "-k"};
  args.insert(args.end(), names.begin(), names.end());
  EXPECT_TRUE(with_peer(args, out,
                        [&](TransferContext& t) { return ymodem_receive(t, in.string(), true); }));
  for (const auto& n : names) expect_same(out / n, in / n, true);
}

TEST_F(XYmodemInterop, YmodemSendSingleFilesToRb) {
  for (size_t size : kSmallSizes) {
    SCOPED_TRACE(size);
    const fs::path src = make(out, name_for(size), size, 1400000000 + static_cast<int64_t>(size));
    EXPECT_TRUE(with_peer({"rb", "-q"}, in,
                          [&](TransferContext& t) { return ymodem_send(t, src.string(), false); }));
    expect_same(src, in / name_for(size), true);
  }
}

TEST_F(XYmodemInterop, Ymodem1kSendBatchOfThreeToRb) {
  const fs::path batch = dir.sub("batch");
  make(batch, "My File.TXT", 2000, 694296900);
  make(batch, "UPPER.DAT", kMiB, 1600000000);
  make(batch, "lower b", 129, 1700000000);
  // rb -u keeps an upper-case name as sent.
  EXPECT_TRUE(with_peer({"rb", "-q", "-u"}, in, [&](TransferContext& t) {
    return ymodem_send(t, (batch / "*").string(), true);
  }));
  for (const char* n : {"My File.TXT", "UPPER.DAT", "lower b"})
    expect_same(batch / n, in / n, true);
}

}  // namespace
