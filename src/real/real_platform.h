#pragma once
// The real back ends: the user's terminal through ncursesw, termios serial
// devices (and the built-in modem through a factory), the system clock with
// poll(), and signal handling, gathered into one machine for main().
//
// How main uses it:
//
//   zorvik::RealMachine machine(make_builtin_modem);   // factory: port -> device
//   std::string why;
//   if (!machine.init(why)) {                          // not a tty, too small, ...
//     std::fprintf(stderr, "%s\n", why.c_str());
//     return 1;                                        // the terminal is untouched
//   }
//   // First in the exit chain, so it runs last: after the exit screen and after
//   // the serial driver has closed the port.
//   machine.platform.exit_chain.install([&machine] { machine.restore(); });
//   ... run the program on machine.platform; end with exit_chain.end_program(0) ...
//
// init() installs the signal handlers before curses starts (SIGTERM, SIGHUP and
// SIGQUIT then end the program through the exit chain; fatal signals run the
// platform's chain once and die with the signal, until the machine goes). restore() gives the terminal back in the
// mode it was found and prints the rows of the last screen above its cursor (the
// exit screen's farewell), as the DOS program left it on the screen; it is safe
// to call twice. A child program runs between platform.display.suspend() and
// resume(); platform.run_child does that.
#include <string>

#include "platform/platform.h"
#include "real/child_runner.h"
#include "real/system_clock.h"
#include "real/terminal_display.h"
#include "real/terminal_keyboard.h"
#include "real/termination.h"
#include "real/tty_ports.h"

namespace zorvik {

struct RealMachine {
  explicit RealMachine(TtyPorts::ModemFactory modem)
      : keyboard(clock),
        ports(std::move(modem)),
        children(clock),
        platform(clock, keyboard, display, ports, &children) {}
  ~RealMachine();
  RealMachine(const RealMachine&) = delete;
  RealMachine& operator=(const RealMachine&) = delete;

  // False, with the reason in message, when the program cannot run here.
  bool init(std::string& message);
  void restore();

  SystemClock clock;
  TerminalKeyboard keyboard;
  TerminalDisplay display;
  TtyPorts ports;
  RealChildRunner children;
  Platform platform;
};

}  // namespace zorvik
