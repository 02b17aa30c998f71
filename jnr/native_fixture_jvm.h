// The fixture of the natives' tests in an embedded JVM: the bridge loaded
// over the scripted driver linked into the test, an adaptor and an
// attachment object, helpers that call the natives through Java, and the
// check that every test ends with the bridge's blocks and global
// references back where they started.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "jmr/shared/block_gate.h"
#include "jnr/block_resolve.h"
#include "jnr/bridge_state.h"
#include "jnr/build_row.h"
#include "jnr/native_template.h"
#include "nds/testing/scripted_backend.h"
#include "spi/feedback.h"
#include "testing/jvm_harness.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved);

namespace jnrtest {

using ::nds::testing::Answers;
using ::nds::testing::EdsOp;
using ::nds::testing::Script;

constexpr char kAdaptor[] = "com/quenby/vum/kyoref/jnr/JVMTEST/NDSAdaptorJVMTEST";
constexpr char kAttSig[] = "Lcom/quenby/vum/kyoref/jnr/NDSAttachment;";
constexpr char kConnectSig[] =
    "(ILcom/quenby/vum/kyoref/jnr/NDSConnection;Ljava/lang/String;Ljava/lang/String;"
    "Ljava/lang/String;Ljava/lang/String;I)I";
constexpr char kTooLong[] = "JNR - Converted string incorrect length";

class NativeFixture : public kyotest::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    Script::Reset();
    ASSERT_EQ(JNI_OnLoad(kyotest::TestJvm(), nullptr), JNI_VERSION_1_4);
    blocksBefore_ = jnr::LiveBridgeBlocks();
    refsBefore_ = jnr::LiveBridgeGlobalRefs();
    // Global: the tests call natives from inside the driver's calls too,
    // where the JNI checks accept no local reference of the outer frame.
    adaptorCls_ = static_cast<jclass>(env()->NewGlobalRef(FindClass(kAdaptor)));
    adaptor_ = env()->NewGlobalRef(
        env()->NewObject(adaptorCls_, env()->GetMethodID(adaptorCls_, "<init>", "()V")));
    attObject_ = env()->NewGlobalRef(NewAttachment());
  }
  void TearDown() override {
    EXPECT_EQ(TakeException(), "");
    for (jint token : attTokens_) Unbind(token);
    EXPECT_EQ(TakeException(), "");
    EXPECT_EQ(jnr::LiveBridgeBlocks(), blocksBefore_);
    EXPECT_EQ(jnr::LiveBridgeGlobalRefs(), refsBefore_);
    for (jobject ref : {attObject_, adaptor_, static_cast<jobject>(adaptorCls_)}) {
      env()->DeleteGlobalRef(ref);
    }
    JNI_OnUnload(kyotest::TestJvm(), nullptr);
    kyotest::TakeJvmOutput();  // the reports on standard output are not the JVM's
    Script::Reset();
    JvmTest::TearDown();
  }

  jobject NewAttachment() {
    jclass cls = FindClass("com/quenby/vum/kyoref/jnr/NDSAttachment");
    return env()->NewObject(
        cls,
        env()->GetMethodID(cls, "<init>",
                           "(Lcom/quenby/vum/kyoref/jnr/NDSAdaptor;Ljava/lang/String;Ljava/lang/String;)V"),
        adaptor_, JString("owner"), JString("att"));
  }
  jobject NewConnection() {
    jclass cls = FindClass("com/quenby/vum/kyoref/jnr/NDSConnection");
    return env()->NewObject(
        cls, env()->GetMethodID(cls, "<init>", "(Lcom/quenby/vum/kyoref/jnr/NDSAttachment;S)V"),
        attObject_, static_cast<jshort>(1));
  }
  jmethodID Method(const char* name, const char* sig) {
    return env()->GetMethodID(adaptorCls_, name, sig);
  }

  jint Bind(int options = 0) {
    const jint token = env()->CallIntMethod(
        adaptor_, Method("abind", (std::string("(") + kAttSig + "I)I").c_str()), attObject_,
        options);
    env()->ExceptionCheck();  // the JNI checks want it looked at
    if (token != 0) attTokens_.push_back(token);
    return token;
  }
  void Unbind(jint token) {
    std::erase(attTokens_, token);
    env()->CallVoidMethod(adaptor_, Method("aunbind", "(II)V"), token, 0);
    env()->ExceptionCheck();
  }
  // A Java String of UTF-16 code units (supplementary characters as pairs).
  jstring Utf16(std::u16string_view text) {
    return env()->NewString(reinterpret_cast<const jchar*>(text.data()),
                            static_cast<jsize>(text.size()));
  }
  jint Connect(jint att, jobject con, jstring cstr, jstring user, jstring pwd, int options = 0,
               jstring charset = nullptr) {
    const jint token = env()->CallIntMethod(adaptor_, Method("cconnect", kConnectSig), att, con,
                                            cstr, charset != nullptr ? charset : JString("UTF-8"),
                                            user, pwd, options);
    env()->ExceptionCheck();
    return token;
  }
  jint Connect(jint att, jobject con) {
    return Connect(att, con, JString("db1"), JString("user"), JString("pwd"));
  }
  void Call(const char* name, jint token, jint options = 0) {
    env()->CallVoidMethod(adaptor_, Method(name, "(II)V"), token, options);
    env()->ExceptionCheck();
  }
  bool Verify(jint token, jstring name) {
    const bool ok = env()->CallBooleanMethod(adaptor_, Method("cchrverify", "(ILjava/lang/String;I)Z"),
                                             token, name, 0) == JNI_TRUE;
    env()->ExceptionCheck();
    return ok;
  }

  int Int(jobject obj, const char* field) {
    return env()->GetIntField(obj, env()->GetFieldID(env()->GetObjectClass(obj), field, "I"));
  }
  short Short(jobject obj, const char* field) {
    return env()->GetShortField(obj, env()->GetFieldID(env()->GetObjectClass(obj), field, "S"));
  }
  jobject NdsDiag(jobject obj) {
    return env()->GetObjectField(
        obj, env()->GetFieldID(env()->GetObjectClass(obj), "ndsDiag",
                               "Lcom/quenby/vum/kyoref/jnr/NDSDiagnostic;"));
  }
  int Connects() {
    int n = 0;
    for (const auto& call : Script::Calls()) n += call.op == EdsOp::Connect ? 1 : 0;
    return n;
  }

  // The block behind a live token of this build (tests read its fields).
  template <typename Block>
  Block* BlockOf(jint token, int32_t tokClass) {
    MDS_FEEDBACK fb = spi::PrivateFeedback();
    jmr::BusyWords entered;
    void* block = nullptr;
    if (jnr::ResolveBlock(jnr::BoundVector(), static_cast<SPI_TOKEN>(token), tokClass,
                          jnr::kThisBuild.kind, &block, &fb, &entered) != jnr::Resolved::kEntered) {
      return nullptr;
    }
    jmr::Leave(entered);
    return static_cast<Block*>(block);
  }

  int64_t blocksBefore_ = 0;
  int64_t refsBefore_ = 0;
  jclass adaptorCls_ = nullptr;
  jobject adaptor_ = nullptr;
  jobject attObject_ = nullptr;
  std::vector<jint> attTokens_;
};

}  // namespace jnrtest
