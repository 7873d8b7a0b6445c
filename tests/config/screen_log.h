#pragma once
// Records the screen each time the program waits (for a key, a message's hold
// time, ...), so a test can look at boxes and dialogs while they were up.
#include <string>
#include <vector>

#include "platform/screen.h"
#include "sim/sim.h"

namespace zorvik::testing {

class ScreenLog {
 public:
  explicit ScreenLog(sim::SimMachine& m) : m_(m) {
    m.clock.on_wait = [this] {
      const Screen& s = m_.platform.screen;
      if (shots.empty() || !(shots.back().cells == s.cells)) shots.push_back(s);
    };
  }
  ~ScreenLog() { m_.clock.on_wait = nullptr; }

  // Index of the first shot from `from` on whose text holds `text`; -1 if none.
  int find(const std::string& text, int from = 0) const {
    for (int i = from; i < static_cast<int>(shots.size()); ++i)
      if (shots[i].to_text().find(text) != std::string::npos) return i;
    return -1;
  }
  bool ever_shown(const std::string& text) const { return find(text) >= 0; }

  // Characters of a shot's row (1-based), from 1-based column col, n long.
  static std::string cells(const Screen& s, int row, int col, int n) {
    return s.row_text(row).substr(col - 1, n);
  }

  std::vector<Screen> shots;

 private:
  sim::SimMachine& m_;
};

}  // namespace zorvik::testing
