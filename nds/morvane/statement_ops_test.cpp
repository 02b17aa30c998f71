// Prepared statements and procedures of the Morvane back end on the
// stand-in: the names from the connection's sequence (past 99 and
// wrapped), row counts, the update-then-insert alternate, duplicates and
// no-row answers, converted texts, the prepare state kept round the
// alternate's build, frees that go on after a failure, LOB callbacks
// failing under a client that still answers success, and every failure
// row through the import table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nds/framework/nds_alloc.h"
#include "nds/morvane/morvane_ops.h"
#include "nds/morvane/testing/prepared_fixture.h"
#include "nds/testing/memory_lob_list.h"

namespace nds::morvane::testing {
namespace {

using nds::testing::ColumnSpec;
using nds::testing::ExchangeRow;
using nds::testing::MemoryLobList;

constexpr uint32_t kKey = MDS_COLOPT_KEY;
constexpr uint32_t kNullVary = MDS_COLOPT_VARYING | MDS_COLOPT_NULLABLE;
constexpr uint32_t kKeyState = MDS_RRS_STATE_KEY_OUT | MDS_RRS_STATE_KEY_WHERE;

const std::vector<ColumnSpec> kColumns = {
    {3, 1, 4, kKey}, {137, 13, 20, kNullVary}, {3, 1, 4, MDS_COLOPT_NULLABLE}};

constexpr const char* kInsert = "insert into st (id, v, n) values (?, ?, ?)";
constexpr const char* kUpdate = "update st set v = ?, n = ? where id = ?";

class MorvaneStatements : public PreparedTest {
 protected:
  void SetUp() override {
    PreparedTest::SetUp();
    SetUpSession();
    ASSERT_EQ(Command(con_, "create table st (id integer primary key, v varchar(20), n integer)"),
              0);
    ASSERT_EQ(Commit(con_), 0);
    ClientLog::Clear();
  }
  // The row table as an insert, or as an update (by key) that falls back to
  // the alternate insert.
  void AsInsert() {
    MDS_RRS_TBL* t = row_.table();
    t->tarOper = MDS_RRS_OPER_INSERT;
    t->prepState = 0;
    t->EdsTar = Text(kInsert);
    t->EdsTarAINS = {};
  }
  void AsUpdate() {
    MDS_RRS_TBL* t = row_.table();
    keys_ = {&row_.col(0)};
    t->ppKeyCols = keys_.data();
    t->cntPkdCol = 1;
    t->tarOper = MDS_RRS_OPER_UPDATE;
    t->prepState = kKeyState | MDS_RRS_STATE_UPDATE_INSERT;
    t->EdsTar = Text(kUpdate);
    t->EdsTarAINS = Text(kInsert);
  }
  void Put(int32_t id, const char* v, int32_t n) {
    row_.Clear();
    row_.PutValue(0, id);
    row_.SetNull(1, v == nullptr);
    if (v != nullptr) row_.PutVarying(1, v);
    row_.PutValue(2, n);
  }
  std::string Prefix() const { return ConnectionOf(ses_)->connectionName; }

