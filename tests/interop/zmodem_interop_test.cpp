// Zorvik's Zmodem against lrzsz's sz and rz over a pseudo-terminal, both
// directions. Skipped where lrzsz is not installed.
#include <gtest/gtest.h>

#include "interop/zmodem_harness.h"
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
    Peer peer(args, out, pty.master, kPeerBound, dir.path / "sz.log");
    const bool ok = z.receive(in);
    peer.finish(grace);
    return ok;
  }
  bool upload(ZorvikEnd& z, std::vector<std::string> args, const std::string& spec, int grace = 5) {
    args.insert(args.begin(), "rz");
    Peer peer(args, in, pty.master, kPeerBound, dir.path / "rz.log");
    const bool ok = z.send(spec);
    peer.finish(grace);
    return ok;
  }

  // The usual batch: sizes around the subpacket lengths, and the empty file.
  std::vector<std::pair<std::string, size_t>> batch() const {
    return {{"empty.bin", 0},     {"one.bin", 1},       {"k1023.bin", 1023}, {"k1024.bin", 1024},
            {"k1025.bin", 1025},  {"k8191.bin", 8191},  {"k8192.bin", 8192}, {"big.bin", 300000}};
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
    if (dates) EXPECT_EQ(mtime_of(a), mtime_of(b)) << b;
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
