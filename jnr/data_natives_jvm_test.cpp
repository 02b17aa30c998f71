// Queries, statements and procedures called from Java in an embedded JVM,
// over the scripted driver and store row tables and parameter rows made
// here as the store bridge makes them (a block behind a token of its
// class): the cycle with its row callbacks and counts, the row table held
// and pinned, refused prepares kept or left, the blocks the disconnect
// ends, and a row table ended under a held token refused without a driver
// call.
#include <gtest/gtest.h>
#include <jni.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "jmr/shared/block_gate.h"
#include "jmr/shared/bridge_blocks.h"
#include "jnr/native_fixture_jvm.h"
#include "nds/testing/scripted_backend.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace {

using namespace jnrtest;

// JNI signatures of the adaptor's natives. qrprepare and stprepare take a connection token, the
// Java child object, a row table token and options, and return the new token. spprepare takes the
// parameter row token and the procedure text before its options. qrfetch takes a token and one
// more int, and returns the row table's Java object.
constexpr char kQuerySig[] = "(ILcom/quenby/vum/kyoref/jnr/NDSQuery;II)I";
constexpr char kStatementSig[] = "(ILcom/quenby/vum/kyoref/jnr/NDSStatement;II)I";
constexpr char kProcedureSig[] =
    "(ILcom/quenby/vum/kyoref/jnr/NDSProcedure;ILjava/lang/String;I)I";
constexpr char kFetchSig[] = "(II)Lcom/quenby/vum/kyoref/jmr/MDSRTbl;";
// Exception texts are checked with StartsWith, so only the start of the taken text has to match.
constexpr char kInvalidToken[] = "java.lang.IllegalArgumentException: JNR - Illogic Invalid Token";
constexpr char kBusy[] =
    "java.lang.IllegalStateException: JNR - Illogic Block in use by another thread";

// What the row callbacks saw, in order.
std::string g_callbacks;
// Each callback appends its name to g_callbacks and returns 0 through the comma operator. A test
// can then read the order of calls as one string, for example "absent;present;lobRefresh;" for one
// fetched row.
int32_t RowPresent(JMR_RTBL_DSC*) { return g_callbacks += "present;", 0; }
int32_t RowAbsent(JMR_RTBL_DSC*) { return g_callbacks += "absent;", 0; }
int32_t LobReset(JMR_RTBL_DSC*, int32_t) { return g_callbacks += "lobReset;", 0; }
int32_t LobRefresh(JMR_RTBL_DSC*, int32_t) { return g_callbacks += "lobRefresh;", 0; }

// rfind from position 0 can only find the prefix at index 0. The result is therefore 0 exactly
// when text begins with prefix, and an empty prefix always matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

class DataNativesTest : public NativeFixture {
 protected:
  // Connects, then builds a row table and a parameter row in the store bridge's form. Each block
  // carries its format id, and each gets a token whose element leads back to the block. The row
  // table's store table uses row_ as its row buffer. The parameter row and the row table point at
  // each other. The connection object and the row table's Java object are global references,
  // deleted in TearDown.
  void SetUp() override {
    NativeFixture::SetUp();
    g_callbacks.clear();
    att_ = Bind();
    conObj_ = env()->NewGlobalRef(NewConnection());
    con_ = Connect(att_, conObj_);
    // An ASSERT in SetUp only returns from SetUp. On failure gtest skips the test body, but
    // TearDown still runs.
    ASSERT_NE(con_, 0) << TakeException();
    table_.FMTID = MDS_RRS_TBL_GEN_FMTID;
    table_.rowLen = sizeof row_;
    table_.pRowBuf = row_;
    rt_ = std::make_unique<JMR_RTBL_DSC>();
    rt_->idWord = JMR_RTBL_DSC_FMTID;
    rt_->storeTable = &table_;
    rt_->rowPresentCb = &RowPresent;
    rt_->rowAbsentCb = &RowAbsent;
    rt_->lobResetCb = &LobReset;
    rt_->lobRefreshCb = &LobRefresh;
    // AllocObject makes the MDSRTbl without running a constructor. This one object is what each
    // successful qrfetch here is expected to return.
    rtObject_ =
        env()->NewGlobalRef(env()->AllocObject(FindClass("com/quenby/vum/kyoref/jmr/MDSRTbl")));
    rt_->object = rtObject_;
    // The token is acquired only after the callbacks and object are set, so the element's User
    // field points at a filled-in block.
    rt_->token = AcquireStoreToken(rt_.get(), SPI_TOKCLS_RTBL);
    prm_ = std::make_unique<JMR_RPRM_DSC>();
    prm_->idWord = JMR_RPRM_DSC_FMTID;
    prm_->rowTable = rt_.get();
    prm_->token = AcquireStoreToken(prm_.get(), SPI_TOKCLS_RPRM);
    rt_->srcParm = prm_.get();
  }
  // The disconnect ends whatever blocks a test left under the connection, and its exception is
  // taken and dropped. ReleaseStoreToken then ends both store tokens.
  void TearDown() override {
    EXPECT_EQ(TakeException(), "");
    Call("cdisconnect", con_);
    TakeException();  // a test may have disconnected already
    ReleaseStoreToken(rt_->token, SPI_TOKCLS_RTBL);
    ReleaseStoreToken(prm_->token, SPI_TOKCLS_RPRM);
    env()->DeleteGlobalRef(rtObject_);
    env()->DeleteGlobalRef(conObj_);
    NativeFixture::TearDown();
  }

