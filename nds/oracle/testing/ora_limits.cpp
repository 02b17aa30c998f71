#include "nds/oracle/testing/ora_limits.h"

#include <string>

#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/testing/limit_literals.h"

namespace nds::oracle::testing {
namespace {

using nds::standin::testing::Repeated;
using nds::testing::kDoubleLimits;
using nds::testing::kEAcute;
using nds::testing::kEmoji;
using nds::testing::kHalfWidthA;
using nds::testing::kKatakanaA;
using nds::testing::kRealLimits;
using nds::testing::LiteralColumn;
using nds::testing::LiteralRow;
using nds::testing::Quoted;

constexpr LiteralColumn kColumns[] = {
    {"ID", "NUMBER(10) PRIMARY KEY", "NUMBER", 0, 10, 0},
    {"SI", "SMALLINT", "SMALLINT", 0, 38, 0},
    {"BF", "BINARY_FLOAT", "BINARY_FLOAT"},
    {"BD", "BINARY_DOUBLE", "BINARY_DOUBLE"},
    {"FL", "FLOAT(126)", "FLOAT", 0, 126, 0},
    {"NM", "NUMBER(38)", "NUMBER", 0, 38, 0},
    {"NS", "NUMBER(12,2)", "NUMBER", 0, 12, 2},
    {"NF", "NUMBER", "NUMBER"},
    {"DT", "DATE", "DATE"},
    {"TS", "TIMESTAMP(9)", "TIMESTAMP", 0, 0, 9},
    {"TZ", "TIMESTAMP(6) WITH TIME ZONE", "TIMESTAMP WITH TIME ZONE", 0, 0, 6},
    {"TL", "TIMESTAMP WITH LOCAL TIME ZONE", "TIMESTAMP WITH LOCAL TIME ZONE", 0, 0, 6},
    {"YM", "INTERVAL YEAR(9) TO MONTH", "INTERVAL YEAR TO MONTH", 0, 9, 0},
    {"DS", "INTERVAL DAY(9) TO SECOND(9)", "INTERVAL DAY TO SECOND", 0, 9, 9},
    {"CH", "CHAR(2000)", "CHAR", 2000},
    {"NC", "NCHAR(1000)", "NCHAR", 1000},
    {"RW", "RAW(2000)", "RAW", 2000},
    {"VC", "VARCHAR2(4000)", "VARCHAR2", 4000},
    {"NV", "NVARCHAR2(2000)", "NVARCHAR2", 2000},
    {"LG", "LONG", "LONG"},
    {"CL", "CLOB", "CLOB"},
    {"NL", "NCLOB", "NCLOB"},
    {"BL", "BLOB", "BLOB"},
    {"RL", "REAL", "REAL"},
    {"DP", "DOUBLE PRECISION", "DOUBLE PRECISION"},
    {"RI", "ROWID", "ROWID"},
    {"UR", "UROWID", "UROWID"},
    {"XM", "XMLTYPE", "XML"},
};
constexpr LiteralColumn kLongRaw[] = {
    {"ID", "NUMBER(10) PRIMARY KEY", "NUMBER", 0, 10, 0},
    {"LR", "LONG RAW", "LONG RAW"},
};

const std::string kNines = std::string(38, '9');
// Row ids as long as their types hold: the store keeps them as fixed
// characters of that length, and a shorter one would come back padded.
const std::string kRowid = "AAAR3sAAEAAAACXAAA.0001";
const std::string kURowid = "*" + std::string(3999, 'B');

}  // namespace

std::vector<nds::testing::LiteralTable> OraLimitTables() {
  std::vector<LiteralRow> rows;
  rows.push_back(nds::testing::NullRow(std::size(kColumns)));
  rows.push_back({"2", kNines, kRealLimits.greatest, kDoubleLimits.greatest,
                  "12345678901234567890123456789012345678", kNines, "9999999999.99",
                  "9.9999999999999999999999999999999999999E125", "'9999-12-31 23:59:59'",
                  "'9999-12-31 23:59:59.999999999'", "'9999-12-31 12:00:00.999999 +14:00'",
                  "'9999-12-31 23:59:59.999999'", "'+999999999-11'",
                  "'+999999999 23:59:59.999999999'", Quoted(kEAcute + std::string(1998, 'x')),
                  Quoted(Repeated(kHalfWidthA, 1000)), Quoted(Repeated("FF", 2000)),
                  Quoted(Repeated(kKatakanaA, 1333) + "a"), Quoted(Repeated(kEmoji, 1000)),
                  Quoted(std::string(4000, 'l')), Quoted(Repeated(kEAcute, 2000)),
                  Quoted(Repeated(kEmoji, 1000)), Quoted(Repeated("AB", 2000)),
                  "123456789012345678", "12345678901234567890123456789012345678",
                  Quoted(kRowid), Quoted(kURowid),
                  Quoted("<d>" + Repeated(kKatakanaA, 10000) + "</d>")});
  rows.push_back({"3", "-" + kNines, kRealLimits.least, kDoubleLimits.least,
                  "-0.000001", "-" + kNines, "-9999999999.99",
                  "-9.9999999999999999999999999999999999999E125", "'0001-01-01 00:00:00'",
                  "'0001-01-01 00:00:00.000000000'", "'0001-01-01 12:00:00 -12:00'",
                  "'0001-01-01 00:00:00'", "'-999999999-11'", "'-999999999 23:59:59.999999999'",
                  Quoted(std::string(2000, 'z')), Quoted(std::string(1000, 'n')), "'00'", "'a'",
                  "'b'", "'x'", "EMPTY_CLOB()", "EMPTY_CLOB()", "EMPTY_BLOB()",
                  "-123456789012345678", "-12345678901234567890123456789012345678",
                  Quoted(std::string(23, 'A')), Quoted("*" + std::string(3999, 'A')),
                  "'<e/>'"});
  LiteralRow small(std::size(kColumns), "NULL");
  small[0] = "4";
  small[1] = "0";
  small[2] = "0.5";
  small[3] = "-0.5";
  small[4] = "0.5";
  small[5] = "0";
  small[6] = "0.01";
  small[7] = "1E-130";
  small[12] = "'+0-0'";
  small[13] = "'0 0:00:00.000000001'";
  small[23] = "1E-130";
  small[24] = "-1E-130";
  rows.push_back(small);
  // The server's typed literals, each landing as its column keeps it.
  LiteralRow typed(std::size(kColumns), "NULL");
  typed[0] = "5";
  typed[8] = "DATE '2000-02-29'";
  typed[9] = "TIMESTAMP '2000-02-29 12:34:56.123456789'";
  typed[10] = "TIMESTAMP '2000-02-29 12:34:56.5 +05:30'";
  typed[11] = "TIMESTAMP '1999-12-31 23:59:59.999999'";
  typed[12] = "INTERVAL '123456789-11' YEAR(9) TO MONTH";
  typed[13] = "INTERVAL '-12 3:04:05.123456789' DAY(2) TO SECOND(9)";
  typed[18] = "N'" + Repeated(kHalfWidthA, 3) + kEmoji + "'";
  rows.push_back(typed);
  LiteralRow longRawNulls = {"1", "NULL"};
  return {{"ORALIMITS", kColumns, std::move(rows)},
          {"ORALONGRAW", kLongRaw,
           {longRawNulls, {"2", Quoted(Repeated("A5", 1 << 20))}, {"3", "'00'"}}}};
}

}  // namespace nds::oracle::testing
