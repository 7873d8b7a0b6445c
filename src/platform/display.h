#pragma once
#include "platform/clock.h"
#include "platform/screen.h"

namespace zorvik {

// The user's window in character cells.
struct WindowSize {
  int cols = Screen::kCols;
  int rows = Screen::kRows;
  bool operator==(const WindowSize&) const = default;
};

// Shows the Screen to the user.
class Display {
 public:
  virtual ~Display() = default;
  // The user's window as it is now (a resize is seen here once it happened).
  virtual WindowSize window_size() { return {}; }
  // Wakes the wait when the user's window changes size; null where it cannot.
  virtual Waitable* window_changes() { return nullptr; }
  // Draws what changed since the last call.
  virtual void present(const Screen& screen) = 0;
  // A tune rings the bell once; its notes are still waited by the caller.
  virtual void bell() = 0;
  // Around a child program: give the terminal back, then take it again.
  virtual void suspend() {}
  virtual void resume() {}
};

}  // namespace zorvik
