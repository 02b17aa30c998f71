// A directory path a caller hands an administration request in a length
// and a 258-byte field (a container's location, a table set's data and
// index directories): checked, resolved once and written back as the store
// keeps it.
//
// Callers: container create and table-set create, in their checks before
// admission.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spi/mds_feedback.h"

namespace mds::admin {

// The longest path a caller may give, before the '/' is added; the field
// holds it with the '/' and a NUL.
constexpr std::size_t kLocationGivenMax = 256;
using LocationField = uint8_t[kLocationGivenMax + 2];

// Length 0 (the default place) is left alone. Otherwise a length outside 2
// to 256, or a path that outgrows the field once resolved, answers 204, a
// path holding a NUL 205, both with `item`; a failing current-directory
// lookup its own code. On success the field holds the path resolved
// against the current directory when relative, ending in '/' and a NUL,
// and `*length` its length without the NUL.
int32_t ResolveLocationInput(uint16_t* length, LocationField& text, std::string_view item,
                             MDS_FEEDBACK* fb);

}  // namespace mds::admin
