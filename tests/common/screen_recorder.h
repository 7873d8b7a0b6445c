#pragma once
// Records the screen each time the program waits (for a key, a message's hold
// time, a byte from the line), so a test can look at boxes and dialogs while they
// were up. A screen the same as the one before it is kept once.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"
#include "sim/sim.h"

namespace zorvik::testing {

class ScreenRecorder {
 public:
  // Starts recording at once unless told to wait for start().
  explicit ScreenRecorder(sim::SimMachine& m, bool recording = true) : m_(m) {
    if (recording) start();
  }
  ~ScreenRecorder() { stop(); }
  ScreenRecorder(const ScreenRecorder&) = delete;
  ScreenRecorder& operator=(const ScreenRecorder&) = delete;

  // Takes the machine's wait hook; a test that wants its own look at every wait
  // sets `also` instead, which runs after the screen is kept.
  void start() {
    m_.clock.on_wait = [this] {
      keep();
      if (also) also();
    };
  }
  // Keeps the screen as it is now: for a test whose own wait hook has taken the
  // recorder's place.
  void keep() {
    const Screen& s = m_.platform.screen;
    if (shots.empty() || !(shots.back().cells == s.cells)) shots.push_back(s);
  }
  void stop() { m_.clock.on_wait = nullptr; }
  void clear() { shots.clear(); }

  // Index of the first shot from `from` on whose text holds `text`; -1 if none.
  int find(std::string_view text, int from = 0) const {
    for (int i = from; i < static_cast<int>(shots.size()); ++i)
      if (shots[static_cast<size_t>(i)].to_text().find(text) != std::string::npos) return i;
    return -1;
  }
  bool ever_shown(std::string_view text) const { return find(text) >= 0; }
  // The text of the first shot that holds `text`, or "".
  std::string text_with(std::string_view text) const {
    const int i = find(text);
    return i < 0 ? std::string() : shots[static_cast<size_t>(i)].to_text();
  }
  std::string text(int shot) const { return shots.at(static_cast<size_t>(shot)).to_text(); }

  // Characters of a shot's row (1-based), from 1-based column col, n long.
  static std::string cells(const Screen& s, int row, int col, int n) {
    return s.row_text(row).substr(static_cast<size_t>(col - 1), static_cast<size_t>(n));
  }

  std::vector<Screen> shots;
  std::function<void()> also;

 private:
  sim::SimMachine& m_;
};

}  // namespace zorvik::testing
