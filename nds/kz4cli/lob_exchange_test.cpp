// LOB parameters streamed from the store's lists and LOB columns read
// through their locators into them, on the stand-in client; and the
// failures that must fail the execution or the fetch rather than move a
// cut LOB.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nds/kz4cli/testing/operations_fixture.h"

namespace nds::kz4cli::testing {
namespace {

constexpr uint32_t kLob = MDS_COLOPT_LOB | MDS_COLOPT_NULLABLE;

std::string Content(uint8_t adt, std::size_t bytes) {
  std::string s(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) {
    s[i] = adt == 150 ? static_cast<char>(i * 7)
           : adt == 148 ? (i % 2 == 0 ? static_cast<char>('a' + (i / 2) % 26) : '\0')
                        : static_cast<char>('a' + i % 26);
  }
  return s;
}

// A binary literal of `bytes` zero bytes, in the client's own SQL.
std::string ZeroBytes(std::size_t bytes) { return "X'" + std::string(bytes * 2, '0') + "'"; }

// Calls on the connection's LOB statement, as a test sees them.
struct LobCalls {
  std::vector<SQLUINTEGER> units;   // SQLGetSubString's for_length
  std::vector<SQLINTEGER> sizes;    // its buffer size
  int frees = 0;                    // " FREE LOCATOR ? " executions
  int failSubStringAt = -1;         // this call (from 0) answers `subStringAnswer`
  SQLRETURN subStringAnswer = SQL_INVALID_HANDLE;
  bool emptyPiece = false;          // or delivers no bytes, answering 0
  SQLRETURN lengthAnswer = SQL_SUCCESS;
};
LobCalls lobCalls;

SQLRETURN RecordingSubString(SQLHSTMT stm, SQLSMALLINT type, SQLINTEGER locator,
                             SQLUINTEGER from, SQLUINTEGER units, SQLSMALLINT target,
                             SQLPOINTER value, SQLINTEGER size, SQLINTEGER* length,
                             SQLINTEGER* indicator) {
  const int call = static_cast<int>(lobCalls.units.size());
  lobCalls.units.push_back(units);
  lobCalls.sizes.push_back(size);
  if (call == lobCalls.failSubStringAt) {
    if (lobCalls.emptyPiece) {
      *length = 0;
      return SQL_SUCCESS;
    }
    // The piece arrives, but the answer says the call did not work.
    ::kzs_SQLGetSubString(stm, type, locator, from, units, target, value, size, length,
                          indicator);
    return lobCalls.subStringAnswer;
  }
  return ::kzs_SQLGetSubString(stm, type, locator, from, units, target, value, size, length,
                               indicator);
}
SQLRETURN RecordingLength(SQLHSTMT stm, SQLSMALLINT type, SQLINTEGER locator, SQLINTEGER* length,
                          SQLINTEGER* indicator) {
  if (lobCalls.lengthAnswer != SQL_SUCCESS) return lobCalls.lengthAnswer;
  return ::kzs_SQLGetLength(stm, type, locator, length, indicator);
}
SQLRETURN CountingExecDirect(SQLHSTMT stm, SQLCHAR* text, SQLINTEGER length) {
  if (std::string(reinterpret_cast<const char*>(text)) == " FREE LOCATOR ? ") ++lobCalls.frees;
  return ::kzs_SQLExecDirect(stm, text, length);
}

class Kz4LobExchange : public Kz4Exchange {
 protected:
  void SetUp() override {
    Kz4Exchange::SetUp();
    lobCalls = {};
    swap_.calls().SQLGetSubString = &RecordingSubString;
    swap_.calls().SQLGetLength = &RecordingLength;
    swap_.calls().calls.SQLExecDirect = &CountingExecDirect;
    ASSERT_EQ(Command("create table x (id integer primary key, c clob, d dbclob, b blob)"),
              NDS_RET_OK);
  }

  // ID, then a CLOB, a DBCLOB and a BLOB with lists of their own.
  struct LobRow {
    LobRow()
        : row({{3, MDS_CAT_INTEGER, 4},
               {146, MDS_CAT_LOB, 4, kLob},
               {148, MDS_CAT_LOB, 4, kLob},
               {150, MDS_CAT_LOB, 4, kLob}}) {
      for (int i = 0; i < 3; ++i) {
        row.col(i + 1).pLobRead = lists[i].handle();
        lobs[i] = &row.col(i + 1);
      }
      row.table()->ppLobCols = lobs;
      row.table()->cntLobCol = 3;
    }
    ExchangeRow row;
    MemoryLobList lists[3];
    MDS_RRS_COL* lobs[3];
  };

