#include "spi/jni_section.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "spi/feedback_testing.h"
#include "spi/jni_call.h"
#include "spi/jni_test_section.h"
#include "spi/return_codes.h"
#include "spi/services_bind.h"
#include "spi/services_bind_test_hooks.h"
#include "testing/jvm_harness.h"

namespace {

using spitest::TestSection;

class SectionTest : public kyotest::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    t_ = std::make_unique<TestSection>(kyotest::TestJvm());
    fb_ = spi::testing::NewFeedback();
  }
  void TearDown() override {
    if (t_->section.JavaVm != nullptr) t_->Unbind(&fb_);
    JvmTest::TearDown();
  }

  // Natives.callAdd(a, b) from Java; the exception text when it throws.
  std::string CallAdd(int a, int b) {
    jclass natives = FindClass("spitest/Natives");
    jmethodID callAdd = env()->GetStaticMethodID(natives, "callAdd", "(II)I");
    const jint sum = env()->CallStaticIntMethod(natives, callAdd, a, b);
    const std::string thrown = TakeException();
    return thrown.empty() ? std::to_string(sum) : thrown;
  }

  // Every class reference and registration of the table is gone.
  void ExpectNothingBound() {
    for (const SPI_JAVA_CLASS* cls : t_->list) {
      if (cls == nullptr) continue;
      EXPECT_EQ(cls->ClassRef, nullptr) << cls->ClassName;
      EXPECT_EQ(cls->RegisteredCount, 0) << cls->ClassName;
    }
    EXPECT_EQ(CallAdd(1, 2).rfind("java.lang.UnsatisfiedLinkError", 0), 0u);
    EXPECT_EQ(spi::jni::ThrowableClass(), nullptr);
  }

  std::unique_ptr<TestSection> t_;
  MDS_FEEDBACK fb_;
};

TEST_F(SectionTest, BindResolvesEveryEntry) {
  ASSERT_EQ(t_->Bind(&fb_), 0);
  EXPECT_EQ(fb_.RCode, 0);
  EXPECT_STREQ(fb_.MdsWrn, "");
  for (int32_t i = 0; i < spitest::kClassCount; ++i) {
    EXPECT_NE(t_->Class(i).ClassRef, nullptr) << "class " << i;
    // Weak, so that the bound classes do not keep their class loader, and
    // with it the bridge that bound them, alive for good.
    EXPECT_EQ(env()->GetObjectRefType(t_->Class(i).ClassRef), JNIWeakGlobalRefType) << i;
  }
  for (const SPI_JAVA_ID& m : t_->stringMethods) EXPECT_NE(m.MethodId, nullptr) << m.Name;
  for (const SPI_JAVA_ID& f : t_->holderFields) EXPECT_NE(f.FieldId, nullptr) << f.Name;
  for (const SPI_JAVA_CONST& k : t_->limitsConstants) EXPECT_NE(k.Id, nullptr) << k.Name;
  // Only the class with natives registers, and counts what it registered.
  EXPECT_EQ(t_->Class(spitest::kNatives).RegisteredCount, 2);
  EXPECT_EQ(t_->Class(spitest::kHolder).RegisteredCount, 0);

  // Resolved ids work: a constructor, an instance method, a static method.
  jobject holder = env()->NewObject(t_->Class(spitest::kHolder).ClassRef,
                                    t_->holderMethods[spitest::kHolderInitText].MethodId,
                                    JString("made"));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(Text(static_cast<jstring>(env()->GetObjectField(
                holder, t_->holderFields[spitest::kText].FieldId))),
            "made");
  jobject natives = env()->NewObject(t_->Class(spitest::kNatives).ClassRef,
                                     t_->nativesMethods[spitest::kNativesInit].MethodId);
  jstring echoed = static_cast<jstring>(env()->CallObjectMethod(
      natives, t_->nativesMethods[spitest::kNativesCallEcho].MethodId, JString("hi")));
  EXPECT_EQ(TakeException(), "");
  EXPECT_EQ(Text(echoed), "echo:hi");
  EXPECT_EQ(CallAdd(2, 3), "5");
}

