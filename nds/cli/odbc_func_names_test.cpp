/*
 * Checks EdsOdbcFuncName at both ends of each id range and just outside them, and that the table
 * holds 99 non-empty names ending with SQLGetSubString.
 */
#include "nds/cli/odbc_func_names.h"

#include <gtest/gtest.h>

#include <string>

namespace nds::cli {
namespace {

// Ids 74 and 1000 both come out unknown, by different routes. 74 lies outside both ranges and
// selects entry 0, while 1000 selects entry 74, which also holds the unknown name.
TEST(EdsOdbcFunc, NamesEachIdByItsEntry) {
  struct Case {
    int32_t id;
    const char* name;
  };
  constexpr Case kCases[] = {
      {-1, "Unknown ODBC Func"},   {0, "Unknown ODBC Func"},      {1, "SQLAllocConnect"},
      {23, "SQLTransact"},         {24, "R24"},                   {39, "R39"},
      {40, "SQLColumns"},          {41, "SQLDriverConnect"},      {73, "SQLAllocHandleStd"},
      {74, "Unknown ODBC Func"},   {1000, "Unknown ODBC Func"},   {1001, "SQLAllocHandle"},
      {1005, "SQLEndTran"},        {1013, "Rxx"},                 {1015, "Rxx"},
      {1016, "SQLSetConnectAttr"}, {1020, "SQLSetStmtAttr"},      {1024, "SQLGetSubString"},
      {1025, "Unknown ODBC Func"}, {2000, "Unknown ODBC Func"},
  };
  for (const Case& c : kCases) {
    EXPECT_STREQ(EdsOdbcFuncName(c.id), c.name) << "id " << c.id;
  }
}

TEST(EdsOdbcFunc, HoldsNinetyNineNamedEntries) {
  for (std::size_t i = 0; i < EdsOdbcFunc.size(); ++i) {
    ASSERT_NE(EdsOdbcFunc[i], nullptr) << i;
    EXPECT_FALSE(std::string(EdsOdbcFunc[i]).empty()) << i;
  }
  EXPECT_STREQ(EdsOdbcFunc[98], "SQLGetSubString");
}

}  // namespace
}  // namespace nds::cli
