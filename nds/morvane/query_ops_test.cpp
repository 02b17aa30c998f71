// Queries of the Morvane back end on the stand-in: LOB lists reset before
// every fetch but the first, a zeroed row buffer, cut values and -451
// answering warning 3 with the row, the hold option, positioned update and
// delete with the cursor's name in their texts (also converted), values
// prepared before the update and the open, end of data without the
// client, frees after failures, and each client failure's row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
constexpr uint32_t kNullLob = MDS_COLOPT_LOB | MDS_COLOPT_NULLABLE;

class MorvaneQueries : public PreparedTest {
 protected:
  void SetUp() override {
    PreparedTest::SetUp();
    SetUpSession(charset_);
    ASSERT_EQ(Command(con_, "create table q (id integer primary key, v varchar(20), n integer,"
                            " t text)"),
              0);
    for (const char* row : {"(1, 'one', 10, 'first')", "(2, NULL, NULL, NULL)",
                            "(3, 'three', 30, 'third text')"}) {
      ASSERT_EQ(Command(con_, std::string("insert into q values ") + row), 0);
    }
    ASSERT_EQ(Commit(con_), 0);
    row_.col(3).pLobRead = list_.handle();
    lobs_ = {&row_.col(3)};
    MDS_RRS_TBL* t = row_.table();
    t->ppLobCols = lobs_.data();
    t->EdsSrc = Text("select id, v, n, t from q order by id for update");
    ClientLog::Clear();
  }
  // Update mode with both positioned texts, the cursor's room behind each.
  void Positioned() {
    MDS_RRS_TBL* t = row_.table();
    char* room = nullptr;
    t->EdsSrcPUPD = PreparedTest::Positioned("update q set v = ?, n = ?, t = ? where current of ", &room);
    t->EdsSrcPUPDCursor = room;
    t->EdsSrcPDEL = PreparedTest::Positioned("delete from q where current of ", &room);
    t->EdsSrcPDELCursor = room;
    row_.col(0).options |= kKey;
  }
  // As the framework does around the back end's open and close.
  int32_t Open(Described<SES_QRY_DSC>& query) {
    const int32_t rc = Run(Eds_QryOpen, query.dsc);
    if (rc == 0) {
      query.dsc.Head.RowCount = 0;
      query.dsc.Head.Flags |= NDS_QRY_OPEN;
    }
    return rc;
  }
  int32_t Close(Described<SES_QRY_DSC>& query) {
    const int32_t rc = Run(Eds_QryClose, query.dsc);
    if (rc == 0) query.dsc.Head.Flags &= ~(NDS_QRY_OPEN | NDS_QRY_EOD);
    return rc;
  }
  int32_t Fetch(Described<SES_QRY_DSC>& query) { return Run(Eds_QryFetch, query.dsc); }
  std::unique_ptr<Described<SES_QRY_DSC>> Prepared(uint32_t flags) {
    auto query = Query(row_.table(), flags | NDS_QRY_HAS_LOBS);
    EXPECT_EQ(Run(Eds_QryPrepare, query->dsc), 0) << fb_.NdsTxt << " " << fb_.NdsWrn;
    return query;
  }
  // The lists emptied for a coming row: reset, or purged.
  int Resets() const {
    return static_cast<int>(std::count_if(list_.actions.begin(), list_.actions.end(), [](int32_t a) {
      return a == MDS_LOB_RESET || a == MDS_LOB_PURGE;
    }));
  }

  std::string charset_ = "UTF-8";
  MemoryLobList list_;
  ExchangeRow row_{{{3, 1, 4}, {137, 13, 20, kNullVary}, {3, 1, 4, MDS_COLOPT_NULLABLE},
                    {146, 15, 4, kNullLob}}};
  std::vector<MDS_RRS_COL*> lobs_;
};

