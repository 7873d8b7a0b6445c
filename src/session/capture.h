#pragma once
#include <cstdint>
#include <span>

#include "platform/files.h"
#include "serial/ring.h"
#include "terminal/terminal.h"

namespace zorvik {

struct Session;

// Session capture: the received characters collected while capture is active, in a
// buffer written out to the capture file in blocks.
struct SessionCapture final : CharacterSink {
  bool CaptureOpen = false;
  bool CaptureActive = false;  // open and not paused
  // Used as a straight buffer: filled from position 1, written out before Tail
  // passes 1,024.
  RingBuffer CaptureBuffer;
  File file;
  // The DOS code of the last write that failed since the file was opened (0: none).
  // A failed write pauses capture, so nothing is lost unseen after it.
  int WriteError = 0;
  // A failed write the user has not been told of yet.
  bool FailureUnreported = false;
  // When the main loop first saw the bytes now held (-1: none held).
  int64_t HeldSinceMs = -1;

  // Stores the characters while capture is active, writing a full buffer out first.
  void put(std::span<const uint8_t> chars) override;
  bool taking() const override { return CaptureActive; }
};

// Writes the capture buffer out to the open capture file and empties it. A write
// that fails pauses capture and is kept for report_capture_failure.
void flush_capture(SessionCapture& capture);

// Received text reaches the file within a second even while the line never
// goes quiet: called at every pass of the main loop, this writes out what is
// held once the oldest of it has waited a second. (When the line goes quiet the
// main loop writes it out at once with flush_capture.)
inline constexpr int64_t kCaptureHoldMs = 1000;
void flush_capture_when_due(SessionCapture& capture, int64_t now_ms);

// Alt-S: opens a capture file (appending to one that exists), or for an open one
// offers Close, Pause or Resume. With QuitRequested it closes without asking.
void capture_command(Session& s);
// Writes out what is collected and closes the file, saying how closing went.
void close_capture(Session& s);
// Tells the user of a capture write that failed, once per failure.
void report_capture_failure(Session& s);
// What came in before the program was told to end, still waiting on the line,
// goes through the terminal into the capture (a bounded amount).
void capture_waiting_characters(Session& s);
// For the exit chain, at any program end: writes out what is collected and closes
// the file, without a word (the screen may be gone).
void close_capture_at_exit(SessionCapture& capture);

}  // namespace zorvik
