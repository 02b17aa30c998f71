// The common entry of the character-set and conversion services: the
// feedback record is checked (11, nothing written) but not cleared, the
// vector is checked (12 "MDS_SPI_DSC"), and no C++ exception leaves the
// service.
#pragma once

#include <cstdint>

#include "spi/feedback.h"
#include "spi/fmtid.h"
#include "spi/spi_vector.h"

namespace spi {

template <typename Body>
int32_t RunIcuService(MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb, Body&& body) noexcept {
  if (!IsFeedback(fb)) return MDS_RET_IVL_EHR;
  if (!IdWordIs(dsc, MDS_SPI_DSC_FMTID)) return Fail(fb, MDS_RET_IVL_HDL, "MDS_SPI_DSC");
  try {
    return body();
  } catch (...) {
    // Only the table's mutex can throw, and only when the system refuses it.
    return Fail(fb, MDS_RET_FAIL, "std::system_error");
  }
}

}  // namespace spi
