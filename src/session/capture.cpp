#include "session/capture.h"

namespace zorvik {

void SessionCapture::put(std::span<const uint8_t> chars) {
  if (!CaptureActive) return;
  for (uint8_t c : chars) {
    if (CaptureBuffer.Tail > 1024) flush_capture(*this);
    put_byte(CaptureBuffer, c);
  }
}

void flush_capture(SessionCapture& capture) {
  RingBuffer& buf = capture.CaptureBuffer;
  if (capture.CaptureOpen && !buffer_empty(buf)) {
    // The buffer is only ever filled from position 1, so it is one run.
    uint16_t head = buf.Head, tail = buf.Tail;
    if (tail > head) capture.file.write(&buf.Data[head], tail - head);
  }
  clear_buffer(buf);
}

}  // namespace zorvik
