#include "platform/exit_chain.h"

#include <cstdlib>

namespace zorvik {

volatile std::sig_atomic_t g_termination_requested = 0;

void ExitChain::install(std::function<void()> procedure) {
  procedures_.push_back(std::move(procedure));
}

void ExitChain::run() {
  while (!procedures_.empty()) {
    // Taken off before it runs, so a procedure that fails is not run again.
    auto procedure = std::move(procedures_.back());
    procedures_.pop_back();
    procedure();
  }
}

void ExitChain::end_program(int code) {
  run();
  std::_Exit(code);
}

}  // namespace zorvik
