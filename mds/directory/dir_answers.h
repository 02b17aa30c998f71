// How a directory record operation answers for one storage call, the same
// in every record family: a missing record, a lock conflict and a failure
// each become the family's result, with Berkeley DB's code and text
// recorded for the conflicts and failures.
#pragma once

#include <cstdint>
#include <string_view>

#include "mds/storage/storage.h"
#include "spi/mds_feedback.h"

namespace mds::directory {

enum class DirAccess : uint8_t {
  kGet,         // not found: 1 with WCode 1; failure 1064
  kGetRequired, // not found: 150 (a record its owner announces is missing); failure 1064
  kCursorOpen,  // failure 1067
  kCursorGet,   // not found: 1 with WCode 1; failure 1068
  kPut,         // failure 1065 (also a no-overwrite put of an existing key)
  kDelete,      // not found: 0; failure 1066
};

// 0 for success; 1 with WCode 480 for a lock conflict; otherwise the
// result above, with `item` as the failure's detail.
int32_t AnswerOf(const storage::DbAnswer& answer, DirAccess access, MDS_FEEDBACK* fb,
                 std::string_view item = {});

// A run of steps that all go on after a failure (deletes of a definition's
// parts, removals after a commit) and answer the first one: each step
// writes into Record(), which is the caller's record until a step has
// answered something other than 0, and a scratch record after that.
class FirstAnswer {
 public:
  explicit FirstAnswer(MDS_FEEDBACK* fb) : fb_(fb) { scratch_.FMTID = MDS_FEEDBACK_FMTID; }
  MDS_FEEDBACK* Record() { return code_ == 0 ? fb_ : &scratch_; }
  // Keeps `rc` when it is the first answer other than 0; returns it.
  int32_t Note(int32_t rc) {
    if (code_ == 0) code_ = rc;
    return rc;
  }
  int32_t code() const { return code_; }

 private:
  MDS_FEEDBACK* fb_;
  MDS_FEEDBACK scratch_{};
  int32_t code_ = 0;
};

}  // namespace mds::directory