  // Acquires a token of class tokClass through the bound vector's slot. The block's address goes
  // into the element's User field, so the token resolves back to the block.
  SPI_TOKEN AcquireStoreToken(void* block, int32_t tokClass) {
    MDS_SPI_DSC* dsc = jnr::BoundVector();
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    SPI_TOKEN token = 0;
    SPI_TOK_ELE* element = nullptr;
    EXPECT_EQ(dsc->Slots.Spi_Tok_Acquire(dsc, &token, tokClass, &element, &fb), 0);
    element->User = reinterpret_cast<uintptr_t>(block);
    return token;
  }
  // The store bridge's end of the block's token (its unload, or a harness).
  void ReleaseStoreToken(SPI_TOKEN token, int32_t tokClass) {
    MDS_SPI_DSC* dsc = jnr::BoundVector();
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    SPI_TOK_ELE* element = nullptr;
    // Resolving first means a token already released fails here. A second release, such as a
    // test's followed by TearDown's, then does nothing.
    if (dsc->Slots.Spi_Tok_Resolve(dsc, token, tokClass, &element, &fb, 0) == 0) {
      dsc->Slots.Spi_Tok_Release(dsc, token, tokClass, element, &fb);
    }
  }

  // Constructs a child through its (NDSConnection, short) constructor, with the fixture's
  // connection object and 1.
  jobject NewChild(const char* cls) {
    jclass c = FindClass(cls);
    return env()->NewObject(
        c, env()->GetMethodID(c, "<init>", "(Lcom/quenby/vum/kyoref/jnr/NDSConnection;S)V"),
        conObj_, static_cast<jshort>(1));
  }
  jobject NewQuery() { return NewChild("com/quenby/vum/kyoref/jnr/NDSQuery"); }
  jobject NewStatement() { return NewChild("com/quenby/vum/kyoref/jnr/NDSStatement"); }
  jobject NewProcedure() { return NewChild("com/quenby/vum/kyoref/jnr/NDSProcedure"); }

  // An rtToken of -1 means the fixture's row table token; 0 or any other value goes to qrprepare
  // unchanged. ExceptionCheck looks at the pending exception, as the JNI checks want, and leaves
  // it for TakeException.
  jint PrepareQuery(jobject q, jint options = 0, jint rtToken = -1) {
    const jint token = env()->CallIntMethod(adaptor_, Method("qrprepare", kQuerySig), con_, q,
                                            rtToken == -1 ? rt_->token : rtToken, options);
    env()->ExceptionCheck();
    return token;
  }
  jint PrepareStatement(jobject s) {
    const jint token = env()->CallIntMethod(adaptor_, Method("stprepare", kStatementSig), con_, s,
                                            static_cast<jint>(rt_->token), 0);
    env()->ExceptionCheck();
    return token;
  }
  // The block token passed is the parameter row's, not the row table's.
  jint PrepareProcedure(jobject p, jstring text) {
    const jint token = env()->CallIntMethod(adaptor_, Method("spprepare", kProcedureSig), con_, p,
                                            static_cast<jint>(prm_->token), text, 0);
    env()->ExceptionCheck();
    return token;
  }
  // Null means end of data or a refused fetch; the pending exception tells which.
  jobject Fetch(jint token) {
    jobject row = env()->CallObjectMethod(adaptor_, Method("qrfetch", kFetchSig), token, 0);
    env()->ExceptionCheck();
    return row;
  }
  std::vector<EdsOp> Ops() { return Script::CallOps(); }

  jint att_ = 0;
  jint con_ = 0;
  jobject conObj_ = nullptr;
  jobject rtObject_ = nullptr;
  // Sixteen bytes, aligned to 8, serve as the store table's row buffer. Each fetched row lands
  // here, so row_[0] shows which row came last.
  alignas(8) uint8_t row_[16] = {};
  MDS_RRS_TBL table_{};
  std::unique_ptr<JMR_RTBL_DSC> rt_;
  std::unique_ptr<JMR_RPRM_DSC> prm_;
};

