/*
 * Tests the array slots against a live JVM with the test section bound: region copies at and past
 * the bounds of an array, null arguments, byte arrays read and made both directly and through a
 * Holder field, and object-array elements. Each test builds its arrays with raw JNI, calls a
 * service, then checks the return code, the data read back through raw JNI and the exception left
 * pending. TakeException clears that exception and returns it as "class: message" text, which must
 * happen before teardown, since the fixture fails any test that leaves an exception pending.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "spi/jni_bound_test.h"
#include "spi/jni_services.h"
#include "spi/return_codes.h"

namespace {

using spitest::kHolder;

class ArraysTest : public spitest::BoundTest {};

struct RegionCase {
  const char* label;
  int32_t start;
  int32_t count;
  // The expected answer of both the get and the set slot for this start and count.
  int32_t rc;
};

void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.label; }

class RegionTest : public spitest::BoundTest, public testing::WithParamInterface<RegionCase> {
 protected:
  // Checks one region pair (get, then set) on a 5-element array of 1..5.
  template <typename T, typename ArrayT>
  void Check(ArrayT array, int32_t (*get)(MDS_SPI_DSC*, ArrayT, T*, int32_t, int32_t),
             int32_t (*set)(MDS_SPI_DSC*, ArrayT, const T*, int32_t, int32_t),
             void (JNIEnv::*read)(ArrayT, jsize, jsize, T*)) {
    const RegionCase& c = GetParam();
    std::array<T, 8> buffer;
    // Filling with -1 shows that the service wrote nothing past count elements.
    buffer.fill(T{-1});
    EXPECT_EQ(get(dsc(), array, buffer.data(), c.start, c.count), c.rc);
    const std::string thrown = TakeException();
    if (c.rc == MDS_RET_OK) {
      EXPECT_EQ(thrown, "");
      // The array holds 1..5, so element k of a region starting at start reads start + k + 1; for
      // the tail case (3, 2) that is 4 and 5.
      for (int32_t k = 0; k < c.count; ++k) EXPECT_EQ(buffer[k], T(c.start + k + 1));
      EXPECT_EQ(buffer[c.count], T{-1});
    } else {
      // rfind with a position of 0 succeeds only when the text starts with the class name, a
      // prefix test on "class: message".
      EXPECT_EQ(thrown.rfind("java.lang.ArrayIndexOutOfBoundsException", 0), 0u) << thrown;
    }

    const std::array<T, 8> nines = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(set(dsc(), array, nines.data(), c.start, c.count), c.rc);
    const std::string setThrown = TakeException();
    std::array<T, 5> now;
    (env()->*read)(array, 0, 5, now.data());
    for (int32_t k = 0; k < 5; ++k) {
      const bool written = c.rc == MDS_RET_OK && k >= c.start && k < c.start + c.count;
      EXPECT_EQ(now[k], written ? T{9} : T(k + 1)) << "element " << k;
    }
    EXPECT_EQ(setThrown.empty(), c.rc == MDS_RET_OK) << setThrown;
  }
};

// Regions at the bounds of a 5-element array: inside, touching the end,
// empty at the end, and one past it; JNI throws for the last kind.
TEST_P(RegionTest, IntAndShortRegions) {
  const jint ints[5] = {1, 2, 3, 4, 5};
  jintArray intArray = env()->NewIntArray(5);
  env()->SetIntArrayRegion(intArray, 0, 5, ints);
  Check<jint, jintArray>(intArray, Spi_Jni_GetIntArrayRegion, Spi_Jni_SetIntArrayRegion,
                         &JNIEnv::GetIntArrayRegion);
  const jshort shorts[5] = {1, 2, 3, 4, 5};
  jshortArray shortArray = env()->NewShortArray(5);
  env()->SetShortArrayRegion(shortArray, 0, 5, shorts);
  Check<jshort, jshortArray>(shortArray, Spi_Jni_GetShortArrayRegion,
                             Spi_Jni_SetShortArrayRegion, &JNIEnv::GetShortArrayRegion);
}

// emptyAtEnd (5, 0) is a legal empty range, while startPastEnd (6, 0) throws although it copies
// nothing, because its start lies beyond the length.
INSTANTIATE_TEST_SUITE_P(Bounds, RegionTest,
                         testing::Values(RegionCase{"whole", 0, 5, 0},
                                         RegionCase{"tail", 3, 2, 0},
                                         RegionCase{"emptyAtEnd", 5, 0, 0},
                                         RegionCase{"onePastEnd", 4, 2, 81},
                                         RegionCase{"startPastEnd", 6, 0, 81},
                                         RegionCase{"negativeStart", -1, 1, 81},
                                         RegionCase{"negativeCount", 0, -1, 81}),
                         [](const testing::TestParamInfo<RegionCase>& info) {
                           return info.param.label;
                         });

TEST_F(ArraysTest, NullArraysAndBuffersAre80) {
  jintArray array = env()->NewIntArray(2);
  jint buffer[2];
  EXPECT_EQ(Spi_Jni_GetIntArrayRegion(dsc(), nullptr, buffer, 0, 1), MDS_RET_SPIJSECBAD);
  EXPECT_EQ(Spi_Jni_GetIntArrayRegion(dsc(), array, nullptr, 0, 1), MDS_RET_SPIJSECBAD);
  // A null buffer is accepted when count is 0, since nothing would be copied into it.
  EXPECT_EQ(Spi_Jni_GetIntArrayRegion(dsc(), array, nullptr, 0, 0), 0);
  EXPECT_EQ(Spi_Jni_GetArrayLength(dsc(), array), 2);
  EXPECT_EQ(Spi_Jni_GetArrayLength(dsc(), nullptr), 0);
}

TEST_F(ArraysTest, ByteArrayReadsWithoutTerminator) {
  const jbyte bytes[4] = {0, 1, -1, 127};
  jbyteArray array = env()->NewByteArray(4);
  env()->SetByteArrayRegion(array, 0, 4, bytes);
  uint8_t buffer[8];
  std::memset(buffer, 0xAA, sizeof buffer);
  int32_t length = -1;
  EXPECT_EQ(Spi_Jni_GetByteArray(dsc(), array, nullptr, buffer, 0, 0, &length, 4), 0);
  EXPECT_EQ(length, 4);
  // The byte -1 comes back as 0xFF, and buffer[4] stays 0xAA, which shows that no terminator is
  // written after the data.
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5),
            (std::vector<uint8_t>{0, 1, 0xFF, 127, 0xAA}));

  std::memset(buffer, 0xAA, sizeof buffer);
  // A capacity one byte short fails without touching the buffer and leaves length at 0.
  EXPECT_EQ(Spi_Jni_GetByteArray(dsc(), array, nullptr, buffer, 0, 0, &length, 3),
            MDS_RET_SPINTVMAXLEN);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(buffer[0], 0xAA);

  // An empty array fits a capacity of 0 and succeeds with length 0.
  EXPECT_EQ(Spi_Jni_GetByteArray(dsc(), env()->NewByteArray(0), nullptr, buffer, 0, 0, &length,
                                 0),
            0);
  EXPECT_EQ(length, 0);
  // A field of another kind cannot be read as a byte array.
  EXPECT_EQ(Spi_Jni_GetByteArray(dsc(), nullptr, NewHolder("x"), buffer, kHolder, spitest::kText,
                                 &length, 8),
            MDS_RET_SPIJSECBAD);
}

TEST_F(ArraysTest, NewByteArrayReturnsAndStores) {
  const uint8_t bytes[3] = {7, 0, 200};
  jobject holder = NewHolder();
  jbyteArray made = nullptr;
  EXPECT_EQ(Spi_Jni_NewByteArray(dsc(), &made, nullptr, bytes, 0, 0, 3), 0);
  ASSERT_NE(made, nullptr);
  jbyte back[3];
  env()->GetByteArrayRegion(made, 0, 3, back);
  EXPECT_EQ(std::memcmp(back, bytes, 3), 0);

  // With no out pointer the array lives only in the field; made many times,
  // it must not pile up local references.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Spi_Jni_NewByteArray(dsc(), nullptr, holder, bytes, kHolder, spitest::kData, 3), 0);
  }
  uint8_t buffer[4];
  int32_t length = -1;
  EXPECT_EQ(Spi_Jni_GetByteArray(dsc(), nullptr, holder, buffer, kHolder, spitest::kData, &length,
                                 4),
            0);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::memcmp(buffer, bytes, 3), 0);

  // Null bytes are allowed with length 0 and make an empty array.
  EXPECT_EQ(Spi_Jni_NewByteArray(dsc(), &made, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_EQ(env()->GetArrayLength(made), 0);
  EXPECT_EQ(Spi_Jni_NewByteArray(dsc(), &made, nullptr, bytes, 0, 0, -1), MDS_RET_SPIJSECBAD);
  // The failing call clears made, although the call before it had set it.
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(Spi_Jni_NewByteArray(dsc(), &made, nullptr, nullptr, 0, 0, 1), MDS_RET_SPIJSECBAD);
}

TEST_F(ArraysTest, ObjectArrayElements) {
  // Both elements start as the same String "a".
  jobjectArray array = env()->NewObjectArray(2, FindClass("java/lang/String"), JString("a"));
  EXPECT_EQ(Text(static_cast<jstring>(Spi_Jni_GetObjectArrayElement(dsc(), array, 1))), "a");
  EXPECT_EQ(Spi_Jni_SetObjectArrayElement(dsc(), array, JString("b"), 1), 0);
  EXPECT_EQ(Spi_Jni_SetObjectArrayElement(dsc(), array, nullptr, 0), 0);
  EXPECT_EQ(Spi_Jni_GetObjectArrayElement(dsc(), array, 0), nullptr);
  EXPECT_EQ(Text(static_cast<jstring>(Spi_Jni_GetObjectArrayElement(dsc(), array, 1))), "b");

  // Index 2 lies one past the end: the get returns null and the set answers 81, each leaving an
  // ArrayIndexOutOfBoundsException that must be taken before the next call.
  EXPECT_EQ(Spi_Jni_GetObjectArrayElement(dsc(), array, 2), nullptr);
  EXPECT_EQ(TakeException().rfind("java.lang.ArrayIndexOutOfBoundsException", 0), 0u);
  EXPECT_EQ(Spi_Jni_SetObjectArrayElement(dsc(), array, JString("c"), 2), MDS_RET_SPIJNIEXCP);
  EXPECT_EQ(TakeException().rfind("java.lang.ArrayIndexOutOfBoundsException", 0), 0u);
  // A Holder cannot be stored in a String array, so JNI raises ArrayStoreException.
  EXPECT_EQ(Spi_Jni_SetObjectArrayElement(dsc(), array, NewHolder(), 0), MDS_RET_SPIJNIEXCP);
  EXPECT_EQ(TakeException().rfind("java.lang.ArrayStoreException", 0), 0u);

  EXPECT_EQ(Spi_Jni_GetObjectArrayElement(dsc(), nullptr, 0), nullptr);
  EXPECT_EQ(Spi_Jni_SetObjectArrayElement(dsc(), nullptr, nullptr, 0), MDS_RET_SPIJSECBAD);
}

}  // namespace
