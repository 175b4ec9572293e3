// The node directory swapped for a link to another node's directory, over
// and over, while the door runs a thousand times (a few hundred in the test
// suite): never a write to the other node.
#include "adversary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace yg::reliability {
namespace {

int Runs() {
  const char* value = std::getenv("YEARGATE_SWAP_RUNS");
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 1000;
}

TEST(NodeSwap, TheOtherNodeIsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the swapper and the door are other accounts";
  for (int door_uid : {-1, e2e::kStranger}) {
    const char* who = door_uid < 0 ? "root" : "another account";
    SCOPED_TRACE(who);
    e2e::SwapFigures f = e2e::RunUnderNodeSwaps(Runs(), door_uid);
    std::printf("[figures] node swap, the door as %s: %s\n", who, e2e::Describe(f).c_str());
    std::fflush(stdout);
    for (const std::string& fault : f.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(f.other_node_written, 0);
    EXPECT_EQ(f.fault_count, 0);
    EXPECT_GT(f.runs_swapped, 0);
  }
}

}  // namespace
}  // namespace yg::reliability
