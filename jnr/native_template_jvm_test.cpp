// The native template on real blocks in an embedded JVM: the raise chosen
// by the driver's code, the diagnostic left on the object, refusals that
// touch nothing, the debug break, and the create and free patterns.
#include <gtest/gtest.h>
#include <jni.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "jmr/shared/block_gate.h"
#include "jnr/block_texts.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/class_table.h"
#include "jnr/native_template.h"
#include "testing/jvm_harness.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved);

namespace {

constexpr std::array<int32_t, 1> kStateCodes = {201};
// A connection-token row with the connect debug bit: 201 is a state code, 800 maps to
// OutOfMemoryError, and the count field is copied.
const jnr::NativeRow kCommitRow = {
    SPI_TOKCLS_NCON, "JNR - Illogic Invalid ConHdl ", "JNR - Invalid ConHdl", jnr::kDebugConnect,
    2, 13, kStateCodes, true, jnr::jcls::NDSConnection, jnr::jfld::NDSConnection::ndsDiag,
    jnr::jfld::NDSConnection::cntEDiag,
};

class NativeTemplateTest : public kyotest::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    ASSERT_EQ(JNI_OnLoad(kyotest::TestJvm(), nullptr), JNI_VERSION_1_4);
    blocksBefore_ = jnr::LiveBridgeBlocks();
    refsBefore_ = jnr::LiveBridgeGlobalRefs();
    jclass attCls = FindClass("com/quenby/vum/kyoref/jnr/NDSAttachment");
    attObject_ = env()->NewObject(
        attCls,
        env()->GetMethodID(attCls, "<init>",
                           "(Lcom/quenby/vum/kyoref/jnr/NDSAdaptor;Ljava/lang/String;Ljava/lang/String;)V"),
        nullptr, JString("o"), JString("a"));
    jclass conCls = FindClass("com/quenby/vum/kyoref/jnr/NDSConnection");
    conObject_ = env()->NewObject(
        conCls,
        env()->GetMethodID(conCls, "<init>", "(Lcom/quenby/vum/kyoref/jnr/NDSAttachment;S)V"),
        attObject_, static_cast<jshort>(1));
    // The attachment block has no owner and no driver attachment handle, as the second half of the
    // fixture needs.
    att_ = static_cast<JNR_ATT_HDL*>(jnr::CreateBlock(
        env(), sizeof(JNR_ATT_HDL), JNR_ATT_HDL_FMTID, SPI_TOKCLS_NATT, nullptr, attObject_,
        offsetof(JNR_ATT_HDL, sourceFb), "JNR - Fatal Error cannot acquire RefHdl", nullptr));
    ASSERT_NE(att_, nullptr);
    // The connection block uses this build's size and id word and is owned by att_, so Owners
    // finds att_ through it.
    con_ = static_cast<JNR_CON_HDL*>(jnr::CreateBlock(
        env(), jnr::ConnectionBlockSize(jnr::kThisBuild), jnr::kThisBuild.conIdWord,
        SPI_TOKCLS_NCON, att_, conObject_, offsetof(JNR_CON_HDL, fb),
        "JNR - Fatal Error cannot acquire ConHdl", nullptr));
    ASSERT_NE(con_, nullptr);
  }
  void TearDown() override {
    // The connection is released before its attachment. A test that already released con_ sets it
    // to null so it is skipped here.
    if (con_ != nullptr) {
      std::array<jobject, 1> refs = {con_->object};
      EXPECT_TRUE(jnr::ReleaseBlock(con_, SPI_TOKCLS_NCON, refs, false));
    }
    if (att_ != nullptr) {
      std::array<jobject, 1> refs = {att_->object};
      EXPECT_TRUE(jnr::ReleaseBlock(att_, SPI_TOKCLS_NATT, refs, false));
    }
    // Both counts must match their values from before SetUp, so any block or reference left by a
    // test shows up here.
    EXPECT_EQ(jnr::LiveBridgeBlocks(), blocksBefore_);
    EXPECT_EQ(jnr::LiveBridgeGlobalRefs(), refsBefore_);
    JNI_OnUnload(kyotest::TestJvm(), nullptr);
    kyotest::TakeJvmOutput();  // the reports on standard output are not the JVM's
    JvmTest::TearDown();
  }

  // Runs the commit row with a driver answering `rc`; whether the driver
  // was called.
  bool Commit(int32_t rc, bool* called = nullptr) {
    bool reached = false;
    // The driver checks that it gets the connection block, its attachment and a held busy word,
    // then writes rc, a count of 4 and NdsTxt "driver said <rc>".
    const bool ok = jnr::RunNative(env(), kCommitRow, con_->token, [&](const jnr::NativeCall& c) {
      reached = true;
      EXPECT_EQ(c.block, con_);
      EXPECT_EQ(c.attachment, att_);
      EXPECT_TRUE(jmr::IsHeld(&con_->busy));
      c.fb->RCode = rc;
      c.fb->CntEDiag = 4;
      std::snprintf(c.fb->NdsTxt, sizeof c.fb->NdsTxt, "driver said %d", rc);
      return jnr::DriverAnswer{rc};
    });
    if (called != nullptr) *called = reached;
    // The busy word must be free after the run, whatever the outcome.
    EXPECT_FALSE(jmr::IsHeld(&con_->busy)) << "left on every path";
    return ok;
  }

  jobject NdsDiag() {
    jclass cls = env()->GetObjectClass(conObject_);
    return env()->GetObjectField(
        conObject_, env()->GetFieldID(cls, "ndsDiag", "Lcom/quenby/vum/kyoref/jnr/NDSDiagnostic;"));
  }
  int CntEDiag() {
    return env()->GetIntField(conObject_,
                              env()->GetFieldID(env()->GetObjectClass(conObject_), "cntEDiag", "I"));
  }
  std::string Report() {
    return Text(static_cast<jstring>(env()->GetObjectField(
        attObject_, env()->GetFieldID(env()->GetObjectClass(attObject_), "feJNRDiag",
                                      "Ljava/lang/String;"))));
  }

  int64_t blocksBefore_ = 0;
  int64_t refsBefore_ = 0;
  jobject attObject_ = nullptr;
  jobject conObject_ = nullptr;
  JNR_ATT_HDL* att_ = nullptr;
  JNR_CON_HDL* con_ = nullptr;
};

