// Which columns each binding chooses, in which order and into which
// indicators, seen through a recording import table: the groups of the
// row table's operation and prepare state, and the choices that bind
// nothing.
#include <gtest/gtest.h>

#include <vector>

#include "nds/kz4cli/testing/operations_fixture.h"

namespace nds::kz4cli::testing {
namespace {

struct BoundParameter {
  SQLHSTMT statement;
  SQLUSMALLINT number;
  SQLPOINTER value;
  SQLLEN* indicator;
};
std::vector<BoundParameter> bound;
SQLRETURN RecordingBind(SQLHSTMT stm, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                        SQLULEN, SQLSMALLINT, SQLPOINTER value, SQLLEN, SQLLEN* indicator) {
  bound.push_back({stm, number, value, indicator});
  return SQL_SUCCESS;
}
SQLRETURN RefusingBind(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN,
                       SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) {
  return SQL_ERROR;
}

class Kz4BindGroups : public Kz4Exchange {
 protected:
  void SetUp() override {
    Kz4Exchange::SetUp();
    bound.clear();
    swap_.calls().calls.SQLBindParameter = &RecordingBind;
  }
  // The value addresses bound, in parameter order.
  static std::vector<SQLPOINTER> Values() {
    std::vector<SQLPOINTER> out;
    for (const BoundParameter& p : bound) out.push_back(p.value);
    return out;
  }
  ImportSwap swap_;
};

// K INTEGER (key), A INTEGER, V VARCHAR nullable.
std::vector<ColumnSpec> KeyedColumns() {
  return {{3, MDS_CAT_INTEGER, 4, MDS_COLOPT_KEY},
          {3, MDS_CAT_INTEGER, 4},
          {131, MDS_CAT_VARCHAR, 10, MDS_COLOPT_VARYING | MDS_COLOPT_NULLABLE, 12}};
}

TEST_F(Kz4BindGroups, TheOperationAndPrepareStateChooseTheColumns) {
  ExchangeRow row(KeyedColumns());
  MDS_RRS_TBL* table = row.table();
  MDS_RRS_COL* keys[] = {&row.col(0)};
  table->ppKeyCols = keys;
  table->cntPkdCol = 1;
  // A key table of one element, with a value of its own.
  ExchangeRow keyRow({{3, MDS_CAT_INTEGER, 4}});
  MDS_RRS_PARM keyTable{};
  keyTable.peleSet = &keyRow.col(0);
  keyTable.peleCnt = 1;
  void* k = row.value(0);
  void* a = row.value(1);
  void* v = row.value(2) + 2;
  void* element = keyRow.value(0);
  const struct {
    const char* name;
    uint32_t oper;
    uint32_t state;
    bool keyTable;
    std::vector<SQLPOINTER> values;
  } cases[] = {
      {"insert", MDS_RRS_OPER_INSERT, 0, false, {k, a, v}},
      {"update by key list", MDS_RRS_OPER_UPDATE,
       MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE, true, {a, v, k}},
      {"update by key table", MDS_RRS_OPER_UPDATE, MDS_RRS_STATE_KEY_OUT, true, {a, v, element}},
      {"delete by key list", MDS_RRS_OPER_DELETE, MDS_RRS_STATE_KEY_WHERE, false, {k}},
      {"delete by key table", MDS_RRS_OPER_DELETE, 0, true, {element}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table->tarOper = c.oper;
    table->prepState = c.state;
    table->pTarParm = c.keyTable ? &keyTable : nullptr;
    Descriptors d(ses_, table);
    bound.clear();
    fb_ = PrivateFeedback();
    EXPECT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, kSelectStatement), NDS_RET_OK) << fb_.NdsWrn;
    EXPECT_EQ(Values(), c.values);
    for (std::size_t i = 0; i < bound.size(); ++i) EXPECT_EQ(bound[i].number, i + 1);
  }
}

TEST_F(Kz4BindGroups, TheAlternateBindsIntoIndicatorsOfItsOwn) {
  ExchangeRow row(KeyedColumns());
  row.table()->tarOper = MDS_RRS_OPER_UPDATE_INSERT;
  Descriptors d(ses_, row.table());
  fb_ = PrivateFeedback();
  ASSERT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, kSelectStatement), NDS_RET_OK);
  ASSERT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, kSelectAlternate), NDS_RET_OK);
  ASSERT_EQ(bound.size(), 6u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bound[i].indicator, &ParamIndicatorsOf(row.col(i))->primary);
    EXPECT_EQ(bound[i + 3].indicator, &ParamIndicatorsOf(row.col(i))->alternate);
  }
}

TEST_F(Kz4BindGroups, ChoicesThatBindNothing) {
  ExchangeRow row(KeyedColumns());
  MDS_RRS_TBL* table = row.table();
  Descriptors d(ses_, table);
  fb_ = PrivateFeedback();
  // A query asked to bind nothing answers 0 and binds nothing.
  EXPECT_EQ(EdsCli_BindParms(ses_, &d.qry, &fb_, kSelectQryNone), NDS_RET_OK);
  EXPECT_TRUE(bound.empty());
  EXPECT_EQ(d.qry.Head.Flags & kDscParmsBound, 0u);
  // A query without a key table, and a delete with no key, choose no group.
  EXPECT_EQ(EdsCli_BindParms(ses_, &d.qry, &fb_, kSelectQryKeys), -1);
  EXPECT_EQ(ItemOf(fb_), "No Mode");
  table->tarOper = MDS_RRS_OPER_DELETE;
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, kSelectStatement), -1);
  EXPECT_EQ(ItemOf(fb_), "No Mode");
  EXPECT_TRUE(bound.empty());
}

TEST_F(Kz4BindGroups, RefusalsNameTheColumnBySequenceNumber) {
  ExchangeRow row({{3, MDS_CAT_INTEGER, 4}, {149, MDS_CAT_LOB, 4, MDS_COLOPT_LOB}});
  MemoryLobList list;
  row.table()->tarOper = MDS_RRS_OPER_INSERT;
  Descriptors d(ses_, row.table());
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, kSelectStatement), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(fb_), "SeqNo=2 ADT=149 NO_MDS_LOBL");
  row.col(1).pLobRead = list.handle();
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, kSelectStatement), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(ItemOf(fb_), "SeqNo=2 ADT=149 NOSUPP");
  swap_.calls().calls.SQLBindParameter = &RefusingBind;
  row.col(1).mdsAdt = 150;
  fb_ = PrivateFeedback();
  EXPECT_EQ(EdsCli_BindParms(ses_, &d.psm, &fb_, kSelectStatement), NDS_RET_EDS_STMPREP);
  EXPECT_EQ(ItemOf(fb_), "SeqNo=1 ADT=3 ");
}

}  // namespace
}  // namespace nds::kz4cli::testing
