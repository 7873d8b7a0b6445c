#pragma once
#include "platform/screen.h"

namespace zorvik {

// Shows the Screen to the user.
class Display {
 public:
  virtual ~Display() = default;
  // Draws what changed since the last call.
  virtual void present(const Screen& screen) = 0;
  // A tune rings the bell once; its notes are still waited by the caller.
  virtual void bell() = 0;
  // Around a child program: give the terminal back, then take it again.
  virtual void suspend() {}
  virtual void resume() {}
};

}  // namespace zorvik
