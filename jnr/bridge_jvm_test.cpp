// The bridge in an embedded JVM, linked into this test with the scripted
// driver: load and unload, the raisers, the diagnostic objects and the
// report as Java sees them, and the debug switches.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "jnr/block_texts.h"
#include "jnr/bridge_state.h"
#include "jnr/class_table.h"
#include "jnr/eds_diag.h"
#include "jnr/nds_diag.h"
#include "jnr/raisers.h"
#include "spi/feedback.h"
#include "testing/jvm_harness.h"

// Declared here so the tests can call the library's load and unload hooks directly, as the JVM
// would.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void* reserved);

namespace {

// Package prefix of the bridge's Java classes, in JNI slash form.
constexpr char kNds[] = "com/quenby/vum/kyoref/jnr/";

// Each test runs with the bridge loaded: SetUp requires JNI_OnLoad to answer JNI_VERSION_1_4, and
// TearDown unloads it before the harness tears down.
class DriverBridgeJvmTest : public kyotest::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    ASSERT_EQ(JNI_OnLoad(kyotest::TestJvm(), nullptr), JNI_VERSION_1_4);
  }
  void TearDown() override {
    JNI_OnUnload(kyotest::TestJvm(), nullptr);
    JvmTest::TearDown();
  }

  jclass Class(const char* shortName) { return FindClass((std::string(kNds) + shortName).c_str()); }

  // Builds an NDSAttachment with a null adaptor and two strings; the tests below use it as a
  // diagnostic owner whose feJNRDiag field receives reports.
  jobject NewAttachment() {
    jclass cls = Class("NDSAttachment");
    return env()->NewObject(
        cls,
        env()->GetMethodID(cls, "<init>",
                           "(Lcom/quenby/vum/kyoref/jnr/NDSAdaptor;Ljava/lang/String;Ljava/lang/String;)V"),
        nullptr, JString("owner"), JString("att"));
  }

  // Looks up the field on the object's runtime class each time, so the same helper reads fields of
  // any class.
  int Int(jobject obj, const char* field) {
    jclass cls = env()->GetObjectClass(obj);
    return env()->GetIntField(obj, env()->GetFieldID(cls, field, "I"));
  }
  short Short(jobject obj, const char* field) {
    jclass cls = env()->GetObjectClass(obj);
    return env()->GetShortField(obj, env()->GetFieldID(cls, field, "S"));
  }
  jobject Object(jobject obj, const char* field, const char* sig) {
    jclass cls = env()->GetObjectClass(obj);
    return env()->GetObjectField(obj, env()->GetFieldID(cls, field, sig));
  }
  std::string Str(jobject obj, const char* field) {
    return Text(static_cast<jstring>(Object(obj, field, "Ljava/lang/String;")));
  }
  // obj.name() of a method without arguments that returns an object.
  jobject Call(jobject obj, const char* cls, const char* name, const char* sig) {
    jobject result =
        env()->CallObjectMethod(obj, env()->GetMethodID(env()->FindClass(cls), name, sig));
    // A Java exception from the call fails the test and shows what was thrown.
    EXPECT_FALSE(env()->ExceptionCheck()) << TakeException();
    return result;
  }
  std::string Message(jthrowable t) {
    return Text(static_cast<jstring>(
        Call(t, "java/lang/Throwable", "getMessage", "()Ljava/lang/String;")));
  }
  jthrowable Cause(jthrowable t) {
    return static_cast<jthrowable>(
        Call(t, "java/lang/Throwable", "getCause", "()Ljava/lang/Throwable;"));
  }
  std::string ClassName(jobject obj) {
    return Text(static_cast<jstring>(
        Call(env()->GetObjectClass(obj), "java/lang/Class", "getName", "()Ljava/lang/String;")));
  }
  // The pending throwable, taken.
  jthrowable Take() {
    jthrowable t = env()->ExceptionOccurred();
    env()->ExceptionClear();
    return t;
  }
};

// A zeroed record with the feedback format id. strncpy is limited to the buffer size minus one, so
// the last byte of each text stays NUL.
NDS_FEEDBACK Record(int32_t rc, const char* text, const char* intText = "") {
  NDS_FEEDBACK fb{};
  fb.FMTID = NDS_FEEDBACK_FMTID;
  fb.RCode = rc;
  std::strncpy(fb.NdsTxt, text, sizeof fb.NdsTxt - 1);
  std::strncpy(fb.IntTxt, intText, sizeof fb.IntTxt - 1);
  return fb;
}

