// Real SQLite failures reach the caller as the client's codes through the
// client's mapping table; one failure may leave several records, and a
// login leaves an informational record, delivered to the message sink on
// the caller's thread inside the call.
#include "nds/standin/core/error_map.h"

#include <gtest/gtest.h>

#include <thread>

#include "nds/standin/core/testing/core_test_base.h"

namespace nds::standin::testing {
namespace {

struct FailureCase {
  const char* name;
  const char* sql;
  int32_t native;
  const char* sqlstate;
};

constexpr const char* kSchema =
    "create table parent (id integer primary key);"
    "create table child (id integer primary key, parent_id integer not null references parent(id),"
    " amount integer check (amount > 0), code text unique);"
    "insert into parent values (1);"
    "insert into child values (1, 1, 5, 'a');";

const FailureCase kFailures[] = {
    {"PrimaryKey", "insert into child values (1, 1, 5, 'b')", kDuplicate, "23000"},
    {"Unique", "insert into child values (2, 1, 5, 'a')", kDuplicate, "23000"},
    {"Check", "insert into child values (2, 1, -5, 'b')", kCheck, "23000"},
    {"NotNull", "insert into child values (2, null, 5, 'b')", kNotNull, "23000"},
    {"ForeignKey", "insert into child values (2, 7, 5, 'b')", kForeignKey, "23000"},
    {"Syntax", "insret into child values (2)", kSyntax, "42000"},
    {"MissingTable", "select * from nowhere", kNoTable, "42S02"},
    {"MissingColumn", "select missing_col from child", kNoColumn, "42S22"},
    {"TooBig", "select zeroblob(2000000000)", kTooBig, "22001"},
};

class ErrorMapping : public CoreTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ErrorMapping, ARealFailureGetsTheClientsCode) {
  auto connection = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  ASSERT_EQ(Run(*connection, kSchema), Outcome::kSuccess);
  EXPECT_EQ(Run(*connection, GetParam().sql), Outcome::kFailure);
  ASSERT_FALSE(records_.records().empty());
  EXPECT_EQ(records_.records()[0].native, GetParam().native) << records_.records()[0].message;
  EXPECT_STREQ(records_.records()[0].sqlstate, GetParam().sqlstate);
  EXPECT_EQ(records_.records()[0].severity, Severity::kError);
}

INSTANTIATE_TEST_SUITE_P(Failures, ErrorMapping, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, ALockHeldPastTheWaitAndAStaleSnapshotGetTheLockTimeout) {
  auto holder = OpenAlice();
  auto reader = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  reader->set_lock_wait_ms(50);
  ASSERT_EQ(Run(*reader, "begin; select count(*) from only_db1"), Outcome::kSuccess);
  ASSERT_EQ(Run(*holder, "insert into only_db1 values (1, 'newer')"), Outcome::kSuccess);
  // The reader's snapshot is older than the last commit: its write cannot
  // go on (SQLITE_BUSY_SNAPSHOT, which no wait mends).
  EXPECT_EQ(Run(*reader, "insert into only_db1 values (2, 'stale')"), Outcome::kFailure);
  EXPECT_EQ(FirstNative(), kLockTimeout);
  EXPECT_EQ(Run(*reader, "rollback"), Outcome::kSuccess);
}

TEST_F(CoreTest, OneFailureLeavesThreeRecordsInOrder) {
  auto connection = OpenAlice();
  ASSERT_NE(outcome_, Outcome::kFailure);
  ASSERT_EQ(Run(*connection, "insert into only_db1 values (1, 'a')"), Outcome::kSuccess);
  EXPECT_EQ(Run(*connection, "insert into only_db1 values (1, 'b')"), Outcome::kFailure);
  ASSERT_EQ(records_.records().size(), 3u);
  EXPECT_EQ(records_.records()[0].native, kDuplicate);
  EXPECT_NE(records_.records()[0].message.find("only_db1.id"), std::string::npos)
      << records_.records()[0].message;
  EXPECT_EQ(records_.records()[1].native, kDuplicateIsam);
  EXPECT_EQ(records_.records()[2].native, kDuplicateIndex);
}

TEST_F(CoreTest, ALoginLeavesAnInformationalRecordThroughTheSinkOnTheCallersThread) {
  auto connection = std::make_shared<Connection>(TestProfile());
  std::vector<std::pair<int32_t, std::thread::id>> delivered;
  records_.SetSink([&](const DiagRecord& r) {
    delivered.emplace_back(r.native, std::this_thread::get_id());
  });
  {
    ConnectionCall call(*connection, records_);
    ASSERT_TRUE(call.entered());
    EXPECT_EQ(connection->Open({"", "alice", kAlicePassword}, records_), Outcome::kSuccessWithInfo);
    // Delivered inside the call, before it returns.
    ASSERT_EQ(delivered.size(), 1u);
  }
  EXPECT_EQ(delivered[0].first, kDatabaseNotice);
  EXPECT_EQ(delivered[0].second, std::this_thread::get_id());
  ASSERT_EQ(records_.records().size(), 1u);
  EXPECT_EQ(records_.records()[0].severity, Severity::kInformation);
  EXPECT_EQ(records_.records()[0].server, "srv1");
  EXPECT_EQ(records_.records()[0].message, "Changed database context to 'db1'.");
  records_.SetSink({});
}

TEST(ErrorMap, AnUnmappedCodeGetsTheClientsGeneralFailureAndADetailIsNeverAFormat) {
  DiagList list;
  AddSqliteFailure(TestProfile(), SQLITE_FULL, "database or disk is full %s %n", list);
  ASSERT_EQ(list.records().size(), 1u);
  EXPECT_EQ(list.records()[0].native, kUnmapped);
  EXPECT_EQ(list.records()[0].message, "Database failure: database or disk is full %s %n");
}

TEST(ErrorMap, AnExtendedCodeFallsBackToItsPrimaryCode) {
  EXPECT_EQ(FindMapping(TestProfile(), SQLITE_IOERR_FSYNC, "disk I/O error")->records[0].native,
            kIo);
  EXPECT_EQ(FindMapping(TestProfile(), SQLITE_BUSY_TIMEOUT, "")->records[0].native, kLockTimeout);
  EXPECT_EQ(FindMapping(TestProfile(), SQLITE_INTERRUPT, "interrupted")->records[0].native,
            kInterrupted);
  EXPECT_EQ(FindMapping(TestProfile(), SQLITE_CONSTRAINT_TRIGGER, ""), nullptr);
}

}  // namespace
}  // namespace nds::standin::testing
