/*
 * Tests the exception slots against a live JVM with the test section bound: how Spi_Jni_Throw
 * builds and cuts its message, which exception survives when a second throw comes while one is
 * pending, the reference slots, and every service's answer on a thread that has no JNI
 * environment. Pending exceptions are read back as "class: message" text through TakeException,
 * which also clears them.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "spi/jni_bound_test.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

namespace {

class ExceptionsTest : public spitest::BoundTest {};

struct ThrowCase {
  const char* label;
  int32_t classIndex;
  // The marker "<null>" stands for a null pointer in either text field.
  std::string text1;  // "<null>" passes a null pointer
  std::string text2;
  std::string thrown;  // TakeException(): "class: message"
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.label; }

class ThrowTest : public spitest::BoundTest, public testing::WithParamInterface<ThrowCase> {};

TEST_P(ThrowTest, ThrowsTheComposedMessage) {
  const ThrowCase& c = GetParam();
  const char* text1 = c.text1 == "<null>" ? nullptr : c.text1.c_str();
  const char* text2 = c.text2 == "<null>" ? nullptr : c.text2.c_str();
  Spi_Jni_Throw(dsc(), c.classIndex, text1, text2);
  EXPECT_EQ(TakeException(), c.thrown);
}

const std::string kIae = "java.lang.IllegalArgumentException: ";
const std::string a200(200, 'a');
const std::string a253(253, 'a');

// Traced through ComposeMessage: text1Cut keeps 254 of its 300 bytes, and text2 is appended only
// while the total stays below 254, so 200 + 53 = 253 joins while 200 + 54 = 254 is dropped whole.
// In cutBeforeThreeByteChar, 252 'a' followed by a 3-byte character is 255 bytes; byte 254 is a
// continuation byte, so the cut moves back past byte 253 to 252, the character's lead byte.
INSTANTIATE_TEST_SUITE_P(
    Messages, ThrowTest,
    testing::Values(
        ThrowCase{"joined", 0, "bad ", "value", kIae + "bad value"},
        ThrowCase{"noText2", 0, "alone", "<null>", kIae + "alone"},
        ThrowCase{"emptyText2", 0, "alone", "", kIae + "alone"},
        ThrowCase{"noText1", 0, "<null>", "x", kIae + "Bad Input to Spi_Jni_Throw no Arg1x"},
        ThrowCase{"emptyText1", 0, "", "", kIae + "Bad Input to Spi_Jni_Throw no Arg1"},
        ThrowCase{"text1Cut", 0, std::string(300, 'a'), "", kIae + std::string(254, 'a')},
        ThrowCase{"text2TooLong", 0, a200, std::string(60, 'b'), kIae + a200},
        ThrowCase{"text2Fits", 0, a200, std::string(40, 'b'), kIae + a200 + std::string(40, 'b')},
        ThrowCase{"text2ReachesLimit", 0, a200, std::string(54, 'b'), kIae + a200},
        ThrowCase{"text2JustBelowLimit", 0, a200, std::string(53, 'b'),
                  kIae + a200 + std::string(53, 'b')},
        // A two-byte character across the limit is left out whole.
        ThrowCase{"cutBeforeTwoByteChar", 0, a253 + "\xC3\xA9", "", kIae + a253},
        ThrowCase{"cutBeforeThreeByteChar", 0, std::string(252, 'a') + "\xE2\x82\xAC", "",
                  kIae + std::string(252, 'a')},
        ThrowCase{"illegalState", 1, "state", "", "java.lang.IllegalStateException: state"},
        ThrowCase{"outOfMemory", 2, "memory", "", "java.lang.OutOfMemoryError: memory"},
        // Nothing is thrown for a class outside the section or one that is
        // not a Throwable.
        ThrowCase{"classPastEnd", 99, "x", "", ""},
        ThrowCase{"negativeClass", -1, "x", "", ""},
        ThrowCase{"notThrowable", spitest::kHolder, "x", "", ""}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return info.param.label; });

// The first pending exception wins over a later throw of either kind.
TEST_F(ExceptionsTest, FirstPendingExceptionWins) {
  EXPECT_EQ(Spi_Jni_ExceptionCheck(dsc()), 0);
  EXPECT_EQ(Spi_Jni_ExceptionOccurred(dsc()), nullptr);
  Spi_Jni_Throw(dsc(), SPI_JCLS_ILLEGAL_STATE, "first", nullptr);
  EXPECT_EQ(Spi_Jni_ExceptionCheck(dsc()), 1);
  jthrowable first = Spi_Jni_ExceptionOccurred(dsc());
  ASSERT_NE(first, nullptr);

  // The second throw is ignored while the first is pending, so the pending throwable is the same
  // object as before.
  Spi_Jni_Throw(dsc(), SPI_JCLS_ILLEGAL_ARGUMENT, "second", nullptr);
  jthrowable still = Spi_Jni_ExceptionOccurred(dsc());
  EXPECT_TRUE(env()->IsSameObject(still, first));

  Spi_Jni_ExceptionClear(dsc());
  EXPECT_EQ(Spi_Jni_ExceptionCheck(dsc()), 0);

  // ThrowObject raises the given throwable, and also yields to a pending one.
  Spi_Jni_ThrowObject(dsc(), first);
  EXPECT_TRUE(env()->IsSameObject(Spi_Jni_ExceptionOccurred(dsc()), first));
  Spi_Jni_ExceptionClear(dsc());
  Spi_Jni_Throw(dsc(), SPI_JCLS_ILLEGAL_ARGUMENT, "second", nullptr);
  // ThrowObject also gives way to the pending IllegalArgumentException.
  Spi_Jni_ThrowObject(dsc(), first);
  EXPECT_EQ(TakeException(), "java.lang.IllegalArgumentException: second");

  // Null and non-throwable objects are not thrown.
  Spi_Jni_ThrowObject(dsc(), nullptr);
  // A Holder is not a Throwable, so nothing is thrown.
  Spi_Jni_ThrowObject(dsc(), static_cast<jthrowable>(NewHolder()));
  EXPECT_EQ(Spi_Jni_ExceptionCheck(dsc()), 0);
}

TEST_F(ExceptionsTest, References) {
  EXPECT_EQ(Spi_Jni_EnsureLocalCapacity(dsc(), 8), 0);
  // A negative capacity makes EnsureLocalCapacity fail, which the slot reports as 81.
  EXPECT_EQ(Spi_Jni_EnsureLocalCapacity(dsc(), -1), MDS_RET_SPIJNIEXCP);

  jobject local = NewHolder();
  jobject global = Spi_Jni_NewGlobalRef(dsc(), local);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(env()->GetObjectRefType(global), JNIGlobalRefType);
  EXPECT_TRUE(env()->IsSameObject(global, local));
  EXPECT_EQ(Spi_Jni_DeleteGlobalRef(dsc(), global), 0);
  EXPECT_EQ(Spi_Jni_DeleteLocalRef(dsc(), local), 0);
  EXPECT_EQ(Spi_Jni_NewGlobalRef(dsc(), nullptr), nullptr);
}

// On a thread the JVM does not know there is a VM but no environment: each
// service answers as its slot says and touches nothing.
TEST_F(ExceptionsTest, NoEnvironmentOnAnUnattachedThread) {
  const std::vector<spitest::ServiceCall> calls = spitest::EveryService();
  std::vector<int32_t> answers;
  // A new std::thread is never attached to the JVM, so each service finds a VM but no environment
  // and must return its slot's noEnv answer.
  std::thread([&] {
    for (const spitest::ServiceCall& c : calls) answers.push_back(c.call(dsc()));
  }).join();
  ASSERT_EQ(answers.size(), calls.size());
  for (size_t k = 0; k < calls.size(); ++k) {
    EXPECT_EQ(answers[k], calls[k].noEnv) << calls[k].name;
  }
}

}  // namespace
