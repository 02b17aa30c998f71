// Test helpers for whole instances: URIs on scratch locations, starts and
// ends through the exports and the handle's terminate slot, and what a
// location and the process hold afterwards (files, open descriptors).
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "mds/instance/mds_initialize.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/page_write_copies.h"
#include "spi/feedback_testing.h"

namespace mds::instance::testing {

// "<mode key>=<mode>;loc=<location>;" followed by `extra` (entries, each
// ended by ';').
inline std::string Uri(std::string_view modeKey, std::string_view mode,
                       std::string_view location, std::string_view extra = {}) {
  std::string uri;
  uri.append(modeKey).append("=").append(mode).append(";loc=").append(location).append(";");
  uri.append(extra);
  return uri;
}
inline std::string CreateUri(std::string_view mode, std::string_view location,
                             std::string_view extra = {}) {
  return Uri("mdscre", mode, location, extra);
}
inline std::string OpenUri(std::string_view mode, std::string_view location,
                           std::string_view extra = {}) {
  return Uri("mdsacc", mode, location, extra);
}

// The kinds of instance a test runs the handle's operations in, with the
// URI entries that create and reopen each; a virtual instance ends with its
// process and is not reopened.
struct InstanceKind {
  const char* name;
  const char* mode;
  const char* createExtra;
  const char* openExtra;
  bool reopens;
};
inline constexpr InstanceKind kEveryKindOfInstance[] = {
    {"Private", "prv", "opt=dsk;", "", true},
    {"Shared", "shr", "opt=dsk;", "", true},
    {"WithoutTransactions", "prv", "opt=dsk;jspec=true;txn=true;", "jspec=true;txn=true;", true},
    {"Virtual", "vrt", "", "", false},
};
// The name of a test instantiated over the kinds.
template <typename ParamInfo>
std::string KindName(const ParamInfo& info) {
  return info.param.name;
}

// MDS_Initialize with `uri`; *hdl receives the handle (null on failure).
inline int32_t Start(const std::string& uri, MDS_CTL_HDL** hdl, MDS_FEEDBACK* fb) {
  return MDS_Initialize(hdl, static_cast<int16_t>(uri.size()), uri.data(), fb, 0);
}

// The handle's terminate slot.
inline int32_t Terminate(MDS_CTL_HDL* hdl, MDS_FEEDBACK* fb, uint32_t mode = MDS_MODE_NORMAL) {
  return reinterpret_cast<PFN_Mds_Terminate>(hdl->slots[MDS_CTL_SLOT_TERMINATE])(hdl, fb, mode);
}

// The names in `directory`, sorted.
inline std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string_view name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names in `directory`, sorted, but for the copy files of page writes
// (mds/storage/page_write_copies.h): each process that writes the store's
// pages has its own while it holds the store, so which of them are there
// tells which processes hold it, not what a request made or removed.
inline std::vector<std::string> StoreFilesIn(const std::string& directory) {
  std::vector<std::string> names = FilesIn(directory);
  std::erase_if(names, [](const std::string& name) {
    return name.starts_with(mds::storage::kPageCopyFilePrefix);
  });
  return names;
}

// Descriptors the process has open.
inline std::size_t OpenDescriptors() { return FilesIn("/proc/self/fd").size(); }

}  // namespace mds::instance::testing