  static void Load(MemoryLobList& list, std::string content) {
    list.data = std::move(content);
    list.handle()->length = static_cast<uint32_t>(list.data.size());
    list.handle()->state = list.data.empty() ? MDS_LOB_ACQ : MDS_LOB_EOL;
  }

  ImportSwap swap_;
};

constexpr uint8_t kAdts[] = {146, 148, 150};

TEST_F(Kz4LobExchange, LobsOfEverySizeGoInAndComeBackWhole) {
  const std::size_t sizes[] = {0, 32704, 32705, 1048576};
  LobRow in;
  in.row.table()->tarOper = MDS_RRS_OPER_INSERT;
  VerbText insert("insert into x values (?, ?, ?, ?)");
  in.row.table()->EdsTar = insert.text;
  Descriptors put(ses_, in.row.table());
  ASSERT_EQ(Op(Eds_StmPrepare, put.psm), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  int32_t id = 0;
  for (std::size_t size : sizes) {
    in.row.PutValue<int32_t>(0, ++id);
    for (int i = 0; i < 3; ++i) {
      // A DBCLOB holds whole double-byte characters.
      Load(in.lists[i], Content(kAdts[i], kAdts[i] == 148 ? size / 2 * 2 : size));
      in.row.SetNull(i + 1, false);
    }
    ASSERT_EQ(Op(Eds_StmExecute, put.psm), NDS_RET_OK) << size << fb_.NdsTxt << fb_.IntTxt;
  }
  in.row.PutValue<int32_t>(0, ++id);
  for (int i = 0; i < 3; ++i) in.row.SetNull(i + 1, true);
  ASSERT_EQ(Op(Eds_StmExecute, put.psm), NDS_RET_OK) << fb_.NdsTxt;
  Commit();
  EXPECT_EQ(Op(Eds_StmFree, put.psm), NDS_RET_OK);
  EXPECT_EQ(Read("select group_concat(id || ':' || coalesce(length(b), 'null'), ' ') from x"),
            "1:0 2:32704 3:32705 4:1048576 5:null");

  LobRow out;
  VerbText select("select id, c, d, b from x order by id");
  out.row.table()->EdsSrc = select.text;
  Descriptors get(ses_, out.row.table());
  ASSERT_EQ(Op(Eds_QryPrepare, get.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  ASSERT_EQ(Op(Eds_QryOpen, get.qry), NDS_RET_OK) << fb_.NdsTxt;
  for (std::size_t size : sizes) {
    SCOPED_TRACE(size);
    lobCalls.sizes.clear();
    ASSERT_EQ(Op(Eds_QryFetch, get.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
    for (int i = 0; i < 3; ++i) {
      const std::string expected = Content(kAdts[i], kAdts[i] == 148 ? size / 2 * 2 : size);
      EXPECT_FALSE(out.row.IsNull(i + 1));
      EXPECT_EQ(out.lists[i].data.size(), expected.size()) << int(kAdts[i]);
      EXPECT_TRUE(out.lists[i].data == expected) << int(kAdts[i]);
      EXPECT_EQ(out.lists[i].state(), MDS_LOB_EOL);
      // The row's slot holds the list's token.
      EXPECT_EQ(out.row.Value<SPI_TOKEN>(i + 1), out.lists[i].handle()->token);
    }
    for (SQLINTEGER s : lobCalls.sizes) EXPECT_EQ(s, MDS_LOB_SEGMENT);
  }
  ASSERT_EQ(Op(Eds_QryFetch, get.qry), NDS_RET_OK) << fb_.NdsTxt;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(out.row.IsNull(i + 1));
    EXPECT_TRUE(out.lists[i].data.empty());
  }
  // Each row's locators were freed before the next fetch.
  EXPECT_EQ(lobCalls.frees, 4 * 3);
  EXPECT_EQ(Op(Eds_QryFetch, get.qry), NDS_RET_WARN);
  EXPECT_EQ(Op(Eds_QryFree, get.qry), NDS_RET_OK);
}

TEST_F(Kz4LobExchange, ADbclobIsReadInWholeCharacters) {
  const std::string dbclob = Content(148, 80000);  // 40,000 characters
  LobRow in;
  in.row.table()->tarOper = MDS_RRS_OPER_INSERT;
  VerbText insert("insert into x values (?, ?, ?, ?)");
  in.row.table()->EdsTar = insert.text;
  Descriptors put(ses_, in.row.table());
  ASSERT_EQ(Op(Eds_StmPrepare, put.psm), NDS_RET_OK) << fb_.NdsTxt;
  in.row.PutValue<int32_t>(0, 1);
  Load(in.lists[1], dbclob);
  in.row.SetNull(1, true);
  in.row.SetNull(3, true);
  ASSERT_EQ(Op(Eds_StmExecute, put.psm), NDS_RET_OK) << fb_.NdsTxt;
  Commit();
  EXPECT_EQ(Op(Eds_StmFree, put.psm), NDS_RET_OK);

  LobRow out;
  VerbText select("select id, c, d, b from x");
  out.row.table()->EdsSrc = select.text;
  Descriptors get(ses_, out.row.table());
  ASSERT_EQ(Op(Eds_QryPrepare, get.qry), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryOpen, get.qry), NDS_RET_OK);
  ASSERT_EQ(Op(Eds_QryFetch, get.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
  EXPECT_EQ(lobCalls.units, (std::vector<SQLUINTEGER>{16352, 16352, 7296}));
  EXPECT_EQ(out.lists[1].pieces, (std::vector<uint16_t>{32704, 32704, 14592}));
  EXPECT_TRUE(out.lists[1].data == dbclob);
  EXPECT_EQ(Op(Eds_QryFree, get.qry), NDS_RET_OK);
}

// A LOB that cannot be read whole fails the fetch, and its list and the
// lists the row finished before it are purged.
TEST_F(Kz4LobExchange, ALobThatCannotBeReadWholeFailsTheFetch) {
  ASSERT_EQ(Command("insert into x values (1, '" + Content(146, 100) + "', NULL, " +
                    ZeroBytes(70000) + ")"),
            NDS_RET_OK);
  const struct {
    const char* name;
    SQLRETURN lengthAnswer;
    int failAt;
    SQLRETURN answer;
    bool empty;
    const char* item;
  } cases[] = {
      {"length refused", SQL_INVALID_HANDLE, -1, 0, false, "LOBLEN"},
      {"piece refused", SQL_SUCCESS, 2, SQL_INVALID_HANDLE, false, "LOBGET"},
      {"piece failed", SQL_SUCCESS, 2, SQL_ERROR, false, "LOBGET"},
      {"no bytes mid-LOB", SQL_SUCCESS, 2, SQL_SUCCESS, true, "LOBGET"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LobRow out;
    VerbText select("select id, c, d, b from x");
    out.row.table()->EdsSrc = select.text;
    Descriptors get(ses_, out.row.table());
    ASSERT_EQ(Op(Eds_QryPrepare, get.qry), NDS_RET_OK);
    ASSERT_EQ(Op(Eds_QryOpen, get.qry), NDS_RET_OK);
    lobCalls.units.clear();
    // The CLOB's single piece is call 0; the BLOB's are 1, 2 and 3.
    lobCalls.failSubStringAt = c.failAt;
    lobCalls.subStringAnswer = c.answer;
    lobCalls.emptyPiece = c.empty;
    lobCalls.lengthAnswer = c.lengthAnswer;
    EXPECT_EQ(Op(Eds_QryFetch, get.qry), NDS_RET_EDS_STMEXEC);
    EXPECT_EQ(ItemOf(fb_), c.item);
    EXPECT_LE(lobCalls.units.size(), 3u);  // never a read past the failure
    for (const MemoryLobList& list : out.lists) {
      EXPECT_NE(list.state(), MDS_LOB_EOL);
      EXPECT_TRUE(list.data.empty());
    }
    lobCalls.lengthAnswer = SQL_SUCCESS;
    lobCalls.failSubStringAt = -1;
    EXPECT_EQ(Op(Eds_QryFree, get.qry), NDS_RET_OK);
  }
}

// A list read that fails mid-LOB, or ends before the LOB's length, cancels
// the statement: nothing of the row is stored.
TEST_F(Kz4LobExchange, AListThatEndsEarlyFailsTheExecution) {
  LobRow in;
  in.row.table()->tarOper = MDS_RRS_OPER_INSERT;
  VerbText insert("insert into x values (?, ?, ?, ?)");
  in.row.table()->EdsTar = insert.text;
  Descriptors put(ses_, in.row.table());
  ASSERT_EQ(Op(Eds_StmPrepare, put.psm), NDS_RET_OK) << fb_.NdsTxt;
  const struct {
    const char* name;
    int readFailAfter;
    uint32_t declared;  // the list's length, above what it holds
  } cases[] = {
      {"read refused", 1, 0},
      {"end of data too soon", -1, 100000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    in.row.PutValue<int32_t>(0, 1);
    for (int i = 0; i < 3; ++i) in.row.SetNull(i + 1, i != 2);
    Load(in.lists[2], Content(150, 70000));
    in.lists[2].readFailAfter = c.readFailAfter;
    if (c.declared != 0) in.lists[2].handle()->length = c.declared;
    EXPECT_EQ(Op(Eds_StmExecute, put.psm), NDS_RET_PSMGETLOB);
    Commit();
    EXPECT_EQ(Read("select count(*) from x"), "0");
    in.lists[2].readFailAfter = -1;
    in.lists[2].reads = 0;
  }
  EXPECT_EQ(Op(Eds_StmFree, put.psm), NDS_RET_OK);
}

SQLRETURN NullData(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN* indicator) {
  *indicator = SQL_NULL_DATA;
  return SQL_SUCCESS;
}

// An XML value is read from the query's own column in pieces; one the
// client reports NULL sets a nullable column's null bit, and is refused in
// a column that cannot hold a NULL.
TEST_F(Kz4LobExchange, AnXmlValueIsReadByTheQueryInPieces) {
  ASSERT_EQ(Command("create table xm (id integer, x blob)"), NDS_RET_OK);
  ASSERT_EQ(Command("insert into xm values (1, " + ZeroBytes(70000) + ")"), NDS_RET_OK);
  const struct {
    const char* name;
    bool clientNull;
    uint32_t options;
    int32_t code;
  } cases[] = {
      {"value", false, kLob, NDS_RET_OK},
      {"NULL, nullable", true, kLob, NDS_RET_OK},
      {"NULL, not nullable", true, MDS_COLOPT_LOB, NDS_RET_EDS_DTYPE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExchangeRow row({{3, MDS_CAT_INTEGER, 4}, {152, MDS_CAT_LOB, 4, c.options}});
    MemoryLobList list;
    row.col(1).pLobRead = list.handle();
    MDS_RRS_COL* lobs[] = {&row.col(1)};
    row.table()->ppLobCols = lobs;
    row.table()->cntLobCol = 1;
    VerbText select("select id, x from xm");
    row.table()->EdsSrc = select.text;
    Descriptors d(ses_, row.table());
    ASSERT_EQ(Op(Eds_QryPrepare, d.qry), NDS_RET_OK) << fb_.NdsTxt << fb_.NdsWrn;
    ASSERT_EQ(Op(Eds_QryOpen, d.qry), NDS_RET_OK);
    ImportSwap swap;
    if (c.clientNull) swap.calls().calls.SQLGetData = &NullData;
    EXPECT_EQ(Op(Eds_QryFetch, d.qry), c.code) << fb_.NdsTxt;
    if (!c.clientNull) {
      EXPECT_EQ(list.pieces, (std::vector<uint16_t>{32704, 32704, 4592}));
      EXPECT_TRUE(list.data == std::string(70000, '\0'));
      EXPECT_EQ(list.state(), MDS_LOB_EOL);
    } else {
      EXPECT_TRUE(list.pieces.empty());
      EXPECT_NE(list.state(), MDS_LOB_EOL);
      if (c.code == NDS_RET_OK) {
        EXPECT_TRUE(row.IsNull(1));
      } else {
        EXPECT_EQ(ItemOf(fb_), "COL=2 Adt=152 NULL");
      }
    }
    EXPECT_EQ(Op(Eds_QryFree, d.qry), NDS_RET_OK);
  }
}

}  // namespace
}  // namespace nds::kz4cli::testing