  ExchangeRow row_{kColumns};
  std::vector<MDS_RRS_COL*> keys_;
  std::vector<MDS_RRS_COL*> lobs_;
};

std::string NameOf(const char (&field)[kPreparedNameSize]) { return field; }

// Statements and their alternates take one number each, S and A alike;
// a procedure uses one up; a query names its four parts with its own.
TEST_F(MorvaneStatements, NamesFollowTheConnectionsSequence) {
  AsUpdate();
  auto first = Statement(row_.table(), NDS_PSM_HAS_ALT);
  auto second = Statement(row_.table(), NDS_PSM_HAS_ALT);
  ASSERT_EQ(Run(Eds_StmPrepare, first->dsc), 0) << fb_.NdsTxt;
  ASSERT_EQ(Run(Eds_StmPrepare, second->dsc), 0) << fb_.NdsTxt;
  const std::string p = Prefix();
  EXPECT_EQ(NameOf(BlockOf(&first->dsc)->statementName), p + "S01");
  EXPECT_EQ(NameOf(BlockOf(&first->dsc)->alternateName), p + "A01");
  EXPECT_EQ(NameOf(BlockOf(&second->dsc)->statementName), p + "S02");
  EXPECT_EQ(NameOf(BlockOf(&second->dsc)->alternateName), p + "A02");
  SES_PRC_DSC prc{};
  prc.Head.pSes = ses_;
  EXPECT_EQ(Run(Eds_PrcPrepare, prc), NDS_RET_SRV_NSUP);
  EXPECT_EQ(Block(con_)->statementSequence, 3);

  MDS_RRS_TBL* t = row_.table();
  char* updateRoom = nullptr;
  char* deleteRoom = nullptr;
  t->EdsSrc = Text("select id, v, n from st for update");
  t->EdsSrcPUPD = Positioned("update st set v = ?, n = ? where current of ", &updateRoom);
  t->EdsSrcPUPDCursor = updateRoom;
  t->EdsSrcPDEL = Positioned("delete from st where current of ", &deleteRoom);
  t->EdsSrcPDELCursor = deleteRoom;
  auto query = Query(t, NDS_QRY_UPDATE);
  ClientLog::Clear();
  ASSERT_EQ(Run(Eds_QryPrepare, query->dsc), 0) << fb_.NdsTxt << fb_.NdsWrn;
  EDL_QRY_DSC* q = BlockOf(&query->dsc);
  EXPECT_EQ(NameOf(q->statementName), p + "P04");
  EXPECT_EQ(NameOf(q->cursorName), p + "C04");
  EXPECT_EQ(NameOf(q->updateName), p + "U04");
  EXPECT_EQ(NameOf(q->deleteName), p + "D04");
  // The cursor's name goes into both positioned texts, terminated.
  EXPECT_EQ(ClientLog::Only({"Prepare"}),
            (std::vector<std::string>{
                "Prepare(" + p + "P04,select id, v, n from st for update)",
                "Prepare(" + p + "U04,update st set v = ?, n = ? where current of " + p + "C04)",
                "Prepare(" + p + "D04,delete from st where current of " + p + "C04)"}));
}

// The sequence counts unsigned past 99 and 32,767 into names that fit, and
// wraps past 65,535; a number a live statement holds is skipped, so the
// live statement is never prepared over.
TEST_F(MorvaneStatements, NumbersPastNinetyNineAndAWrappedSequence) {
  AsInsert();
  struct Case {
    uint16_t before;
    const char* suffix;
  };
  const Case kCases[] = {
      {0, "S01"}, {98, "S99"}, {99, "S100"}, {32767, "S32768"}, {65534, "S65535"}, {65535, "S00"}};
  for (const Case& c : kCases) {
    Block(con_)->statementSequence = c.before;
    auto psm = Statement(row_.table());
    ASSERT_EQ(Run(Eds_StmPrepare, psm->dsc), 0) << c.suffix << fb_.NdsTxt;
    EXPECT_EQ(NameOf(BlockOf(&psm->dsc)->statementName), Prefix() + c.suffix);
    Put(c.before, "x", 1);
    EXPECT_EQ(Run(Eds_StmExecute, psm->dsc), 0) << c.suffix << fb_.NdsTxt;
  }

  // A live statement on number 1 (an insert into t), and the sequence
  // wrapping onto it: the new statement takes 2, and the live one still
  // inserts into t.
  Block(con_)->statementSequence = 0;
  auto live = Statement(row_.table());
  ASSERT_EQ(Run(Eds_StmPrepare, live->dsc), 0);
  ASSERT_EQ(NameOf(BlockOf(&live->dsc)->statementName), Prefix() + "S01");
  ASSERT_EQ(Command(con_, "create table other (id integer, v varchar(20), n integer)"), 0);
  row_.table()->EdsTar = Text("insert into other (id, v, n) values (?, ?, ?)");
  Block(con_)->statementSequence = 65535;
  auto wrapped = Statement(row_.table());
  auto next = Statement(row_.table());
  ASSERT_EQ(Run(Eds_StmPrepare, wrapped->dsc), 0);
  ASSERT_EQ(Run(Eds_StmPrepare, next->dsc), 0);
  EXPECT_EQ(NameOf(BlockOf(&wrapped->dsc)->statementName), Prefix() + "S00");
  EXPECT_EQ(NameOf(BlockOf(&next->dsc)->statementName), Prefix() + "S02");
  Put(500, "live", 5);
  ASSERT_EQ(Run(Eds_StmExecute, live->dsc), 0) << fb_.NdsTxt;
  ASSERT_EQ(Commit(con_), 0);
  EXPECT_EQ(ReadOne("select v from st where id = 500"), "live");
  EXPECT_EQ(ReadOne("select count(*) from other"), "0");
}

// An insert counts one per execution since the prepare; an update counts
// the rows it processed in that execution.
TEST_F(MorvaneStatements, InsertsCountExecutionsAndUpdatesCountRowsProcessed) {
  AsInsert();
  auto insert = Statement(row_.table());
  ASSERT_EQ(Run(Eds_StmPrepare, insert->dsc), 0);
  for (int32_t id = 1; id <= 3; ++id) {
    Put(id, "a", 7);
    ASSERT_EQ(Run(Eds_StmExecute, insert->dsc), 0) << fb_.NdsTxt;
    EXPECT_EQ(insert->dsc.Head.RowCount, id);
  }
  MDS_RRS_TBL* t = row_.table();
  t->tarOper = MDS_RRS_OPER_UPDATE;
  t->EdsTar = Text("update st set v = ?, n = n + ? where id > 1");
  row_.col(0).options |= MDS_COLOPT_NO_TEXT;
  auto update = Statement(t, NDS_PSM_ROWSUM);
  ASSERT_EQ(Run(Eds_StmPrepare, update->dsc), 0) << fb_.NdsTxt;
  row_.Clear();
  row_.SetNull(1, true);
  row_.PutValue<int32_t>(2, 1);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Run(Eds_StmExecute, update->dsc), 0) << fb_.NdsTxt;
    EXPECT_EQ(update->dsc.Head.RowCount, 2);
  }
  ASSERT_EQ(Commit(con_), 0);
  EXPECT_EQ(ReadOne("select group_concat(quote(v) || n, ',') from st"), "'a'7,NULL9,NULL9");
}

