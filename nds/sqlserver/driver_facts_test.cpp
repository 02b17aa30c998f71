// The driver facts (driver_facts_suite.h) of SQLite's ODBC driver.
#include "nds/sqlserver/driver_facts_suite.h"

namespace nds::testing {
namespace {

// SQLite's driver keeps a statement open over a rollback, takes lock
// concurrency as asked, and reports a duplicate key as HY000 with
// SQLite's constraint code 19; it stores an empty LOB bound with length 0
// after one sent at execution as NULL.
INSTANTIATE_TEST_SUITE_P(SQLite, DriverFactsTest,
                         ::testing::Values(DriverFacts{"SQLite", kSqliteSource, true,
                                                       SQL_SUCCESS, SQL_CONCUR_LOCK, "HY000",
                                                       19, "BLOB", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nds::testing
