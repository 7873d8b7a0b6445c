// The 64 MiB transfers, left out of the ordinary test run:
//   ZORVIK_ZMODEM_LARGE=1 zorvik_interop_tests --gtest_filter='ZmodemLarge*'
#include <gtest/gtest.h>

#include <cstdlib>

#include "interop/zmodem_harness.h"

using namespace zorvik;
using namespace zorvik::interop;

// Sends one 64 MiB file from lrzsz's sz to Zorvik over a pty, then the same file from Zorvik to
// rz, and checks both received copies byte for byte.
TEST(ZmodemLarge, SixtyFourMebibytesBothWays) {
  if (!std::getenv("ZORVIK_ZMODEM_LARGE")) GTEST_SKIP() << "set ZORVIK_ZMODEM_LARGE=1 to run";
  if (!have_program("sz") || !have_program("rz")) GTEST_SKIP() << "lrzsz is not installed";
  TempDir dir;
  const fs::path out = dir.sub("out"), in = dir.sub("in");
  // 64u << 20 is 67,108,864 bytes.
  const std::vector<uint8_t> data = interop::random_data(64u << 20, 64);
  // The source is given modification time 1400000000 so the download can be checked to carry it
  // over.
  write_file(out / "big.bin", data, 1400000000);
  {
    Pty pty;
    ZorvikEnd z(pty.slave_path);
    Peer sz({"sz", "-q", "big.bin"}, out, pty.master, 300, dir.file("sz.log"));
    EXPECT_TRUE(z.receive(in));
    sz.finish(5);
    EXPECT_TRUE(read_file(in / "big.bin") == data);
    EXPECT_EQ(mtime_of(in / "big.bin"), 1400000000);
  }
  // The received copy is removed before the upload, so rz writes the file afresh into the same
  // directory.
  fs::remove(in / "big.bin");
  {
    Pty pty;
    ZorvikEnd z(pty.slave_path);
    Peer rz({"rz", "-q"}, in, pty.master, 300, dir.file("rz.log"));
    EXPECT_TRUE(z.send((out / "big.bin").string()));
    rz.finish(10);
    EXPECT_TRUE(read_file(in / "big.bin") == data);
  }
}
