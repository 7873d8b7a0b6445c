// zorvik_bench: measurements for the bench/ scripts (and for a person at a shell).
//   zorvik_bench MEASUREMENT [arguments]
#include <cstdio>
#include <cstring>

#include "bench.h"

namespace {

// One measurement as the command line names it: main compares name with the first argument, run
// gets only the arguments after that name, and usage is one entry in the listing that usage()
// prints.
struct Measurement {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

// main searches this table in order, so each name should appear once. Each usage text goes on over
// lines indented four spaces, so the listing reads as one block per measurement.
const Measurement kMeasurements[] = {
    {"zmodem", zorvik::bench::zmodem_transfer,
     "zmodem receive|send DEVICE PATH\n"
     "    one Zmodem transfer on a tty (PATH: the download directory, or the files to send);\n"
     "    prints \"zmodem-bench ok=0|1 ms=N\" (bench/zmodem_throughput.py)"},
    {"xymodem", zorvik::bench::xymodem_receive,
     "xymodem xmodem|ymodem1k RUNS SIZES BPS\n"
     "    lrzsz's sx or sb sends to Zorvik and to rx or rb, each file size of SIZES\n"
     "    (comma-separated bytes) RUNS times, over a relay paced at BPS (0: unpaced);\n"
     "    prints \"BENCH protocol receiver bytes seconds ok\" lines (bench/xmodem_throughput.py)"},
    {"sealink", zorvik::bench::sealink_window,
     "sealink [MiB] [BPS] [ROUND_TRIP_MS]\n"
     "    one file by SEAlink and by YModem-1K between two programs on one virtual clock,\n"
     "    over a line of BPS (0: no limit) with a round trip; prints the virtual times"},
    {"transfer", zorvik::bench::protocol_transfer,
     "transfer xmodem|xmodem1k|ymodem|ymodem1k|sealink receive|send BPS DEVICE PATH\n"
     "    one transfer on a tty set to BPS (PATH: the file or download directory to receive\n"
     "    into, or the files to send); prints \"transfer-bench ok=0|1 ms=N\"\n"
     "    (bench/noisy_transfers.py)"},
    {"display", zorvik::bench::display_path,
     "display [MiB]\n"
     "    display_throughput.py's ANSI stream through the terminal into the screen, without a\n"
     "    terminal or a line; prints MiB/s (for a profiler, and for two builds side by side)"},
};

// Prints every entry's usage to standard error and returns 2, the status each measurement also
// returns for arguments it refuses.
int usage() {
  std::fprintf(stderr, "usage: zorvik_bench MEASUREMENT [arguments]\n");
  for (const auto& m : kMeasurements) std::fprintf(stderr, "  %s\n", m.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing measurement name is refused before argv[1] is read.
  if (argc < 2) return usage();
  // For "zorvik_bench display 4", run is display_path with argc 1 and argv pointing at "4". Its
  // result becomes the process's exit status.
  for (const auto& m : kMeasurements)
    if (std::strcmp(argv[1], m.name) == 0) return m.run(argc - 2, argv + 2);
  // An unknown name gets the full listing.
  return usage();
}
