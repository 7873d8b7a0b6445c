// The 64 MiB transfers, and one transfer on a device the caller names (for
// bench/zmodem_throughput.py). Both are left out of the ordinary test run:
//   ZORVIK_ZMODEM_LARGE=1 zorvik_tests --gtest_filter='ZmodemLarge*'
//   ZORVIK_ZMODEM_BENCH_DEVICE=/dev/pts/N ZORVIK_ZMODEM_BENCH_MODE=receive|send
//   ZORVIK_ZMODEM_BENCH_PATH=dir|file zorvik_tests --gtest_filter=ZmodemBench.OneTransfer
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "interop/zmodem_harness.h"

using namespace zorvik;
using namespace zorvik::interop;

TEST(ZmodemLarge, SixtyFourMebibytesBothWays) {
  if (!std::getenv("ZORVIK_ZMODEM_LARGE")) GTEST_SKIP() << "set ZORVIK_ZMODEM_LARGE=1 to run";
  if (!have_program("sz") || !have_program("rz")) GTEST_SKIP() << "lrzsz is not installed";
  TempDir dir;
  const fs::path out = dir.sub("out"), in = dir.sub("in");
  const std::vector<uint8_t> data = interop::random_data(64u << 20, 64);
  write_file(out / "big.bin", data, 1400000000);
  {
    Pty pty;
    ZorvikEnd z(pty.slave_path);
    Peer sz({"sz", "-q", "big.bin"}, out, pty.master, 300, dir.path / "sz.log");
    EXPECT_TRUE(z.receive(in));
    sz.finish(5);
    EXPECT_TRUE(read_file(in / "big.bin") == data);
    EXPECT_EQ(mtime_of(in / "big.bin"), 1400000000);
  }
  fs::remove(in / "big.bin");
  {
    Pty pty;
    ZorvikEnd z(pty.slave_path);
    Peer rz({"rz", "-q"}, in, pty.master, 300, dir.path / "rz.log");
    EXPECT_TRUE(z.send((out / "big.bin").string()));
    rz.finish(10);
    EXPECT_TRUE(read_file(in / "big.bin") == data);
  }
}

// One transfer on the named device; prints how long it took.
TEST(ZmodemBench, OneTransfer) {
  const char* device = std::getenv("ZORVIK_ZMODEM_BENCH_DEVICE");
  const char* mode = std::getenv("ZORVIK_ZMODEM_BENCH_MODE");
  const char* path = std::getenv("ZORVIK_ZMODEM_BENCH_PATH");
  if (!device || !mode || !path) GTEST_SKIP() << "for bench/zmodem_throughput.py";
  ZorvikEnd z(device);
  ASSERT_EQ(z.open_result, 0);
  const auto start = std::chrono::steady_clock::now();
  const bool ok = std::string(mode) == "send" ? z.send(path) : z.receive(path);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("zmodem-bench ok=%d ms=%lld\n", ok ? 1 : 0, static_cast<long long>(ms.count()));
  EXPECT_TRUE(ok);
}