TEST_F(SectionTest, ConstantsAreWrittenAsShortsUnlessMarkedUnwritten) {
  ASSERT_EQ(t_->Bind(&fb_), 0);
  const SPI_JAVA_CLASS& limits = t_->Class(spitest::kLimits);
  jstring described = static_cast<jstring>(
      env()->CallStaticObjectMethod(limits.ClassRef, t_->limitsStaticMethods[0].MethodId));
  EXPECT_EQ(TakeException(), "");
  // maxName 300 and minValue -84 written; kept (77) and table (3 ints) as Java set them.
  EXPECT_EQ(Text(described), "300,-84,77,3");
}

TEST_F(SectionTest, OnlyTheLow16BitsOfAConstantAreWritten) {
  t_->limitsConstants[0].Value = 0x12345;
  ASSERT_EQ(t_->Bind(&fb_), 0);
  const SPI_JAVA_CLASS& limits = t_->Class(spitest::kLimits);
  EXPECT_EQ(env()->GetStaticShortField(limits.ClassRef, t_->limitsConstants[0].Id), 0x2345);
}

TEST_F(SectionTest, UnbindClearsReferencesAndTheTableBindsAgain) {
  ASSERT_EQ(t_->Bind(&fb_), 0);
  ASSERT_EQ(t_->Unbind(&fb_), 0);
  EXPECT_EQ(t_->section.JavaVm, nullptr);
  ExpectNothingBound();
  // Ids stay for the next bind to overwrite.
  EXPECT_NE(t_->holderFields[0].FieldId, nullptr);

  t_->section.JavaVm = kyotest::TestJvm();
  ASSERT_EQ(t_->Bind(&fb_), 0);
  EXPECT_EQ(CallAdd(20, 22), "42");
  EXPECT_EQ(t_->Class(spitest::kNatives).RegisteredCount, 2);
}

// The store's bridge binds 38 classes from JNI_OnLoad, whose frame holds
// few local references, so a class may leave none behind. -Xcheck:jni
// reports live references once they pass the test's 32-reference frame by
// its slack of 32; a hundred classes pass that with one reference each.
TEST_F(SectionTest, BindsMoreClassesThanTheLocalFrameHolds) {
  constexpr int32_t kMany = 100;
  std::vector<SPI_JAVA_CLASS> classes(kMany);
  std::vector<SPI_JAVA_CLASS*> list;
  for (SPI_JAVA_CLASS& cls : classes) {
    cls.ClassName = "java/lang/Object";
    list.push_back(&cls);
  }
  t_->section.ClassCount = kMany;
  t_->section.ClassList = list.data();
  ASSERT_EQ(t_->Bind(&fb_), 0) << fb_.MdsWrn;
  for (const SPI_JAVA_CLASS& cls : classes) EXPECT_NE(cls.ClassRef, nullptr);
  ASSERT_EQ(t_->Unbind(&fb_), 0);
  for (const SPI_JAVA_CLASS& cls : classes) EXPECT_EQ(cls.ClassRef, nullptr);
}

// Spi_Jni_Throw checks its class against one Throwable reference, taken by
// the first section bound and dropped with the last one unbound.
TEST_F(SectionTest, ThrowableIsHeldWhileAnySectionIsBound) {
  EXPECT_EQ(spi::jni::ThrowableClass(), nullptr);
  TestSection second(kyotest::TestJvm());
  TestSection neverBound(kyotest::TestJvm());
  ASSERT_EQ(t_->Bind(&fb_), 0);
  ASSERT_EQ(second.Bind(&fb_), 0);
  const jclass throwable = spi::jni::ThrowableClass();
  ASSERT_NE(throwable, nullptr);
  EXPECT_EQ(env()->GetObjectRefType(throwable), JNIGlobalRefType);
  EXPECT_TRUE(env()->IsSameObject(throwable, FindClass("java/lang/Throwable")));

  ASSERT_EQ(neverBound.Unbind(&fb_), 0);
  ASSERT_EQ(t_->Unbind(&fb_), 0);
  EXPECT_EQ(spi::jni::ThrowableClass(), throwable);
  // A section bound again before its unbind still counts once.
  ASSERT_EQ(second.Bind(&fb_), 0);
  ASSERT_EQ(second.Unbind(&fb_), 0);
  EXPECT_EQ(spi::jni::ThrowableClass(), nullptr);
}

