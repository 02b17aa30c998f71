// Fixture of the JNI service tests: the JVM harness with the test section
// bound for the length of one test, and helpers to make fixture objects.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <memory>
#include <string>

#include "spi/feedback_testing.h"
#include "spi/jni_test_section.h"
#include "testing/jvm_harness.h"

namespace spitest {

class BoundTest : public kyotest::JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    if (HasFatalFailure()) return;
    t_ = std::make_unique<TestSection>(kyotest::TestJvm());
    fb_ = spi::testing::NewFeedback();
    ASSERT_EQ(t_->Bind(&fb_), 0) << fb_.MdsWrn;
  }
  void TearDown() override {
    // Pending exceptions are the test's failure; the unbind would keep them.
    const std::string pending = TakeException();
    EXPECT_TRUE(pending.empty()) << "exception left pending: " << pending;
    if (t_ != nullptr && t_->section.JavaVm != nullptr) {
      EXPECT_EQ(t_->Unbind(&fb_), 0);
    }
    JvmTest::TearDown();
  }

  MDS_SPI_DSC* dsc() { return &t_->dsc; }

  // A new spitest.Holder, its text field set when `text` is given.
  jobject NewHolder(const char* text = nullptr) {
    const SPI_JAVA_CLASS& holder = t_->Class(kHolder);
    return text == nullptr
               ? env()->NewObject(holder.ClassRef, t_->holderMethods[kHolderInit].MethodId)
               : env()->NewObject(holder.ClassRef, t_->holderMethods[kHolderInitText].MethodId,
                                  JString(text));
  }

  // A Java String of UTF-16 units (supplementary characters included).
  jstring JChars(std::u16string_view units) {
    return env()->NewString(reinterpret_cast<const jchar*>(units.data()),
                            static_cast<jsize>(units.size()));
  }

  // The String in Holder's field f.
  jstring FieldString(jobject holder, int32_t f) {
    return static_cast<jstring>(env()->GetObjectField(holder, t_->holderFields[f].FieldId));
  }

  std::unique_ptr<TestSection> t_;
  MDS_FEEDBACK fb_;
};

}  // namespace spitest
