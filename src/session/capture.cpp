#include "session/capture.h"

#include <algorithm>
#include <cstring>

#include "screen/input.h"
#include "screen/messages.h"
#include "session/session.h"

namespace zorvik {

namespace {
constexpr int kDeviceInvalidHere = 300;
constexpr size_t kCapturePathMax = 40;
// At the end of the program, at most this much waiting input is still taken in.
constexpr int kWaitingPassesMax = 64;

// Opens the named file for capture: an existing file is appended to, a missing one
// created (never through a link). A device or FIFO is refused without being
// opened; an empty file is simply appended to. Returns the DOS code.
int open_capture_file(File& file, const std::string& name) {
  if (file.open_regular(name, OpenMode::ReadWrite)) {
    const int64_t end = file.size();
    if (end < 0 || !file.seek(end)) {
      const int code = file.last_error != 0 ? file.last_error : dos::kReadError;
      file.close();
      return code;
    }
    return dos::kOk;
  }
  if (file.last_error != dos::kFileNotFound) return file.last_error;
  return file.create_new(name) ? dos::kOk : file.last_error;
}

void open_capture(Session& s) {
  SessionCapture& c = s.capture;
  bool escaped = false;
  const std::string name =
      ask_file_name(s.ui, escaped, s.config.SessionCapturePath.str(), "Session Capture",
                    "Enter [Drive:][Path\\]Filename", 0, 2, kDeviceInvalidHere);
  s.config.SessionCapturePath.set_padded(name.substr(0, std::min(name.size(), kCapturePathMax)));
  if (escaped) return;
  const int code = open_capture_file(c.file, name);
  if (code != dos::kOk) {
    show_dos_error(s.ui, code);
    return;
  }
  clear_buffer(c.CaptureBuffer);
  c.WriteError = 0;
  c.FailureUnreported = false;
  c.CaptureOpen = true;
  c.CaptureActive = true;
}

char capture_menu_choice(Session& s) {
  Toolkit& ui = s.ui;
  open_window(ui, 26, 4, 52, 15, 1, true, "");
  write_at(ui, 4, 3, kHighlight, "Session Capture File");
  const Menu menu = Menu(34, 8, 6)
                        .item("Close")
                        .item(s.capture.CaptureActive ? "Pause" : "Resume")
                        .item("EXit", 2);
  const char choice = pick_from_menu(ui, menu);
  close_window(ui);
  return choice;
}
}  // namespace

void SessionCapture::put(std::span<const uint8_t> chars) {
  constexpr uint16_t kFull = RingBuffer::kPositions;  // Tail of a buffer holding 1,024
  while (!chars.empty()) {
    if (CaptureBuffer.Tail >= kFull) flush_capture(*this);
    // Also stops the run at a write that has just failed.
    if (!CaptureActive) return;
    const size_t n = std::min<size_t>(chars.size(), kFull - CaptureBuffer.Tail);
    std::memcpy(&CaptureBuffer.Data[CaptureBuffer.Tail], chars.data(), n);
    CaptureBuffer.Tail = static_cast<uint16_t>(CaptureBuffer.Tail + n);
    chars = chars.subspan(n);
  }
}

void flush_capture(SessionCapture& capture) {
  RingBuffer& buf = capture.CaptureBuffer;
  if (capture.CaptureOpen && !buffer_empty(buf)) {
    // The buffer is only ever filled from position 1, so it is one run.
    const uint16_t head = buf.Head, tail = buf.Tail;
    const size_t n = tail > head ? tail - head : 0;
    const size_t written = capture.file.write(&buf.Data[head], n);
    if (written < n) {
      capture.WriteError =
          capture.file.last_error != 0 ? capture.file.last_error : dos::kWriteError;
      capture.FailureUnreported = true;
      capture.CaptureActive = false;
    }
  }
  clear_buffer(buf);
  capture.HeldSinceMs = -1;
}

void flush_capture_when_due(SessionCapture& capture, int64_t now_ms) {
  if (buffer_empty(capture.CaptureBuffer)) {
    capture.HeldSinceMs = -1;
    return;
  }
  if (capture.HeldSinceMs < 0) capture.HeldSinceMs = now_ms;
  if (now_ms - capture.HeldSinceMs >= kCaptureHoldMs) flush_capture(capture);
}

void capture_command(Session& s) {
  SessionCapture& c = s.capture;
  if (!c.CaptureOpen) {
    open_capture(s);
    return;
  }
  flush_capture(c);
  report_capture_failure(s);
  const char choice = s.QuitRequested ? 'C' : capture_menu_choice(s);
  switch (choice) {
    case 'C': close_capture(s); break;
    case 'P':
    case 'R': c.CaptureActive = !c.CaptureActive; break;
    default: break;  // EXit or Esc
  }
}

void close_capture(Session& s) {
  SessionCapture& c = s.capture;
  if (!c.CaptureOpen) return;
  flush_capture(c);
  c.CaptureOpen = false;
  c.CaptureActive = false;
  c.FailureUnreported = false;
  // A block that did not go in is as much a failure as the close itself.
  const bool closed = c.file.close();
  if (!closed || c.WriteError != 0)
    show_error(s.ui, "Error Closing Session Capture File");
  else
    show_status(s.ui, "Closing Session Capture File");
}

void report_capture_failure(Session& s) {
  SessionCapture& c = s.capture;
  if (!c.FailureUnreported) return;
  c.FailureUnreported = false;
  show_dos_error(s.ui, c.WriteError);
  show_status(s.ui, "Session Capture Paused");
}

void capture_waiting_characters(Session& s) {
  SerialDriver& d = s.driver;
  for (int pass = 0; pass < kWaitingPassesMax && s.capture.CaptureActive; ++pass) {
    d.service();
    if (buffer_empty(d.ReceiveBuffer)) break;
    const std::span<const uint8_t> run = d.readable();
    handle_received_characters(s, run);
    d.consume(run.size());
  }
}

void close_capture_at_exit(SessionCapture& capture) {
  if (!capture.CaptureOpen) return;
  flush_capture(capture);
  capture.CaptureOpen = false;
  capture.CaptureActive = false;
  capture.file.close();
}

}  // namespace zorvik
