/*
 * Holds the names that diagnostic records give a failing client call. Entry 0 is the unknown name,
 * entries 1 to 73 follow the ODBC function numbers, entry 74 stands for id 1000, and entries 75 to
 * 98 stand for ids 1001 to 1024. EdsOdbcFuncIndex in the header picks the entry, so the order and
 * size of this table must match that arithmetic.
 */
#include "nds/cli/odbc_func_names.h"

namespace nds::cli {

// Worked lookup: id 1016 gives 74 + (1016 - 1000) = 90, which is "SQLSetConnectAttr". The R24 to
// R39 and Rxx placeholders fill unused numbers so that every later name keeps its index, and the
// size 99 is the highest index, 98, plus one.
const std::array<const char*, 99> EdsOdbcFunc = {
    "Unknown ODBC Func",
    // 1 to 23
    "SQLAllocConnect", "SQLAllocEnv", "SQLAllocStmt", "SQLBindCol", "SQLCancel",
    "SQLColAttributes", "SQLConnect", "SQLDescribeCol", "SQLDisconnect", "SQLError",
    "SQLExecDirect", "SQLExecute", "SQLFetch", "SQLFreeConnect", "SQLFreeEnv", "SQLFreeStmt",
    "SQLGetCursorName", "SQLNumResultCols", "SQLPrepare", "SQLRowCount", "SQLSetCursorName",
    "SQLSetParam", "SQLTransact",
    // 24 to 39: numbers with no function of their own
    "R24", "R25", "R26", "R27", "R28", "R29", "R30", "R31", "R32", "R33", "R34", "R35", "R36",
    "R37", "R38", "R39",
    // 40 to 73
    "SQLColumns", "SQLDriverConnect", "SQLGetConnectOption", "SQLGetData", "SQLGetFunctions",
    "SQLGetInfo", "SQLGetStmtOption", "SQLGetTypeInfo", "SQLParamData", "SQLPutData",
    "SQLSetConnectOption", "SQLSetStmtOption", "SQLSpecialColumns", "SQLStatistics",
    "SQLTables", "SQLBrowseConnect", "SQLColumnPrivileges", "SQLDataSources",
    "SQLDescribeParam", "SQLExtendedFetch", "SQLForeignKeys", "SQLMoreResults", "SQLNativeSQL",
    "SQLNumParams", "SQLParamOptions", "SQLPrimaryKeys", "SQLProcedureColumns",
    "SQLProcedures", "SQLSetPos", "SQLSetScrollOptions", "SQLTablePrivileges", "SQLDrivers",
    "SQLBindParameter", "SQLAllocHandleStd",
    // 74: id 1000
    "Unknown ODBC Func",
    // 75 to 98: ids 1001 to 1024
    "SQLAllocHandle", "SQLBindParm", "SQLCloseCursor", "SQLCopyDesc", "SQLEndTran",
    "SQLFreeHandle", "SQLGetConnectAttr", "SQLGetDescField", "SQLGetDescRec",
    "SQLGetDiagField", "SQLGetDiagRec", "SQLGetEnvAttr", "Rxx", "SQLGetStmtAttr", "Rxx",
    "SQLSetConnectAttr", "SQLSetDescField", "SQLSetDescRec", "SQLSetEnvAttr", "SQLSetStmtAttr",
    "SQLFetchScroll", "SQLGetLength", "SQLGetPosition", "SQLGetSubString",
};

}  // namespace nds::cli