// The first fetch after an open takes the LOB list as it is; every later
// one resets it first. After the last row the end answers without the
// client, and a close and open fetch from the start again.
TEST_F(MorvaneQueries, ListsResetFromTheSecondFetchAndEndOfDataNeedsNoClient) {
  auto query = Prepared(0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    list_.actions.clear();
    ASSERT_EQ(Open(*query), 0) << fb_.NdsTxt;
    const char* texts[] = {"first", nullptr, "third text"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(Fetch(*query), 0) << fb_.NdsTxt << fb_.NdsWrn;
      EXPECT_EQ(Resets(), i) << i;
      EXPECT_EQ(row_.Value<int32_t>(0), i + 1);
      EXPECT_EQ(query->dsc.Head.RowCount, i + 1);
      const char* values[] = {"one", "", "three"};
      EXPECT_EQ(row_.Varying(1), values[i]);
      if (texts[i] != nullptr) {
        EXPECT_EQ(list_.data, texts[i]);
      } else {
        EXPECT_TRUE(row_.IsNull(3));
      }
      list_.data.clear();
    }
    const int fetches = ClientLog::Count("Fetch");
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(Fetch(*query), NDS_RET_WARN);
      EXPECT_EQ(fb_.WCode, NDS_RET_WARN_EOD);
    }
    EXPECT_EQ(ClientLog::Count("Fetch"), fetches + 1);
    ASSERT_EQ(Close(*query), 0) << fb_.NdsTxt;
  }
  // The cursor is declared again at each open.
  EXPECT_EQ(ClientLog::Count("DeclareCursor"), 2);
}

// An emptying that fails stops the fetch with 406 and the store's answer,
// before the client is called.
TEST_F(MorvaneQueries, AFailedResetAnswers406BeforeTheClient) {
  auto query = Prepared(0);
  ASSERT_EQ(Open(*query), 0);
  ASSERT_EQ(Fetch(*query), 0);
  list_.controlFailAction = MDS_LOB_PURGE;
  const int fetches = ClientLog::Count("Fetch");
  EXPECT_EQ(Fetch(*query), NDS_RET_QRYRESETLOB);
  EXPECT_EQ(fb_.ICode, 310);
  EXPECT_STREQ(fb_.IntTxt, "control refused");
  EXPECT_EQ(ClientLog::Count("Fetch"), fetches);
}

// The row buffer is zeros before the client writes: a NULL row leaves
// nothing of the row before it.
TEST_F(MorvaneQueries, TheRowBufferIsClearedBeforeEachFetch) {
  auto query = Prepared(0);
  ASSERT_EQ(Open(*query), 0);
  ASSERT_EQ(Fetch(*query), 0);
  std::memset(row_.value(2), 0x5A, 4);
  ASSERT_EQ(Fetch(*query), 0);
  EXPECT_TRUE(row_.IsNull(2));
  EXPECT_EQ(row_.Value<int32_t>(2), 0);
  EXPECT_TRUE(row_.GuardIntact());
}

// A cut value and an SQLCODE of -451 both deliver the row and answer 1
// with warning 3 and the client's diagnostics; the row is counted.
TEST_F(MorvaneQueries, ACutValueAndMinus451AnswerWarningThreeWithTheRow) {
  struct Case {
    const char* name;
    uint16_t varcharRoom;
    bool minus451;
    const char* v;
  };
  const Case kCases[] = {{"cut", 2, false, "on"}, {"-451", 20, true, "one"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    row_.col(1).valLen = c.varcharRoom;
    auto query = Prepared(0);
    ASSERT_EQ(Open(*query), 0);
    if (c.minus451) ClientLog::AnswerAt("Fetch", -451);
    const std::size_t before = query->Records().size();
    EXPECT_EQ(Fetch(*query), NDS_RET_WARN) << fb_.NdsTxt;
    EXPECT_EQ(fb_.WCode, NDS_RET_WARN_SDTRUNC);
    // The cut column is named; -451 names none.
    EXPECT_STREQ(fb_.NdsWrn, c.minus451 ? "" : "COL=2 VARCHAR cut");
    EXPECT_EQ(query->dsc.Head.RowCount, 1);
    EXPECT_EQ(row_.Value<int32_t>(0), 1);
    EXPECT_EQ(row_.Varying(1), c.v);
    ASSERT_GT(query->Records().size(), before);
    EXPECT_STREQ(query->Records()[before]->pApiName, "Fetch");
    // The next row is whole again.
    EXPECT_EQ(Fetch(*query), 0) << fb_.NdsTxt;
    ClientLog::Clear();
  }
  row_.col(1).valLen = 20;
}

// A TEXT write callback failing inside Mrvc_Fetch: with the client still
// answering 0 the fetch answers the callback's 405 (the LOB is not
// whole); with the client's own failure, 1019 with the callback's item.
TEST_F(MorvaneQueries, AFailedWriteCallbackIsNoSuccessfulFetch) {
  struct Case {
    bool clientAnswersZero;
    int32_t code;
  };
  const Case kCases[] = {{true, NDS_RET_QRYPUTLOB}, {false, NDS_RET_EDS_CSRFETCH}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.clientAnswersZero);
    auto query = Prepared(0);
    ASSERT_EQ(Open(*query), 0);
    list_.writeFailAt = 0;
    list_.pieces.clear();
    if (c.clientAnswersZero) ClientLog::AnswerAt("Fetch", 0);
    EXPECT_EQ(Fetch(*query), c.code);
    EXPECT_STREQ(fb_.NdsWrn, "write refused");
    ClientLog::Clear();
    list_.writeFailAt = -1;
  }
}