// What the registered qropen answers for token 0.
constexpr char kRegisteredAnswer[] = "java.lang.IllegalArgumentException: JNR - Illogic Invalid Token";

TEST_F(DriverBridgeJvmTest, UnloadUnbindsAndASecondUnloadDoesNothing) {
  ASSERT_NE(jnr::BoundVector(), nullptr);
  // The limits table the load fills must hold these values before any attachment exists.
  EXPECT_EQ(jnr::Limits()[jnr::kNdsVerId], 2);
  EXPECT_EQ(jnr::Limits()[jnr::kNdsRelId], 2);
  EXPECT_EQ(jnr::Limits()[jnr::kNdsH64ConStr], 44);
  jclass adaptor = FindClass("com/quenby/vum/kyoref/jnr/JVMTEST/NDSAdaptorJVMTEST");
  jobject obj = env()->NewObject(adaptor, env()->GetMethodID(adaptor, "<init>", "()V"));
  // Token 0 resolves to no block, so the registered native throws IllegalArgumentException with
  // the invalid-token text.
  env()->CallVoidMethod(obj, env()->GetMethodID(adaptor, "qropen", "(II)V"), 0, 0);
  EXPECT_EQ(TakeException().rfind(kRegisteredAnswer, 0), 0u) << "registered";

  // After unload the vector and the saved JavaVM are cleared, and calling qropen fails with
  // UnsatisfiedLinkError because the natives are unregistered.
  JNI_OnUnload(kyotest::TestJvm(), nullptr);
  EXPECT_EQ(jnr::BoundVector(), nullptr);
  EXPECT_EQ(jnr::JavaSection().JavaVm, nullptr);
  env()->CallVoidMethod(obj, env()->GetMethodID(adaptor, "qropen", "(II)V"), 0, 0);
  EXPECT_EQ(TakeException().rfind("java.lang.UnsatisfiedLinkError", 0), 0u) << "unregistered";
  // A second unload leaves the cleared state as it is.
  JNI_OnUnload(kyotest::TestJvm(), nullptr);
  EXPECT_EQ(jnr::BoundVector(), nullptr);

  // And it loads again.
  ASSERT_EQ(JNI_OnLoad(kyotest::TestJvm(), nullptr), JNI_VERSION_1_4);
  env()->CallVoidMethod(obj, env()->GetMethodID(adaptor, "qropen", "(II)V"), 0, 0);
  EXPECT_EQ(TakeException().rfind(kRegisteredAnswer, 0), 0u) << "registered";
}

// Each raiser: the class thrown, its message and its cause's fields.
TEST_F(DriverBridgeJvmTest, RaisersGiveTheirClassesAndCauses) {
  // One raiser, the code it is given, the class expected to be thrown, and whether the
  // NDSException comes as that throwable's cause.
  struct Case {
    void (*raise)(NDS_FEEDBACK*, const char*, const char*);
    int32_t rc;
    const char* thrown;
    bool wrapped;
  };
  const Case cases[] = {
      {&jnr::Rctl_ThrowIllegalArgNds, 28, "java.lang.IllegalArgumentException", true},
      {&jnr::Rctl_ThrowIllegalStateNds, 1016, "java.lang.IllegalStateException", true},
      {&jnr::Rctl_ThrowOutOfMemoryNds, 800, "java.lang.OutOfMemoryError", true},
      {&jnr::Rctl_ThrowNdsPlain, 30, "com.quenby.vum.kyoref.jnr.NDSException", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rc);
    // A local frame for each case, so the references each case makes are freed when it is popped.
    ASSERT_EQ(env()->PushLocalFrame(32), 0);
    NDS_FEEDBACK fb = Record(c.rc, "NDS text", "int text");
    // WCode and CntEDiag must come through to the exception's ndsWCode and cntEDiag fields.
    fb.WCode = 3;
    fb.CntEDiag = 2;
    c.raise(&fb, fb.NdsTxt, fb.IntTxt);
    jthrowable t = Take();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ClassName(t), c.thrown);
    jthrowable nds = t;
    // The wrapping raisers throw their own class with a fixed message and put the NDSException in
    // its cause; Rctl_ThrowNdsPlain throws the NDSException itself.
    if (c.wrapped) {
      EXPECT_EQ(Message(t), "NDSException Generated refer to cause field");
      nds = Cause(t);
      ASSERT_NE(nds, nullptr);
      EXPECT_EQ(ClassName(nds), "com.quenby.vum.kyoref.jnr.NDSException");
    }
    // The message is the two texts joined by one space.
    EXPECT_EQ(Message(nds), "NDS text int text");
    EXPECT_EQ(Int(nds, "ndsRCode"), c.rc);
    EXPECT_EQ(Int(nds, "ndsWCode"), 3);
    EXPECT_EQ(Int(nds, "ndsICode"), 0);
    EXPECT_EQ(Int(nds, "cntEDiag"), 2);
    EXPECT_EQ(Str(nds, "ndsTxt"), "NDS text");
    EXPECT_EQ(Str(nds, "ndsWrn"), "<null>");
    EXPECT_EQ(Str(nds, "edsTxt"), "int text");
    env()->PopLocalFrame(nullptr);
  }
}

