/*
 * Builds the Platform from its back ends and implements its one wait. present() draws the screen
 * and records the copy and time drawn; shown() compares against that copy. wait() either draws now
 * or shortens the deadline to the next frame boundary, blocks on keyboard, line and resize
 * sources, then services the line. run_child, begin_text and end_text hand the terminal to other
 * output and take it back with a redraw.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cstring>

namespace zorvik {

namespace {
// 33 ms is about 30 frames a second.
constexpr int64_t kFrameMs = 33;  // at least 30 frames a second while busy
}

Platform::Platform(Clock& clock_, Keyboard& keyboard_, Display& display_, PortProvider& ports_,
                   ChildRunner* children_)
    : clock(clock_),
      keyboard(keyboard_),
      display(display_),
      ports(ports_),
      children(children_),
      console(screen, display_) {}

void Platform::present() {
  display.present(screen);
  // The copy lets shown() tell whether anything changed since.
  shown_ = screen;
  last_present_ms_ = clock.now_ms();
}

bool Platform::shown() const {
  return screen.cells == shown_.cells && screen.cols == shown_.cols &&
         screen.cursor_col == shown_.cursor_col && screen.cursor_row == shown_.cursor_row &&
         screen.cursor_shape == shown_.cursor_shape;
}

void Platform::refresh_if_due() {
  if (clock.now_ms() - last_present_ms_ >= kFrameMs) present();
}

void Platform::wait(int64_t deadline_ms, bool wake_on_keys) {
  // With the last drawing at 1000, a frame is due at 1033; a change seen at 1010 cuts the deadline
  // to 1033 so the wait returns to draw it.
  const int64_t frame_due = last_present_ms_ + kFrameMs;
  bool owed = false;
  if (shown()) {
    // Nothing to draw; the display still gets to redraw after a resize.
    display.present(screen);
  } else if (clock.now_ms() >= frame_due) {
    present();
  } else {
    owed = true;
    deadline_ms = std::min(deadline_ms, frame_due);
  }
  // Rebuilt each wait, since which sources apply depends on wake_on_keys and whether a line is
  // attached.
  sources_.clear();
  if (wake_on_keys) sources_.push_back(&keyboard);
  if (line_) sources_.push_back(line_);
  if (Waitable* resizes = display.window_changes()) sources_.push_back(resizes);
  clock.wait_until(deadline_ms, sources_);
  if (g_termination_requested) exit_chain.end_program(0);
  // Woken before the frame time, the drawing stays owed and the next wait handles it.
  if (owed && clock.now_ms() >= frame_due) present();
  if (line_) line_->service();
}

void Platform::delay(int ms) {
  // wait() returns early on line activity or a resize, so it is repeated until the time is up.
  const int64_t deadline = clock.now_ms() + ms;
  while (clock.now_ms() < deadline) wait(deadline, false);
}

bool Platform::key_waiting() { return keyboard.key_waiting(); }

uint8_t Platform::read_key() {
  while (!keyboard.key_waiting()) wait_until(kNever);
  return keyboard.read_key();
}

int Platform::run_child(const ChildRun& run, int* exit_status) {
  if (exit_status) *exit_status = 0;
  // 2 when no runner exists; nothing is suspended.
  if (!children) return 2;
  if (in_text_)
    children->text_mode(false);
  else
    display.suspend();
  int code = 0;
  if (std::unique_ptr<Child> child = children->start(run, code)) {
    // The child's own line is not ours to read while it runs.
    LineService* line = run.line ? nullptr : line_;
    for (;;) {
      child->service();
      if (child->ended()) break;
      sources_.clear();
      sources_.push_back(child.get());
      if (line) sources_.push_back(line);
      // No deadline: only the child or the line wakes this.
      clock.wait_until(kNever, sources_);
      if (g_termination_requested) exit_chain.end_program(0);
      if (line) line->service();
    }
    // Only a child that started sets exit_status; otherwise it stays 0.
    if (exit_status) *exit_status = child->exit_status();
  }
  if (in_text_) {
    children->text_mode(true);
  } else {
    display.resume();
    present();
  }
  return code;
}

void Platform::begin_text() {
  // A no-op when already in text mode or when no child runner exists.
  if (in_text_ || !children) return;
  display.suspend();
  children->text_mode(true);
  in_text_ = true;
}

void Platform::end_text() {
  if (!in_text_) return;
  children->text_mode(false);
  display.resume();
  in_text_ = false;
  // The full screen is drawn again after the text session.
  present();
}

}  // namespace zorvik