TEST_F(DataNativesTest, AQueryRunsItsCycleOverTheRowTable) {
  jobject q = NewQuery();
  // Only the driver's two option bits pass.
  const jint token = PrepareQuery(q, 0x7);
  ASSERT_NE(token, 0) << TakeException();
  EXPECT_EQ(Script::Calls().back().op, EdsOp::QryPrepare);
  // Options 0x7 reach the driver as 0x7 kept to its two bits: 0x3.
  EXPECT_EQ(Script::Calls().back().flags, 0x3u);
  // The new token is also written into the query's refHdl, and the row table gains one pin for the
  // query.
  EXPECT_EQ(Int(q, "refHdl"), token);
  EXPECT_EQ(rt_->pins, 1u);

  // rowCount is set to 9 first, so reading 0 afterwards shows that qropen reset it.
  env()->SetIntField(q, env()->GetFieldID(env()->GetObjectClass(q), "rowCount", "I"), 9);
  Call("qropen", token);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(Int(q, "rowCount"), 0);

  // Two queued rows, the first starting 'a','b' and the second 'c'. Each fetch copies one into
  // row_ and runs absent, present and lobRefresh in that order.
  Script::QueueRows({{{'a', 'b'}, {}}, {{'c'}, {}}});
  for (const char first : {'a', 'c'}) {
    g_callbacks.clear();
    jobject row = Fetch(token);
    ASSERT_EQ(TakeException(), "");
    EXPECT_TRUE(env()->IsSameObject(row, rtObject_));
    EXPECT_EQ(row_[0], first);
    EXPECT_EQ(g_callbacks, "absent;present;lobRefresh;");
    EXPECT_EQ(NdsDiag(q), nullptr);
  }
  // rowCount counts the rows fetched since the open: 2.
  EXPECT_EQ(Int(q, "rowCount"), 2);
  Call("qrupdate", token);
  Call("qrdelete", token);
  EXPECT_EQ(TakeException(), "");
  g_callbacks.clear();
  // A third fetch finds no row. It returns null with no exception, runs only the absent callback
  // and leaves no diagnostic.
  EXPECT_EQ(Fetch(token), nullptr) << "the end of data";
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(g_callbacks, "absent;");
  EXPECT_EQ(NdsDiag(q), nullptr);
  Call("qrclose", token);
  Call("qrfree", token);
  EXPECT_EQ(TakeException(), "");
  const std::vector<EdsOp> ops = Ops();
  ASSERT_GE(ops.size(), 7u);
  // Only the last seven ops are compared, because the connect and the prepare recorded earlier
  // ones.
  const std::vector<EdsOp> tail(ops.end() - 7, ops.end());
  EXPECT_EQ(tail, (std::vector<EdsOp>{EdsOp::QryFetch, EdsOp::QryFetch, EdsOp::QryUpdate,
                                      EdsOp::QryDelete, EdsOp::QryFetch, EdsOp::QryClose,
                                      EdsOp::QryFree}));
  // The free clears refHdl and drops the pin. The token is dead afterwards, so qropen on it raises
  // the invalid token exception.
  EXPECT_EQ(Int(q, "refHdl"), 0);
  EXPECT_EQ(rt_->pins, 0u);
  Call("qropen", token);
  EXPECT_TRUE(StartsWith(TakeException(), kInvalidToken));
}

TEST_F(DataNativesTest, AFetchWarningGivesItsDiagnosticAndTheRowWithoutAnException) {
  jobject q = NewQuery();
  const jint token = PrepareQuery(q);
  ASSERT_NE(token, 0) << TakeException();
  // This answer makes the fetch a warning. The row still arrives as the row table object with no
  // exception, and the diagnostic carries ndsOper 64 (NQRY_Fetch in the names table) and warning
  // code 3.
  Script::Push(EdsOp::QryFetch, Answers(1, 3, "cut"));
  jobject row = Fetch(token);
  EXPECT_EQ(TakeException(), "");
  EXPECT_TRUE(env()->IsSameObject(row, rtObject_));
  jobject diag = NdsDiag(q);
  ASSERT_NE(diag, nullptr);
  EXPECT_EQ(Int(diag, "ndsOper"), 64);
  EXPECT_EQ(Int(diag, "ndsWCode"), 3);
  Call("qrfree", token);
}

TEST_F(DataNativesTest, AStatementExecutesOverTheRowTable) {
  jobject s = NewStatement();
  const jint token = PrepareStatement(s);
  ASSERT_NE(token, 0) << TakeException();
  EXPECT_EQ(rt_->pins, 1u);
  nds::testing::Step step;
  step.rows = 4;
  // A step reporting 4 rows sets the statement's rowCount to 4, and the execution runs absent and
  // then lobReset.
  Script::Push(EdsOp::StmExecute, step);
  Call("stexecute", token);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(Int(s, "rowCount"), 4);
  EXPECT_EQ(g_callbacks, "absent;lobReset;");
  // Code 1016 fails the execution with NDSException and no callback. The diagnostic's ndsOper 51
  // reads as NSTM_Execute in the names table.
  Script::Push(EdsOp::StmExecute, Answers(1016));
  g_callbacks.clear();
  Call("stexecute", token);
  EXPECT_TRUE(StartsWith(TakeException(), "com.quenby.vum.kyoref.jnr.NDSException"));
  EXPECT_EQ(g_callbacks, "") << "no row callback after a failed execution";
  ASSERT_NE(NdsDiag(s), nullptr);
  EXPECT_EQ(Int(NdsDiag(s), "ndsOper"), 51);
  Call("stfree", token);
  EXPECT_EQ(TakeException(), "");
  // stfree drops the statement's pin on the row table.
  EXPECT_EQ(rt_->pins, 0u);
}

