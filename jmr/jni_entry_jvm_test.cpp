// The bridge's load and unload driven from C++ in an embedded JVM: the
// bridge is linked into this test, so JNI_OnLoad and JNI_OnUnload are
// called directly, as often as a test likes.
#include <gtest/gtest.h>
#include <jni.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "jmr/bridge_state.h"
#include "jmr/class_table.h"
#include "jmr/type_catalogue.h"
#include "testing/jvm_harness.h"

namespace {

class BridgeLoadTest : public kyotest::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    // The Java layer loads the bridge from the library path when its
    // classes are first used; here the bridge is linked in, so the layer is
    // told it is loaded already.
    jclass library = FindClass("com/quenby/vum/kyoref/jmr/MDSLibrary");
    ASSERT_NE(library, nullptr);
    env()->SetStaticBooleanField(library, env()->GetStaticFieldID(library, "loaded", "Z"),
                                 JNI_TRUE);
  }
  void TearDown() override {
    JNI_OnUnload(kyotest::TestJvm(), nullptr);
    JvmTest::TearDown();
  }

  // What MDSInstance.terminate(0) throws now (a registered native: the
  // invalid-token text as IllegalArgumentException): its class name.
  std::string CallTerminate() {
    jclass cls = FindClass("com/quenby/vum/kyoref/jmr/MDSInstance");
    jobject ins = env()->NewObject(cls, env()->GetMethodID(cls, "<init>", "()V"));
    env()->CallVoidMethod(ins, env()->GetMethodID(cls, "terminate", "(I)V"), 0);
    std::string thrown = TakeException();
    return thrown.substr(0, thrown.find(':'));
  }

  jobjectArray CatSet() {
    jclass cls = FindClass("com/quenby/vum/kyoref/jmr/KYOCategory");
    return static_cast<jobjectArray>(env()->GetStaticObjectField(
        cls, env()->GetStaticFieldID(cls, "catSet", "[Lcom/quenby/vum/kyoref/jmr/KYOCategory;")));
  }
  void ClearCatSet() {
    jclass cls = FindClass("com/quenby/vum/kyoref/jmr/KYOCategory");
    env()->SetStaticObjectField(
        cls, env()->GetStaticFieldID(cls, "catSet", "[Lcom/quenby/vum/kyoref/jmr/KYOCategory;"),
        nullptr);
  }
};

TEST_F(BridgeLoadTest, UnloadUnbindsAndASecondUnloadDoesNothing) {
  ASSERT_EQ(JNI_OnLoad(kyotest::TestJvm(), nullptr), JNI_VERSION_1_4);
  ASSERT_NE(jmr::BoundVector(), nullptr);
  EXPECT_EQ(jmr::JavaSection().JavaVm, kyotest::TestJvm());
  EXPECT_EQ(CallTerminate(), "java.lang.IllegalArgumentException");

  JNI_OnUnload(kyotest::TestJvm(), nullptr);
  EXPECT_EQ(jmr::BoundVector(), nullptr);
  EXPECT_EQ(jmr::JavaSection().JavaVm, nullptr);
  EXPECT_EQ(CallTerminate(), "java.lang.UnsatisfiedLinkError") << "natives unregistered";
  for (int32_t i = 0; i < jmr::kClassCount; ++i) {
    EXPECT_EQ(jmr::JavaSection().ClassList[i]->ClassRef, nullptr) << i;
  }

  JNI_OnUnload(kyotest::TestJvm(), nullptr);
  EXPECT_EQ(jmr::BoundVector(), nullptr);
}

TEST_F(BridgeLoadTest, LoadsAgainAfterAnUnload) {
  for (int round = 0; round < 2; ++round) {
    ClearCatSet();
    ASSERT_EQ(JNI_OnLoad(kyotest::TestJvm(), nullptr), JNI_VERSION_1_4) << round;
    EXPECT_EQ(CallTerminate(), "java.lang.IllegalArgumentException");
    jobjectArray catSet = CatSet();
    ASSERT_NE(catSet, nullptr);
    EXPECT_EQ(env()->GetArrayLength(catSet), 16);
    JNI_OnUnload(kyotest::TestJvm(), nullptr);
  }
}

// A registry with a missing record builds nothing; a record the build
// cannot publish fails at its step, with the step's text and code.
TEST_F(BridgeLoadTest, DamagedRegistryFailsByTheRule) {
  ASSERT_EQ(JNI_OnLoad(kyotest::TestJvm(), nullptr), JNI_VERSION_1_4);
  MDS_SPI_DSC* dsc = jmr::BoundVector();
  std::array<const MDS_DSCAT*, 16> registry{};
  for (std::size_t i = 0; i < registry.size(); ++i) registry[i] = mds::kDsRegistry[i];

  struct Case {
    const char* what;
    std::function<void(std::array<const MDS_DSCAT*, 16>&, MDS_DSCAT&, MdsVector&, MDS_NDTCAT&)>
        damage;
    const char* step;
    int32_t code;
  };
  const Case cases[] = {
      {"no category record",
       [](auto& r, MDS_DSCAT&, MdsVector&, MDS_NDTCAT&) { r[5] = nullptr; },
       "JMR - KCAT registry invalid", 0},
      {"no type entry",
       [](auto& r, MDS_DSCAT& cat, MdsVector&, MDS_NDTCAT&) {
         cat.entries[3] = nullptr;
         r[2] = &cat;
       },
       "JMR - KCAT registry invalid", 0},
      {"a catalogue count without records",
       [](auto& r, MDS_DSCAT& cat, MdsVector& e, MDS_NDTCAT& nc) {
         nc = {4, nullptr};
         e.catalogue = &nc;
         cat.entries[1] = &e;
         r[0] = &cat;
       },
       "JMR - KCAT registry invalid", 0},
      {"a category without a name",
       [](auto& r, MDS_DSCAT& cat, MdsVector&, MDS_NDTCAT&) {
         cat.udn = nullptr;
         r[0] = &cat;
       },
       "JMR - KCAT udn Put", 80},
      {"a type without a vendor",
       [](auto& r, MDS_DSCAT& cat, MdsVector& e, MDS_NDTCAT&) {
         e.tavVendor = nullptr;
         cat.entries[2] = &e;
         r[1] = &cat;
       },
       "JMR - KTYP tavVendor", 80},
  };
  for (const Case& c : cases) {
    std::array<const MDS_DSCAT*, 16> damaged = registry;
    MDS_DSCAT cat = *registry[0];
    MdsVector entry = *registry[0]->entries[1];
    MDS_NDTCAT catalogue{};
    c.damage(damaged, cat, entry, catalogue);
    ClearCatSet();
    const std::optional<jmr::CatalogueFailure> failed =
        jmr::BuildTypeCatalogue(env(), dsc, {damaged.data(), damaged.size()});
    ASSERT_TRUE(failed.has_value()) << c.what;
    EXPECT_STREQ(failed->step, c.step) << c.what;
    EXPECT_EQ(failed->code, c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(CatSet(), nullptr) << c.what << ": nothing built";
    }
    EXPECT_EQ(TakeException(), "") << c.what;
  }
  ClearCatSet();
  EXPECT_FALSE(jmr::BuildTypeCatalogue(env(), dsc, {registry.data(), registry.size()}));
  EXPECT_EQ(env()->GetArrayLength(CatSet()), 16);
}

}  // namespace
