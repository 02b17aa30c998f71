// libkyoc1403.so loaded as a bridge loads it, moving a table that holds
// every type of the Sybase type map at its limits, made and filled with
// the client's own DDL and literals (bytes bound, as an application sends
// them), through copy into the store and return, and through transfer.
// Each target table is compared with the source cell for cell as SQLite
// holds it (storage class and every byte), by a reader that shares no
// code with the client. Beside it, what a move answers for values it
// cannot carry: a type the map refuses, a value the client cannot
// convert, a value cut to its column.
#include <gtest/gtest.h>

#include <optional>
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
#include "nds/testing/row_values.h"
#include "nds/testing/sqlite_file.h"
#include "nds/testing/store_tables.h"

namespace nds::sybase::testing {
namespace {

using mds::testing::ColumnSketch;
using nds::standin::testing::kAlicePassword;
using nds::standin::testing::StandinScratch;
using nds::testing::Pattern;

constexpr char kColumns[] =
    "ID, TI, SI, II, RL, FL, NM, DC, MN, SM, BT, DT, SD, DA, TM, BI, CH, NC, UC, VB, VC, NV, UV,"
    " TX, IM";
constexpr int kColumnCount = 25;

// Made as the database's owner makes it: without an owner in its name.
constexpr char kTable[] =
    "create table W (ID int primary key, TI tinyint null, SI smallint null, II int null,"
    " RL real null, FL float null, NM numeric(31,10) null, DC decimal(12,0) null,"
    " MN money null, SM smallmoney null, BT bit not null, DT datetime null,"
    " SD smalldatetime null, DA date null, TM time null, BI binary(4) null, CH char(8) null,"
    " NC nchar(4) null, UC unichar(4) null, VB varbinary(255) null, VC varchar(255) null,"
    " NV nvarchar(100) null, UV univarchar(100) null, TX text null, IM image null)";

mds::testing::TableSketch Sketch() {
  mds::testing::TableSketch sketch = mds::testing::Table(
      "dbo", "W",
      {{"ID", "INT"},
       {"TI", "TINYINT", 0, 1},
       {"SI", "SMALLINT", 0, 1},
       {"II", "INT", 0, 1},
       {"RL", "REAL", 0, 1},
       {"FL", "FLOAT", 0, 1},
       {"NM", "NUMERIC", 0, 1, 31, 10},
       {"DC", "DECIMAL", 0, 1, 12, 0},
       {"MN", "MONEY", 0, 1},
       {"SM", "SMALLMONEY", 0, 1},
       {"BT", "BIT"},
       {"DT", "DATETIME", 0, 1},
       {"SD", "SMALLDATETIME", 0, 1},
       {"DA", "DATE", 0, 1},
       {"TM", "TIME", 0, 1},
       {"BI", "BINARY", 4, 1},
       {"CH", "CHAR", 8, 1},
       {"NC", "NCHAR", 4, 1},
       {"UC", "UNICHAR", 4, 1},
       {"VB", "VARBINARY", 255, 1},
       {"VC", "VARCHAR", 255, 1},
       {"NV", "NVARCHAR", 100, 1},
       {"UV", "UNIVARCHAR", 100, 1},
       {"TX", "TEXT", 0, 1},
       {"IM", "IMAGE", 0, 1}});
  sketch.ds = 0x14;  // Sybase
  sketch.key = mds::testing::KeySketch{"PK_W", {1}, 0x2};
  return sketch;
}

// The rows as literals, every column but the binary ones: all NULL; each
// type at the top of its range (or its longest); at the bottom (or its
// shortest); ordinary values. Exact numbers, dates and times are written
// with every digit their type keeps.
std::string Literals() {
  const std::string longText = std::string(40000, 'x') + "\xC3\xA9";
  return "insert into W (ID, BT) values (1, 0);"
         "insert into W (ID, TI, SI, II, RL, FL, NM, DC, MN, SM, BT, DT, SD, DA, TM, CH, NC,"
         " UC, VC, NV, UV, TX) values (2, 255, 32767, 2147483647, 3.4028234663852886e38,"
         " 1.7976931348623157e308, 999999999999999999999.9999999999, 999999999999,"
         " 922337203685477.5807, 214748.3647, 1, '9999-12-31 23:59:59.997',"
         " '2079-06-06 23:59:00.000', '9999-12-31', '23:59:59.997', 'abcdefgh', 'ab\xC3\xA9\xC3\xA9',"
         " '\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3\xC3\xA9', '" +
         std::string(255, 'v') + "', '" + std::string(99, 'n') + "\xC3\xA9', '" +
         std::string(99, 'u') + "\xE4\xB8\xAD', '" + Pattern(1 << 20, 2, true) +
         "');"
         "insert into W (ID, TI, SI, II, RL, FL, NM, DC, MN, SM, BT, DT, SD, DA, TM, CH, NC,"
         " UC, VC, NV, UV, TX) values (3, 0, -32768, -2147483648, -1.1754943508222875e-38,"
         " -2.2250738585072014e-308, -999999999999999999999.9999999999, -999999999999,"
         " -922337203685477.5808, -214748.3648, 0, '1753-01-01 00:00:00.000',"
         " '1900-01-01 00:00:00.000', '0001-01-01', '00:00:00.000', '        ', '    ',"
         " '    ', '', '', '', 'x');"
         "insert into W (ID, TI, SI, II, RL, FL, NM, DC, MN, SM, BT, DT, SD, DA, TM, CH, NC,"
         " UC, VC, NV, UV, TX) values (4, 7, -7, 7, 1.5, 0.1, 1.5000000000, -7, 1234.5678,"
         " -0.0500, 1, '2000-02-29 12:34:56.500', '2000-02-29 12:34:00.000', '2000-02-29',"
         " '12:34:56.500', 'abc     ', 'abcd', 'abcd', 'v\xC3\xA9', 'n', 'u', '" +
         longText + "');";
}

// The binary columns of rows 2 to 4, bound as bytes.
struct Binaries {
  int32_t id;
  std::string bi, vb, im;
};
std::vector<Binaries> BoundBytes() {
  return {{2, std::string("\xFF\xFF\xFF\xFF", 4), std::string(255, '\xFF'),
           Pattern(1 << 20, 3, false)},
          {3, std::string(4, '\0'), std::string(), std::string(1, '\0')},
          {4, std::string("\x01\x00\x02\x80", 4), std::string("\x00\x7F", 2),
           Pattern(32705, 4, false)}};
}

// Runs `sql` with its markers bound to `values` as binary, through the
// client on srv1 as alice (default database db1): "" or what failed.
std::string RunBound(const std::string& sql, std::vector<std::string*> values) {
  CS_CONTEXT* context = nullptr;
  CS_CONNECTION* connection = nullptr;
  CS_COMMAND* command = nullptr;
  std::string error;
  auto fail = [&](const char* step) {
    if (error.empty()) error = step;
  };
  auto drain = [&] {
    CS_INT type = 0;
    CS_RETCODE rc;
    while ((rc = cts_ct_results(command, &type)) == CS_SUCCEED) {
      if (type != CS_CMD_SUCCEED && type != CS_CMD_DONE) fail("result");
    }
    if (rc != CS_END_RESULTS) fail("results");
  };
  if (cts_cs_ctx_alloc(CS_VERSION_150, &context) != CS_SUCCEED ||
      cts_ct_init(context, CS_VERSION_150) != CS_SUCCEED ||
      cts_ct_con_alloc(context, &connection) != CS_SUCCEED) {
    fail("context");
  }
  char user[] = "alice";
  std::string password(kAlicePassword);
  char server[] = "srv1";
  char name[] = "bytes";
  if (error.empty() &&
      (cts_ct_con_props(connection, CS_SET, CS_USERNAME, user, CS_NULLTERM, nullptr) !=
           CS_SUCCEED ||
       cts_ct_con_props(connection, CS_SET, CS_PASSWORD, password.data(),
                        static_cast<CS_INT>(password.size()), nullptr) != CS_SUCCEED ||
       cts_ct_connect(connection, server, CS_NULLTERM) != CS_SUCCEED ||
       cts_ct_cmd_alloc(connection, &command) != CS_SUCCEED)) {
    fail("connect");
  }
  std::string text = sql;
  if (error.empty() && (cts_ct_dynamic(command, CS_PREPARE, name, CS_NULLTERM, text.data(),
                                       CS_NULLTERM) != CS_SUCCEED ||
                        cts_ct_send(command) != CS_SUCCEED)) {
    fail("prepare");
  }
  if (error.empty()) drain();
  std::vector<CS_INT> lengths;
  for (const std::string* value : values) lengths.push_back(static_cast<CS_INT>(value->size()));
  if (error.empty() &&
      cts_ct_dynamic(command, CS_EXECUTE, name, CS_NULLTERM, nullptr, CS_UNUSED) != CS_SUCCEED) {
    fail("execute");
  }
  for (std::size_t i = 0; error.empty() && i < values.size(); ++i) {
    CS_DATAFMT format{};
    format.datatype = CS_BINARY_TYPE;
    format.maxlength = lengths[i];
    format.status = CS_INPUTVALUE;
    if (cts_ct_setparam(command, &format, values[i]->data(), &lengths[i], nullptr) !=
        CS_SUCCEED) {
      fail("bind");
    }
  }
  if (error.empty() && cts_ct_send(command) != CS_SUCCEED) fail("send");
  if (error.empty()) drain();
  if (command != nullptr) cts_ct_cmd_drop(command);
  if (connection != nullptr) {
    cts_ct_close(connection, CS_UNUSED);
    cts_ct_con_drop(connection);
  }
  if (context != nullptr) {
    cts_ct_exit(context, CS_FORCE_EXIT);
    cts_cs_ctx_drop(context);
  }
  return error;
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
  // The table in both databases, the source filled; the store holding it.
  void MakeTables() {
    Exec(one_, kTable);
    Exec(one_, Literals());
    for (Binaries& row : BoundBytes()) {
      ASSERT_EQ(RunBound("update W set BI = ?, VB = ?, IM = ? where ID = " +
                             std::to_string(row.id),
                         {&row.bi, &row.vb, &row.im}),
                "");
    }
    Exec(two_, kTable);
    ASSERT_EQ(store_.Create(location_.path(), {"SYB", {Sketch()}}), "");
  }
  std::vector<std::string> Cells(const char* file) {
    std::string error;
    std::vector<std::string> rows = nds::testing::SqliteCells(
        scratch_.PathOf(file), std::string("select ") + kColumns + " from W order by ID", &error);
    EXPECT_EQ(error, "");
    return rows;
  }
  static std::string Select() {
    return std::string("select ") + kColumns + " from W order by ID";
  }
  static std::string Insert() {
    std::string text = std::string("insert into W (") + kColumns + ") values (";
    for (int i = 1; i <= kColumnCount; ++i) {
      char marker[8];
      std::snprintf(marker, sizeof marker, "@H%04d", i);
      text += std::string(i > 1 ? ", " : "") + marker;
    }
    return text + ")";
  }

  StandinScratch scratch_;
  mds::testing::ScratchLocation location_;
  nds::testing::StoreTables store_;
  NDS_CONN_HDL* one_ = nullptr;
  NDS_CONN_HDL* two_ = nullptr;
};

// Copy into the store committing both sides every 2 rows, return into the
// empty twin: every cell as the source holds it. Then the same through a
// transfer committing both sides.
TEST_F(SybaseTypeMapMoves, EveryTypeAtItsLimitsCrossesCellForCell) {
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  const std::vector<std::string> source = Cells("db1.sqlite");
  ASSERT_EQ(source.size(), 4u);

  EXPECT_EQ(CopyStep(one_, store_, 0, Select(), 2, 2,
                     NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_MDS, 0),
            0)
      << StepTexts();
  EXPECT_EQ(ReturnStep(two_, store_, 0, Insert(), 2, NDS_MOVE_COMMIT_N), 0) << StepTexts();
  EXPECT_EQ(Cells("db2.sqlite"), source);
  EXPECT_EQ(Cells("db1.sqlite"), source);

  Exec(two_, "delete from W");
  EXPECT_EQ(TransferStep(one_, Select(), two_, Insert(), store_.statementTable(), 3, 2,
                         NDS_MOVE_COMMIT_N | NDS_MOVE_COMMIT_TAR, 0),
            0)
      << StepTexts();
  EXPECT_EQ(Cells("db2.sqlite"), source);
}

// A SMALLDATETIME written to the minute, as the client writes it, moves as
// that minute of that day.
TEST_F(SybaseTypeMapMoves, ASmallDateTimeToTheMinuteMovesAsThatMinute) {
  Exec(one_, "create table dbo.S (ID int primary key, SD smalldatetime null)");
  Exec(one_,
       "insert into dbo.S values (1, '2079-06-06 23:59'); insert into dbo.S values "
       "(2, '1900-01-01 00:00'); insert into dbo.S values (3, '2000-02-29 12:34')");
  Exec(two_, "create table dbo.S (ID int primary key, SD smalldatetime null)");
  mds::testing::TableSketch sketch =
      mds::testing::Table("dbo", "S", {{"ID", "INT"}, {"SD", "SMALLDATETIME", 0, 1}});
  sketch.ds = 0x14;
  sketch.key = mds::testing::KeySketch{"PK_S", {1}, 0x2};
  ASSERT_EQ(store_.Create(location_.path(), {"SYB", {sketch}}), "");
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
            (std::vector<std::string>{"text:2079-06-06 23:59:00.000",
                                      "text:1900-01-01 00:00:00.000",
                                      "text:2000-02-29 12:34:00.000"}));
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
    const char* type;  // of column V, in the client's DDL and the store's
    int32_t length;
    const char* value;  // written into the file, not through the client
    const char* money;  // of column M beside it, written the same way
    int32_t rcode;
    int32_t wcode;
    const char* words;  // in NdsTxt or IntTxt of the source record
    bool lands;         // the row reaches the targets
  };
  const Case cases[] = {
      {"a type the map refuses", "BIGINT", 0, "5", "NULL", NDS_RET_EDS_DTYPE, 0,
       "Adt=4 UNKNOWN", false},
      {"a value not converted", "MONEY", 0, "'1.00001'", "NULL", NDS_RET_EDS_CSRFETCH, 0,
       "could not be converted", false},
      {"a value cut", "VARCHAR", 4, "'abcdef'", "1", NDS_RET_WARN, NDS_RET_WARN_SDTRUNC,
       "(COL=2 V VARCHAR cut)", true},
      {"a value cut beside one not converted", "VARCHAR", 4, "'abcdef'", "'1.00001'",
       NDS_RET_EDS_CSRFETCH, 0, "Cursor Fetch (CONVERT)", false},
  };
  mds::testing::ScratchLocation locations[std::size(cases)];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ddl = std::string("create table dbo.V (ID int primary key, V ") + c.type +
                            (c.length > 0 ? "(" + std::to_string(c.length) + ")" : "") +
                            " null, M money null)";
    Exec(one_, "drop table if exists dbo.V");
    Exec(two_, "drop table if exists dbo.V");
    Exec(one_, ddl);
    Exec(two_, ddl);
    scratch_.MakeDatabase("db1.sqlite",
                          std::string("insert into \"dbo.V\" values (1, ") + c.value + ", " +
                              c.money + ")");
    mds::testing::TableSketch sketch = mds::testing::Table(
        "dbo", "V", {{"ID", "INT"}, {"V", c.type, c.length, 1}, {"M", "MONEY", 0, 1}});
    sketch.ds = 0x14;
    sketch.key = mds::testing::KeySketch{"PK_V", {1}, 0x2};
    ASSERT_EQ(store_.Close(), "");
    ASSERT_EQ(store_.Create(locations[&c - cases].path(), {"SYB", {sketch}}), "");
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
              std::vector<std::string>{c.lands ? "integer:1" : "integer:0"});
  }
  EXPECT_EQ(store_.Close(), "");  // before its places go
}

}  // namespace
}  // namespace nds::sybase::testing
