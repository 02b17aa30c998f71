// The SQL Server back end's data exchange: the type maps and the refresh
// through a recording import table, then real rows through SQLite's ODBC
// driver, and the failures of the LOB exchange through the lists' slots
// and the import table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nds/testing/exchange_fixture.h"
#include "nds/testing/key_definition.h"

namespace nds::testing {
namespace {

using sqlserver::FetchAreaOf;
using sqlserver::ParamAreaOf;

constexpr uint32_t kNull = MDS_COLOPT_NULLABLE;
constexpr uint32_t kVary = MDS_COLOPT_VARYING;
constexpr uint32_t kLob = MDS_COLOPT_LOB;
constexpr uint32_t kSigned = 0x2;

// What the recording import table saw.
struct BoundParam {
  SQLUSMALLINT number;
  SQLSMALLINT cType, sqlType;
  SQLULEN size;
  SQLSMALLINT digits;
  SQLPOINTER value;
  SQLLEN buffer;
  SQLLEN* indicator;
};
struct BoundCol {
  SQLUSMALLINT number;
  SQLSMALLINT cType;
  SQLPOINTER value;
  SQLLEN buffer;
};
std::vector<BoundParam> params;
std::vector<BoundCol> cols;
SQLRETURN bindAnswer = SQL_SUCCESS;

SQLRETURN RecordParam(SQLHSTMT, SQLUSMALLINT n, SQLSMALLINT, SQLSMALLINT c, SQLSMALLINT s,
                      SQLULEN size, SQLSMALLINT d, SQLPOINTER v, SQLLEN b, SQLLEN* i) {
  params.push_back({n, c, s, size, d, v, b, i});
  return bindAnswer;
}
SQLRETURN RecordCol(SQLHSTMT, SQLUSMALLINT n, SQLSMALLINT c, SQLPOINTER v, SQLLEN b, SQLLEN*) {
  cols.push_back({n, c, v, b});
  return bindAnswer;
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    params.clear();
    cols.clear();
    bindAnswer = SQL_SUCCESS;
    swap_.calls().SQLBindParameter = &RecordParam;
    swap_.calls().SQLBindCol = &RecordCol;
  }
  int32_t BindParms(ExchangeDescriptors& d, uint32_t options = 0) {
    fb_ = PrivateFeedback();
    return EdsCli_BindParms(nullptr, &d.psm, &fb_, options);
  }
  int32_t Refresh(ExchangeDescriptors& d, uint32_t options = 0) {
    fb_ = PrivateFeedback();
    return EdsCli_ParmRefresh(nullptr, &d.psm, &fb_, options);
  }
  int32_t BindCols(ExchangeDescriptors& d) {
    fb_ = PrivateFeedback();
    return EdsCli_BindCols(nullptr, &d.qry, &fb_);
  }
  ImportSwap swap_{false};  // binding outside a session calls the strict table
  NDS_FEEDBACK fb_{};
};

struct MapCase {
  ColumnSpec col;
  SQLSMALLINT cType, sqlType;
  SQLULEN size;
  SQLSMALLINT digits;
  SQLSMALLINT colCType;  // result column; 0: not bound (LOB)
  SQLLEN colBuffer;
};

// Native type codes a column of the fixed and varying kinds carries.
constexpr int16_t kNtvChar = SQL_CHAR, kNtvVarchar = SQL_VARCHAR, kNtvWchar = SQL_WCHAR,
                  kNtvWvarchar = SQL_WVARCHAR, kNtvVarbinary = SQL_VARBINARY;

const MapCase kMaps[] = {
    {{1, 1, 1}, SQL_C_UTINYINT, SQL_TINYINT, 1, 0, SQL_C_UTINYINT, 1},
    {{2, 1, 2}, SQL_C_USHORT, SQL_SMALLINT, 2, 0, SQL_C_USHORT, 2},
    {{2, 1, 2, kSigned}, SQL_C_SSHORT, SQL_SMALLINT, 2, 0, SQL_C_SSHORT, 2},
    {{3, 1, 4}, SQL_C_ULONG, SQL_INTEGER, 4, 0, SQL_C_ULONG, 4},
    {{3, 1, 4, kSigned}, SQL_C_SLONG, SQL_INTEGER, 4, 0, SQL_C_SLONG, 4},
    {{4, 1, 8}, SQL_C_UBIGINT, SQL_BIGINT, 8, 0, SQL_C_UBIGINT, 8},
    {{4, 1, 8, kSigned}, SQL_C_SBIGINT, SQL_BIGINT, 8, 0, SQL_C_SBIGINT, 8},
    {{11, 2, 4}, SQL_C_FLOAT, SQL_REAL, 4, 0, SQL_C_FLOAT, 4},
    {{12, 2, 8}, SQL_C_DOUBLE, SQL_DOUBLE, 8, 0, SQL_C_DOUBLE, 8},
    {{29, 3, 19, 0, 0, 12, 3}, SQL_C_BINARY, SQL_DECIMAL, 12, 3, SQL_C_BINARY, 19},
    {{30, 3, 19}, SQL_C_BINARY, SQL_DECIMAL, 19, 4, SQL_C_BINARY, 19},
    {{31, 3, 19}, SQL_C_BINARY, SQL_DECIMAL, 10, 4, SQL_C_BINARY, 19},
    {{51, 4, 1}, SQL_C_BIT, SQL_BIT, 1, 0, SQL_C_BIT, 1},
    {{62, 5, 8}, SQL_C_BINARY, SQL_BINARY, 8, 0, SQL_C_BINARY, 8},
    {{63, 5, 4}, SQL_C_BINARY, SQL_BINARY, 4, 0, SQL_C_BINARY, 4},
    {{106, 7, 16}, SQL_C_BINARY, SQL_BINARY, 16, 0, SQL_C_BINARY, 16},
    {{111, 8, 10, 0, kNtvChar}, SQL_C_CHAR, kNtvChar, 10, 0, SQL_C_CHAR, 11},
    {{116, 9, 10, 0, kNtvChar}, SQL_C_CHAR, kNtvChar, 10, 0, SQL_C_CHAR, 11},
    {{112, 8, 10, 0, 99}, SQL_C_CHAR, SQL_CHAR, 10, 0, SQL_C_CHAR, 11},
    {{117, 9, 10, 0, 99}, SQL_C_CHAR, SQL_CHAR, 10, 0, SQL_C_CHAR, 11},
    {{121, 10, 20, 0, kNtvWchar}, SQL_C_WCHAR, kNtvWchar, 21, 0, SQL_C_WCHAR, 22},
    {{122, 10, 20, 0, 99}, SQL_C_WCHAR, SQL_WCHAR, 10, 0, SQL_C_WCHAR, 22},
    {{126, 11, 16, kVary, kNtvVarbinary}, SQL_C_BINARY, kNtvVarbinary, 16, 0, SQL_C_BINARY, 16},
    {{131, 12, 30, kVary, kNtvVarchar}, SQL_C_CHAR, kNtvVarchar, 30, 0, SQL_C_CHAR, 31},
    {{132, 12, 30, kVary, kNtvVarchar}, SQL_C_CHAR, kNtvVarchar, 30, 0, SQL_C_CHAR, 31},
    {{137, 13, 30, kVary, kNtvVarchar}, SQL_C_CHAR, kNtvVarchar, 30, 0, SQL_C_CHAR, 31},
    {{136, 13, 30, kVary, kNtvVarchar}, SQL_C_CHAR, kNtvVarchar, 31, 0, SQL_C_CHAR, 31},
    {{141, 14, 40, kVary, kNtvWvarchar}, SQL_C_WCHAR, kNtvWvarchar, 40, 0, SQL_C_WCHAR, 42},
    {{142, 14, 40, kVary, 99}, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, SQL_C_WCHAR, 42},
    {{146, 15, 4, kLob}, SQL_C_CHAR, SQL_LONGVARCHAR, 2147483647, 0, 0, 0},
    {{147, 15, 4, kLob}, SQL_C_CHAR, SQL_LONGVARCHAR, 2147483647, 0, 0, 0},
    {{148, 15, 4, kLob}, SQL_C_WCHAR, SQL_WLONGVARCHAR, 1073741823, 0, 0, 0},
    {{150, 15, 4, kLob}, SQL_C_BINARY, SQL_LONGVARBINARY, 2147483647, 0, 0, 0},
};

TEST_F(Recording, BothTypeMapsEntryByEntry) {
  for (const MapCase& c : kMaps) {
    SCOPED_TRACE(::testing::Message() << "ADT " << int(c.col.adt) << " options " << c.col.options);
    params.clear();
    cols.clear();
    ExchangeRow row({c.col});
    MemoryLobList list;
    row.col(0).pLobRead = list.handle();
    ExchangeDescriptors d(nullptr, row.table());
    ASSERT_EQ(BindParms(d), NDS_RET_OK) << fb_.NdsWrn;
    ASSERT_EQ(params.size(), 1u);
    const BoundParam& p = params[0];
    EXPECT_EQ(p.number, 1);
    EXPECT_EQ(p.cType, c.cType);
    EXPECT_EQ(p.sqlType, c.sqlType);
    EXPECT_EQ(p.size, c.size);
    EXPECT_EQ(p.digits, c.digits);
    EXPECT_EQ(p.buffer, c.col.length);
    EXPECT_EQ(p.indicator, &ParamAreaOf(row.col(0))->indicator);
    const bool lob = c.col.category == MDS_CAT_LOB;
    const bool varying = (c.col.options & kVary) != 0;
    // A date goes from the area the refresh reverses it into.
    const bool date = c.col.category == MDS_CAT_DATETIME;
    EXPECT_EQ(p.value, lob    ? static_cast<void*>(list.handle())
                       : date ? static_cast<void*>(ParamAreaOf(row.col(0))->date)
                              : row.value(0) + (varying ? 2 : 0));

    ASSERT_EQ(BindCols(d), NDS_RET_OK) << fb_.NdsWrn;
    if (lob) {
      EXPECT_TRUE(cols.empty());
      continue;
    }
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0].cType, c.colCType);
    EXPECT_EQ(cols[0].buffer, c.colBuffer);
    EXPECT_EQ(cols[0].value, row.value(0) + (varying ? 2 : 0));
    EXPECT_EQ(FetchAreaOf(row.col(0))->bufferLength, c.col.length);
  }
}

