// SEAlink's window against YModem-1K's stop-and-wait: one file between two
// programs on one virtual clock over a line of a given speed and round trip.
// The times are virtual, so the figures are exact and repeatable; the wall
// clock only says how long the simulation took.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench.h"
#include "common/temp_dir.h"
#include "transfer/sealink_link.h"

namespace zorvik::bench {

int sealink_window(int argc, char** argv) {
  const double mib = argc > 0 ? std::atof(argv[0]) : 16;
  const int32_t bps = argc > 1 ? static_cast<int32_t>(std::atol(argv[1])) : 38400;
  const int64_t round_trip_ms = argc > 2 ? std::atol(argv[2]) : 100;
  if (mib <= 0 || bps < 0 || round_trip_ms < 0) {
    std::fprintf(stderr, "usage: zorvik_bench sealink [MiB] [BPS] [ROUND_TRIP_MS]\n");
    return 2;
  }
  std::string data(static_cast<size_t>(mib * (1 << 20)), '\0');
  uint32_t x = 12345;
  for (char& c : data) {
    x = x * 1103515245u + 12345;
    c = static_cast<char>(x >> 16);
  }
  testing::TempDir dir;
  transfer_test::SealinkPair pair;
  pair.root = dir.path();
  const auto wall = std::chrono::steady_clock::now();
  const int64_t sealink = pair.one_file_ms(data, true, bps, round_trip_ms);
  const int64_t ymodem = pair.one_file_ms(data, false, bps, round_trip_ms);
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
  if (sealink < 0 || ymodem < 0) {
    std::printf("sealink-bench FAILED: %s did not arrive whole\n",
                sealink < 0 ? "SEAlink" : "YModem-1K");
    return 1;
  }
  std::printf(
      "%.1f MiB, %lld ms round trip, %d bps: SEAlink %.1f s, YModem-1K %.1f s, ratio %.3f"
      " (virtual; %.1f s of wall clock)\n",
      mib, static_cast<long long>(round_trip_ms), bps, sealink / 1000.0, ymodem / 1000.0,
      static_cast<double>(sealink) / static_cast<double>(ymodem), wall_s);
  return 0;
}

}  // namespace zorvik::bench