// Option 0x1000 exactly with prepare option 1: with it the cursor holds
// across COMMIT WORK; without it the fetch after a commit fails.
TEST_F(MorvaneQueries, PrepareOptionOneDeclaresTheCursorWithHold) {
  struct Case {
    uint32_t flags;
    const char* declared;
    int32_t afterCommit;
  };
  const Case kCases[] = {{0x1, ",4096)", 0}, {0, ",0)", NDS_RET_EDS_CSRFETCH}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flags);
    ClientLog::Clear();
    auto query = Prepared(c.flags);
    ASSERT_EQ(Open(*query), 0);
    const auto declares = ClientLog::Only({"DeclareCursor"});
    ASSERT_EQ(declares.size(), 1u);
    EXPECT_TRUE(declares[0].ends_with(c.declared)) << declares[0];
    ASSERT_EQ(Fetch(*query), 0);
    ASSERT_EQ(Commit(con_), 0);
    EXPECT_EQ(Fetch(*query), c.afterCommit) << fb_.NdsTxt;
  }
}

// The caller's prepare word reaches the output build without choosing
// another descriptor's plan: the output descriptor is the row's.
TEST_F(MorvaneQueries, StrayPrepareBitsStillBuildTheOutputDescriptor) {
  auto query = Query(row_.table(), NDS_QRY_HAS_LOBS);
  ASSERT_EQ(Run(Eds_QryPrepare, query->dsc, kSqldaQueryParams | kSqldaQueryUpdate), 0)
      << fb_.NdsTxt << fb_.NdsWrn;
  ASSERT_NE(BlockOf(&query->dsc)->descriptors.output, nullptr);
  EXPECT_EQ(BlockOf(&query->dsc)->descriptors.output->count, 4);
  EXPECT_EQ(BlockOf(&query->dsc)->descriptors.update, nullptr);
  ASSERT_EQ(Open(*query), 0);
  ASSERT_EQ(Fetch(*query), 0) << fb_.NdsTxt;
  EXPECT_EQ(row_.Varying(1), "one");
}

// Update mode without one positioned text prepares only the other.
TEST_F(MorvaneQueries, AMissingPositionedTextLeavesThatStatementUnprepared) {
  Positioned();
  row_.table()->EdsSrcPUPD = {};
  auto query = Prepared(NDS_QRY_UPDATE);
  EXPECT_EQ(query->dsc.Head.Flags & (kQryUpdatePrepared | kQryUpdateDescriptor | kQryDeletePrepared),
            kQryDeletePrepared);
  EXPECT_EQ(BlockOf(&query->dsc)->updateName[0], '\0');
  EXPECT_EQ(BlockOf(&query->dsc)->descriptors.update, nullptr);
  EXPECT_EQ(ClientLog::Count("Prepare"), 2);
  // A query not in update mode prepares only its SELECT.
  ClientLog::Clear();
  auto plain = Prepared(0);
  EXPECT_EQ(ClientLog::Count("Prepare"), 1);
}

// The positioned update sends the row's values as prepared just before
// (a NULL, an integer, a TEXT); the delete takes the row away; a second
// delete of it finds no row: 1016 with warning 1 and diagnostics.
TEST_F(MorvaneQueries, PositionedUpdateAndDeleteActOnTheCurrentRow) {
  Positioned();
  auto query = Prepared(NDS_QRY_UPDATE);
  ASSERT_EQ(Open(*query), 0);
  ASSERT_EQ(Fetch(*query), 0);
  row_.SetNull(1, true);
  row_.PutValue<int32_t>(2, 77);
  list_.data = std::string(40000, 'u');
  list_.handle()->length = 40000;
  list_.handle()->state = MDS_LOB_EOL;
  ASSERT_EQ(Run(Eds_QryUpdate, query->dsc), 0) << fb_.NdsTxt << fb_.NdsWrn;
  ASSERT_EQ(Fetch(*query), 0);
  ASSERT_EQ(row_.Value<int32_t>(0), 2);
  ASSERT_EQ(Run(Eds_QryDelete, query->dsc), 0) << fb_.NdsTxt;
  const std::size_t before = query->Records().size();
  EXPECT_EQ(Run(Eds_QryDelete, query->dsc), NDS_RET_EDS_STMEXEC);
  EXPECT_EQ(fb_.WCode, NDS_RET_WARN_NOTFND);
  ASSERT_GT(query->Records().size(), before);
  EXPECT_STREQ(query->Records()[before]->pApiName, "Execute");
  ASSERT_EQ(Close(*query), 0);
  ASSERT_EQ(Commit(con_), 0);
  EXPECT_EQ(ReadOne("select quote(v) || '|' || n || '|' || length(t) from q where id = 1"),
            "NULL|77|40000");
  EXPECT_EQ(ReadOne("select count(*) from q where id = 2"), "0");
}