TEST_F(Recording, RefusedTypesAnswer1021WithTheirItem) {
  struct Refusal {
    ColumnSpec col;
    const char* paramItem;
    const char* colItem;
  };
  const Refusal kRefusals[] = {
      {{149, 15, 4, kLob}, "COL=2 ADT=149 NOSUPP", nullptr},
      {{151, 15, 4, kLob}, "COL=2 ADT=151 NOSUPP", nullptr},
      {{149, 7, 4}, "COL=2 ADT=149 NOSUPP", "COL=2 Adt=149 NOSUPP"},
      {{0, 1, 4}, "COL=2 ADT=0 UNKNOWN", "COL=2 Adt=0 UNKNOWN"},
      {{200, 1, 4}, "COL=2 ADT=200 UNKNOWN", "COL=2 Adt=200 UNKNOWN"},
      {{146, 15, 4, kLob}, "COL=2 ADT=146 NO_MDS_LOBL", nullptr},  // no list
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.paramItem);
    ExchangeRow row({{3, 1, 4}, r.col});
    MemoryLobList list;
    if (r.col.adt != 146) row.col(1).pLobRead = list.handle();
    ExchangeDescriptors d(nullptr, row.table());
    EXPECT_EQ(BindParms(d), NDS_RET_EDS_DTYPE);
    EXPECT_EQ(fb_.RCode, NDS_RET_EDS_DTYPE);
    EXPECT_STREQ(fb_.NdsWrn, r.paramItem);
    if (r.colItem != nullptr) {
      EXPECT_EQ(BindCols(d), NDS_RET_EDS_DTYPE);
      EXPECT_STREQ(fb_.NdsWrn, r.colItem);
    }
  }
}

