// Zorvik's Zmodem receiver against lrzsz's sz when the download directory is
// missing: each file is skipped at once, as rz does, so sz ends its batch by
// itself instead of waiting for an answer. Skipped where lrzsz is not installed.
#include <gtest/gtest.h>

#include <chrono>

#include "interop/zmodem_harness.h"

using namespace zorvik;
using namespace zorvik::interop;

namespace {

constexpr int kPeerBound = 30;  // seconds sz may live

TEST(MissingDownloadDirectory, SzIsToldAtOnceThatItsFilesAreSkipped) {
  if (!have_program("sz")) GTEST_SKIP() << "lrzsz is not installed";
  TempDir dir;
  Pty pty;
  ASSERT_GE(pty.master, 0);
  const fs::path out = dir.sub("out");
  const fs::path missing = dir.file("gone");
  write_file(out / "a.bin", interop::random_data(20000, 1));
  write_file(out / "b.bin", interop::random_data(300, 2));

  ZorvikEnd z(pty.slave_path);
  ASSERT_EQ(z.open_result, 0);
  const auto start = std::chrono::steady_clock::now();
  Peer sz({"sz", "-q", "a.bin", "b.bin"}, out, pty.master, kPeerBound, dir.file("sz.log"));
  EXPECT_FALSE(z.receive(missing));
  const auto took = std::chrono::steady_clock::now() - start;
  // Zorvik holds "Path not found" on screen for a while after the line's last
  // word: by then sz must have ended by itself (finish(0) kills one that has not).
  EXPECT_NE(sz.finish(0), -1) << "sz was still waiting";
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
