// The row moves called from Java in an embedded JVM, over the scripted
// driver with its three movers replaced by recorders: the arguments each
// move hands its mover, the counts it reads back, the diagnostics and
// exceptions of failures and warnings, and the refusals before the mover.
// The store blocks are made here as the store bridge makes them (a block
// behind a token of its class).
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "jmr/shared/block_gate.h"
#include "jmr/shared/bridge_blocks.h"
#include "jnr/native_fixture_jvm.h"
#include "nds/testing/scripted_backend.h"
#include "spi/feedback.h"
#include "spi/row_table.h"

namespace {

using namespace jnrtest;

// Drives the copy, return and transfer natives through the Java adaptor and checks what reaches
// the driver's mover slots, which SetUp replaces with recorder functions. Each recorder appends
// its arguments and the counts it found to g_moves, runs an optional hook, then writes the
// scripted answer from g_answer into the feedback blocks; g_retains and g_rowCountCalls count
// diagnostic releases and store row-count callbacks. SetUp binds one attachment, connects two
// connections, builds the store session, statement, query and row table blocks behind acquired
// tokens, and prepares one driver query and one driver statement over that row table. Each test
// calls a native, takes the pending exception, and compares the recorded calls with the Java
// fields and the busy words.
constexpr char kQuerySig[] = "(ILcom/quenby/vum/kyoref/jnr/NDSQuery;II)I";
// JNI signature of stprepare: connection token, statement object, row table token and a trailing
// int in; the driver statement token out.
constexpr char kStatementSig[] = "(ILcom/quenby/vum/kyoref/jnr/NDSStatement;II)I";
constexpr char kNdsException[] = "com.quenby.vum.kyoref.jnr.NDSException";
// Compared for equality with the pending exception's text, so any change to the bridge's busy
// message fails these tests.
constexpr char kBusy[] =
    "java.lang.IllegalStateException: JNR - Illogic Block in use by another thread";

// The declaration order also gives the number printed in failure messages: 0 is copy, 1 is return,
// 2 is transfer.
enum class Mover { kCopy, kReturn, kTransfer };

// What one mover call received.
struct MoverCall {
  Mover mover;
  NDS_CONN_HDL* con;
  NDS_TOKEN token;
  NDS_FEEDBACK* fb;
  int32_t n;
  // The store session handle for a copy or a return; null for a transfer, which has no store side.
  const void* storeSession;
  // The store statement for a copy, or the store query for a return.
  const void* storeHandle;
  int32_t m;
  MDS_FEEDBACK* mfb;
  uint32_t flags;
  // Fields from here to table are filled only by a transfer; copy and return leave them null or 0.
  NDS_CONN_HDL* targetCon;
  NDS_TOKEN targetToken;
  NDS_FEEDBACK* targetFb;
  MDS_RRS_TBL* table;
  // The counts as the bridge left them before the call.
  int32_t qryField1In;
  // PsmField1, PsmField2 and PsmRowSum of the written side as found on entry: the source feedback
  // for a return, the target feedback for a transfer.
  int32_t psmIn[3];
};

// What the recorders answer.
struct MoverAnswer {
  // Returned by the mover and also written as the source RCode; tests use 0 for success, 1 for a
  // warning and other values for failures.
  int32_t rc = 0;
  int32_t wcode = 0;
  // Written to the source QryField1 by copy and transfer only; a return ignores it.
  int32_t qryField1 = 0;
  int32_t psm[3] = {0, 0, 0};        // PsmField1, PsmField2, PsmRowSum of the written side
  // Written as the source CntEDiag; a nonzero value is what makes the bridge call Nds_DiagRetain
  // on that side after a failure.
  int32_t cntEDiag = 0;
  int32_t storeRc = 0;               // copy, return: the store record
  int32_t targetRc = 0;              // transfer: the target record
  int32_t targetCntEDiag = 0;
  std::function<void()> during;      // runs inside the mover
};

// Globals, because the mover slots are plain function pointers with no context argument; SetUp
// clears them so each test starts empty.
std::vector<MoverCall> g_moves;
MoverAnswer g_answer;
// One entry per Nds_DiagRetain call on either connection: the token released and the flags it was
// given.
std::vector<std::pair<NDS_TOKEN, uint32_t>> g_retains;
int g_rowCountCalls = 0;

// Fills a driver feedback block the way a mover would; NdsTxt names the side and the code so the
// two diagnostics of a transfer can be told apart, and snprintf truncates to the buffer.
void Answer(NDS_FEEDBACK* fb, int32_t rc, int32_t wcode, int32_t cnt, const char* side) {
  fb->RCode = rc;
  fb->WCode = wcode;
  fb->CntEDiag = cnt;
  std::snprintf(fb->NdsTxt, sizeof fb->NdsTxt, "%s answered %d", side, rc);
}

// Records first, then runs the hook, then writes the answer, so the recorded counts are those the
// bridge set before the call and a nested native inside the hook cannot overwrite the scripted
// result.
int32_t RecordCopy(NDS_CONN_HDL* con, NDS_TOKEN qry, NDS_FEEDBACK* fb, int32_t n,
                   MDS_SES_HDL* ses, MDS_STBL_STMT* stm, int32_t m, MDS_FEEDBACK* mfb,
                   uint32_t flags) {
  g_moves.push_back({Mover::kCopy, con, qry, fb, n, ses, stm, m, mfb, flags, nullptr, 0, nullptr,
                     nullptr, fb->QryField1, {fb->PsmField1, fb->PsmField2, fb->PsmRowSum}});
  if (g_answer.during) g_answer.during();
  Answer(fb, g_answer.rc, g_answer.wcode, g_answer.cntEDiag, "source");
  fb->QryField1 = g_answer.qryField1;
  mfb->RCode = g_answer.storeRc;
  std::snprintf(mfb->MdsTxt, sizeof mfb->MdsTxt, "store answered %d", g_answer.storeRc);
  return g_answer.rc;
}

// Unlike a copy, writes the three statement counts into the source feedback instead of QryField1,
// and sets the store RCode without any text.
int32_t RecordReturn(NDS_CONN_HDL* con, NDS_TOKEN stm, NDS_FEEDBACK* fb, int32_t n,
                     MDS_SES_HDL* ses, MDS_STBL_QUERY* qry, int32_t m, MDS_FEEDBACK* mfb,
                     uint32_t flags) {
  g_moves.push_back({Mover::kReturn, con, stm, fb, n, ses, qry, m, mfb, flags, nullptr, 0, nullptr,
                     nullptr, fb->QryField1, {fb->PsmField1, fb->PsmField2, fb->PsmRowSum}});
  if (g_answer.during) g_answer.during();
  Answer(fb, g_answer.rc, g_answer.wcode, g_answer.cntEDiag, "source");
  fb->PsmField1 = g_answer.psm[0];
  fb->PsmField2 = g_answer.psm[1];
  fb->PsmRowSum = g_answer.psm[2];
  mfb->RCode = g_answer.storeRc;
  return g_answer.rc;
}

// Keeps two driver feedbacks apart: the source gets rc, wcode and qryField1, the target gets
// targetRc with WCode 0 and the three statement counts.
int32_t RecordTransfer(NDS_CONN_HDL* src, NDS_TOKEN qry, NDS_FEEDBACK* srcFb, int32_t n,
                       NDS_CONN_HDL* tar, NDS_TOKEN stm, NDS_FEEDBACK* tarFb, int32_t m,
                       MDS_RRS_TBL* rtbl, uint32_t flags) {
  g_moves.push_back({Mover::kTransfer, src, qry, srcFb, n, nullptr, nullptr, m, nullptr, flags,
                     tar, stm, tarFb, rtbl, srcFb->QryField1,
                     {tarFb->PsmField1, tarFb->PsmField2, tarFb->PsmRowSum}});
  if (g_answer.during) g_answer.during();
  Answer(srcFb, g_answer.rc, g_answer.wcode, g_answer.cntEDiag, "source");
  srcFb->QryField1 = g_answer.qryField1;
  Answer(tarFb, g_answer.targetRc, 0, g_answer.targetCntEDiag, "target");
  tarFb->PsmField1 = g_answer.psm[0];
  tarFb->PsmField2 = g_answer.psm[1];
  tarFb->PsmRowSum = g_answer.psm[2];
  return g_answer.rc;
}

int32_t RecordRetain(NDS_CONN_HDL*, NDS_TOKEN tok, NDS_FEEDBACK*, uint32_t flags) {
  g_retains.emplace_back(tok, flags);
  return 0;
}

// The comma operator counts the call and then returns 0, so the callback always reports success.
int32_t CountRows(JMR_QRY_DSC*) { return ++g_rowCountCalls, 0; }

bool StartsWith(const std::string& text, const std::string& prefix) {
  // rfind starting at position 0 can only match at the start, so this is a prefix test without
  // scanning the whole text.
  return text.rfind(prefix, 0) == 0;
}

class MoveNativesTest : public NativeFixture {
 protected:
  // Order matters: the slots are replaced after Bind creates the attachment, retain slots after
  // each Connect, and the row table token exists before the prepares that take it.
  void SetUp() override {
    NativeFixture::SetUp();
    g_moves.clear();
    g_retains.clear();
    g_answer = {};
    g_rowCountCalls = 0;
    att_ = Bind();
    ASSERT_NE(att_, 0) << TakeException();
    attBlock_ = BlockOf<JNR_ATT_HDL>(att_, SPI_TOKCLS_NATT);
    // Set on the attachment's handle, so every move made through att_ reaches a recorder and never
    // a real driver.
    attBlock_->attHdl->Slots.NDS_COPY = &RecordCopy;
    attBlock_->attHdl->Slots.NDS_RETURN = &RecordReturn;
    attBlock_->attHdl->Slots.NDS_TRANSFER = &RecordTransfer;
    // The pairs hold pointers to the members, so writing through *obj and *tok fills conObj_,
    // con_, conObj2_ and con2_ themselves.
    for (auto [obj, tok] : {std::pair{&conObj_, &con_}, std::pair{&conObj2_, &con2_}}) {
      *obj = env()->NewGlobalRef(NewConnection());
      *tok = Connect(att_, *obj);
      ASSERT_NE(*tok, 0) << TakeException();
      BlockOf<JNR_CON_HDL>(*tok, SPI_TOKCLS_NCON)->connHdl->Slots.Nds_DiagRetain = &RecordRetain;
    }
    // The store row table describes the 16-byte row_ buffer.
    table_.FMTID = MDS_RRS_TBL_GEN_FMTID;
    table_.rowLen = sizeof row_;
    table_.pRowBuf = row_;
    rt_ = NewRowTable(&table_);
    ses_.idWord = JMR_SES_HDL_FMTID;
    // Only the addresses of storeHandles_ are passed on; one test later points sesHdl elsewhere to
    // show the bridge reads it again at each move.
    ses_.sesHdl = reinterpret_cast<MDS_SES_HDL*>(&storeHandles_[0]);
    // The store statement and store query share the session, the row table and the row-count
    // callback; each gets a token of its own class whose element points back to the block.
    for (auto [block, cls] : {std::pair{&stm_, SPI_TOKCLS_MSTM}, std::pair{&qry_, SPI_TOKCLS_MQRY}}) {
      block->idWord = JMR_QRY_DSC_FMTID;
      block->session = &ses_;
      block->rowTable = rt_.get();
      block->store.statement = reinterpret_cast<MDS_STBL_STMT*>(&storeHandles_[1]);
      block->rowCountCb = &CountRows;
      block->token = AcquireStoreToken(block, cls);
    }
    qryObj_ = env()->NewGlobalRef(NewChild("com/quenby/vum/kyoref/jnr/NDSQuery"));
    stmObj_ = env()->NewGlobalRef(NewChild("com/quenby/vum/kyoref/jnr/NDSStatement"));
    // Both driver objects are prepared on con_ over the fixture row table, so copy, return and
    // transfer all pair the same row table.
    nq_ = Prepare("qrprepare", kQuerySig, con_, qryObj_, rt_->token);
    ns_ = Prepare("stprepare", kStatementSig, con_, stmObj_, rt_->token);
    ASSERT_NE(nq_, 0);
    ASSERT_NE(ns_, 0);
  }
  // Starts by failing the test if an exception is still pending, then discards any thrown by the
  // disconnects so the token releases and DeleteGlobalRef run with none pending.
  void TearDown() override {
    EXPECT_EQ(TakeException(), "");
    for (jint c : {con_, con2_}) Call("cdisconnect", c);
    TakeException();
    ReleaseStoreToken(stm_.token, SPI_TOKCLS_MSTM);
    ReleaseStoreToken(qry_.token, SPI_TOKCLS_MQRY);
    for (auto& rt : extraTables_) ReleaseStoreToken(rt->token, SPI_TOKCLS_RTBL);
    ReleaseStoreToken(rt_->token, SPI_TOKCLS_RTBL);
    for (jobject ref : globals_) env()->DeleteGlobalRef(ref);
    for (jobject ref : {conObj_, conObj2_, qryObj_, stmObj_}) env()->DeleteGlobalRef(ref);
    NativeFixture::TearDown();
  }