TEST_F(DriverBridgeJvmTest, CausesCarryTheirOwnRecords) {
  NDS_FEEDBACK fb = Record(130, "copy failed");
  MDS_FEEDBACK store = spi::PrivateFeedback();
  store.RCode = 1022;
  std::strcpy(store.MdsTxt, "duplicate key");
  std::strcpy(store.IntTxt, "in table T");
  // The store record becomes an MDSException cause. Its message is MdsTxt and IntTxt joined by a
  // space, and its ssmTxt holds IntTxt alone.
  jnr::Rctl_ThrowNdsWithMds(&fb, fb.NdsTxt, fb.IntTxt, &store);
  jthrowable t = Take();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ClassName(t), "com.quenby.vum.kyoref.jnr.NDSException");
  EXPECT_EQ(Int(t, "ndsRCode"), 130);
  jthrowable mds = Cause(t);
  ASSERT_NE(mds, nullptr);
  EXPECT_EQ(ClassName(mds), "com.quenby.vum.kyoref.jmr.MDSException");
  EXPECT_EQ(Int(mds, "mdsRCode"), 1022);
  EXPECT_EQ(Message(mds), "duplicate key in table T");
  EXPECT_EQ(Str(mds, "ssmTxt"), "in table T");

  NDS_FEEDBACK target = Record(1016, "target failed", "ORA-1");
  jnr::Rctl_ThrowNdsWithNds(&fb, fb.NdsTxt, fb.IntTxt, &target);
  t = Take();
  ASSERT_NE(t, nullptr);
  // The outer IntTxt is empty here, so the message is "copy failed" with no trailing space.
  EXPECT_EQ(Message(t), "copy failed");
  jthrowable second = Cause(t);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ClassName(second), "com.quenby.vum.kyoref.jnr.NDSException");
  EXPECT_EQ(Int(second, "ndsRCode"), 1016);
  EXPECT_EQ(Message(second), "target failed ORA-1");
}

TEST_F(DriverBridgeJvmTest, MessageAndRecordTextLimits) {
  // A 300-byte first text is cut to 254 bytes, and the second is left out.
  const std::string longText(300, 'a');
  NDS_FEEDBACK fb = Record(30, "x");
  jnr::Rctl_ThrowNdsPlain(&fb, longText.c_str(), "second");
  jthrowable t = Take();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Message(t), std::string(254, 'a'));

  // A 95-byte NdsTxt keeps 93 bytes, in the exception and in the record.
  NDS_FEEDBACK full = Record(30, "");
  // A 95-byte NdsTxt ends up as 93 bytes both in the exception's ndsTxt and in the caller's record
  // itself, which the raiser shortens in place.
  std::memset(full.NdsTxt, 'b', 95);
  jnr::Rctl_ThrowNdsPlain(&full, "m", nullptr);
  t = Take();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Str(t, "ndsTxt"), std::string(93, 'b'));
  EXPECT_EQ(std::strlen(full.NdsTxt), 93u);

  // The missing first text has its own message.
  jnr::Rctl_ThrowNdsPlain(&fb, nullptr, nullptr);
  t = Take();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Message(t), "Bad Input to Rctl_ThrowNds no Arg1");
}

