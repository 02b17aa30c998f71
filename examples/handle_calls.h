// What the example's walks share to call through the handles as a driver
// does: a fresh feedback record, an operation slot cast to its type, and a
// name copied into a fixed field of a request block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "mds/session/mds_ses_hdl.h"
#include "mds/storage/mds_ctl_hdl.h"
#include "spi/mds_feedback.h"

namespace example {

inline MDS_FEEDBACK NewFeedback() {
  MDS_FEEDBACK fb{};
  fb.FMTID = MDS_FEEDBACK_FMTID;
  return fb;
}

// The instance handle's slot at `slot`, or the session handle's at the
// 1-based `position`, as the operation's type.
template <typename Fn>
Fn Slot(MDS_CTL_HDL* hdl, int slot) {
  return reinterpret_cast<Fn>(hdl->slots[slot]);
}
template <typename Fn>
Fn Slot(MDS_SES_HDL* ses, int position) {
  return reinterpret_cast<Fn>(MdsSesSlot(*ses, position));
}

// `text` into the start of `field`; its length.
template <std::size_t N>
uint8_t PutName(char (&field)[N], std::string_view text) {
  std::memcpy(field, text.data(), text.size());
  return static_cast<uint8_t>(text.size());
}

}  // namespace example