TEST_F(SectionTest, UnbindKeepsAPendingException) {
  ASSERT_EQ(t_->Bind(&fb_), 0);
  env()->ThrowNew(FindClass("java/lang/IllegalStateException"), "first");
  ASSERT_EQ(t_->Unbind(&fb_), 0);
  EXPECT_EQ(TakeException(), "java.lang.IllegalStateException: first");
  ExpectNothingBound();
}

TEST_F(SectionTest, NoVmOrNoEnvironment) {
  t_->section.JavaVm = nullptr;
  EXPECT_EQ(t_->Bind(&fb_), MDS_RET_SPIJSECBAD);
  EXPECT_STREQ(fb_.MdsWrn, "GetEnv");
  EXPECT_EQ(t_->Unbind(&fb_), MDS_RET_SPIJSECBAD);

  // A thread the JVM does not know has no environment: nothing is bound,
  // and a bound table is not touched by an unbind from there.
  t_->section.JavaVm = kyotest::TestJvm();
  fb_.MdsWrn[0] = '\0';
  int32_t rc = 0;
  std::thread([&] { rc = t_->Bind(&fb_); }).join();
  EXPECT_EQ(rc, MDS_RET_SPIJSECBAD);
  EXPECT_STREQ(fb_.MdsWrn, "GetEnv");
  ExpectNothingBound();

  ASSERT_EQ(t_->Bind(&fb_), 0);
  std::thread([&] { rc = t_->Unbind(&fb_); }).join();
  EXPECT_EQ(rc, MDS_RET_SPIJSECBAD);
  EXPECT_EQ(t_->section.JavaVm, kyotest::TestJvm());
  EXPECT_EQ(CallAdd(1, 1), "2");
}

struct BindFailure {
  const char* label;
  std::function<void(TestSection&)> damage;
  const char* detail;
  const char* exception;  // prefix of the pending exception, "" for none
  const char* printed;    // standard output of the bind
};

void PrintTo(const BindFailure& c, std::ostream* os) { *os << c.label; }

class SectionFailureTest : public SectionTest, public testing::WithParamInterface<BindFailure> {};

// A failure anywhere, also after the natives of class 6 were registered,
// leaves no reference and no native behind, and keeps the JNI exception of
// the failing step pending.
TEST_P(SectionFailureTest, ReportsTheStepAndUndoesTheBind) {
  const BindFailure& c = GetParam();
  c.damage(*t_);
  testing::internal::CaptureStdout();
  EXPECT_EQ(t_->Bind(&fb_), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  EXPECT_STREQ(fb_.MdsWrn, c.detail);
  EXPECT_EQ(fb_.RCode, 0) << "the caller builds the message lines";
  const std::string pending = TakeException();
  if (c.exception[0] == '\0') {
    EXPECT_EQ(pending, "");
  } else {
    EXPECT_EQ(pending.rfind(c.exception, 0), 0u) << pending;
  }
  ExpectNothingBound();
  EXPECT_EQ(t_->section.JavaVm, kyotest::TestJvm());
}

// An entry after the natives class, so that failures there follow a
// registration.
void UseSpare(TestSection& t, const char* name) {
  t.spare.ClassName = name;
  t.section.ClassCount = spitest::kClassCount + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Bind, SectionFailureTest,
    testing::Values(
        BindFailure{"missingClass", [](TestSection& t) { t.classes[5].ClassName = "spitest/Nope"; },
                    "Cls=5", "java.lang.NoClassDefFoundError", ""},
        BindFailure{"missingClassAfterNatives",
                    [](TestSection& t) { UseSpare(t, "spitest/Nope"); }, "Cls=7",
                    "java.lang.NoClassDefFoundError", ""},
        BindFailure{"missingStaticMethod",
                    [](TestSection& t) { t.limitsStaticMethods[0].Name = "nope"; },
                    "Cls=5 Smi=0", "java.lang.NoSuchMethodError", ""},
        BindFailure{"wrongMethodSignature",
                    [](TestSection& t) { t.holderMethods[1].Signature = "(I)V"; }, "Cls=4 Imi=1",
                    "java.lang.NoSuchMethodError", ""},
        BindFailure{"missingStaticField",
                    [](TestSection& t) { t.limitsConstants[1].Name = "nope"; }, "Cls=5 Sfi=1",
                    "java.lang.NoSuchFieldError", ""},
        BindFailure{"constantOnAnIntArray", [](TestSection& t) { t.limitsConstants[3].Value = 5; },
                    "Cls=5 Sfi=3", "", ""},
        BindFailure{"wrongFieldSignature",
                    [](TestSection& t) { t.holderFields[spitest::kNumber].Signature = "J"; },
                    "Cls=4 Ifi=4", "java.lang.NoSuchFieldError", "Bad Class=spitest/Holder\n"},
        BindFailure{"missingFieldAfterNatives",
                    [](TestSection& t) {
                      static SPI_JAVA_ID missing = {{}, "nope", "I"};
                      UseSpare(t, "spitest/Holder");
                      t.spare.FieldCount = 1;
                      t.spare.Fields = &missing;
                    },
                    "Cls=7 Ifi=0", "java.lang.NoSuchFieldError", "Bad Class=spitest/Holder\n"},
        BindFailure{"nativeRefused",
                    [](TestSection& t) { t.natives[1].signature = const_cast<char*>("()V"); },
                    "Cls=6 Cnt=2", "java.lang.NoSuchMethodError", ""},
        BindFailure{"nativesMissing", [](TestSection& t) { t.classes[6].Natives = nullptr; },
                    "Cls=6 Cnt=2", "", ""},
        BindFailure{"classEntryMissing",
                    [](TestSection& t) {
                      UseSpare(t, "");
                      t.list[spitest::kSpare] = nullptr;
                    },
                    "Cls=7", "", ""}),
    [](const testing::TestParamInfo<BindFailure>& info) { return info.param.label; });

}  // namespace

