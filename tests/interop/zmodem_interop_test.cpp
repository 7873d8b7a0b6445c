// Zorvik's Zmodem against lrzsz's sz and rz over a pseudo-terminal, both
// directions. Skipped where lrzsz is not installed.
#include <gtest/gtest.h>

#include "interop/pty_relay.h"
#include "interop/zmodem_harness.h"
#include "serial/timed.h"
#include "transfer/zmodem_frames.h"

using namespace zorvik;
using namespace zorvik::interop;

namespace {

constexpr int kPeerBound = 60;  // seconds any one peer may live

class ZmodemInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_program("sz") || !have_program("rz")) GTEST_SKIP() << "lrzsz is not installed";
    ASSERT_GE(pty.master, 0);
    out = dir.sub("out");
    in = dir.sub("in");
  }

  // Runs sz with the arguments on the files (names relative to `out`) while
  // Zorvik receives into `in`.
  bool download(ZorvikEnd& z, std::vector<std::string> args, int grace = 5) {
    args.insert(args.begin(), "sz");
    Peer peer(args, out, pty.master, kPeerBound, dir.file("sz.log"));
    const bool ok = z.receive(in);
    peer.finish(grace);
    return ok;
  }
  bool upload(ZorvikEnd& z, std::vector<std::string> args, const std::string& file_names,
              int grace = 5) {
    args.insert(args.begin(), "rz");
    Peer peer(args, in, pty.master, kPeerBound, dir.file("rz.log"));
    const bool ok = z.send(file_names);
    peer.finish(grace);
    return ok;
  }

  // The usual batch: sizes around the subpacket lengths, and the empty file.
  std::vector<std::pair<std::string, size_t>> batch() const {
    return {{"empty.bin", 0},    {"one.bin", 1},      {"k1023.bin", 1023}, {"k1024.bin", 1024},
            {"k1025.bin", 1025}, {"k8191.bin", 8191}, {"k8192.bin", 8192}, {"big.bin", 300000}};
  }
  std::vector<std::string> make_batch(const fs::path& where) {
    std::vector<std::string> names;
    uint32_t seed = 1;
    int64_t mtime = 1600000000;
    for (const auto& [name, size] : batch()) {
      write_file(where / name, interop::random_data(size, seed++), mtime);
      mtime += 86400 + 7;
      names.push_back(name);
    }
    return names;
  }
  void expect_same(const fs::path& a, const fs::path& b, bool dates = true) {
    ASSERT_TRUE(fs::exists(b)) << b;
    EXPECT_TRUE(read_file(a) == read_file(b)) << b << " differs from " << a;
    if (dates) {
      EXPECT_EQ(mtime_of(a), mtime_of(b)) << b;
    }
  }

  TempDir dir;
  Pty pty;
  fs::path out, in;
};

}  // namespace

TEST_F(ZmodemInterop, DownloadBatchFromSzWithDates) {
  ZorvikEnd z(pty.slave_path);
  ASSERT_EQ(z.open_result, 0);
  auto names = make_batch(out);
  std::vector<std::string> args = {"-q"};
  args.insert(args.end(), names.begin(), names.end());
  EXPECT_TRUE(download(z, args));
  for (const auto& n : names) expect_same(out / n, in / n);
}

TEST_F(ZmodemInterop, UploadBatchToRzWithDates) {
  ZorvikEnd z(pty.slave_path);
  auto names = make_batch(out);
  EXPECT_TRUE(upload(z, {"-q"}, (out / "*.bin").string()));
  for (const auto& n : names) expect_same(out / n, in / n);
}

