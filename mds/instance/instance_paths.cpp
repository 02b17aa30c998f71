#include "mds/instance/instance_paths.h"

#include <cstring>

#include "mds/instance/ctl_text.h"
#include "spi/feedback.h"
#include "spi/os_services.h"
#include "spi/return_codes.h"

namespace mds::instance {

PathAnswer ResolvePath(std::string_view given, char (&out)[kPathMax + 1], std::size_t* length,
                       MDS_FEEDBACK* fb) {
  if (given.find('\0') != std::string_view::npos) return PathAnswer::kHasNul;

  // The resolved path is built aside, so a refusal leaves `out` alone.
  char resolved[kPathMax + 1] = {};
  std::size_t n = 0;
  if (given.empty() || given.front() != '/') {
    const int32_t rc = Eos_GetCwd(resolved, sizeof resolved, fb, 0);
    if (rc == MDS_RET_EOS_BUFOVRFLW) return PathAnswer::kTooLong;
    if (rc != MDS_RET_OK) return PathAnswer::kNoCurrentDirectory;
    n = std::strlen(resolved);
    // The lookup left room for a NUL, so the separator fits; the length
    // check below refuses the whole if it is too long.
    if (n == 0 || resolved[n - 1] != '/') resolved[n++] = '/';
  }
  const bool closed = !given.empty() && given.back() == '/';
  if (n + given.size() + (closed ? 0 : 1) > kPathMax) return PathAnswer::kTooLong;
  std::memcpy(resolved + n, given.data(), given.size());
  n += given.size();
  if (!closed) resolved[n++] = '/';
  std::memcpy(out, resolved, n);
  out[n] = '\0';
  *length = n;
  return PathAnswer::kResolved;
}

int32_t CompletePath(PathText& path, std::string_view key, MDS_FEEDBACK* fb) {
  char resolved[kPathMax + 1];
  std::size_t length = 0;
  switch (ResolvePath(std::string_view(path.text, path.length), resolved, &length, fb)) {
    case PathAnswer::kResolved:
      AssignText(TextRef(path), std::string_view(resolved, length));
      return MDS_RET_OK;
    case PathAnswer::kNoCurrentDirectory:
      return fb->RCode;
    case PathAnswer::kHasNul:
    case PathAnswer::kTooLong:
      break;
  }
  return spi::Fail(fb, MDS_RET_IVL_URIFMT, key);
}

}  // namespace mds::instance
