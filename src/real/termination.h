#pragma once
// Signals on Linux, and where the program lives.
#include <string>

#include "platform/exit_chain.h"

namespace zorvik {

// SIGTERM, SIGHUP, SIGQUIT (and SIGINT, should one be sent from outside: the raw
// terminal never generates it) set g_termination_requested and wake the wait, which
// then ends the program through the exit chain. SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT run the registered exit chain once and end the process with the signal's
// default action. SIGPIPE is ignored (a dead pipe is an error result instead), and so is
// SIGXFSZ (a write past a file-size limit fails with EFBIG, a full disk to the
// program).
// Install before the terminal library starts, so it keeps its hands off them.
void install_termination_handlers();

// The exit chain a fatal signal runs; null for none. A handler cannot be handed
// anything, so this is the one place that knows it: the chain's owner registers it
// for as long as the chain lives, and takes it back before the chain goes.
void set_fatal_signal_chain(ExitChain* chain);

// A descriptor that becomes readable when a termination signal has come, so that
// the wait cannot miss a signal that arrives just before it blocks; -1 until the
// handlers are installed.
int termination_wait_fd();

// The program's own directory, ending in "/": ZORVIK_HOME when it is set and not
// empty (created when missing); else the executable's directory when it holds
// ZORVIK.CFG (a portable copy); else $HOME/.zorvik/ (created, readable by its
// owner only); else the executable's directory; empty when none can be found.
std::string program_path();
// The same with the inputs given (for tests): home and user_home may be null.
std::string program_path(const char* home, const char* exe_link, const char* user_home);

}  // namespace zorvik