// Each native's driver code chooses its exception: arguments up to 28, its
// own state codes, 800 as memory, any other code plain.
TEST_F(DataNativesTest, TheDriversCodeChoosesTheException) {
  // Each case pushes the driver code for one native's next call and checks the exception class by
  // prefix. One code can map differently per native: 300 is a state error for stexecute but plain
  // for qropen, and 400 is the reverse.
  const jint qt = PrepareQuery(NewQuery());
  const jint st = PrepareStatement(NewStatement());
  ASSERT_NE(qt, 0);
  ASSERT_NE(st, 0);
  constexpr char kArg[] = "java.lang.IllegalArgumentException";
  constexpr char kState[] = "java.lang.IllegalStateException";
  constexpr char kMemory[] = "java.lang.OutOfMemoryError";
  constexpr char kPlain[] = "com.quenby.vum.kyoref.jnr.NDSException";
  const struct {
    const char* native;
    EdsOp op;
    jint token;
    int32_t rc;
    const char* thrown;
  } cases[] = {
      {"qropen", EdsOp::QryOpen, qt, 28, kArg},
      {"qropen", EdsOp::QryOpen, qt, 400, kState},
      {"qropen", EdsOp::QryOpen, qt, 201, kState},
      {"qropen", EdsOp::QryOpen, qt, 9999, kState},
      {"qropen", EdsOp::QryOpen, qt, 800, kMemory},
      {"qropen", EdsOp::QryOpen, qt, 300, kPlain},
      {"stexecute", EdsOp::StmExecute, st, 300, kState},
      {"stexecute", EdsOp::StmExecute, st, 400, kPlain},
      {"stexecute", EdsOp::StmExecute, st, 800, kMemory},
      {"stexecute", EdsOp::StmExecute, st, 1016, kPlain},
  };
  for (const auto& c : cases) {
    Script::Push(c.op, Answers(c.rc));
    Call(c.native, c.token);
    const std::string e = TakeException();
    EXPECT_TRUE(StartsWith(e, c.thrown)) << c.native << " " << c.rc << ": " << e;
    // Pending 0 shows this very call used the step, leaving nothing for the next case.
    EXPECT_EQ(Script::Pending(), 0u) << "the driver's answer was the step's";
  }
  Call("qrfree", qt);
  Call("stfree", st);
}

// A refused prepare keeps its block when the driver handed back its
// descriptor, and leaves nothing when it did not.
TEST_F(DataNativesTest, ARefusedPrepareKeepsItsBlockOnlyWithADriverToken) {
  jobject q = NewQuery();
  Script::Push(EdsOp::QryPrepare, Answers(1016));
  // Blocks are counted after the query object is made but before the prepare, so a kept block
  // shows as one more.
  const int64_t blocks = jnr::LiveBridgeBlocks();
  // Refused with 1016, the native returns 0 and raises NDSException. The query's refHdl still
  // holds a token for the kept block, which also pins the row table; freeing it ends both.
  EXPECT_EQ(PrepareQuery(q), 0);
  EXPECT_TRUE(StartsWith(TakeException(), "com.quenby.vum.kyoref.jnr.NDSException"));
  const jint kept = Int(q, "refHdl");
  ASSERT_NE(kept, 0);
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocks + 1);
  EXPECT_EQ(rt_->pins, 1u);
  ASSERT_NE(NdsDiag(q), nullptr);
  // 60 reads as NQRY_Prepare in the names table.
  EXPECT_EQ(Int(NdsDiag(q), "ndsOper"), 60);
  Call("qrfree", kept);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(rt_->pins, 0u);
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocks);

  // Java reads the kept query's own diagnostics before it frees it.
  nds::testing::Step refused = Answers(1016);
  // A refused prepare with one driver diagnostic. cgetedsdiag, given the connection, the kept
  // token and 3, returns that diagnostic with ntvErr 42.
  refused.diags = {{42, "no such table"}};
  Script::Push(EdsOp::QryPrepare, refused);
  jobject q3 = NewQuery();
  EXPECT_EQ(PrepareQuery(q3), 0);
  TakeException();
  const jint kept3 = Int(q3, "refHdl");
  ASSERT_NE(kept3, 0);
  auto diags = static_cast<jobjectArray>(env()->CallObjectMethod(
      adaptor_, Method("cgetedsdiag", "(III)[Lcom/quenby/vum/kyoref/jnr/EDSDiagnostic;"), con_,
      kept3, 3));
  ASSERT_EQ(TakeException(), "");
  ASSERT_NE(diags, nullptr);
  ASSERT_EQ(env()->GetArrayLength(diags), 1);
  EXPECT_EQ(Int(env()->GetObjectArrayElement(diags, 0), "ntvErr"), 42);
  Call("qrfree", kept3);
  EXPECT_EQ(TakeException(), "");

  // A row table the driver does not take: no descriptor is made.
  table_.FMTID = 0;
  jobject q2 = NewQuery();
  EXPECT_EQ(PrepareQuery(q2), 0);
  EXPECT_NE(TakeException(), "");
  EXPECT_EQ(Int(q2, "refHdl"), 0);
  EXPECT_EQ(rt_->pins, 0u);
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocks);
}