TEST_F(Recording, NothingToBindAnswersMinusOne) {
  ExchangeRow row({{3, 1, 4}});
  ExchangeDescriptors d(nullptr, row.table());
  // A query's own parameters come from a key table, which it has not.
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_BindParms(nullptr, &d.qry, &fb_, 0), -1);
  EXPECT_STREQ(fb_.NdsWrn, "No PARM_VCOL");
  // Nothing recorded: no refresh, no reset, no fix-up.
  EXPECT_EQ(Refresh(d), -1);
  EXPECT_STREQ(fb_.NdsWrn, "No PARM_VCOL");
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_LobReset(nullptr, &d.qry, &fb_), -1);
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_FetchFixup(nullptr, &d.qry, &fb_), -1);
  EXPECT_EQ(fb_.RCode, -1);
  d.qry.pRTbl = nullptr;
  EXPECT_EQ(BindCols(d), -1);
}

TEST_F(Recording, AFailedBindAnswers1016) {
  bindAnswer = SQL_ERROR;
  ExchangeRow row({{3, 1, 4}});
  NDS_SES_DSC ses{};
  ExchangeDescriptors d(&ses, row.table());
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_BindParms(&ses, &d.psm, &fb_, 0), NDS_RET_EDS_STMEXEC);
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_BindCols(&ses, &d.qry, &fb_), NDS_RET_EDS_STMEXEC);
}

