// One damaged byte on the line between lrzsz's sb or sx and Zorvik's YModem,
// 1K-XModem and XModem receivers, at the places where a receiver most easily
// goes wrong: block starts read as another control byte, block 0 and its
// acknowledgement, the first data block. lrzsz's rb and rx recover from each;
// so must Zorvik, with the whole file and a run that ends as a success, in a
// few seconds. The sender and Zorvik each sit on a pseudo-terminal of their
// own, joined by a relay that changes the one byte. Skipped where lrzsz is not
// installed.
#include <gtest/gtest.h>

#include <termios.h>

#include <atomic>
#include <chrono>
#include <iostream>

#include "interop/pty_relay.h"
#include "interop/zmodem_harness.h"
#include "transfer/framework.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

using namespace zorvik;
using namespace zorvik::interop;

namespace {

constexpr int kPeerBound = 30;  // seconds any one sender may live
constexpr uint8_t STX = 0x02, EOT = 0x04, ACK = 0x06, RUBBISH = 0x7F;
// 4 KiB fills its last block in both sizes: what arrives must be the file exactly.
constexpr size_t kSize = 4096;
// Where a sender's blocks begin in what it sends (CRC mode): block 0 is 128
// bytes, the data blocks 1,024 or 128.
constexpr int64_t kYBlock1 = 133, kYBlock3 = 133 + 2 * 1029;

enum class Receiver { Ymodem, Xmodem1k, Xmodem };

struct Case {
  const char* what;
  Receiver receiver;
  bool from_zorvik;  // the damaged byte is one of Zorvik's ACKs...
  int64_t at;        // ...the at-th (from 0); else the at-th byte the sender sends
  uint8_t value;     // what arrives instead
};

const Case kCases[] = {
    {"YModem: block 0's SOH damaged", Receiver::Ymodem, false, 0, RUBBISH},
    {"YModem: block 0's SOH read as EOT", Receiver::Ymodem, false, 0, EOT},
    {"YModem: block 0's SOH read as STX", Receiver::Ymodem, false, 0, STX},
    {"YModem: block 0's ACK damaged", Receiver::Ymodem, true, 0, RUBBISH},
    {"YModem: data block 1's STX damaged", Receiver::Ymodem, false, kYBlock1, RUBBISH},
    {"YModem: data block 3's STX read as EOT", Receiver::Ymodem, false, kYBlock3, EOT},
    {"1K-XModem: block 3's STX read as EOT", Receiver::Xmodem1k, false, 2 * 1029, EOT},
    {"1K-XModem: the ACK of block 2 damaged", Receiver::Xmodem1k, true, 1, RUBBISH},
    {"XModem: block 4's SOH read as EOT", Receiver::Xmodem, false, 3 * 133, EOT},
    {"XModem: block 1's SOH damaged", Receiver::Xmodem, false, 0, RUBBISH},
};

TEST(XYmodemDamageInterop, OneDamagedByteIsRecoveredFromAsLrzszDoes) {
  for (const char* p : {"sx", "sb"})
    if (!have_program(p)) GTEST_SKIP() << "lrzsz is not installed";
  TempDir dir;
  const fs::path out = dir.sub("out"), in = dir.sub("in");
  const std::vector<uint8_t> data = interop::random_data(kSize, 17);
  write_file(out / "data.bin", data, 1500000000);

  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string name = "r" + std::to_string(n++) + ".bin";
    Pty peer_line, z_line;
    const int peer_slave = ::open(peer_line.slave_path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer_slave, 0);
    // Raw before the sender starts: an echo of Zorvik's first "C" would take
    // the place of the byte to damage.
    termios raw{};
    ASSERT_EQ(::tcgetattr(peer_slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(peer_slave, TCSANOW, &raw), 0);
    ZorvikEnd z(z_line.slave_path);
    ASSERT_EQ(z.open_result, 0);
    std::vector<std::string> args;
    switch (c.receiver) {
      case Receiver::Ymodem: args = {"sb", "-q", "-k", "data.bin"}; break;
      case Receiver::Xmodem1k: args = {"sx", "-q", "-k", "data.bin"}; break;
      case Receiver::Xmodem: args = {"sx", "-q", "data.bin"}; break;
    }
    const fs::path log = dir.file(name + ".log");
    Peer peer(args, out, peer_slave, kPeerBound, log);
    ::close(peer_slave);
    std::atomic<int> acks{0};
    std::atomic<bool> damaged{false};
    Relay relay(peer_line.master, z_line.master, Relay::Options{},
                [&](bool from_peer, int64_t at, uint8_t b) {
                  const bool here = c.from_zorvik ? !from_peer && b == ACK && acks++ == c.at
                                                  : from_peer && at == c.at;
                  if (!here) return b;
                  damaged = true;
                  return c.value;
                });

    z.t.Settings = z.config.Transfer;
    prepare_line(z.t);
    const auto began = std::chrono::steady_clock::now();
    bool ok = false;
    switch (c.receiver) {
      case Receiver::Ymodem: ok = ymodem_receive(z.t, in.string(), true); break;
      case Receiver::Xmodem1k: ok = xmodem_receive(z.t, (in / name).string(), true); break;
      case Receiver::Xmodem: ok = xmodem_receive(z.t, (in / name).string(), false); break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    restore_line(z.t);
    peer.finish(2);
    std::error_code ec;
    if (c.receiver == Receiver::Ymodem) fs::rename(in / "data.bin", in / name, ec);

    const std::vector<uint8_t> got = read_file(in / name);
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(got == data);
    EXPECT_LT(seconds, 9.0);
    std::cout << "[ damaged  ] " << c.what << ": " << (ok ? "reported done" : "reported failed")
              << " after " << seconds << " s, " << got.size() << " of " << data.size() << " bytes"
              << (got == data ? ", the file whole" : "") << "\n";
    if (!ok || got != data) {
      const auto text = read_file(log);
      std::cerr << args[0] << "'s log:\n"
                << std::string(text.begin(), text.end()) << "\n"
                << "Zorvik's screen:\n"
                << z.screen_text() << "\n";
    }
  }
}

}  // namespace
