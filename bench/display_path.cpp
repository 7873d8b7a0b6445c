// The received-character path alone: the stream of bench/display_throughput.py
// (ANSI text with a colour change on every line) through the terminal into the
// screen, in reads of 4 KiB as the serial driver hands them on, with a frame
// worked out every 64 KiB as the presenter does while bytes keep coming. No
// terminal, no line: what is left is the program's own work per byte, for a
// profiler (valgrind --tool=callgrind build/zorvik_bench display 4) and for
// comparing two builds on one machine.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "bench.h"
#include "common/terminal_parts.h"
#include "config/config.h"
#include "real/presenter.h"

namespace zorvik::bench {

namespace {

// The same lines as display_throughput.py's make_text.
std::string board_stream(double mib) {
  static const char* const kColours[] = {"31", "32", "33", "34", "35", "36", "37", "1;33"};
  std::string text;
  const auto size = static_cast<size_t>(mib * (1 << 20));
  char number[16];
  for (int i = 0; text.size() < size; ++i) {
    std::snprintf(number, sizeof number, "%08d", i);
    text += "\x1b[";
    text += kColours[i % 8];
    text += "mline ";
    text += number;
    text += ' ';
    text.append(50, 'x');
    text += "\x1b[0m tail\r\n";
  }
  return text;
}

}  // namespace

int display_path(int argc, char** argv) {
  const double mib = argc > 0 ? std::atof(argv[0]) : 20;
  if (mib <= 0) {
    std::fprintf(stderr, "usage: zorvik_bench display [MiB]\n");
    return 2;
  }
  const std::string text = board_stream(mib);
  testing::TerminalParts t;
  set_config_defaults(t.config, "");
  t.entry = t.config.DefaultEntry;

  constexpr size_t kRead = 4096;
  constexpr size_t kFrameBytes = 64 * 1024;
  Screen shown;
  size_t frames = 0, changed_runs = 0, replies = 0;
  const auto start = std::chrono::steady_clock::now();
  std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  size_t since_frame = 0;
  while (!rest.empty()) {
    std::span<const uint8_t> read = rest.first(std::min(kRead, rest.size()));
    rest = rest.subspan(read.size());
    while (!read.empty()) {
      const Terminal::Fed fed = t.terminal.feed(read);
      read = read.subspan(fed.used);
      replies += fed.replies.size();
    }
    since_frame += kRead;
    if (since_frame >= kFrameBytes || rest.empty()) {
      since_frame = 0;
      changed_runs += diff_screens(&shown, t.screen).runs.size();
      shown = t.screen;
      ++frames;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("display path: %.1f MiB in %.3f s, %.1f MiB/s (%zu frames, %zu changed runs)\n",
              static_cast<double>(text.size()) / (1 << 20), seconds,
              static_cast<double>(text.size()) / (1 << 20) / seconds, frames, changed_runs);
  return replies == 0 ? 0 : 1;
}

}  // namespace zorvik::bench
