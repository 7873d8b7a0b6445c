#include "platform/exit_chain.h"

#include <cstdlib>
#include <vector>

namespace zorvik {

volatile std::sig_atomic_t g_termination_requested = 0;

namespace {
std::vector<std::function<void()>>& procedures() {
  static std::vector<std::function<void()>> list;
  return list;
}
}  // namespace

void ExitChain::install(std::function<void()> procedure) {
  procedures().push_back(std::move(procedure));
}

void ExitChain::run() {
  auto& list = procedures();
  while (!list.empty()) {
    // Taken off before it runs, so a procedure that fails is not run again.
    auto procedure = std::move(list.back());
    list.pop_back();
    procedure();
  }
}

bool ExitChain::empty() const { return procedures().empty(); }

size_t ExitChain::size() const { return procedures().size(); }

void ExitChain::truncate(size_t count) {
  if (procedures().size() > count) procedures().resize(count);
}

ExitChain& exit_chain() {
  static ExitChain chain;
  return chain;
}

void end_program(int code) {
  exit_chain().run();
  std::_Exit(code);
}

}  // namespace zorvik