TEST_F(NativeTemplateTest, TheDriversCodeChoosesTheOutcome) {
  const struct {
    int32_t rc;
    const char* thrown;  // "" for success
  } cases[] = {
      {0, ""},
      {1, ""},
      {28, "java.lang.IllegalArgumentException: NDSException Generated refer to cause field"},
      {201, "java.lang.IllegalStateException: NDSException Generated refer to cause field"},
      {800, "java.lang.OutOfMemoryError: NDSException Generated refer to cause field"},
      {30, "com.quenby.vum.kyoref.jnr.NDSException: driver said 30"},
      {1016, "com.quenby.vum.kyoref.jnr.NDSException: driver said 1016"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rc);
    // A local frame for each case frees the diagnostic and exception references between runs.
    ASSERT_EQ(env()->PushLocalFrame(16), 0);
    const bool ok = Commit(c.rc);
    EXPECT_EQ(ok, c.thrown[0] == '\0');
    EXPECT_EQ(TakeException(), c.thrown);
    // The count is 4 after success and after failure alike, because copyCount runs on both paths.
    EXPECT_EQ(CntEDiag(), 4);
    if (ok) {
      EXPECT_EQ(NdsDiag(), nullptr);
    } else {
      ASSERT_NE(NdsDiag(), nullptr);
      // Each failure's report on the attachment holds the record's NdsTxt line.
      EXPECT_NE(Report().find("    NdsTxt: driver said " + std::to_string(c.rc) + "\n"),
                std::string::npos);
    }
    env()->PopLocalFrame(nullptr);
  }
}

TEST_F(NativeTemplateTest, AnotherBuildsBlockIsRefusedUntouched) {
  // The kind is set to whichever of 4 or 5 is not this build's, so the id word matches but the
  // kind does not.
  con_->kind = static_cast<uint8_t>(jnr::kThisBuild.kind == 4 ? 5 : 4);
  bool called = true;
  EXPECT_FALSE(Commit(0, &called));
  EXPECT_FALSE(called);
  EXPECT_EQ(TakeException(), "java.lang.IllegalArgumentException: JNR - Invalid ConHdl");
  // The refusal left the busy word and the record unchanged.
  EXPECT_EQ(con_->busy, 0u);
  EXPECT_EQ(con_->fb.RCode, 0);
  // The kind is restored so TearDown can release the block.
  con_->kind = jnr::kThisBuild.kind;
}

TEST_F(NativeTemplateTest, AnotherClassesTokenIsRefused) {
  bool reached = false;
  // An attachment token passed under a connection row fails the class check and is refused with
  // the illogic text, followed by the service's text.
  EXPECT_FALSE(jnr::RunNative(env(), kCommitRow, att_->token, [&](const jnr::NativeCall&) {
    reached = true;
    return jnr::DriverAnswer{0};
  }));
  EXPECT_FALSE(reached);
  EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JNR - Illogic Invalid ConHdl ", 0),
            0u);
}

TEST_F(NativeTemplateTest, TheDebugBitBreaksAndRunsOnWithoutADebugger) {
  att_->debugBits = jnr::kDebugConnect;
  testing::internal::CaptureStderr();
  // With the connect bit set, the run breaks, reports that no debugger is attached, and still
  // succeeds.
  EXPECT_TRUE(Commit(0));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no debugger attached"), std::string::npos) << err;
  att_->debugBits = jnr::kDebugCommand;
  testing::internal::CaptureStderr();
  // With only the command bit set, the connect row does not break.
  EXPECT_TRUE(Commit(0));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("no debugger"), std::string::npos);
}

TEST_F(NativeTemplateTest, CreateWithoutObjectLeavesNothing) {
  EXPECT_EQ(jnr::CreateBlock(env(), sizeof(JNR_QRY_HDL), JNR_QRY_HDL_FMTID, SPI_TOKCLS_NQRY, con_,
                             nullptr, offsetof(JNR_QRY_HDL, fb), "JNR - Fatal Error cannot acquire QryHdl",
                             nullptr),
            nullptr);
  EXPECT_EQ(TakeException(), "");
  // Only the fixture's two blocks remain, so the block made for the null object was freed.
  EXPECT_EQ(jnr::LiveBridgeBlocks(), blocksBefore_ + 2);
}

TEST_F(NativeTemplateTest, AReleasedTokenNoLongerResolves) {
  const SPI_TOKEN token = con_->token;
  std::array<jobject, 1> refs = {con_->object};
  ASSERT_TRUE(jnr::ReleaseBlock(con_, SPI_TOKCLS_NCON, refs, false));
  // Nulled so TearDown does not release the block a second time.
  con_ = nullptr;
  bool reached = false;
  EXPECT_FALSE(jnr::RunNative(env(), kCommitRow, token, [&](const jnr::NativeCall&) {
    reached = true;
    return jnr::DriverAnswer{0};
  }));
  EXPECT_FALSE(reached);
  EXPECT_EQ(TakeException().rfind("java.lang.IllegalArgumentException: JNR - Illogic Invalid ConHdl ", 0),
            0u);
}

}  // namespace
