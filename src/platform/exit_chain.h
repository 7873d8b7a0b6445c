#pragma once
#include <csignal>
#include <functional>

namespace zorvik {

// The procedures run at every program end, the most recently installed first.
// Each runs at most once, whichever way out comes first.
class ExitChain {
 public:
  void install(std::function<void()> procedure);
  void run();
  bool empty() const;
  size_t size() const;
  // Drops the procedures installed after the chain had `count` of them (a run
  // that ended by an exception in a test).
  void truncate(size_t count);
};

ExitChain& exit_chain();

// Set from a signal handler (SIGTERM, SIGHUP, SIGQUIT); the wait looks at it and
// ends the program through the exit chain.
extern volatile std::sig_atomic_t g_termination_requested;

// Runs the exit chain and ends the process with the code.
[[noreturn]] void end_program(int code);

}  // namespace zorvik
