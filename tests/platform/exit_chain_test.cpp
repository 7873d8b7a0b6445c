#include "platform/exit_chain.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace zorvik {
namespace {

TEST(ExitChain, RunsNewestFirstAndEachProcedureOnce) {
  ExitChain chain;
  std::string order;
  chain.install([&] { order += 'a'; });
  chain.install([&] { order += 'b'; });
  // A procedure that ends the program again from inside the chain (a fault while
  // closing) must not run itself or those already run a second time.
  chain.install([&] {
    order += 'c';
    chain.run();
  });
  chain.run();
  EXPECT_EQ(order, "cba");
  EXPECT_TRUE(chain.empty());
  chain.run();
  EXPECT_EQ(order, "cba");
}

TEST(ExitChain, EndProgramRunsTheChainThenExitsWithTheCode) {
  EXPECT_EXIT(
      {
        ExitChain chain;
        chain.install([] { std::fputs("closed", stderr); });
        chain.end_program(7);
      },
      ::testing::ExitedWithCode(7), "closed");
}

}  // namespace
}  // namespace zorvik
