#pragma once
// A simulated machine with a toolkit on it, and the small tools the screen
// tests share: extended keys as strings, and the screens the program showed
// each time it waited.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim.h"
#include "screen/window.h"

namespace zorvik::testing {

inline std::string ext(uint8_t scan_code) {
  return std::string(1, '\0') + static_cast<char>(scan_code);
}
inline const std::string kHome = ext(71), kUp = ext(72), kLeft = ext(75), kRight = ext(77),
                         kEnd = ext(79), kDown = ext(80), kIns = ext(82), kDel = ext(83),
                         kF1 = ext(59);

struct ToolkitTest : ::testing::Test {
  sim::SimMachine m;
  Toolkit ui{m.platform};
  std::vector<std::string> shown;  // the whole screen at every wait

  Screen& screen() { return m.platform.screen; }
  // Keys that become available after_ms later, in type-ahead order; a key that is
  // there at once is read without any wait, so a test that looks at the screen
  // while the program waits for a key gives that key a time.
  void keys(std::string_view k, int64_t after_ms = 0) { m.keyboard.type(k, after_ms); }
  void record_waits() {
    m.clock.on_wait = [this] { shown.push_back(screen().to_text()); };
  }
  // The first screen shown while waiting that contains text, or "".
  std::string shown_with(std::string_view text) const {
    for (const std::string& s : shown)
      if (s.find(text) != std::string::npos) return s;
    return "";
  }
  // Columns first..last (1-based) of screen row r.
  std::string cells(int row, int first, int last) {
    return screen().row_text(row).substr(first - 1, last - first + 1);
  }
  std::string attrs(int row, int first, int last) {
    return screen().row_attrs(row).substr(2 * (first - 1), 2 * (last - first + 1));
  }
  // Fills the screen with a pattern so that restoring can be told from clearing.
  void paint_background() {
    for (int r = 0; r < Screen::kRows; ++r)
      for (int c = 0; c < Screen::kCols; ++c)
        screen().at(c, r) = Cell{static_cast<uint8_t>('a' + (r + c) % 26),
                                 static_cast<uint8_t>(0x10 + (r * 7 + c) % 0x60)};
  }
};

}  // namespace zorvik::testing
