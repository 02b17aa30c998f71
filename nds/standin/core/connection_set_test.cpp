// The process-wide set of named connections: connect makes the new one
// current, make current switches, disconnect by name and all close them,
// and a connection busy with another thread's call answers busy at once.
#include "nds/standin/core/connection_set.h"

#include <gtest/gtest.h>

#include <future>

#include "nds/standin/core/testing/core_test_base.h"

namespace nds::standin::testing {
namespace {

class ConnectionSetTest : public CoreTest {
 protected:
  ConnectRequest Alice(std::string_view target) { return {target, "alice", kAlicePassword}; }
  ConnectionSet set_{TestProfile()};
  DiagList out_;
};

TEST_F(ConnectionSetTest, TwoNamedConnectionsMadeCurrentInTurnThenDisconnected) {
  ASSERT_NE(set_.Connect("c1", Alice("db1@srv1"), out_), Outcome::kFailure);
  EXPECT_EQ(set_.CurrentName(), "c1");
  ASSERT_NE(set_.Connect("c2", Alice("db2@srv1"), out_), Outcome::kFailure);
  EXPECT_EQ(set_.CurrentName(), "c2");
  EXPECT_EQ(set_.Current()->database().name, "db2");

  EXPECT_EQ(set_.Connect("c1", Alice("db1@srv1"), out_), Outcome::kFailure);
  EXPECT_EQ(out_.records().back().native, kNameInUse);

  EXPECT_EQ(set_.MakeCurrent("c1", out_), Outcome::kSuccess);
  EXPECT_EQ(set_.Current()->database().name, "db1");
  EXPECT_EQ(set_.MakeCurrent("c2", out_), Outcome::kSuccess);
  EXPECT_EQ(set_.Current()->database().name, "db2");
  EXPECT_EQ(set_.MakeCurrent("c9", out_), Outcome::kFailure);
  EXPECT_EQ(out_.records().back().native, kUnknownConnection);
  EXPECT_EQ(set_.CurrentName(), "c2");

  EXPECT_EQ(set_.Disconnect("c2", out_), Outcome::kSuccess);
  EXPECT_EQ(set_.Current(), nullptr);
  EXPECT_EQ(set_.Names(), std::vector<std::string>{"c1"});
  EXPECT_EQ(set_.Disconnect("c2", out_), Outcome::kFailure);
  EXPECT_EQ(out_.records().back().native, kUnknownConnection);

  ASSERT_NE(set_.Connect("c3", Alice("db3@srv2"), out_), Outcome::kFailure);
  EXPECT_EQ(set_.DisconnectAll(out_), Outcome::kSuccess);
  EXPECT_TRUE(set_.Names().empty());
  EXPECT_EQ(set_.Current(), nullptr);
}

TEST_F(ConnectionSetTest, ADormantConnectionLeavesNoneCurrentUntilTheNextSwitch) {
  ASSERT_NE(set_.Connect("c1", Alice("db1@srv1"), out_), Outcome::kFailure);
  ASSERT_NE(set_.Connect("c2", Alice("db2@srv1"), out_), Outcome::kFailure);
  EXPECT_EQ(set_.MakeDormant("c1", out_), Outcome::kSuccess);  // not current: no change
  EXPECT_EQ(set_.CurrentName(), "c2");
  EXPECT_EQ(set_.MakeDormant("c2", out_), Outcome::kSuccess);
  EXPECT_EQ(set_.Current(), nullptr);
  EXPECT_EQ(set_.MakeDormant("c9", out_), Outcome::kFailure);
  EXPECT_EQ(out_.records().back().native, kUnknownConnection);
  EXPECT_EQ(set_.MakeCurrent("c1", out_), Outcome::kSuccess);
  EXPECT_EQ(set_.CurrentName(), "c1");
}

TEST_F(ConnectionSetTest, AFailedConnectAddsNoName) {
  EXPECT_EQ(set_.Connect("c1", {"", "alice", "wrong"}, out_), Outcome::kFailure);
  EXPECT_EQ(out_.records().back().native, kLoginFailed);
  EXPECT_TRUE(set_.Names().empty());
  EXPECT_EQ(set_.CurrentName(), "");
}

TEST_F(ConnectionSetTest, AConnectionBusyInAnotherThreadAnswersBusyAtOnce) {
  auto holder = OpenAlice();
  ASSERT_NE(set_.Connect("c1", Alice("db1@srv1"), out_), Outcome::kFailure);
  ASSERT_NE(set_.Connect("c2", Alice("db1@srv1"), out_), Outcome::kFailure);
  auto busy = set_.Find("c1");
  busy->set_lock_wait_ms(30000);
  ASSERT_EQ(Run(*holder, "begin immediate; insert into only_db1 values (1, 'h')"),
            Outcome::kSuccess);
  std::promise<void> entered;
  auto waiting = std::async(std::launch::async, [&] {
    DiagList out;
    ConnectionCall call(*busy, out);
    entered.set_value();
    return call.entered() ? busy->Run("insert into only_db1 values (2, 'w')", out)
                          : Outcome::kFailure;
  });
  entered.get_future().wait();
  DiagList answers;
  EXPECT_EQ(set_.MakeCurrent("c1", answers), Outcome::kFailure);
  EXPECT_EQ(set_.Disconnect("c1", answers), Outcome::kFailure);
  ASSERT_EQ(answers.records().size(), 2u);
  EXPECT_EQ(answers.records()[0].native, kBusy);
  EXPECT_EQ(answers.records()[1].native, kBusy);
  EXPECT_EQ(set_.CurrentName(), "c2");
  // The other connection of the set is free meanwhile.
  EXPECT_EQ(set_.MakeCurrent("c2", answers), Outcome::kSuccess);
  EXPECT_EQ(Run(*holder, "commit"), Outcome::kSuccess);
  EXPECT_EQ(waiting.get(), Outcome::kSuccess);
  EXPECT_EQ(set_.Disconnect("c1", answers), Outcome::kSuccess);
}

}  // namespace
}  // namespace nds::standin::testing
