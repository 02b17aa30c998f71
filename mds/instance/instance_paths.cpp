#include "mds/instance/instance_paths.h"

#include <cstring>

#include "mds/instance/ctl_text.h"
#include "spi/feedback.h"
#include "spi/os_services.h"
#include "spi/return_codes.h"

namespace mds::instance {

int32_t CompletePath(PathText& path, std::string_view key, MDS_FEEDBACK* fb) {
  const std::string_view given(path.text, path.length);
  if (given.find('\0') != std::string_view::npos) return spi::Fail(fb, MDS_RET_IVL_URIFMT, key);

  // The resolved path is built aside, so a refusal leaves the field as given.
  char resolved[sizeof path.text] = {};
  std::size_t length = 0;
  if (given.empty() || given.front() != '/') {
    const int32_t rc = Eos_GetCwd(resolved, sizeof resolved, fb, 0);
    if (rc == MDS_RET_EOS_BUFOVRFLW) return spi::Fail(fb, MDS_RET_IVL_URIFMT, key);
    if (rc != MDS_RET_OK) return rc;
    length = std::strlen(resolved);
    // The lookup left room for a NUL, so the separator fits; the length
    // check below refuses the whole if it is too long.
    if (length == 0 || resolved[length - 1] != '/') resolved[length++] = '/';
  }
  const bool closed = !given.empty() && given.back() == '/';
  if (length + given.size() + (closed ? 0 : 1) > kPathMax) {
    return spi::Fail(fb, MDS_RET_IVL_URIFMT, key);
  }
  std::memcpy(resolved + length, given.data(), given.size());
  length += given.size();
  if (!closed) resolved[length++] = '/';

  AssignText(TextRef(path), std::string_view(resolved, length));
  return MDS_RET_OK;
}

}  // namespace mds::instance