// --- Through the services vector's bind and unbind -------------------------

TEST_F(SectionTest, VectorBindBindsTheSectionAndUnbindUndoesIt) {
  MDS_SPI_DSC* dsc = nullptr;
  ASSERT_EQ(MDS_Spi_Bind(&dsc, spi::kStoreBridgeRequester, &t_->section, &fb_, 0), 0)
      << fb_.MdsTxt;
  EXPECT_EQ(dsc->pJavaSec, &t_->section);
  EXPECT_NE(dsc->Flags & SPI_FLAG_JAVAVM_SET, 0u);
  EXPECT_EQ(spi::ProcessJavaVm(), kyotest::TestJvm());
  EXPECT_EQ(CallAdd(2, 3), "5");

  ASSERT_EQ(dsc->Slots.Spi_Unbind(dsc, &fb_), 0) << fb_.MdsTxt;
  ExpectNothingBound();
}

TEST_F(SectionTest, VectorBindWithABrokenSectionLeavesNothingBehind) {
  t_->Class(spitest::kHolder).ClassName = "spitest/Missing";
  MDS_SPI_DSC* dsc = reinterpret_cast<MDS_SPI_DSC*>(0x1);
  EXPECT_EQ(MDS_Spi_Bind(&dsc, spi::kStoreBridgeRequester, &t_->section, &fb_, 0),
            MDS_RET_SPIJSECBAD);
  EXPECT_EQ(dsc, nullptr);
  EXPECT_EQ(fb_.RCode, MDS_RET_SPIJSECBAD);
  EXPECT_EQ(std::string(fb_.MdsTxt).rfind("MDS_RET_SPIJSECBAD(80)  SPI JavaSection invalid", 0), 0u)
      << fb_.MdsTxt;
  TakeException();  // the failed class lookup's NoClassDefFoundError
  ExpectNothingBound();
}

// A character set that fails after the section was bound undoes the
// section, which the unbinding leaves without its JavaVm, and the record
// keeps the character set's failure.
TEST_F(SectionTest, VectorBindUndoesTheSectionWhenACharsetFails) {
  spitest::FailingStandardCharset failing("UTF-16BE");
  MDS_SPI_DSC* dsc = reinterpret_cast<MDS_SPI_DSC*>(0x1);
  EXPECT_EQ(MDS_Spi_Bind(&dsc, spi::kStoreBridgeRequester, &t_->section, &fb_, 0),
            MDS_RET_SPIICUCSNAME);
  EXPECT_EQ(dsc, nullptr);
  EXPECT_STREQ(fb_.MdsTxt, spitest::FailingStandardCharset::kLine);
  EXPECT_EQ(t_->section.JavaVm, nullptr);
  ExpectNothingBound();
}