// A TEXT read callback failing inside the update's Mrvc_Execute while
// the client still answers 0: the update answers the callback's 302.
TEST_F(MorvaneQueries, AFailedReadCallbackFailsThePositionedUpdate) {
  Positioned();
  auto query = Prepared(NDS_QRY_UPDATE);
  ASSERT_EQ(Open(*query), 0);
  ASSERT_EQ(Fetch(*query), 0);
  list_.data = std::string(40000, 'u');
  list_.handle()->length = 40000;
  list_.handle()->state = MDS_LOB_EOL;
  list_.readFailAfter = 0;
  list_.reads = 0;
  ClientLog::AnswerAt("Execute", 0);
  EXPECT_EQ(Run(Eds_QryUpdate, query->dsc), NDS_RET_PSMGETLOB);
  EXPECT_STREQ(fb_.NdsWrn, "read refused");
}

// The query's parameters are prepared from the row before the open: a
// NULL parameter goes as NULL, and "n > NULL" finds no row.
TEST_F(MorvaneQueries, TheParametersArePreparedBeforeTheOpen) {
  MDS_RRS_COL element{};
  element.mdsAdt = 3;
  element.adtCat = 1;
  element.valLen = 4;
  element.options = MDS_COLOPT_NULLABLE;
  element.mapBit = 1;
  uint8_t buffer[16] = {};
  element.nullByte = buffer;
  element.value = buffer + 8;
  MDS_RRS_PARM parm{};
  parm.peleCnt = 1;
  parm.peleSet = &element;
  MDS_RRS_TBL* t = row_.table();
  t->pSrcParm = &parm;
  t->EdsSrc = Text("select id, v, n, t from q where n > ? order by id");
  struct Case {
    bool null;
    int32_t value;
    int32_t firstFetch;
  };
  const Case kCases[] = {{false, 15, 0}, {true, 0, NDS_RET_WARN}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.null);
    auto query = Prepared(0);
    EXPECT_EQ(query->dsc.Head.Flags & kQrySourceParams, kQrySourceParams);
    buffer[0] = c.null ? 1 : 0;
    std::memcpy(element.value, &c.value, 4);
    ASSERT_EQ(Open(*query), 0) << fb_.NdsTxt;
    EXPECT_EQ(Fetch(*query), c.firstFetch) << fb_.NdsTxt;
    if (c.firstFetch == 0) {
      EXPECT_EQ(row_.Value<int32_t>(0), 3);
    }
  }
  t->pSrcParm = nullptr;
}

// The free goes on after a failed switch: the descriptors and the number
// are released whatever the client can still be told.
TEST_F(MorvaneQueries, AFreeAfterAFailedSwitchFreesEverything) {
  Positioned();
  auto query = Prepared(NDS_QRY_UPDATE);
  ASSERT_EQ(Open(*query), 0);
  ClientLog::FailAt("SetConnection");
  const int32_t rc = Run(Eds_QryFree, query->dsc);
  EXPECT_TRUE(rc == NDS_RET_EDS_CONSET || rc == NDS_RET_EDS_STMFREE) << rc;
  const EDL_QRY_DSC* block = BlockOf(&query->dsc);
  EXPECT_EQ(block->FMTID, 0u);
  EXPECT_EQ(block->descriptors.output, nullptr);
  EXPECT_EQ(block->descriptors.update, nullptr);
  EXPECT_EQ(block->cursorName[0], '\0');
  EXPECT_EQ(block->deleteName[0], '\0');
  EXPECT_EQ(query->dsc.Head.Flags & (kQryPrepared | kQryUpdatePrepared | kQryDeletePrepared), 0u);
}

