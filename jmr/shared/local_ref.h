// A local reference the bridge made or received, deleted through the
// vector's reference service when its owner goes out of scope, so that a
// loop over many Java objects stays within the JVM's local capacity.
#pragma once

#include <jni.h>

#include <utility>

#include "spi/spi_vector.h"

namespace jmr {

class LocalRef {
 public:
  explicit LocalRef(MDS_SPI_DSC* dsc, jobject ref = nullptr) : dsc_(dsc), ref_(ref) {}
  ~LocalRef() { reset(nullptr); }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;

  void reset(jobject ref) {
    if (ref_ != nullptr) dsc_->Slots.Spi_Jni_DeleteLocalRef(dsc_, ref_);
    ref_ = ref;
  }
  jobject get() const { return ref_; }
  jobject release() { return std::exchange(ref_, nullptr); }

 private:
  MDS_SPI_DSC* dsc_;
  jobject ref_;
};

}  // namespace jmr
