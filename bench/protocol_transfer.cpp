// Zorvik's end of one XModem, YModem or SEAlink transfer on a tty the caller
// names, at a line speed the caller gives, timed: the far end (lrzsz, or a
// second Zorvik for SEAlink) and the line between are the caller's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench.h"
#include "interop/zmodem_harness.h"
#include "transfer/framework.h"
#include "transfer/sealink.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"

namespace zorvik::bench {

namespace {

// The BaudIndex of a speed in BaudTable; 0 when it has none.
uint8_t baud_index_of(long bps) {
  for (uint8_t i = 1; i < BaudTable.size(); ++i)
    if (BaudTable[i] == bps) return i;
  return 0;
}

}  // namespace

int protocol_transfer(int argc, char** argv) {
  const char* const usage =
      "usage: zorvik_bench transfer xmodem|xmodem1k|ymodem|ymodem1k|sealink receive|send BPS "
      "DEVICE PATH\n";
  if (argc != 5) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }
  const std::string proto = argv[0], mode = argv[1];
  const uint8_t baud = baud_index_of(std::atol(argv[2]));
  const bool known = proto == "xmodem" || proto == "xmodem1k" || proto == "ymodem" ||
                     proto == "ymodem1k" || proto == "sealink";
  if (!known || (mode != "receive" && mode != "send") || baud == 0) {
    std::fprintf(stderr, "%s", usage);
    return 2;
  }
  const bool sending = mode == "send";
  const bool long_blocks = proto == "xmodem1k" || proto == "ymodem1k";
  interop::ZorvikEnd z(argv[3]);
  if (z.open_result != 0) {
    std::fprintf(stderr, "cannot open %s (%d)\n", argv[3], z.open_result);
    return 1;
  }
  // The line at the speed asked for: the protocols take their timing from it.
  PortParams line = z.driver.CurrentPort;
  line.BaudIndex = baud;
  z.driver.set_line_parameters(line);
  z.driver.CurrentPort = line;
  TransferContext& t = z.t;
  t.Settings = z.config.Transfer;
  prepare_line(t);
  const std::string path = argv[4];
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  if (proto == "sealink")
    ok = sending ? sealink_send(t, path) : sealink_receive(t, path);
  else if (proto == "ymodem" || proto == "ymodem1k")
    ok = sending ? ymodem_send(t, path, long_blocks) : ymodem_receive(t, path, long_blocks);
  else
    ok = sending ? xmodem_send(t, path, long_blocks) : xmodem_receive(t, path, long_blocks);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  restore_line(t);
  std::printf("transfer-bench ok=%d ms=%lld\n", ok ? 1 : 0, static_cast<long long>(ms.count()));
  return ok ? 0 : 1;
}

}  // namespace zorvik::bench