TEST_F(Recording, ColumnsInNoTextAreNeitherBoundNorNumbered) {
  ExchangeRow row({{3, 1, 4}, {3, 1, 4, MDS_COLOPT_NO_TEXT}, {12, 2, 8},
                   {146, 15, 4, kLob | MDS_COLOPT_NO_TEXT}, {150, 15, 4, kLob}});
  MemoryLobList a, b;
  row.col(3).pLobRead = a.handle();
  row.col(4).pLobRead = b.handle();
  ExchangeDescriptors d(nullptr, row.table());
  ASSERT_EQ(BindParms(d), NDS_RET_OK);
  ASSERT_EQ(params.size(), 3u);
  EXPECT_EQ(params[1].number, 2);
  EXPECT_EQ(params[1].value, row.value(2));
  EXPECT_EQ(params[2].number, 3);
  EXPECT_EQ(params[2].value, b.handle());
  ASSERT_EQ(BindCols(d), NDS_RET_OK);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[1].number, 2);
  EXPECT_EQ(cols[1].value, row.value(2));
}

TEST_F(Recording, ExclusionOptionsLeaveTheirColumnsOut) {
  struct Case {
    uint32_t options;
    std::vector<int> bound;  // column indexes
  };
  const Case kCases[] = {
      {0, {0, 1}},
      {sqlserver::kBindKeepVirtual, {0, 1, 2}},
      {sqlserver::kBindKeepIdentity, {0, 1, 3}},
      {sqlserver::kBindSkipKey | sqlserver::kBindKeepVirtual | sqlserver::kBindKeepIdentity,
       {0, 2, 3}},
  };
  for (const Case& c : kCases) {
    params.clear();
    ExchangeRow row({{3, 1, 4}, {3, 1, 4, MDS_COLOPT_KEY}, {3, 1, 4, MDS_COLOPT_VIRTUAL},
                     {3, 1, 4, MDS_COLOPT_IDENTITY}});
    ExchangeDescriptors d(nullptr, row.table());
    ASSERT_EQ(BindParms(d, c.options), NDS_RET_OK);
    ASSERT_EQ(params.size(), c.bound.size()) << c.options;
    for (std::size_t i = 0; i < c.bound.size(); ++i) {
      EXPECT_EQ(params[i].value, row.value(c.bound[i])) << c.options;
    }
  }
}