// Refusals before the driver: each raises its text and makes nothing.
TEST_F(DataNativesTest, BadTokensAreRefusedWithTheirTexts) {
  jobject q = NewQuery();
  const struct {
    const char* what;
    jint con;
    jint rt;
    const char* text;
  } cases[] = {
      {"dead connection", 0, -1,
       "java.lang.IllegalArgumentException: JNR - Illogic NCON Invalid Token"},
      {"dead row table", -1, 0,
       "java.lang.IllegalArgumentException: JNR - Illogic RTBL Invalid Token"},
      {"a parameter row for a row table", -1, static_cast<jint>(prm_->token),
       "java.lang.IllegalArgumentException: JNR - Illogic RTBL Invalid Token"},
  };
  // The block count and driver call count are taken before the refusals. The checks at the end
  // then show the refusals made nothing and reached no driver.
  const int64_t blocks = jnr::LiveBridgeBlocks();
  const std::size_t calls = Script::Calls().size();
  for (const auto& c : cases) {
    const jint token = env()->CallIntMethod(adaptor_, Method("qrprepare", kQuerySig),
                                            c.con == -1 ? con_ : c.con, q,
                                            c.rt == -1 ? static_cast<jint>(rt_->token) : c.rt, 0);
    EXPECT_EQ(token, 0) << c.what;
    EXPECT_TRUE(StartsWith(TakeException(), c.text)) << c.what;
  }
  // A null query object: nothing made, nothing raised.
  EXPECT_EQ(env()->CallIntMethod(adaptor_, Method("qrprepare", kQuerySig), con_, nullptr,
                                 static_cast<jint>(rt_->token), 0),
            0);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(rt_->pins, 0u);
  // Token 0 is refused by each of these natives with the invalid token text.
  for (const char* native : {"qropen", "qrclose", "qrupdate", "qrdelete", "qrfree", "stexecute",
                             "stfree", "spcall", "spfree"}) {
    Call(native, 0);
    EXPECT_TRUE(StartsWith(TakeException(), kInvalidToken)) << native;
  }
  EXPECT_EQ(Fetch(0), nullptr);
  EXPECT_TRUE(StartsWith(TakeException(), kInvalidToken));
  // A query's token is no statement's.
  const jint token = PrepareQuery(q);
  ASSERT_NE(token, 0);
  // The query's token, given to a statement native, is refused as invalid.
  Call("stexecute", token);
  EXPECT_TRUE(StartsWith(TakeException(), kInvalidToken));
  Call("qrfree", token);
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocks);
  EXPECT_EQ(Script::Calls().size(), calls + 2) << "only the prepare and free reached the driver";
}

// A row table whose token the store bridge ended while a driver query held
// it (only its unload does so) is refused before any driver call; the free
// still ends the driver's descriptor.
TEST_F(DataNativesTest, ARowTableEndedUnderAHeldTokenIsRefused) {
  jobject q = NewQuery();
  jobject s = NewStatement();
  const jint qt = PrepareQuery(q);
  const jint st = PrepareStatement(s);
  ASSERT_NE(qt, 0);
  ASSERT_NE(st, 0);
  // The row table's store token is released while the query and the statement still hold it, as
  // the bridge's unload would do.
  ReleaseStoreToken(rt_->token, SPI_TOKCLS_RTBL);
  // The driver call count is taken before the refused natives, so the check after them shows none
  // reached the driver.
  const std::size_t calls = Script::Calls().size();
  const struct {
    const char* native;
    jint token;
    const char* text;
  } cases[] = {
      {"qropen", qt, "java.lang.IllegalStateException: JNR - NQRY RTBL released"},
      {"qrupdate", qt, "java.lang.IllegalStateException: JNR - NQRY RTBL released"},
      {"stexecute", st, "java.lang.IllegalStateException: JNR - NSTM RTBL released"},
  };
  for (const auto& c : cases) {
    Call(c.native, c.token);
    EXPECT_EQ(TakeException(), c.text) << c.native;
  }
  EXPECT_EQ(Fetch(qt), nullptr);
  EXPECT_EQ(TakeException(), "java.lang.IllegalStateException: JNR - NQRY RTBL released");
  EXPECT_EQ(Script::Calls().size(), calls) << "no driver call";
  // Likewise a procedure's parameter row.
  Script::Push(EdsOp::PrcPrepare, Answers(9999));
  jobject p = NewProcedure();
  PrepareProcedure(p, JString("call p"));
  TakeException();
  const jint pt = Int(p, "refHdl");
  ASSERT_NE(pt, 0);
  // With the parameter row's token released, spcall is refused before the driver and runs no row
  // callback.
  ReleaseStoreToken(prm_->token, SPI_TOKCLS_RPRM);
  const std::size_t beforeCall = Script::Calls().size();
  Call("spcall", pt);
  EXPECT_EQ(TakeException(), "java.lang.IllegalStateException: JNR - NPRC RPRM released");
  EXPECT_EQ(Script::Calls().size(), beforeCall);
  EXPECT_EQ(g_callbacks, "");
  // The frees still end the descriptors and clear refHdl, even though the store tokens were
  // released.
  Call("qrfree", qt);
  Call("stfree", st);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(Int(q, "refHdl"), 0);
  EXPECT_EQ(Int(s, "refHdl"), 0);
}

