#pragma once
#include <cstdint>
#include <span>

#include "platform/files.h"
#include "serial/ring.h"
#include "session/terminal.h"

namespace zorvik {

// Session capture: the received characters collected while capture is active, in a
// buffer written out to the capture file in blocks.
struct SessionCapture final : CharacterSink {
  bool CaptureOpen = false;
  bool CaptureActive = false;  // open and not paused
  // Used as a straight buffer: filled from position 1, written out before Tail
  // passes 1,024.
  RingBuffer CaptureBuffer;
  File file;

  // Stores the characters while capture is active, writing a full buffer out first.
  void put(std::span<const uint8_t> chars) override;
};

// Writes the capture buffer out to the open capture file and empties it; write
// errors are ignored.
void flush_capture(SessionCapture& capture);

}  // namespace zorvik
