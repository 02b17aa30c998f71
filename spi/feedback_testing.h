// Test helper: a feedback record as a caller sets one up, empty but for its
// id word.
#pragma once

#include "spi/mds_feedback.h"

namespace spi::testing {

inline MDS_FEEDBACK NewFeedback() {
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;
  return fb;
}

}  // namespace spi::testing