// While the driver works on a query, its connection and row table are
// held: another native on either is refused at once.
TEST_F(DataNativesTest, TheConnectionAndRowTableAreHeldDuringTheDriverCall) {
  jobject q = NewQuery();
  jobject s = NewStatement();
  const jint qt = PrepareQuery(q);
  const jint st = PrepareStatement(s);
  ASSERT_NE(qt, 0);
  // A second connection of the same attachment.
  jobject conObj2 = NewConnection();
  const jint con2 = Connect(att_, conObj2);
  ASSERT_NE(con2, 0);
  std::vector<std::string> seen;
  std::string otherConnection = "not run";
  bool rowTableHeld = false;
  nds::testing::Step step = Answers(1, 2);
  // The action runs inside the driver's fetch call. It records whether the row table's busy gate
  // is held. It then calls natives on the same query, statement, connection and attachment, each
  // expected to raise kBusy at once, and commits on the second connection, expected to pass.
  step.action = [&] {
    rowTableHeld = jmr::IsHeld(&rt_->busy);
    const struct {
      const char* native;
      jint token;
    } others[] = {{"qropen", qt}, {"stexecute", st}, {"qrfree", qt}, {"ctxncommit", con_},
                  {"cdisconnect", con_}, {"aunbind", att_}};
    for (const auto& o : others) {
      Call(o.native, o.token);
      seen.push_back(TakeException());
    }
    Call("ctxncommit", con2);
    otherConnection = TakeException();
  };
  Script::Push(EdsOp::QryFetch, step);
  EXPECT_EQ(Fetch(qt), nullptr);
  EXPECT_EQ(TakeException(), "");
  EXPECT_TRUE(rowTableHeld);
  // All six natives aimed at held blocks are refused as busy.
  EXPECT_EQ(seen, std::vector<std::string>(6, kBusy));
  EXPECT_EQ(otherConnection, "") << "two connections of one attachment run at once";
  // Once the fetch returns, the row table's gate is free again.
  EXPECT_FALSE(jmr::IsHeld(&rt_->busy));
  // A store native inside the row table keeps a prepare out.
  ASSERT_TRUE(jmr::TryEnter(&rt_->busy));
  EXPECT_EQ(PrepareQuery(NewQuery()), 0);
  EXPECT_EQ(TakeException(), kBusy);
  jmr::Leave(&rt_->busy);
  Call("qrfree", qt);
  Call("stfree", st);
  Call("cdisconnect", con2);
}

TEST_F(DataNativesTest, AProcedureAnd9999KeepItsBlockAndPinUntilTheDisconnect) {
  jobject p = NewProcedure();
  const int64_t blocks = jnr::LiveBridgeBlocks();
  // An empty procedure text is refused with the length message, and no block is made.
  EXPECT_EQ(PrepareProcedure(p, JString("")), 0);
  EXPECT_EQ(TakeException(), "java.lang.IllegalArgumentException: JNR - Invalid Procedure length");
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocks);

  std::string text;
  nds::testing::Step step = Answers(9999);
  step.action = [&] {
    // The action reads the procedure text and its length from the block the driver received.
    const auto* prc = static_cast<const SES_PRC_DSC*>(Script::Calls().back().block);
    text.assign(prc->pText, static_cast<std::size_t>(prc->TextLen));
  };
  Script::Push(EdsOp::PrcPrepare, step);
  // The UTF-16 text reaches the driver as UTF-8: é becomes the two bytes C3 A9.
  EXPECT_EQ(PrepareProcedure(p, Utf16(u"call p('\u00e9')")), 0);
  // Code 9999 raises IllegalStateException but keeps the block, its token in refHdl and a pin on
  // the parameter row. The diagnostic's ndsOper 40 reads as NPRC_Prepare in the names table.
  EXPECT_TRUE(StartsWith(TakeException(), "java.lang.IllegalStateException"));
  EXPECT_EQ(text, "call p('\xc3\xa9')");
  const jint kept = Int(p, "refHdl");
  ASSERT_NE(kept, 0);
  EXPECT_EQ(prm_->pins, 1u);
  ASSERT_NE(NdsDiag(p), nullptr);
  EXPECT_EQ(Int(NdsDiag(p), "ndsOper"), 40);
  Call("spcall", kept);
  EXPECT_TRUE(StartsWith(TakeException(), "java.lang.IllegalStateException"));
  // An spfree the driver refuses with 9999 keeps both the token in refHdl and the pin.
  Script::Push(EdsOp::PrcFree, Answers(9999));
  Call("spfree", kept);
  EXPECT_TRUE(StartsWith(TakeException(), "java.lang.IllegalStateException"));
  EXPECT_EQ(Int(p, "refHdl"), kept);
  EXPECT_EQ(prm_->pins, 1u);

  // The disconnect ends the procedure as well. Blocks were counted with the connection present and
  // before the procedure existed, so ending both leaves one fewer.
  Call("cdisconnect", con_);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(Int(p, "refHdl"), 0);
  EXPECT_EQ(prm_->pins, 0u);
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocks - 1) << "the connection's block and the procedure's";
  Call("spfree", kept);
  EXPECT_TRUE(StartsWith(TakeException(), kInvalidToken));
}

// The disconnect ends every block under the connection: pins lowered,
// tokens dead, refHdl 0.
TEST_F(DataNativesTest, TheDisconnectEndsItsQueriesStatementsAndProcedures) {
  jobject q = NewQuery();
  jobject s = NewStatement();
  jobject p = NewProcedure();
  const jint qt = PrepareQuery(q);
  const jint st = PrepareStatement(s);
  Script::Push(EdsOp::PrcPrepare, Answers(9999));
  PrepareProcedure(p, JString("call p"));
  TakeException();
  const jint pt = Int(p, "refHdl");
  ASSERT_NE(qt, 0);
  ASSERT_NE(st, 0);
  ASSERT_NE(pt, 0);
  // The row table has two pins, one from the query and one from the statement. The parameter row
  // has one pin, from the procedure that 9999 kept.
  EXPECT_EQ(rt_->pins, 2u);
  EXPECT_EQ(prm_->pins, 1u);
  Call("cdisconnect", con_);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(rt_->pins, 0u);
  EXPECT_EQ(prm_->pins, 0u);
  for (jobject o : {q, s, p}) EXPECT_EQ(Int(o, "refHdl"), 0);
  const struct {
    const char* native;
    jint token;
  } dead[] = {{"qrfree", qt}, {"stfree", st}, {"spfree", pt}};
  // After the disconnect, each child's token is dead.
  for (const auto& d : dead) {
    Call(d.native, d.token);
    EXPECT_TRUE(StartsWith(TakeException(), kInvalidToken)) << d.native;
  }
}

