#include "platform/platform.h"

#include "platform/exit_chain.h"

namespace zorvik {

namespace {
constexpr int64_t kFrameMs = 33;  // at least 30 frames a second while busy
}

Platform::Platform(Clock& clock_, Keyboard& keyboard_, Display& display_, PortProvider& ports_)
    : clock(clock_),
      keyboard(keyboard_),
      display(display_),
      ports(ports_),
      console(screen, display_),
      console_out(screen, display_) {}

void Platform::present() {
  display.present(screen);
  last_present_ms_ = clock.now_ms();
}

void Platform::refresh_if_due() {
  if (clock.now_ms() - last_present_ms_ >= kFrameMs) present();
}

void Platform::wait(int64_t deadline_ms, bool wake_on_keys) {
  present();
  sources_.clear();
  if (wake_on_keys) sources_.push_back(&keyboard);
  if (line_) sources_.push_back(line_);
  clock.wait_until(deadline_ms, sources_);
  if (g_termination_requested) end_program(0);
  if (line_) line_->service();
}

void Platform::delay(int ms) {
  const int64_t deadline = clock.now_ms() + ms;
  while (clock.now_ms() < deadline) wait(deadline, false);
}

bool Platform::key_waiting() { return keyboard.key_waiting(); }

uint8_t Platform::read_key() {
  while (!keyboard.key_waiting()) wait_until(kNever);
  return keyboard.read_key();
}

}  // namespace zorvik