// An update that finds no row answers 1 with warning 1 and counts
// nothing; the alternate then inserts and counts one.
TEST_F(MorvaneStatements, AnUpdateOfNoRowAnswersWarningOneAndTheAlternateInserts) {
  AsUpdate();
  auto psm = Statement(row_.table(), NDS_PSM_HAS_ALT | NDS_PSM_ROWSUM);
  ASSERT_EQ(Run(Eds_StmPrepare, psm->dsc), 0) << fb_.NdsTxt;
  EXPECT_EQ(psm->dsc.Head.Flags & (kPsmPrimaryReady | kPsmAlternateReady),
            kPsmPrimaryReady | kPsmAlternateReady);
  Put(9, "new", 1);
  EXPECT_EQ(Run(Eds_StmExecute, psm->dsc), NDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  EXPECT_EQ(psm->dsc.Head.RowCount, 0);
  ASSERT_EQ(Run(Eds_StmExecuteAlt, psm->dsc), 0) << fb_.NdsTxt;
  EXPECT_EQ(psm->dsc.AltRowCount, 1);
  ASSERT_EQ(Commit(con_), 0);
  EXPECT_EQ(ReadOne("select v || n from st where id = 9"), "new1");
  // Now the row is there: the update finds it and counts it.
  Put(9, "upd", 2);
  ASSERT_EQ(Run(Eds_StmExecute, psm->dsc), 0) << fb_.NdsTxt;
  EXPECT_EQ(psm->dsc.Head.RowCount, 1);
  EXPECT_EQ(psm->dsc.AltRowCount, 1);
  ASSERT_EQ(Commit(con_), 0);
  EXPECT_EQ(ReadOne("select v || n from st where id = 9"), "upd2");
}

// A duplicate key answers 1016 (never 1022) with the client's SQLCODE and
// SQLSTATE in the descriptor's diagnostics.
TEST_F(MorvaneStatements, ADuplicateAnswers1016WithTheClientsDiagnostics) {
  AsInsert();
  auto psm = Statement(row_.table());
  ASSERT_EQ(Run(Eds_StmPrepare, psm->dsc), 0);
  Put(1, "a", 1);
  ASSERT_EQ(Run(Eds_StmExecute, psm->dsc), 0);
  EXPECT_EQ(Run(Eds_StmExecute, psm->dsc), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(psm->dsc.Head.RowCount, 1);
  ASSERT_FALSE(psm->Records().empty());
  const EDS_DIAG_REC* rec = psm->Records().front();
  EXPECT_STREQ(rec->pApiName, "Execute");
  EXPECT_LT(rec->NtvErr, 0);
  EXPECT_EQ(std::string(rec->SqlState, 5), "23000");
  EXPECT_EQ(rec->Options & 0x20, 0);  // a UTF-8 session's text is the caller's own
}

// Texts of a session in another character set are converted; the
// converted text goes with a failed prepare's diagnostics and is freed.
class MorvaneLatin1Statements : public MorvaneStatements {
 protected:
  void SetUp() override {
    PreparedTest::SetUp();
    SetUpSession("ISO-8859-1");
    ASSERT_EQ(Command(con_, "create table st (id integer primary key, v varchar(20), n integer)"),
              0);
    ASSERT_EQ(Commit(con_), 0);
  }
  static void Inspect(void* block) {
    if (std::strncmp(static_cast<const char*>(block), kBadText, std::strlen(kBadText)) == 0) {
      ++freedTexts;
    }
  }
  static constexpr const char* kBadText = "insert into missing_table values (?, ?, ?)";
  static inline int freedTexts = 0;
};

TEST_F(MorvaneLatin1Statements, AConvertedTextGoesWithTheDiagnosticsAndIsFreed) {
  AsInsert();
  row_.table()->EdsTar = Text(kBadText);
  auto psm = Statement(row_.table());
  freedTexts = 0;
  const FreeInspectFn previous = SetFreeInspectHook(&Inspect);
  EXPECT_EQ(Run(Eds_StmPrepare, psm->dsc), NDS_RET_EDS_STMPREP);
  SetFreeInspectHook(previous);
  EXPECT_EQ(freedTexts, 1);
  const EDS_DIAG_REC* rec = psm->Last();
  ASSERT_NE(rec, nullptr);
  EXPECT_STREQ(rec->pApiName, "Prepare");
  EXPECT_EQ(rec->Options & 0x20, 0x20);
  EXPECT_GE(rec->RawLen, static_cast<int32_t>(std::strlen(kBadText)));
  EXPECT_EQ(psm->dsc.pDiagText, nullptr);
  EXPECT_EQ(psm->dsc.DiagTextLen, 0);
  // And a good text runs converted.
  row_.table()->EdsTar = Text(kInsert);
  auto good = Statement(row_.table());
  ASSERT_EQ(Run(Eds_StmPrepare, good->dsc), 0) << fb_.NdsTxt;
  Put(1, "caf\xe9", 2);
  ASSERT_EQ(Run(Eds_StmExecute, good->dsc), 0) << fb_.NdsTxt;
  ASSERT_EQ(Commit(con_), 0);
  EXPECT_EQ(ReadOne("select v from st"), "caf\xc3\xa9");
}

// The alternate's descriptor is built with the key parts of the prepare
// state hidden; the state is the same afterwards, also when that build
// fails, and the failed prepare leaves nothing behind in the client.
TEST_F(MorvaneStatements, ThePrepareStateIsKeptRoundAFailedAlternateBuild) {
  AsUpdate();
  // A target parameter the type map has no row for: only the alternate's
  // build (no key condition) takes the target parameters.
  MDS_RRS_COL element{};
  element.mdsAdt = 250;
  element.adtCat = 1;
  element.valLen = 4;
  uint8_t value[8] = {};
  element.value = value;
  MDS_RRS_PARM parm{};
  parm.peleCnt = 1;
  parm.peleSet = &element;
  row_.table()->pTarParm = &parm;
  const uint32_t before = row_.table()->prepState;
  auto psm = Statement(row_.table(), NDS_PSM_HAS_ALT);
  EXPECT_EQ(Run(Eds_StmPrepare, psm->dsc), NDS_RET_EDS_DTYPE);
  EXPECT_EQ(row_.table()->prepState, before);
  // Released: both client statements, both descriptors, the number.
  EXPECT_EQ(ClientLog::Count("Free"), 2);
  EXPECT_EQ(BlockOf(&psm->dsc)->FMTID, 0u);
  EXPECT_EQ(BlockOf(&psm->dsc)->descriptors.primary, nullptr);
  EXPECT_EQ(BlockOf(&psm->dsc)->descriptors.alternate, nullptr);
  EXPECT_EQ(psm->dsc.Head.Flags & (kPsmPrimaryReady | kPsmAlternateReady), 0u);
  row_.table()->pTarParm = nullptr;
}

// Every failure of the client through the import table: the code, the
// item, the operation collected and the list it went to.
TEST_F(MorvaneStatements, EachClientFailureAnswersItsCodeItemAndOperation) {
  struct Case {
    const char* call;
    int nth;
    const char* operation;  // the failing operation: Prepare, Execute, Free
    int32_t code;
    const char* item;
    const char* collected;
    bool onDescriptor;
  };
  const Case kCases[] = {
      {"Prepare", 1, "Prepare", NDS_RET_EDS_STMPREP, "", "Prepare", true},
      {"Prepare", 2, "Prepare", NDS_RET_EDS_STMPREP, "", "Prepare", true},
      {"SetConnection", 1, "Prepare", NDS_RET_EDS_CONSET, "CONN-CURR", "Set Connection", false},
      {"Execute", 1, "Execute", NDS_RET_EDS_STMEXEC, "", "Execute", true},
      {"SetConnection", 1, "Execute", NDS_RET_EDS_CONSET, "CONN-CURR", "Set Connection", false},
      {"Free", 1, "Free", NDS_RET_EDS_STMFREE, "FREE_STMT", "Free Statement", true},
      {"Free", 2, "Free", NDS_RET_EDS_STMFREE, "FREE_ALTS", "Free Statement", true},
      {"SetConnection", 1, "Free", NDS_RET_EDS_CONSET, "CONN-CURR", "Set Connection", false},
  };
  AsUpdate();
  int id = 100;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.call + " " + std::to_string(c.nth));
    auto psm = Statement(row_.table(), NDS_PSM_HAS_ALT);
    const std::string op = c.operation;
    if (op != "Prepare") ASSERT_EQ(Run(Eds_StmPrepare, psm->dsc), 0) << fb_.NdsTxt;
    Put(++id, "v", 1);
    const std::size_t sessionRecords = [&] {
      std::size_t n = 0;
      for (const SES_DIAG_DSC* d = ses_->Diag.pFirst; d != nullptr; d = d->pNext) ++n;
      return n;
    }();
    const std::size_t descriptorRecords = psm->Records().size();
    ClientLog::FailAt(c.call, c.nth);
    const int32_t rc = op == "Prepare"   ? Run(Eds_StmPrepare, psm->dsc)
                       : op == "Execute" ? Run(Eds_StmExecute, psm->dsc)
                                         : Run(Eds_StmFree, psm->dsc);
    ClientLog::Clear();
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(fb_.RCode, c.code);
    EXPECT_STREQ(fb_.NdsWrn, c.item);
    const EDS_DIAG_REC* rec = nullptr;
    if (c.onDescriptor) {
      ASSERT_EQ(psm->Records().size(), descriptorRecords + 1);
      rec = psm->Last();
    } else {
      std::size_t n = 0;
      for (const SES_DIAG_DSC* d = ses_->Diag.pFirst; d != nullptr; d = d->pNext, ++n) {
        rec = &d->Rec;
      }
      ASSERT_EQ(n, sessionRecords + 1);
      EXPECT_EQ(psm->Records().size(), descriptorRecords);
    }
    EXPECT_STREQ(rec->pApiName, c.collected);
    if (op == "Free" && c.code == NDS_RET_EDS_STMFREE) {
      // The rest is freed all the same.
      EXPECT_EQ(BlockOf(&psm->dsc)->FMTID, 0u);
      EXPECT_EQ(BlockOf(&psm->dsc)->descriptors.primary, nullptr);
      EXPECT_EQ(BlockOf(&psm->dsc)->descriptors.alternate, nullptr);
    }
    if (op == "Free" && c.code == NDS_RET_EDS_CONSET) {
      // Without the connection nothing is released.
      EXPECT_EQ(BlockOf(&psm->dsc)->FMTID, kPsmId);
    }
  }
}