// The attachment's end ends its connections and their blocks alike.
TEST_F(DataNativesTest, UnbindEndsTheBlocksOfItsConnections) {
  jobject conObj2 = NewConnection();
  const jint con2 = Connect(att_, conObj2);
  ASSERT_NE(con2, 0);
  std::vector<jobject> objects;
  for (const jint con : {con_, con2}) {
    jobject q = NewQuery();
    jobject s = NewStatement();
    jobject p = NewProcedure();
    ASSERT_NE(env()->CallIntMethod(adaptor_, Method("qrprepare", kQuerySig), con, q,
                                   static_cast<jint>(rt_->token), 0), 0);
    ASSERT_NE(env()->CallIntMethod(adaptor_, Method("stprepare", kStatementSig), con, s,
                                   static_cast<jint>(rt_->token), 0), 0);
    Script::Push(EdsOp::PrcPrepare, Answers(9999));
    env()->CallIntMethod(adaptor_, Method("spprepare", kProcedureSig), con, p,
                         static_cast<jint>(prm_->token), JString("call p"), 0);
    TakeException();
    objects.insert(objects.end(), {q, s, p});
  }
  // Each of the two connections pins the row table twice and the parameter row once, giving 4 and
  // 2. Unbind then clears every pin and refHdl, the second connection's included.
  EXPECT_EQ(rt_->pins, 4u);
  EXPECT_EQ(prm_->pins, 2u);
  Unbind(att_);
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(rt_->pins, 0u);
  EXPECT_EQ(prm_->pins, 0u);
  for (jobject o : objects) EXPECT_EQ(Int(o, "refHdl"), 0);
  EXPECT_EQ(Int(conObj2, "refHdl"), 0);
}

// Many fetches and executions in a row under the JNI checks leave no
// reference behind and no warning: rows, warnings with their diagnostics
// and failures with their exceptions. The rows come from the driver's
// steady row, so the loop holds no memory of its own.
TEST_F(DataNativesTest, ManyFetchesAndExecutionsLeaveNoReferenceBehind) {
  jobject q = NewQuery();
  jobject s = NewStatement();
  const jint qt = PrepareQuery(q);
  const jint st = PrepareStatement(s);
  ASSERT_NE(qt, 0) << TakeException();
  ASSERT_NE(st, 0) << TakeException();
  Call("qropen", qt);
  ASSERT_EQ(TakeException(), "");
  // References and blocks are counted after the prepares and the open, so the final checks cover
  // only the loops.
  const int64_t refs = jnr::LiveBridgeGlobalRefs();
  const int64_t blocks = jnr::LiveBridgeBlocks();
  // Earlier JVM output is drained first, so the later read sees only what the loops printed.
  kyotest::TakeJvmOutput();
  // The fetches take their rows from the steady row set here, so nothing is queued per iteration.
  Script::SetSteady(true, {'r', 'o', 'w'});
  constexpr int kCalls = 100000;
  int fetched = 0;
  for (int i = 0; i < kCalls; ++i) {
    jobject row = Fetch(qt);
    if (row == nullptr) break;
    ++fetched;
    // The caller's own reference to the result; the bridge's are its own.
    env()->DeleteLocalRef(row);
    Call("stexecute", st);
    // An exception ends the loop and stays pending. The ASSERT after the loop then reports it, and
    // fetched falls short of kCalls.
    if (env()->ExceptionCheck()) break;
    // g_callbacks is cleared every 1000 iterations, so the callback string stays small over 100000
    // calls.
    if (i % 1000 == 0) g_callbacks.clear();
  }
  Script::SetSteady(false);
  ASSERT_EQ(TakeException(), "");
  EXPECT_EQ(fetched, kCalls);
  // rowCount counts each fetch since the open: 100000.
  EXPECT_EQ(Int(q, "rowCount"), kCalls);
  // Each warning and failure writes its report to standard output: a few
  // suffice.
  for (int i = 0; i < 20; ++i) {
    Script::Push(EdsOp::QryFetch, Answers(1, 3, "cut"));
    jobject row = Fetch(qt);
    EXPECT_NE(row, nullptr);
    env()->DeleteLocalRef(row);
    Script::Push(EdsOp::StmExecute, Answers(1016));
    Call("stexecute", st);
    EXPECT_TRUE(StartsWith(TakeException(), "com.quenby.vum.kyoref.jnr.NDSException"));
  }
  const std::string printed = kyotest::TakeJvmOutput();
  // The warnings and failures printed nothing to the JVM output. The global references and blocks
  // are back at their counts from before the loops.
  EXPECT_TRUE(printed.empty()) << printed.substr(0, 400);
  EXPECT_EQ(jnr::LiveBridgeGlobalRefs(), refs);
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocks);
  Call("qrfree", qt);
  Call("stfree", st);
  EXPECT_EQ(TakeException(), "");
}