// With an exception already pending, each of the three raisers leaves it in place and adds
// nothing.
TEST_F(DriverBridgeJvmTest, ARaiseOverAPendingExceptionLeavesTheFirst) {
  env()->ThrowNew(env()->FindClass("java/lang/UnsupportedOperationException"), "first");
  NDS_FEEDBACK fb = Record(28, "second");
  jnr::Rctl_ThrowIllegalArgNds(&fb, fb.NdsTxt, nullptr);
  jnr::Rctl_ThrowNdsPlain(&fb, fb.NdsTxt, nullptr);
  MDS_FEEDBACK store = spi::PrivateFeedback();
  jnr::Rctl_ThrowNdsWithMds(&fb, fb.NdsTxt, nullptr, &store);
  EXPECT_EQ(TakeException(), "java.lang.UnsupportedOperationException: first");
}

TEST_F(DriverBridgeJvmTest, DiagnosticObjectSetsOnlyWhatTheRecordHolds) {
  jobject owner = NewAttachment();
  jobject related = JString("related");
  NDS_FEEDBACK fb = Record(1016, "exec failed");
  fb.CntEDiag = 0;
  jobject diag = nullptr;
  // The low bits of the options carry the VColOrd, 12 here. jnrId 3 and operation 31 are expected
  // to show in the report as NDSCommand and NCMD_Execute.
  ASSERT_EQ(jnr::Rctl_NdsDiag(env(), owner, related, &diag, 3, 31, nullptr, 0,
                              const_cast<char*>("UPDATE T SET A = 1"), &fb,
                              jnr::kDiagSqlText | jnr::kDiagHasVcolOrd | 12),
            0);
  ASSERT_NE(diag, nullptr);
  EXPECT_TRUE(env()->IsSameObject(Object(diag, "related", "Ljava/lang/Object;"), related));
  EXPECT_TRUE(env()->IsSameObject(
      Object(diag, "owner", "Lcom/quenby/vum/kyoref/jnr/NDSAttachment;"), owner));
  EXPECT_EQ(Int(diag, "jnrId"), 3);
  EXPECT_EQ(Int(diag, "ndsOper"), 31);
  EXPECT_EQ(Int(diag, "vcolOrd"), 12);
  EXPECT_EQ(Int(diag, "ndsRCode"), 1016);
  // CntEDiag is 0, so edsTxt is expected as "<null>". The SQL text still appears in the report's
  // EDS Text line.
  EXPECT_EQ(Int(diag, "cntEDiag"), 0);
  EXPECT_EQ(Str(diag, "ndsTxt"), "exec failed");
  EXPECT_EQ(Str(diag, "ndsWrn"), "<null>");
  EXPECT_EQ(Str(diag, "edsTxt"), "<null>");
  // The report is written into the owner's feJNRDiag field and begins with its header line.
  const std::string report = Str(owner, "feJNRDiag");
  EXPECT_EQ(report.rfind("JNR Diagnostic\n", 0), 0u) << report;
  EXPECT_NE(report.find("  JnrClass: NDSCommand\n Operation: NCMD_Execute\n   VColOrd: 12\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("  EDS Text: UPDATE T SET A = 1\n"), std::string::npos);
  EXPECT_NE(report.find("   Adaptor: com/quenby/vum/kyoref/jnr/JVMTEST/NDSAdaptorJVMTEST\n"),
            std::string::npos);
}

// A connection's password shows in no report, nor its length.
TEST_F(DriverBridgeJvmTest, NoPasswordInTheStoredReport) {
  // A connection block built in stack storage, with its four texts placed where TextsOf puts them
  // for this build.
  alignas(8) char storage[1024] = {};
  auto* con = reinterpret_cast<JNR_CON_HDL*>(storage);
  NDS_CONN_HDL hdl{};
  con->connHdl = &hdl;
  const jnr::ConnectionTexts t = jnr::TextsOf(con, jnr::kThisBuild);
  // The password value is braced and holds a semicolon, and the whole braced value must still be
  // suppressed in the report.
  std::strcpy(t.conStr, "DSN=x;PASSWORD={s3c;ret}");
  con->lenConStr = static_cast<uint16_t>(std::strlen(t.conStr));
  std::strcpy(t.password, "pw8chars");
  con->lenPassword = 8;
  jobject owner = NewAttachment();
  NDS_FEEDBACK fb = Record(1001, "connect failed");
  jobject diag = nullptr;
  ASSERT_EQ(jnr::Rctl_NdsDiag(env(), owner, owner, &diag, 2, 10, con, 0, nullptr, &fb, 0), 0);
  const std::string report = Str(owner, "feJNRDiag");
  EXPECT_NE(report.find("CStrText: DSN=x;PASSWORD=(suppressed)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("       Pwd: (suppressed)\n"), std::string::npos);
  EXPECT_EQ(report.find("s3c"), std::string::npos);
  EXPECT_EQ(report.find("pw8chars"), std::string::npos);
  EXPECT_EQ(report.find("PwdLen"), std::string::npos);
  // lenPassword is 8; checking for ": 8 " makes sure the length does not show under any label.
  EXPECT_EQ(report.find(": 8 "), std::string::npos);
}

TEST_F(DriverBridgeJvmTest, EdsDiagnosticFieldsByValidityBit) {
  jobject owner = NewAttachment();
  EDS_DIAG_REC r{};
  r.Options = 9;
  r.Ordinal = 2;
  r.CreateTime = 1700049600;
  r.NtvErr = -5;
  r.OpsErr = 6;
  for (int i = 0; i < 6; ++i) r.AncErr[i] = 10 + i;
  r.PrsLine = 7;
  r.RowNum = 8;
  r.ColNum = 9;
  std::memcpy(r.SqlState, "23000", 5);
  r.pMsgText = "message";
  r.MsgLen = 7;
  r.pSupText = "sup";
  r.SupLen = 3;
  r.pApiName = "api";
  r.ApiLen = 3;
  r.pPrcName = "proc";
  r.PrcLen = 4;
  r.ReqSize = 11;
  r.ActSize = 12;

  // Every field is set, with all validity bits used here on, so every field must come through.
  r.Validity = 0x1FFF;
  jobject all = nullptr;
  ASSERT_EQ(jnr::Rctl_EdsDiag(env(), owner, 2, &r, owner, &all), 0);
  EXPECT_EQ(Int(all, "jnrId"), 2);
  EXPECT_EQ(Int(all, "options"), 9);
  EXPECT_EQ(Int(all, "validity"), 0x1FFF);
  EXPECT_EQ(Int(all, "diagOrd"), 2);
  EXPECT_EQ(Str(all, "createTime"), "2023/11/15 12:00:00");
  EXPECT_EQ(Int(all, "ntvErr"), -5);
  EXPECT_EQ(Int(all, "opsErr"), 6);
  auto anc = static_cast<jintArray>(Object(all, "ancErr", "[I"));
  ASSERT_NE(anc, nullptr);
  ASSERT_EQ(env()->GetArrayLength(anc), 6);
  jint values[6];
  env()->GetIntArrayRegion(anc, 0, 6, values);
  EXPECT_EQ(values[5], 15);
  EXPECT_EQ(Int(all, "prsLine"), 7);
  EXPECT_EQ(Int(all, "rowNum"), 8);
  EXPECT_EQ(Short(all, "colNum"), 9);
  EXPECT_EQ(Str(all, "sqlState"), "23000");
  EXPECT_EQ(Str(all, "msgText"), "message");
  EXPECT_EQ(Str(all, "supText"), "sup");
  EXPECT_EQ(Str(all, "apiName"), "api");
  EXPECT_EQ(Str(all, "prcName"), "proc");
  EXPECT_EQ(Short(all, "reqSize"), 11);
  EXPECT_EQ(Short(all, "actSize"), 12);

  // With Validity 0 the fields read back as zero or "<null>", and the array is absent. createTime
  // is still formatted from CreateTime.
  r.Validity = 0;
  jobject none = nullptr;
  ASSERT_EQ(jnr::Rctl_EdsDiag(env(), owner, 2, &r, owner, &none), 0);
  EXPECT_EQ(Int(none, "ntvErr"), 0);
  EXPECT_EQ(Object(none, "ancErr", "[I"), nullptr);
  EXPECT_EQ(Short(none, "colNum"), 0);
  EXPECT_EQ(Str(none, "sqlState"), "<null>");
  EXPECT_EQ(Str(none, "msgText"), "<null>");
  EXPECT_EQ(Short(none, "actSize"), 0);
  EXPECT_EQ(Str(none, "createTime"), "2023/11/15 12:00:00");
}

// Eight threads report at once, each into its own attachment: every
// report stays whole.
TEST_F(DriverBridgeJvmTest, EightThreadsReportAtOnce) {
  constexpr int kThreads = 8;
  std::vector<jobject> owners;
  for (int i = 0; i < kThreads; ++i) owners.push_back(env()->NewGlobalRef(NewAttachment()));
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) {
    // Each thread attaches to the JVM, reports twenty times into its own owner with a local frame
    // for each round, and then detaches.
    threads.emplace_back([&, i] {
      JNIEnv* env = nullptr;
      JavaVM* vm = kyotest::TestJvm();
      if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        failures[i] = -1;
        return;
      }
      for (int round = 0; round < 20; ++round) {
        env->PushLocalFrame(8);
        const std::string text = "thread " + std::to_string(i);
        NDS_FEEDBACK fb = Record(30, text.c_str());
        jobject diag = nullptr;
        if (jnr::Rctl_NdsDiag(env, owners[i], owners[i], &diag, 1, 1, nullptr, 0, nullptr, &fb,
                              0) != 0) {
          ++failures[i];
        }
        env->PopLocalFrame(nullptr);
      }
      vm->DetachCurrentThread();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(failures[i], 0) << i;
    const std::string report = Str(owners[i], "feJNRDiag");
    EXPECT_EQ(report.rfind("JNR Diagnostic\n", 0), 0u);
    EXPECT_NE(report.find("    NdsTxt: thread " + std::to_string(i) + "\n"), std::string::npos);
    // Only one header in each report shows that a new report replaces the last rather than being
    // added to it, and the end line shows that no report was cut short.
    EXPECT_EQ(report.find("JNR Diagnostic", 1), std::string::npos);
    const std::string end = "\nJNR End of Diagnostic Report\n";
    EXPECT_EQ(report.compare(report.size() - end.size(), end.size(), end), 0);
    env()->DeleteGlobalRef(owners[i]);
  }
  // Drains what the JVM printed during the threads.
  kyotest::TakeJvmOutput();
}

// Every KJNR option through the environment, and a load asked to break
// runs on without a debugger.
TEST_F(DriverBridgeJvmTest, DebugOptionsThroughTheEnvironment) {
  const struct {
    const char* name;
    uint32_t bit;
  } options[] = {{"NATT", 0x1},  {"NCON", 0x2},  {"NCMD", 0x4},  {"NPRC", 0x8},
                 {"NQRY", 0x10}, {"NSTM", 0x20}, {"NDRT", 0x40}, {"NMOC", 0x80},
                 {"NMOR", 0x100}, {"NMOT", 0x200}};
  MDS_SPI_DSC* dsc = jnr::BoundVector();
  MDS_FEEDBACK fb = spi::PrivateFeedback();
  // Each option name in KJNR[...] must map to exactly its own bit through Spi_Diag_Setup reading
  // the environment.
  for (const auto& o : options) {
    const std::string value = std::string("KJNR[") + o.name + "]";
    setenv(SPI_DIAG_ENV_OPTIONS, value.c_str(), 1);
    uint32_t bits = 0;
    dsc->Slots.Spi_Diag_Setup(dsc, &jnr::DiagDescriptor(), &bits, &fb);
    EXPECT_EQ(bits, o.bit) << o.name;
  }
  unsetenv(SPI_DIAG_ENV_OPTIONS);

  JNI_OnUnload(kyotest::TestJvm(), nullptr);
  // With the break variable naming KJNR, the reload must still answer the JNI version instead of
  // stopping.
  setenv(SPI_DIAG_ENV_BREAK, "KJNR", 1);
  EXPECT_EQ(JNI_OnLoad(kyotest::TestJvm(), nullptr), JNI_VERSION_1_4);
  unsetenv(SPI_DIAG_ENV_BREAK);
}

}  // namespace
