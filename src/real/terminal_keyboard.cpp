#include "real/terminal_keyboard.h"

#include <poll.h>

#include <cerrno>

#include "platform/exit_chain.h"

namespace zorvik {

void TerminalKeyboard::set_options(const KeyDecoder::Options& options) {
  decoder_.set_options(options);
}

void TerminalKeyboard::pump() const {
  last_look_ms_ = clock_.now_ms();
  if (!hung_up_) {
    uint8_t buf[4096];
    for (int blocks = 0; blocks < 16; ++blocks) {
      pollfd p{fd_, POLLIN, 0};
      int r = poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      if (p.revents & (POLLERR | POLLNVAL)) {
        hung_up_ = true;
        break;
      }
      // POLLHUP may come with data still to read; read until the end.
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        hung_up_ = true;
        break;
      }
      decoder_.feed(buf, static_cast<size_t>(n), clock_.now_ms());
      if (static_cast<size_t>(n) < sizeof buf) break;
    }
    // A terminal that is gone is a hang-up: end the program as SIGHUP would.
    if (hung_up_) g_termination_requested = 1;
  }
  decoder_.timeout(clock_.now_ms());
}

bool TerminalKeyboard::key_waiting() {
  if (!decoder_.key_waiting()) {
    // A transfer looks for Esc every few kilobytes; asking the terminal again
    // within the same millisecond finds nothing a person could have typed, and
    // costs a system call. The first look after a wait always asks.
    const int64_t now = clock_.now_ms();
    if (now != last_look_ms_)
      pump();
    else
      decoder_.timeout(now);
  }
  return decoder_.key_waiting();
}

uint8_t TerminalKeyboard::read_key() { return decoder_.read_key(); }

bool TerminalKeyboard::ready() const {
  if (decoder_.key_waiting()) return true;
  if (clock_.now_ms() == last_look_ms_) {
    // Looked within this millisecond already (a transfer looks just before it
    // waits): the wait's own poll watches the terminal, and the first look
    // after the wait reads whatever came.
    last_look_ms_ = -1;
    return hung_up_;
  }
  pump();
  return decoder_.key_waiting() || hung_up_;
}

void TerminalKeyboard::wait_fds(std::vector<WaitFd>& out) const {
  if (!hung_up_) out.push_back({fd_, true, false});
}

}  // namespace zorvik
