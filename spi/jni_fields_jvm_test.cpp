/*
 * Checks the exported field getters and setters against a live JVM through a bound test section.
 * FieldsTest builds on BoundTest for the section, dsc(), Holder objects and string helpers, and
 * adds Describe to read the fields from the Java side. One test writes each of the nine kinds and
 * reads it back both through Java and through the getters. Another passes addresses the section
 * cannot resolve and expects 80 with nothing changed. The last unbinds first, then expects the
 * fields to be unreachable.
 */
#include <gtest/gtest.h>

#include <string>

#include "spi/jni_bound_test.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

namespace {

using spitest::kHolder;

class FieldsTest : public spitest::BoundTest {
 protected:
  // Holder.describe(): the fields as Java sees them.
  std::string Describe(jobject holder) {
    // The method id comes from the class reference of the bound section, so the test relies on the
    // bind having resolved the Holder class.
    jmethodID describe = env()->GetMethodID(t_->Class(kHolder).ClassRef, "describe",
                                            "()Ljava/lang/String;");
    jstring text = static_cast<jstring>(env()->CallObjectMethod(holder, describe));
    const std::string thrown = TakeException();
    // When describe throws, its exception text is returned instead, so a failing comparison shows
    // the Java error.
    return thrown.empty() ? Text(text) : thrown;
  }
};

// Each setter writes the Java field that Java reads back, and each getter
// returns it.
TEST_F(FieldsTest, EveryKindRoundTrips) {
  jobject h = NewHolder();
  // 1 << 40 is 1099511627776, which needs more than 32 bits, so a long written at int width could
  // not come back unchanged.
  const jlong big = jlong{1} << 40;
  const jdouble precise = -2.25;
  jstring thing = JString("thing");
  EXPECT_EQ(Spi_Jni_SetBooleanField(dsc(), JNI_TRUE, h, kHolder, spitest::kFlag), 0);
  EXPECT_EQ(Spi_Jni_SetByteField(dsc(), -5, h, kHolder, spitest::kSmall), 0);
  EXPECT_EQ(Spi_Jni_SetCharField(dsc(), u'\u00e9', h, kHolder, spitest::kLetter), 0);
  EXPECT_EQ(Spi_Jni_SetShortField(dsc(), -300, h, kHolder, spitest::kCount), 0);
  EXPECT_EQ(Spi_Jni_SetIntField(dsc(), -70000, h, kHolder, spitest::kNumber), 0);
  EXPECT_EQ(Spi_Jni_SetLongField(dsc(), &big, h, kHolder, spitest::kBig), 0);
  EXPECT_EQ(Spi_Jni_SetFloatField(dsc(), 1.5f, h, kHolder, spitest::kRatio), 0);
  EXPECT_EQ(Spi_Jni_SetDoubleField(dsc(), &precise, h, kHolder, spitest::kPrecise), 0);
  EXPECT_EQ(Spi_Jni_SetObjectField(dsc(), thing, h, kHolder, spitest::kThing), 0);
  // The char 0xE9 appears in Java's text as its UTF-8 bytes C3 A9.
  EXPECT_EQ(Describe(h), "true -5 \xC3\xA9 -300 -70000 1099511627776 1.5 -2.25 thing");

  // Each out value starts at zero, so a getter that reported success without writing would fail
  // the checks below.
  jboolean z = 0;
  jbyte b = 0;
  jchar c = 0;
  jshort s = 0;
  jint i = 0;
  jlong j = 0;
  jfloat f = 0;
  jdouble d = 0;
  jobject o = nullptr;
  EXPECT_EQ(Spi_Jni_GetBooleanField(dsc(), &z, h, kHolder, spitest::kFlag), 0);
  EXPECT_EQ(Spi_Jni_GetByteField(dsc(), &b, h, kHolder, spitest::kSmall), 0);
  EXPECT_EQ(Spi_Jni_GetCharField(dsc(), &c, h, kHolder, spitest::kLetter), 0);
  EXPECT_EQ(Spi_Jni_GetShortField(dsc(), &s, h, kHolder, spitest::kCount), 0);
  EXPECT_EQ(Spi_Jni_GetIntField(dsc(), &i, h, kHolder, spitest::kNumber), 0);
  EXPECT_EQ(Spi_Jni_GetLongField(dsc(), &j, h, kHolder, spitest::kBig), 0);
  EXPECT_EQ(Spi_Jni_GetFloatField(dsc(), &f, h, kHolder, spitest::kRatio), 0);
  EXPECT_EQ(Spi_Jni_GetDoubleField(dsc(), &d, h, kHolder, spitest::kPrecise), 0);
  EXPECT_EQ(Spi_Jni_GetObjectField(dsc(), &o, h, kHolder, spitest::kThing), 0);
  EXPECT_EQ(z, JNI_TRUE);
  EXPECT_EQ(b, -5);
  EXPECT_EQ(c, 0xE9);
  EXPECT_EQ(s, -300);
  EXPECT_EQ(i, -70000);
  EXPECT_EQ(j, big);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, precise);
  EXPECT_TRUE(env()->IsSameObject(o, thing));

