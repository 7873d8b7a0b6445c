/*
 * Brings the machine up in order: signal handlers before curses, and the children's terminal mode
 * noted before curses changes it. Then the display starts, and its charset and erase key set up
 * children and keyboard.
 */
#include "real/real_platform.h"

#include "platform/cp437.h"

namespace zorvik {

bool RealMachine::init(std::string& message) {
  install_termination_handlers();
  set_fatal_signal_chain(&platform.exit_chain);
  children.remember_terminal();
  if (display.start(message) != TerminalDisplay::Start::Ok) return false;
  children.set_utf8(display.utf8());
  KeyDecoder::Options keys;
  keys.utf8 = display.utf8();
  keys.erase = display.erase_char();
  keys.charset = &kCp437ToUnicode;
  keyboard.set_options(keys);
  return true;
}

RealMachine::~RealMachine() { set_fatal_signal_chain(nullptr); }

void RealMachine::restore() { display.restore(&platform.screen); }

}  // namespace zorvik
