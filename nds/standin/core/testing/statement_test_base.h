// The core's statement fixture: a connection of alice's to db1 (logged)
// and short ways to prepare, bind, run and read statements through the
// core as a stand-in does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "nds/standin/core/statement.h"
#include "nds/standin/core/testing/core_test_base.h"

namespace nds::standin::testing {

class StatementTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    connection_ = OpenAlice();
    ASSERT_NE(outcome_, Outcome::kFailure);
  }
  void TearDown() override {
    statements_.clear();
    connection_.reset();
  }

  Statement& NewStatement(std::string_view name = {}) {
    records_.Clear();
    auto statement = Statement::Create(*connection_, name, records_);
    EXPECT_NE(statement, nullptr);
    statements_.push_back(std::move(statement));
    return *statements_.back();
  }
  Outcome Prepare(Statement& s, std::string_view text) {
    records_.Clear();
    return s.Prepare(text, records_);
  }
  Outcome Execute(Statement& s) {
    records_.Clear();
    return s.Execute(records_);
  }
  // Prepares and executes `text` on a new statement.
  Outcome Direct(std::string_view text) {
    Statement& s = NewStatement();
    const Outcome prepared = Prepare(s, text);
    if (prepared == Outcome::kFailure) return prepared;
    return Execute(s);
  }
  static Value Integer(int64_t v) { return {.type = ValueType::kInteger, .integer = v}; }
  static Value Text(std::string_view v, std::string_view charset = {}) {
    return {.type = ValueType::kText, .bytes = {v.data(), v.size()}, .charset = charset};
  }
  // The first column of each row as UTF-8 text, joined by ','.
  std::string FetchAll(Statement& s) {
    std::string all;
    bool row = false;
    while (s.Fetch(row, records_) != Outcome::kFailure && row) {
      char buffer[256];
      FetchResult got;
      s.GetColumn(0, {TargetType::kText, std::as_writable_bytes(std::span(buffer))}, got,
                  records_);
      if (!all.empty()) all += ",";
      all += got.is_null ? "<null>" : buffer;
    }
    return all;
  }

  std::shared_ptr<Connection> connection_;
  std::vector<std::unique_ptr<Statement>> statements_;
};

}  // namespace nds::standin::testing
