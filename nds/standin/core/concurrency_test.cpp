// The process-wide tables (handle registry, connection set, directory
// reads) each take their own mutex: threads that add, find, connect, make
// current and free at once leave every table whole (AddressSanitizer would
// catch a torn container).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "nds/standin/core/connection_set.h"
#include "nds/standin/core/handle_registry.h"
#include "nds/standin/core/testing/core_test_base.h"

namespace nds::standin::testing {
namespace {

TEST_F(CoreTest, ThreadsShareTheRegistryTheSetAndTheDirectory) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 8;
  ConnectionSet set(TestProfile());
  HandleRegistry registry;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        DiagList out;
        const std::string name = "c" + std::to_string(t);
        void* env = registry.Add(std::make_shared<Connection>(TestProfile()), nullptr);
        if (registry.Find(env, kConnectionHandle) == nullptr) ++failures[t];
        if (set.Connect(name, {"", "alice", kAlicePassword}, out) == Outcome::kFailure) ++failures[t];
        if (set.MakeCurrent(name, out) == Outcome::kFailure) ++failures[t];
        (void)set.CurrentName();
        if (set.Disconnect(name, out) == Outcome::kFailure) ++failures[t];
        if (!registry.Free(env, kConnectionHandle)) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_TRUE(set.Names().empty());
  EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
}  // namespace nds::standin::testing
