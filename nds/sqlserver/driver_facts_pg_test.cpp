// The driver facts (driver_facts_suite.h) of psqlODBC against the test
// server (the nds_pg fixture), with the test DSN's UseDeclareFetch=1.
#include "nds/sqlserver/driver_facts_suite.h"

namespace nds::testing {
namespace {

// psqlODBC closes its statements at a rollback, answers lock concurrency
// with 01S02 and holds row-version concurrency, and passes PostgreSQL's
// unique-violation state; it stores an empty LOB bound with length 0 as
// the empty value whatever the execution before sent.
INSTANTIATE_TEST_SUITE_P(PostgreSQL, DriverFactsTest,
                         ::testing::Values(DriverFacts{
                             "PostgreSQL",
                             std::string(kPostgresSource) + ";UID=" + kPostgresSuperuser + ";",
                             false, SQL_SUCCESS_WITH_INFO, SQL_CONCUR_ROWVER, "23505", -1, "BYTEA",
                             false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nds::testing