// Both CRCs, escaping of every control character, and sz's 8K subpackets, each
// on a file that holds every byte value in every neighbourhood.
TEST_F(ZmodemInterop, DownloadVariants) {
  std::vector<uint8_t> data = interop::random_data(200000, 11);
  for (size_t i = 0; i < 256 * 3; ++i) data[i] = static_cast<uint8_t>(i);  // 0x18, 0x98, "@" CR ...
  write_file(out / "all.bin", data, 1500000000);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool crc32;
  };
  const std::vector<Case> cases = {
      {"crc16 asked by sz", {"-q", "-o", "all.bin"}, true},
      {"crc16 announced by Zorvik", {"-q", "all.bin"}, false},
      {"escape all", {"-q", "-e", "all.bin"}, true},
      {"8K subpackets", {"-q", "-8", "all.bin"}, true},
      {"8K from the start", {"-q", "--start-8k", "all.bin"}, true},
      // A window makes sz wait for a ZACK every 4,096 bytes (ZCRCQ in the stream).
      {"sz with a 4K window", {"-q", "-w", "4096", "all.bin"}, true},
      {"sz with 256-byte subpackets in 1K frames",
       {"-q", "-L", "256", "-l", "1024", "all.bin"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(in / "all.bin");
    ZorvikEnd z(pty.slave_path);
    z.config.Transfer.ZmodemCrc32 = c.crc32;
    EXPECT_TRUE(download(z, c.args));
    expect_same(out / "all.bin", in / "all.bin");
  }
}

TEST_F(ZmodemInterop, UploadVariants) {
  std::vector<uint8_t> data = interop::random_data(200000, 12);
  for (size_t i = 0; i < 256 * 3; ++i) data[i] = static_cast<uint8_t>(i);
  write_file(out / "all.bin", data, 1500000000);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool crc32;
  };
  const std::vector<Case> cases = {
      {"crc32", {"-q"}, true},
      {"crc16", {"-q"}, false},
      {"rz asks for every control character escaped", {"-q", "-e"}, true},
      // rz's window does not change its ZRINIT (no buffer length); it must not
      // change the outcome either.
      {"rz with a 2K window", {"-q", "-w", "2048"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(in / "all.bin");
    ZorvikEnd z(pty.slave_path);
    z.config.Transfer.ZmodemCrc32 = c.crc32;
    EXPECT_TRUE(upload(z, c.args, (out / "all.bin").string()));
    expect_same(out / "all.bin", in / "all.bin");
  }
}

// rz refuses a file it already has (protect mode): Zorvik goes on with the next.
TEST_F(ZmodemInterop, UploadSkippedByRz) {
  write_file(out / "a.bin", interop::random_data(5000, 1), 1500000000);
  write_file(out / "b.bin", interop::random_data(7000, 2), 1500000000);
  write_file(in / "a.bin", {'o', 'l', 'd'});
  ZorvikEnd z(pty.slave_path);
  EXPECT_TRUE(upload(z, {"-q", "-p"}, (out / "*.bin").string()));
  EXPECT_EQ(read_file(in / "a.bin"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  expect_same(out / "b.bin", in / "b.bin");
}

// A command sent with sz -c is answered but never carried out.
TEST_F(ZmodemInterop, RemoteCommandIsNeverRun) {
  const fs::path marker = dir.file("marker");
  ZorvikEnd z(pty.slave_path);
  download(z, {"-q", "-c", "touch " + marker.string()});
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_TRUE(fs::is_empty(in));
}

// The line drops half way through a download; the next download with recovery
// on goes on from the length on disk. One byte of the part already received is
// changed on disk in between: it stays changed, which shows that the data
// before the resumption point was not sent again.
TEST_F(ZmodemInterop, CrashRecoveryResumesAtTheLengthOnDisk) {
  const std::vector<uint8_t> data = interop::random_data(6 << 20, 21);
  write_file(out / "big.bin", data, 1400000000);
  struct Case {
    const char* name;
    bool recv_recovery;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"recovery switched on", true, {"-q", "big.bin"}},
      {"sz -r asks for it", false, {"-q", "-r", "big.bin"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(in / "big.bin");
    {
      // sz and Zorvik each on a pty of their own, joined by a relay that cuts
      // the line (closes both masters) after 2 MiB from sz.
      Pty sz_line, z_line;
      const int sz_slave = ::open(sz_line.slave_path.c_str(), O_RDWR | O_NOCTTY);
      ASSERT_GE(sz_slave, 0);
      ZorvikEnd z(z_line.slave_path);
      ASSERT_EQ(z.open_result, 0);
      Peer sz({"sz", "-q", "big.bin"}, out, sz_slave, kPeerBound, dir.file("sz1.log"));
      ::close(sz_slave);
      Relay line(sz_line.master, z_line.master, Relay::Options{0, 2 << 20, [&] {
                                                                 sz_line.close_master();
                                                                 z_line.close_master();
                                                               }});
      EXPECT_FALSE(z.receive(in));
      EXPECT_TRUE(line.cut());
      sz.finish(1);
    }
    std::vector<uint8_t> partial = read_file(in / "big.bin");
    ASSERT_GE(partial.size(), size_t{1} << 20);
    ASSERT_LT(partial.size(), data.size());
    EXPECT_EQ(mtime_of(in / "big.bin"), 1400000000);  // the sender's date, so that it resumes
    partial[1000] ^= 0xFF;
    write_file(in / "big.bin", partial, 1400000000);

    ZorvikEnd z(pty.slave_path);
    z.config.Transfer.ZmodemRecvCrashRecovery = c.recv_recovery;
    EXPECT_TRUE(download(z, c.args));
    std::vector<uint8_t> expected = data;
    expected[1000] ^= 0xFF;
    EXPECT_TRUE(read_file(in / "big.bin") == expected);
    EXPECT_EQ(mtime_of(in / "big.bin"), 1400000000);
  }
}

// Recovery off and not asked for: an existing file is kept and the new one
// arrives under a free name.
TEST_F(ZmodemInterop, WithoutRecoveryAnExistingFileIsKept) {
  write_file(out / "data.bin", interop::random_data(3000, 4), 1400000000);
  write_file(in / "data.bin", {'k', 'e', 'e', 'p'}, 1400000000);
  ZorvikEnd z(pty.slave_path);
  EXPECT_TRUE(download(z, {"-q", "data.bin"}));
  EXPECT_EQ(read_file(in / "data.bin"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  expect_same(out / "data.bin", in / "data0.bin");
}

// Zorvik's upload asks rz to resume; rz (with -r) starts at its length on disk.
TEST_F(ZmodemInterop, UploadResumedByRz) {
  const std::vector<uint8_t> data = interop::random_data(500000, 22);
  write_file(out / "up.bin", data, 1400000000);
  std::vector<uint8_t> partial(data.begin(), data.begin() + 200000);
  partial[10] ^= 0xFF;
  write_file(in / "up.bin", partial, 1400000000);
  ZorvikEnd z(pty.slave_path);
  z.config.Transfer.ZmodemSendCrashRecovery = true;
  EXPECT_TRUE(upload(z, {"-q", "-r"}, (out / "up.bin").string()));
  std::vector<uint8_t> expected = data;
  expected[10] ^= 0xFF;
  EXPECT_TRUE(read_file(in / "up.bin") == expected);
}

// The remote runs sz: the terminal sees "rz\r**\x18" and the download starts
// without the user.
TEST_F(ZmodemInterop, AutomaticDownloadFromTheStartSequence) {
  write_file(out / "auto.bin", interop::random_data(100000, 23), 1400000000);
  ZorvikEnd z(pty.slave_path);
  z.config.Transfer.DownloadDir.set(in.string());
  Peer sz({"sz", "-q", "auto.bin"}, out, pty.master, kPeerBound, dir.file("sz.log"));
  // What the terminal's main loop does with received characters, in short.
  std::string window;
  bool triggered = false;
  for (int i = 0; i < 1000 && !triggered; ++i) {
    uint8_t b = 0;
    if (!receive_timed(z.driver, b, 5)) break;
    window += static_cast<char>(b);
    triggered = window.find("rz\r**\x18") != std::string::npos;
  }
  ASSERT_TRUE(triggered);
  auto_download(z.t);
  sz.finish(5);
  expect_same(out / "auto.bin", in / "auto.bin");
}