  // AllocObject makes the Java row table object without running a constructor; its global
  // reference goes to globals_ for TearDown. The caller keeps the MDS_RRS_TBL alive for as long as
  // the descriptor.
  std::unique_ptr<JMR_RTBL_DSC> NewRowTable(MDS_RRS_TBL* table) {
    auto rt = std::make_unique<JMR_RTBL_DSC>();
    rt->idWord = JMR_RTBL_DSC_FMTID;
    rt->storeTable = table;
    jobject obj =
        env()->NewGlobalRef(env()->AllocObject(FindClass("com/quenby/vum/kyoref/jmr/MDSRTbl")));
    globals_.push_back(obj);
    rt->object = obj;
    rt->token = AcquireStoreToken(rt.get(), SPI_TOKCLS_RTBL);
    return rt;
  }
  // The new element's User word carries the block pointer, which is how the bridge finds the block
  // behind the token; a null block gives a token with no block.
  SPI_TOKEN AcquireStoreToken(void* block, int32_t tokClass) {
    MDS_SPI_DSC* dsc = jnr::BoundVector();
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    SPI_TOKEN token = 0;
    SPI_TOK_ELE* element = nullptr;
    EXPECT_EQ(dsc->Slots.Spi_Tok_Acquire(dsc, &token, tokClass, &element, &fb), 0);
    element->User = reinterpret_cast<uintptr_t>(block);
    return token;
  }
  void ReleaseStoreToken(SPI_TOKEN token, int32_t tokClass) {
    MDS_SPI_DSC* dsc = jnr::BoundVector();
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    SPI_TOK_ELE* element = nullptr;
    // Releases only after the token resolves in the given class, so a token that no longer
    // resolves is skipped rather than released again.
    if (dsc->Slots.Spi_Tok_Resolve(dsc, token, tokClass, &element, &fb, 0) == 0) {
      dsc->Slots.Spi_Tok_Release(dsc, token, tokClass, element, &fb);
    }
  }
  // The child's constructor takes the owning connection object and a short of 1; without con the
  // child belongs to conObj_.
  jobject NewChild(const char* cls, jobject con = nullptr) {
    jclass c = FindClass(cls);
    return env()->NewObject(
        c, env()->GetMethodID(c, "<init>", "(Lcom/quenby/vum/kyoref/jnr/NDSConnection;S)V"),
        con != nullptr ? con : conObj_, static_cast<jshort>(1));
  }
  // The row table token goes over as a jint with a trailing 0; the returned driver token is 0 when
  // the prepare fails.
  jint Prepare(const char* native, const char* sig, jint con, jobject obj, SPI_TOKEN rt) {
    const jint token = env()->CallIntMethod(adaptor_, Method(native, sig), con, obj,
                                            static_cast<jint>(rt), 0);
    EXPECT_EQ(TakeException(), "") << native;
    return token;
  }
  // Leaves any exception pending; each caller takes it with TakeException or TakeClasses.
  void MoveCall(const char* native, jint first, jint n, jint second, jint m, jint options) {
    env()->CallVoidMethod(adaptor_, Method(native, "(IIIII)V"), first, n, second, m, options);
    env()->ExceptionCheck();
  }
  // Copy moves from the driver query nq_ into the store statement, with n 1000 and m 2000 so the
  // tests can check both intervals pass unchanged.
  void Copy(jint options = 0) { MoveCall("ancopy", nq_, 1000, stm_.token, 2000, options); }
  void Return(jint options = 0) { MoveCall("anreturn", ns_, 1000, qry_.token, 2000, options); }
  // A nonzero stm overrides the target statement, which lets a test transfer into a statement on
  // the second connection.
  void Transfer(jint options = 0, jint stm = 0) {
    MoveCall("antransfer", nq_, 1000, stm != 0 ? stm : ns_, 2000, options);
  }
  // Writes the Java rowCount field directly, so a test can preset a value and see whether a move
  // overwrote it.
  void SetRowCount(jobject obj, int value) {
    env()->SetIntField(obj, env()->GetFieldID(env()->GetObjectClass(obj), "rowCount", "I"),
                       value);
  }
  // The pending throwable's class, and its cause's class (or "").
  std::pair<std::string, std::string> TakeClasses() {
    // The exception is cleared before getCause is called, since JNI calls other than the exception
    // functions must not run while one is pending.
    jthrowable t = env()->ExceptionOccurred();
    if (t == nullptr) return {"", ""};
    env()->ExceptionClear();
    jclass throwable = FindClass("java/lang/Throwable");
    jobject cause =
        env()->CallObjectMethod(t, env()->GetMethodID(throwable, "getCause", "()Ljava/lang/Throwable;"));
    return {ClassName(t), cause != nullptr ? ClassName(cause) : ""};
  }
  // Class.getName gives the dotted form such as java.lang.OutOfMemoryError, which is what the
  // tests compare.
  std::string ClassName(jobject obj) {
    jclass cls = env()->GetObjectClass(obj);
    jclass clsCls = FindClass("java/lang/Class");
    auto name = static_cast<jstring>(
        env()->CallObjectMethod(cls, env()->GetMethodID(clsCls, "getName", "()Ljava/lang/String;")));
    return Text(name);
  }