TEST_F(Recording, RefreshSetsIndicatorsAndSendsDatesReversedLeavingTheRow) {
  ExchangeRow row({{3, 1, 4, kNull}, {131, 12, 30, kVary, kNtvVarchar}, {62, 5, 8},
                   {63, 5, 4}, {150, 15, 4, kLob | kNull}, {150, 15, 4, kLob}});
  MemoryLobList full(std::string(70000, 'x')), empty;
  row.col(4).pLobRead = full.handle();
  row.col(5).pLobRead = empty.handle();
  ExchangeDescriptors d(nullptr, row.table());
  ASSERT_EQ(BindParms(d), NDS_RET_OK);
  EXPECT_NE(d.psm.Head.Flags & sqlserver::kDscParmsBound, 0u);

  row.SetNull(0, true);
  row.PutValue<int32_t>(0, 77);
  row.PutVarying(1, "abc");
  row.Put(2, "\x01\x02\x03\x04\x05\x06\x07\x08");
  row.Put(3, "\x01\x02\x03\x04");
  ASSERT_EQ(Refresh(d), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(*params[0].indicator, SQL_NULL_DATA);
  EXPECT_EQ(*params[1].indicator, 3);
  EXPECT_EQ(std::string(static_cast<const char*>(params[2].value), 8),
            "\x08\x07\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(std::string(static_cast<const char*>(params[3].value), 4), "\x04\x03\x02\x01");
  EXPECT_EQ(*params[4].indicator, SQL_LEN_DATA_AT_EXEC(70000));
  EXPECT_EQ(*params[5].indicator, 0);  // an empty LOB needs no data at execution
  EXPECT_EQ(full.actions, std::vector<int32_t>{MDS_LOB_REWIND});
  EXPECT_TRUE(empty.actions.empty());  // ready to read already

  // The row keeps the store's order, so a second execution sends the same.
  EXPECT_EQ(row.Bytes(2, 8), "\x01\x02\x03\x04\x05\x06\x07\x08");
  ASSERT_EQ(Refresh(d), NDS_RET_OK);
  EXPECT_EQ(std::string(static_cast<const char*>(params[2].value), 8),
            "\x08\x07\x06\x05\x04\x03\x02\x01");

  row.SetNull(0, false);
  ASSERT_EQ(Refresh(d), NDS_RET_OK);
  EXPECT_EQ(*params[0].indicator, 4);
}

// Fixed, not nullable parameters need no refresh; a date among them still
// goes in the server's byte order, so it brings the refresh along.
TEST_F(Recording, FixedParametersGetNoRefreshButADateGoesReversed) {
  ExchangeRow fixed({{3, 1, 4}, {4, 1, 8}});
  ExchangeDescriptors d(nullptr, fixed.table());
  ASSERT_EQ(BindParms(d), NDS_RET_OK);
  EXPECT_EQ(d.psm.Head.Flags & sqlserver::kDscParmsBound, 0u);
  EXPECT_EQ(params[1].value, fixed.value(1));
  EXPECT_EQ(Refresh(d), -1);

  params.clear();
  ExchangeRow dated({{3, 1, 4}, {62, 5, 8}, {63, 5, 4}});
  ExchangeDescriptors e(nullptr, dated.table());
  ASSERT_EQ(BindParms(e), NDS_RET_OK);
  EXPECT_NE(e.psm.Head.Flags & sqlserver::kDscParmsBound, 0u);
  dated.Put(1, "\x01\x02\x03\x04\x05\x06\x07\x08");
  dated.Put(2, "\x01\x02\x03\x04");
  ASSERT_EQ(Refresh(e), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(std::string(static_cast<const char*>(params[1].value), 8),
            "\x08\x07\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(std::string(static_cast<const char*>(params[2].value), 4), "\x04\x03\x02\x01");
}

TEST_F(Recording, RefreshRefusesAListMissingBeingWrittenOrFailingToRewind) {
  ExchangeRow row({{3, 1, 4}, {150, 15, 4, kLob}, {146, 15, 4, kLob | MDS_COLOPT_LOB_SECOND}});
  MemoryLobList first("abc"), unused, second("def");
  row.col(1).pLobRead = first.handle();
  row.col(2).pLobRead = unused.handle();
  row.col(2).pLobUpd = second.handle();
  ExchangeDescriptors d(nullptr, row.table());
  ASSERT_EQ(BindParms(d), NDS_RET_OK);
  EXPECT_EQ(params[2].value, second.handle());  // flag 0x200000: the second list

  ASSERT_EQ(Refresh(d), NDS_RET_OK);
  EXPECT_TRUE(unused.actions.empty());

  second.handle()->state = MDS_LOB_PUT;
  EXPECT_EQ(Refresh(d), NDS_RET_EDS_DTYPE);
  EXPECT_STREQ(fb_.NdsWrn, "COL=3 ADT=146 LOB.STATE_PUT");

  second.handle()->state = MDS_LOB_EOL;
  second.controlFailAction = MDS_LOB_REWIND;
  EXPECT_EQ(Refresh(d), NDS_RET_PSMRESETLOB);
  EXPECT_EQ(fb_.ICode, 310);
  EXPECT_STREQ(fb_.IntTxt, "control refused");

  row.col(2).pLobUpd = nullptr;
  EXPECT_EQ(Refresh(d), NDS_RET_EDS_DTYPE);
  EXPECT_STREQ(fb_.NdsWrn, "COL=3 ADT=146 NO_MDS_LOBL");
}

// Key tables: a statement's target definition after the row's columns, a
// query's source definition as its own parameters.
TEST_F(Recording, AStatementBindsItsKeyElementsAfterTheRowNumberedOnIntoTheDefinition) {
  ExchangeRow row({{3, 1, 4}, {3, 1, 4, MDS_COLOPT_NO_TEXT}, {12, 2, 8}});
  KeyDefinition key({{3, 1, 4, kSigned}, {142, 14, 20, kVary, 99}, {62, 5, 8, kNull}});
  row.table()->pTarParm = key.get();
  row.table()->pSrcParm = nullptr;
  ExchangeDescriptors d(nullptr, row.table());
  ASSERT_EQ(BindParms(d), NDS_RET_OK) << fb_.NdsWrn;
  ASSERT_EQ(params.size(), 5u);
  for (std::size_t i = 0; i < params.size(); ++i) EXPECT_EQ(params[i].number, i + 1);
  EXPECT_EQ(params[2].value, key.element(0).value);
  EXPECT_EQ(params[2].cType, SQL_C_SLONG);
  EXPECT_EQ(params[3].value, key.element(1).value + 2);
  EXPECT_EQ(params[3].cType, SQL_C_WCHAR);
  EXPECT_EQ(params[3].size, 10u);
  EXPECT_EQ(params[4].indicator, &ParamAreaOf(key.element(2))->indicator);
  const sqlserver::EDL_BIND_REC& record = d.psmBlock().bind;
  EXPECT_EQ(record.setCount, 2);
  EXPECT_EQ(record.secondSet, &key.element(0));
  EXPECT_EQ(record.secondCount, 3);
  // The key's varying and nullable elements alone call for the refresh.
  EXPECT_NE(d.psm.Head.Flags & sqlserver::kDscParmsBound, 0u);

  PutVaryingBytes(key.element(1), std::string("a\0b\0", 4));
  PutBytes(key.element(2), "\x01\x02\x03\x04\x05\x06\x07\x08");
  ASSERT_EQ(Refresh(d), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(*params[3].indicator, 4);
  EXPECT_EQ(*params[4].indicator, 8);
  EXPECT_EQ(std::string(static_cast<const char*>(params[4].value), 8),
            "\x08\x07\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.element(2).value), 8),
            "\x01\x02\x03\x04\x05\x06\x07\x08");
  SetNullBit(key.element(2), true);
  ASSERT_EQ(Refresh(d), NDS_RET_OK);
  EXPECT_EQ(*params[4].indicator, SQL_NULL_DATA);
}

TEST_F(Recording, AQueryBindsItsSourceKeyElementsAloneAndItsUpdateTheRow) {
  ExchangeRow row({{3, 1, 4, kNull}, {12, 2, 8}});
  KeyDefinition key({{131, 12, 10, kVary, kNtvVarchar}, {4, 1, 8}});
  KeyDefinition target({{3, 1, 4}});
  row.table()->pSrcParm = key.get();
  row.table()->pTarParm = target.get();  // a statement's, not the query's
  ExchangeDescriptors d(nullptr, row.table());
  // The prepare binds the result columns first; their record is the same.
  ASSERT_EQ(BindCols(d), NDS_RET_OK);
  fb_ = PrivateFeedback();
  ASSERT_EQ(EdsCli_BindParms(nullptr, &d.qry, &fb_, 0), NDS_RET_OK) << fb_.NdsWrn;
  EXPECT_EQ(d.qryBlock().bind.results, row.table()->vcolSet);
  EXPECT_EQ(d.qryBlock().bind.resultCount, 2);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].value, key.element(0).value + 2);
  EXPECT_EQ(params[1].value, key.element(1).value);
  EXPECT_EQ(d.qryBlock().bind.firstSet, &key.element(0));
  EXPECT_EQ(d.qryBlock().bind.setCount, 1);
  EXPECT_EQ(d.qryBlock().updateBind.setCount, 0);
  // Flag 0x40 is the query's; its update statement has no record to refresh.
  EXPECT_TRUE(sqlserver::RefreshDue(&d.qry, 0));
  EXPECT_FALSE(sqlserver::RefreshDue(&d.qry, sqlserver::kBindQryUpdate));
  PutVaryingBytes(key.element(0), "abcde");
  fb_ = PrivateFeedback();
  ASSERT_EQ(EdsCli_ParmRefresh(nullptr, &d.qry, &fb_, 0), NDS_RET_OK);
  EXPECT_EQ(*params[0].indicator, 5);

  params.clear();
  fb_ = PrivateFeedback();
  ASSERT_EQ(EdsCli_BindParms(nullptr, &d.qry, &fb_, sqlserver::kBindQryUpdate), NDS_RET_OK);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(params[0].value, row.value(0));
  EXPECT_EQ(d.qryBlock().updateBind.secondSet, nullptr);
}

TEST_F(Recording, KeyTableFailures) {
  struct Case {
    const char* name;
    bool query;                       // bind the query's parameters, else the statement's
    std::vector<ColumnSpec> elements;
    bool definition;  // false: the row table has no key table at all
    SQLRETURN bindAnswer;
    int32_t code;
    const char* item;
    std::size_t bound;  // parameters the statement bound
  };
  const Case kCases[] = {
      {"query without key table", true, {}, false, SQL_SUCCESS, -1, "No PARM_VCOL", 0},
      {"query, 0 elements", true, {}, true, SQL_SUCCESS, -1, "No PARM_VCOL", 0},
      {"statement, 0 elements", false, {}, true, SQL_SUCCESS, NDS_RET_OK, "", 1},
      {"refused type in the key", false, {{3, 1, 4}, {200, 1, 4}}, true, SQL_SUCCESS,
       NDS_RET_EDS_DTYPE, "COL=3 ADT=200 UNKNOWN", 2},
      {"unsupported type in a query's key", true, {{149, 7, 4}}, true, SQL_SUCCESS,
       NDS_RET_EDS_DTYPE, "COL=1 ADT=149 NOSUPP", 0},
      {"LOB element without a list", true, {{150, 15, 4, kLob}}, true, SQL_SUCCESS,
       NDS_RET_EDS_DTYPE, "COL=1 ADT=150 NO_MDS_LOBL", 0},
      {"SQLBindParameter failing", true, {{3, 1, 4}}, true, SQL_ERROR, NDS_RET_EDS_STMEXEC, "",
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    params.clear();
    bindAnswer = c.bindAnswer;
    ExchangeRow row({{3, 1, 4}});
    KeyDefinition key(c.elements);
    (c.query ? row.table()->pSrcParm : row.table()->pTarParm) = c.definition ? key.get() : nullptr;
    NDS_SES_DSC ses{};
    ExchangeDescriptors d(&ses, row.table());
    fb_ = PrivateFeedback();
    void* dsc = c.query ? static_cast<void*>(&d.qry) : static_cast<void*>(&d.psm);
    EXPECT_EQ(EdsCli_BindParms(&ses, dsc, &fb_, 0), c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    EXPECT_STREQ(fb_.NdsWrn, c.item);
    EXPECT_EQ(params.size(), c.bound);
  }
}

TEST_F(Recording, FixedKeyElementsAndRowGetNoRefreshAndTheAlternateNoKey) {
  ExchangeRow row({{3, 1, 4}, {4, 1, 8}});
  KeyDefinition fixed({{3, 1, 4}, {4, 1, 8}});
  row.table()->pTarParm = fixed.get();
  ExchangeDescriptors d(nullptr, row.table());
  ASSERT_EQ(BindParms(d), NDS_RET_OK);
  EXPECT_EQ(d.psm.Head.Flags & sqlserver::kDscParmsBound, 0u);
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[3].value, fixed.element(1).value);  // the definition's order

  // A nullable key element: the statement refreshes, its alternate insert
  // (the row's columns only) has nothing to refresh.
  params.clear();
  KeyDefinition nullable({{3, 1, 4, kNull}});
  row.table()->pTarParm = nullable.get();
  ExchangeDescriptors e(nullptr, row.table());
  ASSERT_EQ(BindParms(e), NDS_RET_OK);
  ASSERT_EQ(BindParms(e, sqlserver::kBindAlternate), NDS_RET_OK);
  ASSERT_EQ(params.size(), 5u);
  EXPECT_EQ(params[4].number, 2);
  EXPECT_TRUE(sqlserver::RefreshDue(&e.psm, 0));
  EXPECT_FALSE(sqlserver::RefreshDue(&e.psm, sqlserver::kBindAlternate));
}

}  // namespace
}  // namespace nds::testing
