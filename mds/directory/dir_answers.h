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
  kCursorOpen,  // failure 1067
  kCursorGet,   // not found: 1 with WCode 1; failure 1068
  kPut,         // failure 1065 (also a no-overwrite put of an existing key)
  kDelete,      // not found: 0; failure 1066
};

// 0 for success; 1 with WCode 480 for a lock conflict; otherwise the
// result above, with `item` as the failure's detail.
int32_t AnswerOf(const storage::DbAnswer& answer, DirAccess access, MDS_FEEDBACK* fb,
                 std::string_view item = {});

}  // namespace mds::directory