// Every failure of the client through the import table: code, item,
// operation collected, on the descriptor's list.
TEST_F(MorvaneQueries, EachClientFailureAnswersItsCodeItemAndOperation) {
  struct Case {
    const char* call;
    int nth;
    const char* operation;
    int32_t code;
    const char* item;
    const char* collected;
  };
  const Case kCases[] = {
      {"Prepare", 1, "prepare", NDS_RET_EDS_STMPREP, "", "Prepare"},
      {"Prepare", 2, "prepare", NDS_RET_EDS_STMPREP, "UPDATE_CUR", "Prepare"},
      {"Prepare", 3, "prepare", NDS_RET_EDS_STMPREP, "DELETE_CUR", "Prepare"},
      {"DeclareCursor", 1, "open", NDS_RET_EDS_STMEXEC, "CSR-DECLARE", "Declare Cursor"},
      {"OpenCursor", 1, "open", NDS_RET_EDS_CSROPEN, "CSR-OPEN", "Open Cursor"},
      {"Fetch", 1, "fetch", NDS_RET_EDS_CSRFETCH, "", "Fetch"},
      {"CloseCursor", 1, "close", NDS_RET_EDS_CSRCLOSE, "", "Close Cursor"},
      {"Execute", 1, "update", NDS_RET_EDS_STMEXEC, "", "Execute"},
      {"Execute", 1, "delete", NDS_RET_EDS_STMEXEC, "", "Execute"},
      {"Free", 1, "free", NDS_RET_EDS_STMFREE, "FREE_CSR", "Free Cursor"},
      {"Free", 2, "free", NDS_RET_EDS_STMFREE, "FREE_CPRM", "Free Statement"},
      {"Free", 3, "free", NDS_RET_EDS_STMFREE, "FREE_CUPD", "Free Statement"},
      {"Free", 4, "free", NDS_RET_EDS_STMFREE, "FREE_CDEL", "Free Statement"},
  };
  Positioned();
  for (const Case& c : kCases) {
    const std::string op = c.operation;
    SCOPED_TRACE(op + " " + c.call + " " + std::to_string(c.nth));
    auto query = Query(row_.table(), NDS_QRY_UPDATE | NDS_QRY_HAS_LOBS);
    if (op != "prepare") {
      ASSERT_EQ(Run(Eds_QryPrepare, query->dsc), 0) << fb_.NdsTxt;
      if (op != "open") {
        ASSERT_EQ(Open(*query), 0);
        ASSERT_EQ(Fetch(*query), 0);
      }
    }
    const std::size_t before = query->Records().size();
    ClientLog::FailAt(c.call, c.nth);
    const int32_t rc = op == "prepare" ? Run(Eds_QryPrepare, query->dsc)
                       : op == "open"  ? Open(*query)
                       : op == "fetch" ? Fetch(*query)
                       : op == "close" ? Close(*query)
                       : op == "update" ? Run(Eds_QryUpdate, query->dsc)
                       : op == "delete" ? Run(Eds_QryDelete, query->dsc)
                                        : Run(Eds_QryFree, query->dsc);
    ClientLog::Clear();
    EXPECT_EQ(rc, c.code);
    EXPECT_STREQ(fb_.NdsWrn, c.item);
    ASSERT_EQ(query->Records().size(), before + 1);
    EXPECT_STREQ(query->Last()->pApiName, c.collected);
    if (op == "prepare") {
      // Nothing is left of a failed prepare.
      EXPECT_EQ(BlockOf(&query->dsc)->FMTID, 0u);
      EXPECT_EQ(BlockOf(&query->dsc)->descriptors.output, nullptr);
    }
    if (op == "free") EXPECT_EQ(BlockOf(&query->dsc)->FMTID, 0u);
    if (op == "open" || op == "fetch" || op == "close" || op == "update" || op == "delete") {
      NDS_FEEDBACK fb = PrivateFeedback();
      Eds_QryClose(&query->dsc, &fb, 0);
    }
  }
  ASSERT_EQ(Abort(con_), 0);
}

// A session in another character set: the positioned texts are converted
// with the cursor's name, which the recorded length leaves out.
class MorvaneLatin1Queries : public MorvaneQueries {
 protected:
  void SetUp() override {
    charset_ = "ISO-8859-1";
    MorvaneQueries::SetUp();
  }
};

TEST_F(MorvaneLatin1Queries, ConvertedPositionedTextsCarryTheCursorName) {
  Positioned();
  auto query = Prepared(NDS_QRY_UPDATE);
  ASSERT_EQ(Open(*query), 0);
  ASSERT_EQ(Fetch(*query), 0);
  ASSERT_EQ(Run(Eds_QryDelete, query->dsc), 0) << fb_.NdsTxt;
  ASSERT_EQ(Close(*query), 0);
  ASSERT_EQ(Commit(con_), 0);
  EXPECT_EQ(ReadOne("select count(*) from q where id = 1"), "0");
}

}  // namespace
}  // namespace nds::morvane::testing
