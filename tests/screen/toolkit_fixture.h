#pragma once
// A simulated machine with a toolkit on it, and the small tools the screen
// tests share: extended keys as strings, and the screens the program showed
// each time it waited.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/keys.h"
#include "common/screen_recorder.h"
#include "screen/window.h"
#include "sim/sim.h"

namespace zorvik::testing {

inline const std::string kHome = ext(scan::Home), kUp = ext(scan::Up), kLeft = ext(scan::Left),
                         kRight = ext(scan::Right), kEnd = ext(scan::End), kDown = ext(scan::Down),
                         kIns = ext(scan::Ins), kDel = ext(scan::Del), kF1 = ext(scan::F1);

struct ToolkitTest : ::testing::Test {
  sim::SimMachine m;
  Toolkit ui{m.platform};
  ScreenRecorder shown{m, false};  // the screens shown while waiting, once record_waits() is called

  Screen& screen() { return m.platform.screen; }
  // Keys that become available after_ms later, in type-ahead order; a key that is
  // there at once is read without any wait, so a test that looks at the screen
  // while the program waits for a key gives that key a time.
  void keys(std::string_view k, int64_t after_ms = 0) { m.keyboard.type(k, after_ms); }
  void record_waits() { shown.start(); }
  // The first screen shown while waiting that contains text, or "".
  std::string shown_with(std::string_view text) const { return shown.text_with(text); }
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
