// Test helpers: feedback records as callers hand them in.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "spi/feedback.h"
#include "spi/mds_feedback.h"
#include "spi/return_codes.h"

namespace spi::testing {

// A record set up for a call: empty but for its id word.
inline MDS_FEEDBACK NewFeedback() { return spi::PrivateFeedback(); }

// A record as an earlier failure left it, every code and text set, so that
// a test sees what a call stores, clears or leaves alone.
inline MDS_FEEDBACK StaleFeedback() {
  MDS_FEEDBACK fb = NewFeedback();
  fb.RCode = 99;
  fb.WCode = 7;
  fb.ICode = -30993;
  for (char* text : {fb.MdsTxt, fb.MdsWrn, fb.IntTxt}) std::strcpy(text, "earlier");
  return fb;
}

// The message line a failure with `code` and `detail` leaves in MdsTxt.
inline std::string FailureLine(int32_t code, std::string_view detail = {}) {
  const MDS_ERR_ROW& row = spi::FindErrRow(code);
  std::string line = std::string(row.name) + "(" + std::to_string(code) + ")  " + row.text;
  if (!detail.empty()) line += " (" + std::string(detail) + ")";
  return line;
}

// The failure detail that the message line closes with ("... (detail)"),
// "" when it has none.
inline std::string DetailOf(const MDS_FEEDBACK& fb) {
  const std::string_view line = fb.MdsTxt;
  const std::size_t open = line.rfind(" (");
  if (line.empty() || line.back() != ')' || open == std::string_view::npos) return "";
  return std::string(line.substr(open + 2, line.size() - open - 3));
}

}  // namespace spi::testing