// A LOB read callback that fails inside Mrvc_Execute: whatever the client
// answers, the execution is no success. An SQLCODE of 0 answers the
// callback's 302; a negative one 1016, with the callback's item kept.
TEST_F(MorvaneStatements, AFailedReadCallbackIsNoSuccess) {
  ASSERT_EQ(Command(con_, "create table l (id integer, t text)"), 0);
  ASSERT_EQ(Commit(con_), 0);
  MemoryLobList text(std::string(70000, 'x'));
  text.readFailAfter = 1;
  ExchangeRow row({{3, 1, 4}, {146, 15, 4, MDS_COLOPT_LOB | MDS_COLOPT_NULLABLE}});
  row.col(1).pLobRead = text.handle();
  lobs_ = {&row.col(1)};
  MDS_RRS_TBL* t = row.table();
  t->ppLobCols = lobs_.data();
  t->tarOper = MDS_RRS_OPER_INSERT;
  t->EdsTar = Text("insert into l (id, t) values (?, ?)");
  struct Case {
    int32_t clientAnswer;  // 1: as the client answered
    int32_t code;
  };
  const Case kCases[] = {{0, NDS_RET_PSMGETLOB}, {1, NDS_RET_EDS_STMEXEC}};
  for (const Case& c : kCases) {
    auto psm = Statement(t, NDS_PSM_HAS_LOBS);
    ASSERT_EQ(Run(Eds_StmPrepare, psm->dsc), 0) << fb_.NdsTxt;
    row.PutValue<int32_t>(0, 1);
    text.reads = 0;
    text.handle()->state = MDS_LOB_EOL;
    if (c.clientAnswer == 0) ClientLog::AnswerAt("Execute", 0);
    EXPECT_EQ(Run(Eds_StmExecute, psm->dsc), c.code) << c.clientAnswer;
    EXPECT_STREQ(fb_.NdsWrn, "read refused") << c.clientAnswer;
    EXPECT_EQ(psm->dsc.Head.RowCount, 0);
    ClientLog::Clear();
  }
  ASSERT_EQ(Abort(con_), 0);
}

// Procedures are not served: 9999 after the switch, or the switch's 1005.
TEST_F(MorvaneStatements, ProceduresAnswerNotSupported) {
  SES_PRC_DSC prc{};
  prc.Head.pSes = ses_;
  using Op = int32_t (*)(SES_PRC_DSC*, NDS_FEEDBACK*, uint32_t);
  for (const Op op : {Op{&Eds_PrcPrepare}, Op{&Eds_PrcCall}, Op{&Eds_PrcFree}}) {
    EXPECT_EQ(Run(op, prc), NDS_RET_SRV_NSUP);
    ClientLog::FailAt("SetConnection");
    EXPECT_EQ(Run(op, prc), NDS_RET_EDS_CONSET);
    EXPECT_STREQ(fb_.NdsWrn, "CONN-CURR");
    ClientLog::Clear();
  }
  EXPECT_EQ(Block(con_)->statementSequence, 2);
  EXPECT_EQ(ClientLog::Count("Prepare"), 0);
}

}  // namespace
}  // namespace nds::morvane::testing
