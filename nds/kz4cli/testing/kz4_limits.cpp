#include "nds/kz4cli/testing/kz4_limits.h"

#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/testing/limit_literals.h"

namespace nds::kz4cli::testing {
namespace {

using nds::standin::testing::Repeated;
using nds::testing::kBigintLimits;
using nds::testing::kDoubleLimits;
using nds::testing::kEAcute;
using nds::testing::kEmoji;
using nds::testing::kHalfWidthA;
using nds::testing::kIntegerLimits;
using nds::testing::kKatakanaA;
using nds::testing::kRealLimits;
using nds::testing::kSmallintLimits;
using nds::testing::LiteralColumn;
using nds::testing::LiteralRow;
using nds::testing::Quoted;

constexpr LiteralColumn kScalars[] = {
    {"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
    {"SI", "SMALLINT", "SMALLINT"},
    {"IT", "INTEGER", "INTEGER"},
    {"BI", "BIGINT", "BIGINT"},
    {"RE", "REAL", "REAL"},
    {"DB", "DOUBLE", "DOUBLE"},
    {"FL", "FLOAT", "FLOAT"},
    {"D1", "DECIMAL(31,31)", "DECIMAL", 0, 31, 31},
    {"D0", "DECIMAL(31,0)", "DECIMAL", 0, 31, 0},
    {"NU", "NUMERIC(5,2)", "NUMERIC", 0, 5, 2},
    {"DA", "DATE", "DATE"},
    {"TI", "TIME", "TIME"},
    {"TS", "TIMESTAMP", "TIMESTAMP"},
    {"CH", "CHAR(254)", "CHAR", 254},
    {"FB", "CHAR(254) FOR BIT DATA", "CHAR FOR BIT DATA", 254},
    {"GR", "GRAPHIC(127)", "GRAPHIC", 127},
};
constexpr LiteralColumn kVarchar[] = {{"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
                                      {"VC", "VARCHAR(32672)", "VARCHAR", 32672}};
constexpr LiteralColumn kVargraphic[] = {{"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
                                         {"VG", "VARGRAPHIC(16336)", "VARGRAPHIC", 16336}};
constexpr LiteralColumn kVarBits[] = {
    {"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
    {"VB", "VARCHAR(32672) FOR BIT DATA", "VARCHAR FOR BIT DATA", 32672}};
// The long types as long as a row beside an INTEGER key holds them: the
// types' own longest pass the store's row (long_varchar_test.cpp).
constexpr LiteralColumn kLongVarchar[] = {{"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
                                          {"LV", "LONG VARCHAR", "LONG VARCHAR", 32688}};
constexpr LiteralColumn kLongVargraphic[] = {
    {"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
    {"LG", "LONG VARGRAPHIC", "LONG VARGRAPHIC", 16344}};
constexpr LiteralColumn kLongBits[] = {
    {"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
    {"LB", "LONG VARCHAR FOR BIT DATA", "LONG VARCHAR FOR BIT DATA", 32688}};
constexpr LiteralColumn kLobs[] = {{"ID", "INTEGER NOT NULL PRIMARY KEY", "INTEGER"},
                                   {"CL", "CLOB(2M)", "CLOB"},
                                   {"DC", "DBCLOB(1M)", "DBCLOB"},
                                   {"BL", "BLOB(2M)", "BLOB"},
                                   {"XM", "XML", "XML"}};

std::string Hex(const std::string& digits) { return "X'" + digits + "'"; }

// Row 1 of NULLs, then the given rows.
std::vector<LiteralRow> WithNulls(std::size_t columns, std::vector<LiteralRow> rows) {
  rows.insert(rows.begin(), nds::testing::NullRow(columns));
  return rows;
}

}  // namespace

std::vector<nds::testing::LiteralTable> Kz4LimitTables() {
  const std::string nines31 = std::string(31, '9');
  return {
      {"KSCALARS", kScalars,
       WithNulls(std::size(kScalars),
                 {{"2", kSmallintLimits.greatest, kIntegerLimits.greatest, kBigintLimits.greatest,
                   kRealLimits.greatest, kDoubleLimits.greatest, kDoubleLimits.greatest,
                   "0." + nines31, nines31,
                   "999.99", "'9999-12-31'", "'24:00:00'", "'9999-12-31-23.59.59.999999'",
                   Quoted(kEAcute + std::string(252, 'c')), Hex(Repeated("FF", 254)),
                   Quoted(Repeated(kHalfWidthA, 127))},
                  {"3", kSmallintLimits.least, kIntegerLimits.least, kBigintLimits.least,
                   kRealLimits.least, kDoubleLimits.least, "-4.9E-324",
                   "-0." + nines31, "-" + nines31, "-999.99", "'0001-01-01'", "'00:00:00'",
                   "'0001-01-01-00.00.00.000000'", Quoted(std::string(254, 'c')),
                   Hex(Repeated("00", 254)), Quoted(std::string(127, 'g'))},
                  // Typed literals in the server's forms, and fixed-length
                  // texts shorter than their columns (kept blank-padded).
                  {"4", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
                   "DATE '02/29/2000'", "TIME '13.30.00'", "TIMESTAMP '2000-02-29-12.34.56.5'",
                   Quoted(kEAcute), "NULL", Quoted(kHalfWidthA)},
                  {"5", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL",
                   "DATE('2000-02-29')", "TIME('24:00:00')",
                   "TIMESTAMP('2000-02-29 12:34:56.123456')", "NULL", "NULL", "NULL"}})},
      {"KVARCHAR", kVarchar,
       WithNulls(2, {{"2", Quoted(Repeated(kKatakanaA, 10890) + "ab")}, {"3", "''"}})},
      {"KVARGRAPHIC", kVargraphic,
       WithNulls(2, {{"2", Quoted(Repeated(kEmoji, 8168))}, {"3", "''"}})},
      {"KVARBITS", kVarBits, WithNulls(2, {{"2", Hex(Repeated("FF", 32672))}, {"3", "X''"}})},
      {"KLONGVARCHAR", kLongVarchar,
       WithNulls(2, {{"2", Quoted(Repeated(kKatakanaA, 10896))}, {"3", "''"}})},
      {"KLONGVARGRAPHIC", kLongVargraphic,
       WithNulls(2, {{"2", Quoted(Repeated(kEmoji, 8172))}, {"3", "''"}})},
      {"KLONGBITS", kLongBits,
       WithNulls(2, {{"2", Hex(Repeated("A5", 32688))}, {"3", "X''"}})},
      {"KLOBS", kLobs,
       WithNulls(5, {{"2", Quoted(Repeated(kKatakanaA, 10890) + "ab"),
                      Quoted(Repeated(kEmoji, 8168)), Hex(Repeated("A5", 16336)),
                      Quoted("<d>" + Repeated(kKatakanaA, 10000) + "</d>")},
                     {"3", "''", "''", "X''", "'<e/>'"}})},
  };
}

}  // namespace nds::kz4cli::testing
