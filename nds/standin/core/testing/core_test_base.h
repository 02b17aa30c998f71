// The core's test fixture: a scratch folder in the standard layout
// (standin_fixture.h), its directory named by the test profile's variable,
// and connections opened through the core as a stand-in opens them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "nds/standin/core/connection.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/core/testing/test_profile.h"

namespace nds::standin::testing {

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeStandardDatabases();
    scratch_.WriteDirectory(StandinScratch::StandardDirectory(), kTestDirectoryVariable);
  }

  // A connection opened with `request`; its outcome in `outcome_` and its
  // records in `records_`.
  std::shared_ptr<Connection> Open(const ConnectRequest& request) {
    auto connection = std::make_shared<Connection>(TestProfile());
    records_.Clear();
    ConnectionCall call(*connection, records_);
    outcome_ = call.entered() ? connection->Open(request, records_) : Outcome::kFailure;
    return connection;
  }
  std::shared_ptr<Connection> OpenAlice(std::string_view target = {}) {
    return Open({target, "alice", kAlicePassword});
  }

  // Runs `sql` on `connection` inside a call; its records in `records_`.
  Outcome Run(Connection& connection, std::string_view sql) {
    records_.Clear();
    ConnectionCall call(connection, records_);
    return call.entered() ? connection.Run(sql, records_) : Outcome::kFailure;
  }
  Outcome Switch(Connection& connection, std::string_view database) {
    records_.Clear();
    ConnectionCall call(connection, records_);
    return call.entered() ? connection.SwitchDatabase(database, records_) : Outcome::kFailure;
  }

  int32_t FirstNative() const {
    return records_.records().empty() ? 0 : records_.records().front().native;
  }

  StandinScratch scratch_;
  DiagList records_;
  Outcome outcome_ = Outcome::kFailure;
};

}  // namespace nds::standin::testing