  // Object fields take any reference, null included.
  EXPECT_EQ(Spi_Jni_SetObjectField(dsc(), nullptr, h, kHolder, spitest::kThing), 0);
  EXPECT_EQ(Spi_Jni_GetObjectField(dsc(), &o, h, kHolder, spitest::kThing), 0);
  EXPECT_EQ(o, nullptr);
}

// An index outside the section, a field of another kind, a missing object
// or out pointer: 80, and neither the field nor the out value changes.
TEST_F(FieldsTest, UnaddressableFieldIs80) {
  jobject h = NewHolder();
  // A known 42 lets the final read show that none of the refused setters wrote 9.
  ASSERT_EQ(Spi_Jni_SetIntField(dsc(), 42, h, kHolder, spitest::kNumber), 0);
  struct Address {
    const char* label;
    jobject obj;
    int32_t c, f;
  };
  // Each entry fails in FieldId or the null check: kBig and kCount are not int fields, and the
  // other indexes are out of range or name a class without fields.
  const Address addresses[] = {
      {"longField", h, kHolder, spitest::kBig},
      {"shortField", h, kHolder, spitest::kCount},
      {"fieldPastEnd", h, kHolder, spitest::kHolderFieldCount},
      {"negativeField", h, kHolder, -1},
      {"classPastEnd", h, spitest::kClassCount, spitest::kNumber},
      {"classWithoutFields", h, SPI_JCLS_STRING, 0},
      {"noObject", nullptr, kHolder, spitest::kNumber},
  };
  for (const Address& a : addresses) {
    // The sentinel 7 shows that a refused getter leaves its out value alone.
    jint value = 7;
    EXPECT_EQ(Spi_Jni_GetIntField(dsc(), &value, a.obj, a.c, a.f), MDS_RET_SPIJSECBAD) << a.label;
    EXPECT_EQ(value, 7) << a.label;
    EXPECT_EQ(Spi_Jni_SetIntField(dsc(), 9, a.obj, a.c, a.f), MDS_RET_SPIJSECBAD) << a.label;
  }
  jobject o = nullptr;
  // kNumber is an int field, so the object getter refuses it as well.
  EXPECT_EQ(Spi_Jni_GetObjectField(dsc(), &o, h, kHolder, spitest::kNumber), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(Spi_Jni_SetLongField(dsc(), nullptr, h, kHolder, spitest::kBig), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(Spi_Jni_GetIntField(dsc(), nullptr, h, kHolder, spitest::kNumber), MDS_RET_SPIJSECBAD);
  jint value = 0;
  EXPECT_EQ(Spi_Jni_GetIntField(dsc(), &value, h, kHolder, spitest::kNumber), 0);
  EXPECT_EQ(value, 42);
}

// After the unbind the class references are gone: the fields cannot be
// reached even though the ids stay in the table.
TEST_F(FieldsTest, UnboundSectionIs80) {
  jobject h = NewHolder();
  ASSERT_EQ(t_->Unbind(&fb_), 0);
  // The unbind cleared JavaVm; restoring it gives EnvOf an environment, so the refusal comes from
  // the released class references.
  t_->section.JavaVm = kyotest::TestJvm();
  jint value = 7;
  EXPECT_EQ(Spi_Jni_GetIntField(dsc(), &value, h, kHolder, spitest::kNumber), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(value, 7);
  t_->section.JavaVm = nullptr;
}

}  // namespace
