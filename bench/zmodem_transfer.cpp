// Zorvik's end of one Zmodem transfer on a tty the caller names, timed: the far
// end (lrzsz, through the script's own line) is the caller's.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench.h"
#include "interop/zmodem_harness.h"

namespace zorvik::bench {

int zmodem_transfer(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[0]) != "receive" && std::string(argv[0]) != "send")) {
    std::fprintf(stderr, "usage: zorvik_bench zmodem receive|send DEVICE PATH\n");
    return 2;
  }
  const bool sending = std::string(argv[0]) == "send";
  interop::ZorvikEnd z(argv[1]);
  if (z.open_result != 0) {
    std::fprintf(stderr, "cannot open %s (%d)\n", argv[1], z.open_result);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const bool ok = sending ? z.send(argv[2]) : z.receive(argv[2]);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::printf("zmodem-bench ok=%d ms=%lld\n", ok ? 1 : 0, static_cast<long long>(ms.count()));
  return ok ? 0 : 1;
}

}  // namespace zorvik::bench