// Once Java has freed a resource, or a native refused to make it, the
// bridge holds nothing of its Java object: an attachment, a connection, a
// command kept and one refused, a procedure, a query and a statement are
// collected.
TEST_F(DataNativesTest, FreedObjectsAreCollected) {
  constexpr char kCommandSig[] = "(ILcom/quenby/vum/kyoref/jnr/NDSCommand;Ljava/lang/String;I)I";
  std::vector<jweak> weak;
  // Each call's exception is looked at, as the JNI checks want.
  auto callInt = [&](const char* native, const char* sig, auto... args) {
    const jint token = env()->CallIntMethod(adaptor_, Method(native, sig), args...);
    env()->ExceptionCheck();
    return token;
  };
  // The local frame holds each local reference made here. Popping it leaves only the weak
  // references, so nothing in this test keeps the objects reachable.
  ASSERT_EQ(env()->PushLocalFrame(32), 0);
  jobject attObj = NewAttachment();
  const jint att = callInt("abind", (std::string("(") + kAttSig + "I)I").c_str(), attObj, jint{0});
  ASSERT_NE(att, 0) << TakeException();
  jclass conCls = FindClass("com/quenby/vum/kyoref/jnr/NDSConnection");
  jobject conObj = env()->NewObject(
      conCls, env()->GetMethodID(conCls, "<init>", "(Lcom/quenby/vum/kyoref/jnr/NDSAttachment;S)V"),
      attObj, static_cast<jshort>(1));
  const jint con = Connect(att, conObj);
  ASSERT_NE(con, 0) << TakeException();
  jclass cmdCls = FindClass("com/quenby/vum/kyoref/jnr/NDSCommand");
  auto newChild = [&](jclass cls) {
    return env()->NewObject(
        cls, env()->GetMethodID(cls, "<init>", "(Lcom/quenby/vum/kyoref/jnr/NDSConnection;S)V"),
        conObj, static_cast<jshort>(1));
  };
  jobject cmd = newChild(cmdCls);
  // icexecute takes the connection, the command object, its text and 0, and keeps a command token
  // for the later icfree.
  const jint ct = callInt("icexecute", kCommandSig, con, cmd, JString("update t set a = 1"), 0);
  ASSERT_NE(ct, 0) << TakeException();
  // A command the driver refuses without a token of its own leaves no block.
  jobject refused = newChild(cmdCls);
  Script::Push(EdsOp::CmdExecute, Answers(1016));
  EXPECT_EQ(callInt("icexecute", kCommandSig, con, refused, JString("update t set a = 2"), 0), 0);
  EXPECT_TRUE(StartsWith(TakeException(), "com.quenby.vum.kyoref.jnr.NDSException"));
  jobject prc = newChild(FindClass("com/quenby/vum/kyoref/jnr/NDSProcedure"));
  Script::Push(EdsOp::PrcPrepare, Answers(0));
  const jint pt = callInt("spprepare", kProcedureSig, con, prc, static_cast<jint>(prm_->token),
                          JString("call p"), 0);
  ASSERT_NE(pt, 0) << TakeException();
  jobject q = newChild(FindClass("com/quenby/vum/kyoref/jnr/NDSQuery"));
  const jint qt = callInt("qrprepare", kQuerySig, con, q, static_cast<jint>(rt_->token), 0);
  ASSERT_NE(qt, 0) << TakeException();
  jobject s = newChild(FindClass("com/quenby/vum/kyoref/jnr/NDSStatement"));
  const jint st = callInt("stprepare", kStatementSig, con, s, static_cast<jint>(rt_->token), 0);
  ASSERT_NE(st, 0) << TakeException();
  // The weak references follow the order of names below.
  for (jobject o : {attObj, conObj, cmd, refused, prc, q, s}) {
    weak.push_back(env()->NewWeakGlobalRef(o));
  }
  env()->PopLocalFrame(nullptr);

  // Children are freed first, then the connection and the attachment are ended, each without an
  // exception.
  for (const auto& [native, token] :
       std::initializer_list<std::pair<const char*, jint>>{{"icfree", ct},
                                                           {"spfree", pt},
                                                           {"qrfree", qt},
                                                           {"stfree", st},
                                                           {"cdisconnect", con},
                                                           {"aunbind", att}}) {
    Call(native, token);
    EXPECT_EQ(TakeException(), "") << native;
  }
  jclass system = FindClass("java/lang/System");
  const jmethodID gc = env()->GetStaticMethodID(system, "gc", "()V");
  // A weak reference compares the same as null once its object is collected, so anyLeft stays true
  // while any object survives.
  auto anyLeft = [&] {
    for (jweak w : weak) {
      if (!env()->IsSameObject(w, nullptr)) return true;
    }
    return false;
  };
  // System.gc is called up to 50 times, stopping once every object is collected.
  for (int i = 0; i < 50 && anyLeft(); ++i) env()->CallStaticVoidMethod(system, gc);
  const char* names[] = {"attachment", "connection", "command",  "refused command",
                         "procedure",  "query",      "statement"};
  for (std::size_t i = 0; i < weak.size(); ++i) {
    EXPECT_TRUE(env()->IsSameObject(weak[i], nullptr)) << names[i] << " still reachable";
    env()->DeleteWeakGlobalRef(weak[i]);
  }
}

}  // namespace
