// Directory paths of an instance (loc=, ddr=) as the storage layer needs
// them: absolute, '/'-separated, ending in '/', the stored length counting
// that separator.
//
// A relative path is resolved against the current directory once, here, so
// that a later change of directory cannot move the store. A path holding a
// NUL byte, or one that outgrows its field once resolved, is refused rather
// than cut: a cut path would name another directory.
//
// Caller: Mds_UriParse, after the key rules have passed.
#pragma once

#include <cstdint>
#include <string_view>

#include "mds/storage/ctl_dsc.h"
#include "spi/mds_feedback.h"

namespace mds::instance {

using PathText = decltype(CTL_DSC::loc);

// Longest stored path, the trailing '/' included (the field keeps a NUL).
constexpr std::size_t kPathMax = sizeof(PathText::text) - 1;

// How a path resolves.
enum class PathAnswer : uint8_t {
  kResolved,
  kHasNul,              // the path holds a NUL byte
  kTooLong,             // longer than kPathMax once resolved
  kNoCurrentDirectory,  // the lookup failed: its code is in the record's RCode
};

// Resolves `given` into `out`: absolute (a relative path is put after the
// current directory), ending in '/', NUL-terminated, `*length` bytes
// without the NUL. `out` is left alone unless the answer is kResolved.
// Used by every caller that takes a directory path from outside.
PathAnswer ResolvePath(std::string_view given, char (&out)[kPathMax + 1], std::size_t* length,
                       MDS_FEEDBACK* fb);

// Completes `path` in place. 16 with `key` as the detail for a NUL byte or
// a resolved path longer than kPathMax; a failing current-directory lookup
// answers with its own code. `path` is left alone on failure.
int32_t CompletePath(PathText& path, std::string_view key, MDS_FEEDBACK* fb);

}  // namespace mds::instance
