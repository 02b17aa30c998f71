/*
 * Checks a directory path a caller hands in as a length and a fixed byte field, has the instance's
 * path resolver resolve it, and writes the resolved text back into the same field with its new
 * length. Each answer the resolver can give maps to its own return code; only a resolved path
 * changes the caller's field.
 */
#include "mds/admin/location_input.h"

#include <cstring>

#include "mds/instance/instance_paths.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::admin {

// The field and the local `resolved` buffer both hold kPathMax + 1 bytes, so the copy back below
// writes into a field sized like the buffer it reads from.
static_assert(sizeof(LocationField) == mds::instance::kPathMax + 1);

int32_t ResolveLocationInput(uint16_t* length, LocationField& text, std::string_view item,
                             MDS_FEEDBACK* fb) {
  const uint16_t given = *length;
  if (given == 0) return MDS_RET_OK;
  if (given < 2 || given > kLocationGivenMax) return spi::Fail(fb, MDS_RET_ADMLOCILL, item);
  char resolved[mds::instance::kPathMax + 1];
  std::size_t resolvedLength = 0;
  const std::string_view path(reinterpret_cast<const char*>(text), given);
  switch (mds::instance::ResolvePath(path, resolved, &resolvedLength, fb)) {
    case mds::instance::PathAnswer::kResolved:
      break;
    case mds::instance::PathAnswer::kHasNul:
      return spi::Fail(fb, MDS_RET_ADMLOCITXT, item);
    case mds::instance::PathAnswer::kTooLong:
      return spi::Fail(fb, MDS_RET_ADMLOCILL, item);
    case mds::instance::PathAnswer::kNoCurrentDirectory:
      // The resolver has already recorded this failure in the feedback, so its code is passed on
      // as it stands rather than replaced.
      return fb->RCode;
  }
  // The caller sees the path as it is kept.
  std::memcpy(text, resolved, resolvedLength + 1);
  *length = static_cast<uint16_t>(resolvedLength);
  return MDS_RET_OK;
}

}  // namespace mds::admin
