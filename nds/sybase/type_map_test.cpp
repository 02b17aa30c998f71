// libkyoc1403.so loaded as a bridge loads it, moving tables that hold
// every type of the Sybase type map at its limits, made and filled with
// the client's own DDL and literals (binary data as 0x literals), through
// copy into the store and return, and through transfer, committing both
// sides every two rows. Each target table is compared with the source
// cell for cell as SQLite holds it (storage class and every byte), by a
// reader that shares no code with the client. Beside it, what a move
// answers for values it cannot carry: a type the map refuses, a value the
// client cannot convert, a value cut to its column.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "mds/testing/scratch_instance.h"
#include "nds/framework/nds_layouts.h"
#include "nds/framework/nds_return_codes.h"
#include "nds/framework/row_movers.h"
#include "nds/standin/core/testing/standin_fixture.h"
#include "nds/standin/ct/cts.h"
#include "nds/sybase/testing/sybase_store.h"
#include "nds/testing/end_to_end_steps.h"
#include "nds/testing/limit_literals.h"
#include "nds/testing/literal_table.h"
#include "nds/testing/row_values.h"
#include "nds/testing/sqlite_file.h"
#include "nds/testing/store_tables.h"

namespace nds::sybase::testing {
namespace {

using nds::standin::testing::kAlicePassword;
using nds::standin::testing::Repeated;
using nds::standin::testing::StandinScratch;
using nds::testing::kDoubleLimits;
using nds::testing::kEAcute;
using nds::testing::kEmoji;
using nds::testing::kHalfWidthA;
using nds::testing::kIntegerLimits;
using nds::testing::kRealLimits;
using nds::testing::kSmallintLimits;
using nds::testing::LiteralColumn;
using nds::testing::LiteralRow;
using nds::testing::LiteralTable;
using nds::testing::Pattern;
using nds::testing::Quoted;

constexpr uint8_t kDsSybase = 0x14;
// The key of a table whose LOBs are written through the LOB update cursor.
constexpr uint32_t kCallerKey = 0x2;

// Every type but the long character and binary ones, NOT NULL bit aside
// nullable as the client's DDL says it.
constexpr LiteralColumn kScalars[] = {
    {"ID", "int primary key", "INT"},
    {"TI", "tinyint null", "TINYINT"},
    {"SI", "smallint null", "SMALLINT"},
    {"II", "int null", "INT"},
    {"US", "usmallint null", "USMALLINT"},
    {"UI", "uint null", "UINT"},
    {"UG", "uinteger null", "UINTEGER"},
    {"RL", "real null", "REAL"},
    {"FL", "float null", "FLOAT"},
    {"DP", "double precision null", "DOUBLE PRECISION"},
    // The store's numeric image holds 17 bytes: precision 33 at most.
    {"NM", "numeric(33,10) null", "NUMERIC", 0, 33, 10},
    {"DC", "decimal(33,0) null", "DECIMAL", 0, 33, 0},
    {"MN", "money null", "MONEY"},
    {"SM", "smallmoney null", "SMALLMONEY"},
    {"BT", "bit not null", "BIT"},
    {"DT", "datetime null", "DATETIME"},
    {"SD", "smalldatetime null", "SMALLDATETIME"},
    {"DA", "date null", "DATE"},
    {"TM", "time null", "TIME"},
    {"TS", "timestamp null", "TIMESTAMP"},
    {"SY", "sysname null", "SYSNAME"},
    {"LS", "longsysname null", "LONGSYSNAME"},
    // The unsigned types as the server's DDL also spells them.
    {"UU", "unsigned smallint null", "USMALLINT"},
    {"UN", "unsigned int null", "UINT"},
    {"TX", "text null", "TEXT"},
    {"IM", "image null", "IMAGE"},
};
// The longest character and binary types, each in a table of its own: a
// store row holds no two of them beside a key.
constexpr LiteralColumn kBinary[] = {{"ID", "int primary key", "INT"},
                                     {"BI", "binary(16296) null", "BINARY", 16296}};
constexpr LiteralColumn kVarbinary[] = {{"ID", "int primary key", "INT"},
                                        {"VB", "varbinary(16296) null", "VARBINARY", 16296}};
constexpr LiteralColumn kChar[] = {{"ID", "int primary key", "INT"},
                                   {"CH", "char(16296) null", "CHAR", 16296}};
constexpr LiteralColumn kVarchar[] = {{"ID", "int primary key", "INT"},
                                      {"VC", "varchar(16296) null", "VARCHAR", 16296}};
constexpr LiteralColumn kNchar[] = {{"ID", "int primary key", "INT"},
                                    {"NC", "nchar(8148) null", "NCHAR", 8148}};
constexpr LiteralColumn kUnichar[] = {{"ID", "int primary key", "INT"},
                                      {"UC", "unichar(8148) null", "UNICHAR", 8148}};
constexpr LiteralColumn kNvarchar[] = {{"ID", "int primary key", "INT"},
                                       {"NV", "nvarchar(8148) null", "NVARCHAR", 8148}};
constexpr LiteralColumn kUnivarchar[] = {{"ID", "int primary key", "INT"},
                                         {"UV", "univarchar(8148) null", "UNIVARCHAR", 8148}};

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "0x";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

const std::string kNines33 = std::string(33, '9');

// The rows of a table of one long column: NULL, its longest value, its
// least, an ordinary one. A fixed value is as long as its column, as the
// server keeps it.
LiteralTable OneColumn(const char* name, std::span<const LiteralColumn> columns,
                       std::string longest, std::string least, std::string ordinary) {
  return {name,
          columns,
          {{"1", "NULL"}, {"2", std::move(longest)}, {"3", std::move(least)},
           {"4", std::move(ordinary)}}};
}

// The rows as literals: all NULL (the bit 0); each type at the top of its
// range (or its longest); at the bottom (or its shortest); ordinary
// values. Exact numbers, dates and times are written with every digit
// their type keeps. A timestamp column is given NULL, the one value a
// statement may write into it.
std::vector<LiteralTable> LimitTables() {
  const std::string numeric = std::string(23, '9') + "." + std::string(10, '9');
  LiteralRow nulls = nds::testing::NullRow(std::size(kScalars));
  nulls[14] = "0";
  return {
      {"SSCALARS",
       kScalars,
       {nulls,
        {"2", "255", kSmallintLimits.greatest, kIntegerLimits.greatest, "65535", "4294967295",
         "4294967295", kRealLimits.greatest, kDoubleLimits.greatest, "-1.7976931348623157e308",
         numeric,
         kNines33, "922337203685477.5807", "214748.3647", "1", "'9999-12-31 23:59:59.997'",
         "'2079-06-06 23:59'", "'9999-12-31'", "'23:59:59.997'", "NULL",
         Quoted(std::string(30, 's')), Quoted(std::string(253, 'l') + kEAcute), "65535",
         "4294967295", Quoted(Pattern(1 << 20, 2, true)), Hex(Pattern(1 << 20, 3, false))},
        {"3", "0", kSmallintLimits.least, kIntegerLimits.least, "0", "0", "0", kRealLimits.least,
         kDoubleLimits.least, "2.2250738585072014e-308", "-" + numeric, "-" + kNines33,
         "-922337203685477.5808", "-214748.3648", "0", "'1753-01-01 00:00:00.000'",
         "'1900-01-01 00:00'", "'0001-01-01'", "'00:00:00.000'", "NULL",
         "'s'", "'l'", "0", "0", "'x'", Hex(std::string(1, '\0'))},
        {"4", "7", "-7", "7", "7", "7", "7", "1.5", "0.1", "0.1", "1.5000000000", "-7",
         "1234.5678", "-0.0500", "1", "'2000-02-29 12:34:56.500'", "'2000-02-29 12:34'",
         "'2000-02-29'", "'12:34:56.500'", "NULL",
         "'dbo'", "'v" + kEAcute + "'", "7", "7", Quoted(std::string(40000, 'x') + kEAcute),
         Hex(Pattern(32705, 4, false))}}},
      OneColumn("SBINARY", kBinary, Hex(std::string(16296, '\xFF')), Hex(std::string(16296, '\0')),
                Hex(Pattern(16296, 5, false))),
      OneColumn("SVARBINARY", kVarbinary, Hex(std::string(16296, '\xFF')), "0x",
                Hex(std::string("\x00\x7F", 2))),
      OneColumn("SCHAR", kChar, Quoted(kEAcute + std::string(16294, 'c')),
                Quoted(std::string(16296, ' ')), Quoted("abc" + std::string(16293, ' '))),
      OneColumn("SVARCHAR", kVarchar, Quoted(std::string(16294, 'v') + kEAcute), "''",
                Quoted("v" + kEAcute)),
      OneColumn("SNCHAR", kNchar, Quoted(Repeated(kHalfWidthA, 8148)),
                Quoted(std::string(8148, ' ')), Quoted("ab" + kEAcute + std::string(8145, ' '))),
      OneColumn("SUNICHAR", kUnichar, Quoted(Repeated(kEmoji, 4074)),
                Quoted(std::string(8148, ' ')), Quoted(kHalfWidthA + std::string(8147, ' '))),
      OneColumn("SNVARCHAR", kNvarchar, Quoted(std::string(8147, 'n') + kEAcute), "''", "'n'"),
      OneColumn("SUNIVARCHAR", kUnivarchar, Quoted(Repeated(kEmoji, 4074)), "''",
                "'u\xE4\xB8\xAD'"),
  };
}

class SybaseTypeMapMoves : public ::testing::Test, protected nds::testing::EndToEndSteps {
 protected:
  void SetUp() override {
    scratch_.MakeStandardDatabases();
    scratch_.WriteDirectory(TwinDirectory(), CTS_DIRECTORY_VARIABLE);
    ASSERT_NO_FATAL_FAILURE(Attach(std::string(KYO_NDS_DRIVER_DIR) + "/libkyoc1403.so"));
    one_ = Connect("srv1@db1");
    two_ = Connect("srv1@db2");
    ASSERT_NE(one_, nullptr);
    ASSERT_NE(two_, nullptr);
  }
  void TearDown() override {
    Detach({one_, two_});
    EXPECT_EQ(store_.Close(), "");
  }
  NDS_CONN_HDL* Connect(const std::string& cstr) {
    return EndToEndSteps::Connect(cstr, "UTF-8", "alice", kAlicePassword);
  }
  // The store at `location` holding `tables`, each as "dbo.<name>".
  std::string MakeStore(const std::vector<LiteralTable>& tables,
                        const mds::testing::ScratchLocation& location) {
    std::vector<mds::testing::TableSketch> sketches;
    for (const LiteralTable& table : tables) {
      sketches.push_back(nds::testing::LiteralTableSketch(kDsSybase, "dbo", table.name,
                                                          table.columns, kCallerKey));
    }
    return store_.Create(location.path(), {"SYB", std::move(sketches)});
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  nds::testing::StoreTables store_;
  NDS_CONN_HDL* one_ = nullptr;
  NDS_CONN_HDL* two_ = nullptr;
};

// Every table made as the database's owner makes it (without an owner in
// its name), copied into the store and returned into an empty twin in the
// other database, and transferred there: every cell as the source holds
// it.
TEST_F(SybaseTypeMapMoves, EveryTypeAtItsLimitsCrossesCellForCell) {
  const std::vector<LiteralTable> tables = LimitTables();
  ASSERT_EQ(MakeStore(tables, location_), "");
  // The LOB update cursor names the store's table: the moves write a
  // table of that name in the other database.
  const nds::testing::LiteralRun run{
      .source = one_,
      .target = two_,
      .sourceFile = scratch_.PathOf("db1.sqlite"),
      .targetFile = scratch_.PathOf("db2.sqlite"),
      .insert =
          [](const std::string& name, std::span<const LiteralColumn> columns) {
            return nds::testing::MarkedInsert(name, columns, [](std::size_t i) {
              char marker[8];
              std::snprintf(marker, sizeof marker, "@H%04zu", i);
              return std::string(marker);
            });
          },
      .commitEvery = 2};
  for (std::size_t t = 0; t < tables.size(); ++t) {
    ASSERT_NO_FATAL_FAILURE(CrossesEveryMoveCellForCell(tables[t], store_, t, run));
  }
}

// A SMALLDATETIME written to the minute, as the client writes it, moves as
// that minute of that day.
TEST_F(SybaseTypeMapMoves, ASmallDateTimeToTheMinuteMovesAsThatMinute) {
  constexpr LiteralColumn kColumns[] = {{"ID", "int primary key", "INT"},
                                        {"SD", "smalldatetime null", "SMALLDATETIME"}};
  Exec(one_, nds::testing::LiteralTableDdl("dbo.S", kColumns));
  Exec(one_,
       "insert into dbo.S values (1, '2079-06-06 23:59'); insert into dbo.S values "
       "(2, '1900-01-01 00:00'); insert into dbo.S values (3, '2000-02-29 12:34')");
  Exec(two_, nds::testing::LiteralTableDdl("dbo.S", kColumns));
  ASSERT_EQ(MakeStore({{"S", kColumns, {}}}, location_), "");
  EXPECT_EQ(CopyStep(one_, store_, 0, "select ID, SD from dbo.S order by ID", 0, 0,
                     NDS_MOVE_COMMIT_MDS, 0),
            0)
      << StepTexts();
  EXPECT_EQ(ReturnStep(two_, store_, 0, "insert into dbo.S (ID, SD) values (@H0001, @H0002)",
                       0, NDS_MOVE_COMMIT_N),
            0)
      << StepTexts();
  std::string error;
  EXPECT_EQ(nds::testing::SqliteCells(scratch_.PathOf("db2.sqlite"),
                                      "select SD from \"dbo.S\" order by ID", &error),
            (nds::testing::Cells{{"text:2079-06-06 23:59:00.000"},
                                 {"text:1900-01-01 00:00:00.000"},
                                 {"text:2000-02-29 12:34:00.000"}}));
  EXPECT_EQ(error, "");
}

// The server writes a timestamp column itself and refuses any value but
// NULL for it. Rows whose timestamps hold values (written as the server
// writes them, not through the client) are copied into the store, then
// returned into a table of the same DDL and transferred there: every row
// lands, its other columns as the source holds them, and the timestamp is
// the target server's own (the stand-in keeps NULL for it).
TEST_F(SybaseTypeMapMoves, ATimestampColumnHoldingValuesMovesAsTheTargetServerWritesIt) {
  constexpr LiteralColumn kColumns[] = {{"ID", "int primary key", "INT"},
                                        {"TS", "timestamp null", "TIMESTAMP"},
                                        {"V", "varchar(8) null", "VARCHAR", 8}};
  const std::string ddl = nds::testing::LiteralTableDdl("dbo.S", kColumns);
  Exec(one_, ddl);
  scratch_.MakeDatabase("db1.sqlite",
                        "insert into \"dbo.S\" values (1, x'0001000000000E51', 'one');"
                        " insert into \"dbo.S\" values (2, x'00010000000012A0', 'two');"
                        " insert into \"dbo.S\" values (3, NULL, 'three')");
  ASSERT_EQ(MakeStore({{"S", kColumns, {}}}, location_), "");
  ASSERT_EQ(CopyStep(one_, store_, 0, "select ID, TS, V from dbo.S order by ID", 0, 0,
                     NDS_MOVE_COMMIT_MDS, 0),
            0)
      << StepTexts();
  const std::string insert = "insert into dbo.S (ID, TS, V) values (@H0001, @H0002, @H0003)";
  const nds::testing::Cells landed{{"integer:1", "null", "text:one"},
                                   {"integer:2", "null", "text:two"},
                                   {"integer:3", "null", "text:three"}};
  const std::string read = "select ID, TS, V from \"dbo.S\" order by ID";
  std::string error;

  Exec(two_, ddl);
  EXPECT_EQ(ReturnStep(two_, store_, 0, insert, 0, NDS_MOVE_COMMIT_N), 0) << StepTexts();
  EXPECT_EQ(nds::testing::SqliteCells(scratch_.PathOf("db2.sqlite"), read, &error), landed);
  EXPECT_EQ(error, "");

  Exec(two_, "drop table dbo.S");
  Exec(two_, ddl);
  EXPECT_EQ(TransferStep(one_, "select ID, TS, V from dbo.S order by ID", two_, insert,
                         store_.statementTable(), 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR,
                         0),
            0)
      << StepTexts();
  EXPECT_EQ(nds::testing::SqliteCells(scratch_.PathOf("db2.sqlite"), read, &error), landed);
  EXPECT_EQ(error, "");

  // The store's own insert text, which names every column.
  Exec(two_, "drop table dbo.S");
  Exec(two_, ddl);
  int32_t rc = -1;
  ASSERT_EQ(ReturnThrough(two_, store_, MDS_RRS_OPER_INSERT, &rc), "");
  EXPECT_EQ(rc, 0) << text_ << ": " << StepTexts();
  EXPECT_EQ(nds::testing::SqliteCells(scratch_.PathOf("db2.sqlite"), read, &error), landed);
  EXPECT_EQ(error, "");
}

// What a copy and a transfer answer, asking for every unit of work, when
// a value cannot be carried: the type map refuses BIGINT at the open with
// its own code and words; a value the client cannot convert (written past
// the client's reach by another writer) refuses its row; a value cut to
// its column is carried cut, the warning naming the column.
TEST_F(SybaseTypeMapMoves, AValueThatCannotBeCarriedIsAnsweredForWhatItIs) {
  struct Case {
    const char* name;
    LiteralColumn v;    // in the client's DDL and the store's
    const char* value;  // written into the file, not through the client
    const char* money;  // of column M beside it, written the same way
    int32_t rcode;
    int32_t wcode;
    const char* words;  // in NdsTxt or IntTxt of the source record
    bool lands;         // the row reaches the targets
  };
  const Case cases[] = {
      {"a type the map refuses", {"V", "bigint null", "BIGINT"}, "5", "NULL",
       NDS_RET_EDS_DTYPE, 0, "Adt=4 UNKNOWN", false},
      {"a value not converted", {"V", "money null", "MONEY"}, "'1.00001'", "NULL",
       NDS_RET_EDS_CSRFETCH, 0, "could not be converted", false},
      {"a value cut", {"V", "varchar(4) null", "VARCHAR", 4}, "'abcdef'", "1", NDS_RET_WARN,
       NDS_RET_WARN_SDTRUNC, "(COL=2 V VARCHAR cut)", true},
      {"a value cut beside one not converted", {"V", "varchar(4) null", "VARCHAR", 4},
       "'abcdef'", "'1.00001'", NDS_RET_EDS_CSRFETCH, 0, "Cursor Fetch (CONVERT)", false},
  };
  mds::testing::ScratchLocation locations[std::size(cases)];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LiteralColumn columns[] = {
        {"ID", "int primary key", "INT"}, c.v, {"M", "money null", "MONEY"}};
    const std::string ddl = nds::testing::LiteralTableDdl("dbo.V", columns);
    Exec(one_, "drop table if exists dbo.V");
    Exec(two_, "drop table if exists dbo.V");
    Exec(one_, ddl);
    Exec(two_, ddl);
    scratch_.MakeDatabase("db1.sqlite",
                          std::string("insert into \"dbo.V\" values (1, ") + c.value + ", " +
                              c.money + ")");
    ASSERT_EQ(store_.Close(), "");
    ASSERT_EQ(MakeStore({{"V", columns, {}}}, locations[&c - cases]), "");
    const std::string select = "select ID, V, M from dbo.V";
    auto check = [&](int32_t rc) {
      EXPECT_EQ(rc, c.rcode) << StepTexts();
      EXPECT_EQ(fb_.WCode, c.wcode) << StepTexts();
      EXPECT_NE((std::string(fb_.NdsTxt) + fb_.IntTxt).find(c.words), std::string::npos)
          << StepTexts();
    };
    check(CopyStep(one_, store_, 0, select, 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, 0));
    std::string error;
    std::size_t stored = 0;
    store_.ReadEach(0, &error, [&](MDS_STBL_QUERY&) { ++stored; });
    EXPECT_EQ(stored, c.lands ? 1u : 0u) << error;
    check(TransferStep(one_, select, two_,
                       "insert into dbo.V (ID, V, M) values (@H0001, @H0002, @H0003)",
                       store_.statementTable(), 0, 0, NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR,
                       0));
    EXPECT_EQ(nds::testing::SqliteCells(scratch_.PathOf("db2.sqlite"),
                                        "select count(*) from \"dbo.V\"", &error),
              nds::testing::Cells{{c.lands ? "integer:1" : "integer:0"}});
  }
  EXPECT_EQ(store_.Close(), "");  // before its places go
}

}  // namespace
}  // namespace nds::sybase::testing
