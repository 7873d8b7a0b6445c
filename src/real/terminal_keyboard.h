#pragma once
// The user's keyboard: the terminal's input bytes through the key decoder.
#include <unistd.h>

#include "platform/key_decoder.h"
#include "platform/keyboard.h"

namespace zorvik {

class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(Clock& clock, int fd = STDIN_FILENO) : clock_(clock), fd_(fd) {}

  // How the terminal sends Backspace and whether it speaks UTF-8; from the display's
  // start-up. Keys already decoded stay.
  void set_options(const KeyDecoder::Options& options);

  bool key_waiting() override;
  uint8_t read_key() override;
  char32_t typed_character() const override { return decoder_.character(); }

  // Reads what the terminal has sent, so keys count as ready before the wait blocks.
  bool ready() const override;
  void wait_fds(std::vector<WaitFd>& out) const override;
  int64_t next_event_ms() const override { return decoder_.next_event_ms(); }

  // The terminal went away (end of input, hang-up): the program is asked to end.
  bool hung_up() const { return hung_up_; }

 private:
  // Takes all waiting input in blocks (one read per block, not per key).
  void pump() const;

  Clock& clock_;
  int fd_;
  // The queue fills as a side effect of looking, so the const wait interface can
  // look too.
  mutable KeyDecoder decoder_;
  mutable bool hung_up_ = false;
  mutable int64_t last_look_ms_ = -1;  // when the terminal was last asked for input
};

}  // namespace zorvik
