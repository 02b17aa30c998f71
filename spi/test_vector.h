// Test fixture: a services vector with only what the heap operations read
// (the id word and an empty head list), for the tests that run before the
// bind exists. Destroys the heads left on its list, as the unbind does.
#pragma once

#include "spi/block_ids.h"
#include "spi/feedback_testing.h"
#include "spi/heap.h"
#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"

namespace spi::testing {

class TestVector {
 public:
  TestVector() {
    dsc_.FMTID = MDS_SPI_DSC_FMTID;
    dsc_.HobList.FMTID = SPI_HOB_LIST_FMTID;
    dsc_.HobList.ppTail = &dsc_.HobList.pFirst;
  }
  ~TestVector() {
    MDS_FEEDBACK fb = NewFeedback();
    while (dsc_.HobList.pFirst != nullptr &&
           Spi_Hob_Destroy(&dsc_, dsc_.HobList.pFirst, &fb, SPI_HOB_INTERNAL) == 0) {
    }
  }
  TestVector(const TestVector&) = delete;
  TestVector& operator=(const TestVector&) = delete;

  MDS_SPI_DSC* get() { return &dsc_; }
  SPI_HOB_LIST& heads() { return dsc_.HobList; }

 private:
  MDS_SPI_DSC dsc_{};
};

}  // namespace spi::testing
