#pragma once
#include <csignal>
#include <functional>
#include <vector>

namespace zorvik {

// The procedures run at every program end, the most recently installed first.
// Each runs at most once, whichever way out comes first. The platform holds the
// program's one chain; the real back end lets a fatal signal reach it.
class ExitChain {
 public:
  void install(std::function<void()> procedure);
  void run();
  bool empty() const { return procedures_.empty(); }
  // Runs the chain and ends the process with the code.
  [[noreturn]] void end_program(int code);

 private:
  std::vector<std::function<void()>> procedures_;
};

// Set from a signal handler (SIGTERM, SIGHUP, SIGQUIT); the wait looks at it and
// ends the program through the exit chain.
extern volatile std::sig_atomic_t g_termination_requested;

}  // namespace zorvik