  jint att_ = 0;
  JNR_ATT_HDL* attBlock_ = nullptr;
  // con2_ only serves as a second connection whose busy word must stay free during a copy and be
  // held by a transfer into it.
  jint con_ = 0, con2_ = 0;
  jobject conObj_ = nullptr, conObj2_ = nullptr;
  jobject qryObj_ = nullptr, stmObj_ = nullptr;
  jint nq_ = 0, ns_ = 0;
  alignas(8) uint8_t row_[16] = {};
  MDS_RRS_TBL table_{};
  std::unique_ptr<JMR_RTBL_DSC> rt_;
  std::vector<std::unique_ptr<JMR_RTBL_DSC>> extraTables_;
  std::vector<jobject> globals_;
  JMR_SES_HDL ses_{};
  JMR_QRY_DSC stm_{};
  JMR_QRY_DSC qry_{};
  // Two words whose addresses are passed as the store session and statement handles.
  uint64_t storeHandles_[2] = {};
};

// Each move's options become its mover's flags: its own bits as they
// stand, 0x20 as 0x80 where the target is a driver statement, 0x40000000
// always, every other bit (the progress bits among them) dropped; the
// intervals pass unchanged.
TEST_F(MoveNativesTest, OptionsBecomeEachMoversFlags) {
  // Worked example: a return with 0x65 keeps 0x45, turns 0x20 into 0x80 and adds 0x40000000,
  // giving 0x400000C5; a copy with 0xCB keeps only 0x1, since 0x2, 0x8, 0x40 and 0x80 are not copy
  // bits.
  const struct {
    Mover mover;
    uint32_t options;
    uint32_t flags;
  } cases[] = {
      {Mover::kCopy, 0x20, 0x40000020},
      {Mover::kCopy, 0x35, 0x40000035},
      {Mover::kCopy, 0x1 | 0x2 | 0x8 | 0x40 | 0x80, 0x40000001},
      {Mover::kCopy, 0x3F0000 | 0x80000000u, 0x40000000},
      {Mover::kReturn, 0x20, 0x40000080},
      {Mover::kReturn, 0x45, 0x40000045},
      {Mover::kReturn, 0x2 | 0x10 | 0x80 | 0x3F0000, 0x40000000},
      {Mover::kReturn, 0x65, 0x400000C5},
      {Mover::kTransfer, 0x20, 0x40000080},
      {Mover::kTransfer, 0x43, 0x40000043},
      {Mover::kTransfer, 0x4 | 0x10 | 0x80 | 0x3F0000, 0x40000000},
      {Mover::kTransfer, 0x63, 0x400000C3},
  };
  for (const auto& c : cases) {
    // Cleared for each case so that entry 0 is this case's call.
    g_moves.clear();
    const jint opts = static_cast<jint>(c.options);
    if (c.mover == Mover::kCopy) Copy(opts);
    if (c.mover == Mover::kReturn) Return(opts);
    if (c.mover == Mover::kTransfer) Transfer(opts);
    ASSERT_EQ(TakeException(), "");
    ASSERT_EQ(g_moves.size(), 1u);
    EXPECT_EQ(g_moves[0].mover, c.mover);
    EXPECT_EQ(g_moves[0].flags, c.flags) << std::hex << c.options;
    EXPECT_EQ(g_moves[0].n, 1000);
    EXPECT_EQ(g_moves[0].m, 2000);
  }
}

// The mover gets the handles behind the tokens, resolved within the call.
TEST_F(MoveNativesTest, EachMoverGetsTheHandlesBehindItsTokens) {
  // The bridge blocks are resolved here only to compare the handles inside them with what the
  // recorders saw.
  auto* con = BlockOf<JNR_CON_HDL>(con_, SPI_TOKCLS_NCON);
  auto* q = BlockOf<JNR_QRY_HDL>(nq_, SPI_TOKCLS_NQRY);
  auto* s = BlockOf<JNR_STM_HDL>(ns_, SPI_TOKCLS_NSTM);
  Copy();
  Return();
  Transfer();
  ASSERT_EQ(TakeException(), "");
  ASSERT_EQ(g_moves.size(), 3u);
  const MoverCall& c = g_moves[0];
  EXPECT_EQ(c.con, con->connHdl);
  EXPECT_EQ(c.token, q->driverToken);
  // The feedbacks passed are the attachment's own blocks, not per-call copies.
  EXPECT_EQ(c.fb, &attBlock_->sourceFb);
  EXPECT_EQ(c.storeSession, ses_.sesHdl);
  EXPECT_EQ(c.storeHandle, stm_.store.statement);
  EXPECT_EQ(c.mfb, &attBlock_->mdsFb);
  const MoverCall& r = g_moves[1];
  EXPECT_EQ(r.token, s->driverToken);
  EXPECT_EQ(r.storeHandle, qry_.store.query);
  const MoverCall& t = g_moves[2];
  EXPECT_EQ(t.token, q->driverToken);
  EXPECT_EQ(t.targetCon, con->connHdl);
  EXPECT_EQ(t.targetToken, s->driverToken);
  EXPECT_EQ(t.targetFb, &attBlock_->targetFb);
  EXPECT_EQ(t.table, &table_);
  // The store's handles are read at every use, never kept.
  storeHandles_[0] = 0;
  ses_.sesHdl = reinterpret_cast<MDS_SES_HDL*>(&storeHandles_[1]);
  Copy();
  ASSERT_EQ(TakeException(), "");
  EXPECT_EQ(g_moves.back().storeSession, &storeHandles_[1]);
}

// Success: the counts cleared before, then read back into Java by the
// move's rule, and the store's row count refreshed through its callback.
TEST_F(MoveNativesTest, CountsAreClearedBeforeAndReadBackByKind) {
  // A stale 77 in the feedback shows the bridge zeroes QryField1 before the call, as qryField1In
  // then reads 0.
  attBlock_->sourceFb.QryField1 = 77;
  g_answer.qryField1 = 10000;
  Copy();
  ASSERT_EQ(TakeException(), "");
  EXPECT_EQ(g_moves.back().qryField1In, 0);
  EXPECT_EQ(Int(qryObj_, "rowCount"), 10000);
  EXPECT_EQ(g_rowCountCalls, 1);

  // A return's and a transfer's statement count by the target prepare kind.
  const struct {
    int16_t kind;
    int32_t want;
  } kinds[] = {{1, 3}, {4, 3 + 5}, {2, 11}, {3, 11}, {0, -1}, {5, -1}};
  for (const auto& k : kinds) {
    rt_->targetKind = k.kind;
    g_answer.psm[0] = 3;
    g_answer.psm[1] = 5;
    g_answer.psm[2] = 11;
    // Stale 9s in both feedbacks; the zero psmIn values prove the return clears the source side
    // and the transfer the target side.
    attBlock_->sourceFb.PsmField1 = attBlock_->sourceFb.PsmRowSum = 9;
    attBlock_->targetFb.PsmField2 = 9;
    g_rowCountCalls = 0;
    Return();
    ASSERT_EQ(TakeException(), "");
    EXPECT_EQ(g_moves.back().psmIn[0], 0);
    EXPECT_EQ(g_moves.back().psmIn[1], 0);
    EXPECT_EQ(g_moves.back().psmIn[2], 0);
    EXPECT_EQ(Int(stmObj_, "rowCount"), k.want) << "return, kind " << k.kind;
    EXPECT_EQ(g_rowCountCalls, 1) << "the store query's row count";
    // Reset so the transfer's result cannot be mistaken for the return's.
    SetRowCount(stmObj_, 0);
    g_answer.qryField1 = 42;
    Transfer();
    ASSERT_EQ(TakeException(), "");
    EXPECT_EQ(g_moves.back().psmIn[1], 0);
    EXPECT_EQ(g_moves.back().qryField1In, 0);
    EXPECT_EQ(Int(stmObj_, "rowCount"), k.want) << "transfer, kind " << k.kind;
    EXPECT_EQ(Int(qryObj_, "rowCount"), 42);
    EXPECT_EQ(g_rowCountCalls, 1) << "a transfer has no store side";
    // A successful move leaves no diagnostic on the attachment.
    EXPECT_EQ(NdsDiag(attObject_), nullptr);
  }
}

// A failed move keeps every count; its diagnostic goes to the attachment,
// the retained entries are released, and the records choose the raiser.
TEST_F(MoveNativesTest, AFailedMoveRaisesByItsRecordsAndKeepsTheCounts) {
  constexpr char kArg[] = "java.lang.IllegalArgumentException";
  constexpr char kMem[] = "java.lang.OutOfMemoryError";
  constexpr char kMds[] = "com.quenby.vum.kyoref.jmr.MDSException";
  // Worked mapping: rc 12 and 28 raise IllegalArgumentException with an NDSException cause, 800
  // raises OutOfMemoryError, 130 and 131 raise NDSException, whose cause is an MDSException when
  // the store answered nonzero or an NDSException when a transfer target failed.
  const struct {
    Mover mover;
    int32_t rc;
    int32_t storeRc;
    int32_t targetRc;
    const char* thrown;
    const char* cause;
  } cases[] = {
      {Mover::kCopy, 12, 0, 0, kArg, kNdsException},
      {Mover::kCopy, 28, 451, 0, kArg, kNdsException},
      {Mover::kCopy, 800, 0, 0, kMem, kNdsException},
      {Mover::kCopy, 130, 451, 0, kNdsException, kMds},
      {Mover::kCopy, 131, 0, 0, kNdsException, ""},
      {Mover::kReturn, 131, 319, 0, kNdsException, kMds},
      {Mover::kReturn, 130, 0, 0, kNdsException, ""},
      {Mover::kTransfer, 131, 0, 0, kNdsException, ""},
      {Mover::kTransfer, 131, 0, 1016, kNdsException, kNdsException},
      {Mover::kTransfer, 12, 0, 1016, kArg, kNdsException},
  };
  for (const auto& c : cases) {
    // Preset counts that a failure must leave as they are.
    SetRowCount(qryObj_, 5);
    SetRowCount(stmObj_, 6);
    g_rowCountCalls = 0;
    g_retains.clear();
    g_answer = {};
    g_answer.rc = c.rc;
    g_answer.storeRc = c.storeRc;
    g_answer.targetRc = c.targetRc;
    // The mover writes 99 into the counts; a failed move must not carry them into Java.
    g_answer.qryField1 = g_answer.psm[0] = 99;
    g_answer.cntEDiag = 2;
    if (c.mover == Mover::kCopy) Copy();
    if (c.mover == Mover::kReturn) Return();
    if (c.mover == Mover::kTransfer) Transfer();
    const auto [thrown, cause] = TakeClasses();
    const std::string what = std::to_string(static_cast<int>(c.mover)) + "/" +
                             std::to_string(c.rc) + "/" + std::to_string(c.targetRc);
    EXPECT_EQ(thrown, c.thrown) << what;
    EXPECT_EQ(cause, c.cause) << what;
    EXPECT_EQ(Int(qryObj_, "rowCount"), 5) << what;
    EXPECT_EQ(Int(stmObj_, "rowCount"), 6) << what;
    EXPECT_EQ(g_rowCountCalls, 0) << what;
    jobject diag = NdsDiag(attObject_);
    ASSERT_NE(diag, nullptr) << what;
    // ndsOper identifies the operation: 3 for copy, 4 for return, 5 for transfer.
    const int want = c.mover == Mover::kCopy ? 3 : c.mover == Mover::kReturn ? 4 : 5;
    EXPECT_EQ(Int(diag, "ndsOper"), want) << what;
    EXPECT_EQ(Int(diag, "jnrId"), 1) << what;
    // One attachment: its ndsDiag ends with the transfer target's.
    EXPECT_EQ(Int(diag, "ndsRCode"), c.mover == Mover::kTransfer ? c.targetRc : c.rc) << what;
    ASSERT_EQ(g_retains.size(), 1u) << what << ": the source's retained entries";
    // Each release of retained entries is made with flags 0x20000.
    EXPECT_EQ(g_retains[0].second, 0x20000u);
  }
}

// A transfer's target with retained entries has them released too, and
// a source without any has nothing released.
TEST_F(MoveNativesTest, ATransferReleasesEachSidesRetainedEntries) {
  // Only the target reports diagnostic entries here, so the single retain call must name the
  // driver statement's token.
  auto* s = BlockOf<JNR_STM_HDL>(ns_, SPI_TOKCLS_NSTM);
  g_answer.rc = 131;
  g_answer.targetRc = 1016;
  g_answer.cntEDiag = 0;
  g_answer.targetCntEDiag = 1;
  Transfer();
  EXPECT_EQ(TakeClasses().first, kNdsException);
  ASSERT_EQ(g_retains.size(), 1u);
  EXPECT_EQ(g_retains[0].first, s->driverToken);
}

// Mend: a move answering 1 gives its diagnostic without an exception and
// stores its counts as for 0.
TEST_F(MoveNativesTest, AWarningLeavesItsDiagnosticWithoutAnException) {
  for (Mover mover : {Mover::kCopy, Mover::kReturn, Mover::kTransfer}) {
    g_answer = {};
    g_answer.rc = 1;
    g_answer.wcode = 4;
    g_answer.qryField1 = 10000;
    g_answer.psm[0] = 10000;
    // Kind 1 makes a return's statement count read PsmField1, which the answer sets to 10000.
    rt_->targetKind = 1;
    g_rowCountCalls = 0;
    if (mover == Mover::kCopy) Copy(0x15);
    if (mover == Mover::kReturn) Return(0x45);
    if (mover == Mover::kTransfer) Transfer(0x43);
    EXPECT_EQ(TakeException(), "");
    jobject diag = NdsDiag(attObject_);
    ASSERT_NE(diag, nullptr) << static_cast<int>(mover);
    EXPECT_EQ(Int(diag, "ndsRCode"), 1);
    EXPECT_EQ(Int(diag, "ndsWCode"), 4);
    EXPECT_EQ(mover == Mover::kReturn ? Int(stmObj_, "rowCount") : Int(qryObj_, "rowCount"),
              10000);
    // A warning still refreshes the store row count for copy and return, as on success.
    EXPECT_EQ(g_rowCountCalls, mover == Mover::kTransfer ? 0 : 1);
    EXPECT_TRUE(g_retains.empty());
  }
  // The next good move clears it.
  g_answer = {};
  Copy();
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(NdsDiag(attObject_), nullptr);
}

// Refusals before the mover: the token texts, the house texts, busy
// resources; no mover call and nothing changed.
TEST_F(MoveNativesTest, BadInputIsRefusedBeforeTheMover) {
  // Three store blocks the bridge must reject: a wrong idWord, a session whose sesHdl is null, and
  // a token with no block at all.
  JMR_QRY_DSC badId = stm_;
  badId.idWord = JMR_QRY_DSC_FMTID + 1;
  const SPI_TOKEN badIdToken = AcquireStoreToken(&badId, SPI_TOKCLS_MSTM);
  JMR_QRY_DSC closed = stm_;
  JMR_SES_HDL closedSession = ses_;
  closedSession.sesHdl = nullptr;
  closed.session = &closedSession;
  const SPI_TOKEN closedToken = AcquireStoreToken(&closed, SPI_TOKCLS_MSTM);
  const SPI_TOKEN noBlock = AcquireStoreToken(nullptr, SPI_TOKCLS_MSTM);
  const struct {
    const char* native;
    jint first;
    jint second;
    const char* thrown;
  } cases[] = {
      {"ancopy", 0, static_cast<jint>(stm_.token),
       "java.lang.IllegalArgumentException: JNR - NDS_COPY NQRY Illogic Invalid Token"},
      {"ancopy", ns_, static_cast<jint>(stm_.token),
       "java.lang.IllegalArgumentException: JNR - NDS_COPY NQRY Illogic Invalid Token"},
      {"ancopy", nq_, 0,
       "java.lang.IllegalArgumentException: JNR - NDS_COPY MSTM Illogic Invalid Token"},
      {"ancopy", nq_, static_cast<jint>(qry_.token),
       "java.lang.IllegalArgumentException: JNR - NDS_COPY MSTM Illogic Invalid Token"},
      {"ancopy", nq_, static_cast<jint>(badIdToken),
       "java.lang.IllegalArgumentException: JNR - NDS_COPY MSTM Invalid RefHdl"},
      {"ancopy", nq_, static_cast<jint>(noBlock),
       "java.lang.IllegalArgumentException: JNR - NDS_COPY MSTM Invalid RefHdl"},
      {"ancopy", nq_, static_cast<jint>(closedToken),
       "java.lang.IllegalArgumentException: JNR - NDS_COPY MSTM Invalid RefHdl"},
      {"anreturn", nq_, static_cast<jint>(qry_.token),
       "java.lang.IllegalArgumentException: JNR - NDS_RETURN NSTM Illogic Invalid Token"},
      {"anreturn", ns_, static_cast<jint>(stm_.token),
       "java.lang.IllegalArgumentException: JNR - NDS_RETURN MQRY Illogic Invalid Token"},
      {"antransfer", ns_, ns_,
       "java.lang.IllegalArgumentException: JNR - NDS_TRANSFER NQRY Illogic Invalid Token"},
      {"antransfer", nq_, nq_,
       "java.lang.IllegalArgumentException: JNR - NDS_TRANSFER NSTM Illogic Invalid Token"},
  };
  SetRowCount(qryObj_, 5);
  for (const auto& c : cases) {
    MoveCall(c.native, c.first, 1, c.second, 1, 0);
    // Only the start is checked, so text the bridge adds after the message does not matter.
    EXPECT_TRUE(StartsWith(TakeException(), c.thrown)) << c.thrown;
  }
  EXPECT_TRUE(g_moves.empty());
  EXPECT_EQ(Int(qryObj_, "rowCount"), 5);
  EXPECT_EQ(NdsDiag(attObject_), nullptr);
  // Zero busy words show that no refusal path leaves anything held.
  EXPECT_EQ(stm_.busy, 0u);
  EXPECT_EQ(rt_->busy, 0u);
  EXPECT_EQ(attBlock_->moveBusy, 0u);
  ReleaseStoreToken(badIdToken, SPI_TOKCLS_MSTM);
  ReleaseStoreToken(closedToken, SPI_TOKCLS_MSTM);
  ReleaseStoreToken(noBlock, SPI_TOKCLS_MSTM);
}

// Everything a move uses is held for its whole run: a native on any of it
// from inside the mover is refused at once, and all is left afterwards.
TEST_F(MoveNativesTest, EverythingTheMoveUsesIsHeldForItsRun) {
  // A statement prepared on the second connection lets a transfer hold con2 while a copy must not.
  auto* con2 = BlockOf<JNR_CON_HDL>(con2_, SPI_TOKCLS_NCON);
  jobject stm2Obj = env()->NewGlobalRef(NewChild("com/quenby/vum/kyoref/jnr/NDSStatement", conObj2_));
  globals_.push_back(stm2Obj);
  const jint ns2 = Prepare("stprepare", kStatementSig, con2_, stm2Obj, rt_->token);
  ASSERT_NE(ns2, 0);
  std::vector<std::string> seen;
  // Runs inside the mover while the move's holds are in place, so each native tried here meets
  // them.
  g_answer.during = [&] {
    // Another move on the attachment, and aunbind.
    Copy();
    seen.push_back(TakeException());
    Call("aunbind", att_);
    seen.push_back(TakeException());
    // A native on the source's connection or on the query itself.
    Call("ctxncommit", con_);
    seen.push_back(TakeException());
    Call("qropen", nq_);
    seen.push_back(TakeException());
    seen.push_back(jmr::IsHeld(&stm_.busy) ? "stm held" : "stm free");
    seen.push_back(jmr::IsHeld(&rt_->busy) ? "rows held" : "rows free");
    seen.push_back(jmr::IsHeld(&con2->busy) ? "con2 held" : "con2 free");
  };
  Copy();
  ASSERT_EQ(TakeException(), "");
  EXPECT_EQ(seen, (std::vector<std::string>{kBusy, kBusy, kBusy, kBusy, "stm held", "rows held",
                                            "con2 free"}));
  seen.clear();
  Transfer(0, ns2);
  ASSERT_EQ(TakeException(), "");
  // A transfer into ns2 holds the second connection and the row table but no store statement.
  EXPECT_EQ(seen, (std::vector<std::string>{kBusy, kBusy, kBusy, kBusy, "stm free", "rows held",
                                            "con2 held"}));
  EXPECT_EQ(attBlock_->moveBusy, 0u);
  EXPECT_FALSE(jmr::IsHeld(&con2->busy));
  EXPECT_FALSE(jmr::IsHeld(&rt_->busy));
  EXPECT_FALSE(jmr::IsHeld(&stm_.busy));
  // A transfer on one connection holds it once and runs.
  g_answer.during = nullptr;
  // Source and target share con_ here; the run must succeed rather than refuse itself on its own
  // connection's busy word.
  Transfer();
  EXPECT_EQ(TakeException(), "");
  Call("stfree", ns2);
}

// A busy resource held elsewhere refuses the move at once.
TEST_F(MoveNativesTest, ABusyResourceRefusesTheMove) {
  // TryEnter from the test plays another holder of each word in turn; each copy must be refused
  // without reaching the mover.
  for (uint32_t* word : {&stm_.busy, &rt_->busy, &attBlock_->moveBusy}) {
    ASSERT_TRUE(jmr::TryEnter(word));
    Copy();
    EXPECT_EQ(TakeException(), kBusy);
    jmr::Leave(word);
  }
  EXPECT_TRUE(g_moves.empty());
  Copy();
  EXPECT_EQ(TakeException(), "");
  // The attachment's move word keeps aunbind out as well.
  ASSERT_TRUE(jmr::TryEnter(&attBlock_->moveBusy));
  Call("aunbind", att_);
  EXPECT_EQ(TakeException(), kBusy);
  jmr::Leave(&attBlock_->moveBusy);
}

// A copy or a return that commits the store side (0x4) holds the store
// session for its run; without 0x4, and in a transfer, the session is not
// the move's. A session held elsewhere refuses only the moves that would
// hold it.
TEST_F(MoveNativesTest, AMoveGoverningTheStoreUnitHoldsTheSession) {
  // Worked cases: a copy with 0x4 or a return with 0x5 holds the session; a copy with 0x31, a
  // return with 0x1 and a transfer even with 0x7 do not.
  const struct {
    Mover mover;
    jint options;
    bool holds;
  } cases[] = {
      {Mover::kCopy, 0x4, true},     {Mover::kCopy, 0x1 | 0x30, false},
      {Mover::kReturn, 0x5, true},   {Mover::kReturn, 0x1, false},
      {Mover::kTransfer, 0x7, false},
  };
  for (const auto& c : cases) {
    const std::string what =
        std::to_string(static_cast<int>(c.mover)) + "/" + std::to_string(c.options);
    bool heldDuring = false;
    // The hook captures heldDuring by reference and is replaced each iteration, so each case reads
    // its own value.
    g_answer.during = [&] { heldDuring = jmr::IsHeld(&ses_.busy); };
    const auto run = [&] {
      if (c.mover == Mover::kCopy) Copy(c.options);
      if (c.mover == Mover::kReturn) Return(c.options);
      if (c.mover == Mover::kTransfer) Transfer(c.options);
    };
    g_moves.clear();
    run();
    ASSERT_EQ(TakeException(), "") << what;
    EXPECT_EQ(heldDuring, c.holds) << what;
    EXPECT_EQ(ses_.busy, 0u) << what;

    // Another native in the session (a commit or an abort from Java).
    ASSERT_TRUE(jmr::TryEnter(&ses_.busy));
    g_moves.clear();
    run();
    EXPECT_EQ(TakeException(), c.holds ? kBusy : "") << what;
    EXPECT_EQ(g_moves.size(), c.holds ? 0u : 1u) << what;
    jmr::Leave(&ses_.busy);
    // Nothing else stays held after the refusal.
    EXPECT_EQ(stm_.busy | qry_.busy | rt_->busy | attBlock_->moveBusy, 0u) << what;
  }
}

// A store statement over another row table than the driver query's: both
// are held, and the mover's refusal reaches Java as IllegalArgumentException.
TEST_F(MoveNativesTest, AMismatchedRowTableGetsTheMoversRefusal) {
  // A second row table that differs from the query's; rc 12 plays the mover's refusal of the
  // mismatch.
  MDS_RRS_TBL other{};
  extraTables_.push_back(NewRowTable(&other));
  stm_.rowTable = extraTables_.back().get();
  g_answer.rc = 12;
  g_answer.during = [&] {
    EXPECT_TRUE(jmr::IsHeld(&extraTables_.back()->busy));
    EXPECT_TRUE(jmr::IsHeld(&rt_->busy));
  };
  Copy();
  const auto [thrown, cause] = TakeClasses();
  EXPECT_EQ(thrown, "java.lang.IllegalArgumentException");
  EXPECT_EQ(cause, kNdsException);
  EXPECT_FALSE(jmr::IsHeld(&extraTables_.back()->busy));
  // Puts the fixture row table back so the statement is as SetUp built it.
  stm_.rowTable = rt_.get();
}

// Many moves in a row under the JNI checks leave no local reference
// behind and no warning: on success, on a warning with its diagnostic,
// and on a failure with its exception.
TEST_F(MoveNativesTest, ManyMovesLeaveNoLocalReferenceBehind) {
  // Drains earlier JVM output so the final comparison sees only what these moves printed.
  kyotest::TakeJvmOutput();
  for (int i = 0; i < 100000; ++i) {
    Copy();
    // Stops at the first exception rather than running the rest of the loop with one pending.
    if (env()->ExceptionCheck()) break;
  }
  ASSERT_EQ(TakeException(), "");
  for (const int32_t rc : {1, 131}) {
    g_answer.rc = rc;
    // Each writes its report to standard output: a few suffice.
    for (int i = 0; i < 20; ++i) {
      Transfer();
      TakeException();
    }
  }
  EXPECT_EQ(kyotest::TakeJvmOutput(), "");
  // 100000 copies plus 2 × 20 transfers give 100040, showing every call reached the mover.
  EXPECT_EQ(g_moves.size(), 100040u);
}

// Two attachments move at once on two threads: neither refuses the
// other, since each holds only its own blocks.
TEST_F(MoveNativesTest, TwoAttachmentsMoveAtOnceOnTwoThreads) {
  // The second attachment's own connection, row table, query and store
  // statement.
  const jint att2 = Bind();
  ASSERT_NE(att2, 0);
  // Only the copy slot is replaced on the second attachment, since this test makes only copies.
  auto* att2Block = BlockOf<JNR_ATT_HDL>(att2, SPI_TOKCLS_NATT);
  att2Block->attHdl->Slots.NDS_COPY = &RecordCopy;
  jobject con3Obj = env()->NewGlobalRef(NewConnection());
  globals_.push_back(con3Obj);
  const jint con3 = Connect(att2, con3Obj);
  ASSERT_NE(con3, 0) << TakeException();
  alignas(8) uint8_t row2[16] = {};
  MDS_RRS_TBL table2{};
  table2.FMTID = MDS_RRS_TBL_GEN_FMTID;
  table2.rowLen = sizeof row2;
  table2.pRowBuf = row2;
  extraTables_.push_back(NewRowTable(&table2));
  JMR_RTBL_DSC* rt2 = extraTables_.back().get();
  // The second store statement shares ses_ but has its own row table; a copy without 0x4 does not
  // hold the session, so sharing it does not serialise the two moves.
  JMR_QRY_DSC stm2 = stm_;
  stm2.rowTable = rt2;
  stm2.token = AcquireStoreToken(&stm2, SPI_TOKCLS_MSTM);
  jobject q2Obj = env()->NewGlobalRef(NewChild("com/quenby/vum/kyoref/jnr/NDSQuery", con3Obj));
  globals_.push_back(q2Obj);
  const jint nq2 = Prepare("qrprepare", kQuerySig, con3, q2Obj, rt2->token);
  ASSERT_NE(nq2, 0);

  // Each mover waits until both are inside.
  std::atomic<int> inside{0};
  std::atomic<bool> bothSeen{false};
  g_answer.qryField1 = 7;
  // Each mover waits up to 20 seconds for the other to arrive; if one move blocked the other,
  // inside would stay at 1 and bothSeen would remain false.
  g_answer.during = [&] {
    ++inside;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (inside.load() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    if (inside.load() == 2) bothSeen = true;
  };
  std::string otherThread;
  std::thread other([&] {
    JNIEnv* env2 = nullptr;
    JavaVM* vm = kyotest::TestJvm();
    // A JNIEnv is valid only on its own thread, so the second thread attaches to the JVM to get
    // its own before calling the native.
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env2), nullptr) != JNI_OK) return;
    env2->CallVoidMethod(adaptor_, env2->GetMethodID(adaptorCls_, "ancopy", "(IIIII)V"), nq2, 1,
                         static_cast<jint>(stm2.token), 1, 0);
    if (env2->ExceptionCheck()) {
      otherThread = "exception";
      env2->ExceptionClear();
    }
    vm->DetachCurrentThread();
  });
  Copy();
  // Joined before the checks so otherThread and the second query's count are final.
  other.join();
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(otherThread, "");
  EXPECT_TRUE(bothSeen.load());
  EXPECT_EQ(Int(qryObj_, "rowCount"), 7);
  EXPECT_EQ(Int(q2Obj, "rowCount"), 7);
  g_answer.during = nullptr;
  // The second query and connection are freed here, and stm2's token is released before stm2 goes
  // out of scope, since its element points at this local block.
  Call("qrfree", nq2);
  Call("cdisconnect", con3);
  EXPECT_EQ(TakeException(), "");
  ReleaseStoreToken(stm2.token, SPI_TOKCLS_MSTM);
}

}  // namespace
