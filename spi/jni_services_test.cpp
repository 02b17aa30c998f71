/*
 * Pins the JNI services to their slots and checks how each answers when no Java VM can be reached.
 * The static_assert per service compares the function's type with the SPI_SLOTS member of the same
 * name, so a signature changed on only one side stops the build instead of calling through a
 * mismatched pointer. The one runtime test drives every service through three descriptors that
 * each lack a usable VM and compares each answer with the one the call table expects.
 */
#include "spi/jni_services.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "spi/jni_test_section.h"

namespace {

// Every service has the signature of its slot.
#define SPI_EXPECT_SLOT_TYPE(slot, fn) \
  static_assert(std::is_same_v<decltype(SPI_SLOTS::slot), decltype(&fn)>, #fn);
// One check per service of slots 25 to 69; a member missing from SPI_SLOTS, or one with a
// different type, fails to compile.
SPI_EXPECT_SLOT_TYPE(Spi_Jni_ExceptionCheck, Spi_Jni_ExceptionCheck)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_ExceptionClear, Spi_Jni_ExceptionClear)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_ExceptionOccurred, Spi_Jni_ExceptionOccurred)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_Throw, Spi_Jni_Throw)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_ThrowObject, Spi_Jni_ThrowObject)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_EnsureLocalCapacity, Spi_Jni_EnsureLocalCapacity)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_NewGlobalRef, Spi_Jni_NewGlobalRef)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_DeleteGlobalRef, Spi_Jni_DeleteGlobalRef)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_DeleteLocalRef, Spi_Jni_DeleteLocalRef)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetStringBytes, Spi_Jni_GetStringBytes)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_NewStringBytes, Spi_Jni_NewStringBytes)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetStringUtf, Spi_Jni_GetStringUtf)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_NewStringUtf, Spi_Jni_NewStringUtf)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetStringChars, Spi_Jni_GetStringChars)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_NewStringChars, Spi_Jni_NewStringChars)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetStringBytesCs, Spi_Jni_GetStringBytesCs)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_NewStringBytesCs, Spi_Jni_NewStringBytesCs)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetBooleanField, Spi_Jni_GetBooleanField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetBooleanField, Spi_Jni_SetBooleanField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetByteField, Spi_Jni_GetByteField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetByteField, Spi_Jni_SetByteField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetCharField, Spi_Jni_GetCharField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetCharField, Spi_Jni_SetCharField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetShortField, Spi_Jni_GetShortField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetShortField, Spi_Jni_SetShortField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetIntField, Spi_Jni_GetIntField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetIntField, Spi_Jni_SetIntField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetLongField, Spi_Jni_GetLongField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetLongField, Spi_Jni_SetLongField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetFloatField, Spi_Jni_GetFloatField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetFloatField, Spi_Jni_SetFloatField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetDoubleField, Spi_Jni_GetDoubleField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetDoubleField, Spi_Jni_SetDoubleField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetObjectField, Spi_Jni_GetObjectField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetObjectField, Spi_Jni_SetObjectField)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetArrayLength, Spi_Jni_GetArrayLength)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetShortArrayRegion, Spi_Jni_GetShortArrayRegion)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetShortArrayRegion, Spi_Jni_SetShortArrayRegion)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetIntArrayRegion, Spi_Jni_GetIntArrayRegion)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetIntArrayRegion, Spi_Jni_SetIntArrayRegion)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetByteArray, Spi_Jni_GetByteArray)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_NewByteArray, Spi_Jni_NewByteArray)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetObjectArrayElement, Spi_Jni_GetObjectArrayElement)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_SetObjectArrayElement, Spi_Jni_SetObjectArrayElement)
SPI_EXPECT_SLOT_TYPE(Spi_Jni_GetStringUtfLength, Spi_Jni_GetStringUtfLength)
#undef SPI_EXPECT_SLOT_TYPE

// A section after its unbind (JavaVm null), a vector without a section, and
// no vector at all: every service answers "no VM" and touches nothing.
TEST(JniServicesWithoutVm, AnswerNoVm) {
  // A section whose VM pointer is null, as after an unbind; its own vector is the first descriptor
  // tried.
  spitest::TestSection unbound(nullptr);
  MDS_SPI_DSC noSection = unbound.dsc;
  // A copy of that vector with no section at all, the second descriptor.
  noSection.pJavaSec = nullptr;
  const std::vector<spitest::ServiceCall> calls = spitest::EveryService();
  // 45 is slots 25 to 69 inclusive; without this check a table that lost or gained an entry would
  // still let the loops below pass.
  ASSERT_EQ(calls.size(), 45u);
  // The null pointer is the third case: no service may dereference a missing vector.
  for (MDS_SPI_DSC* dsc : {&unbound.dsc, &noSection, static_cast<MDS_SPI_DSC*>(nullptr)}) {
    for (const spitest::ServiceCall& c : calls) {
      // noVm is each call's own expected answer, since the slots differ: the header gives 1 for
      // ExceptionCheck, 0 for GetArrayLength and -1 for GetStringUtfLength, for example; the
      // streamed name tells which service disagreed.
      EXPECT_EQ(c.call(dsc), c.noVm) << c.name;
    }
  }
}

}  // namespace
