// The folder the files of a table set are opened, made and removed in,
// from the directory its record names.
//
// The one place a table set's stored directory becomes a path on the disk:
// the ties open the files there, the table-set requests make them there,
// and every removal (a drop's list, a purge, a discard) takes them away
// there, so all of them agree on the file.
#pragma once

#include <string>
#include <string_view>

#include "mds/storage/ctl_dsc.h"

namespace mds::directory {

// The instance's location when jspec= and uld= are in force (the file
// names stay the records'); else `stored` (ending in '/'), read inside
// the location the instance was opened from when it lay in the store's
// own location as the store was made and the store is a copy or was moved
// (mds/instance/store_directory.h).
std::string TableSetDirectory(const CTL_DSC* ctl, std::string_view stored);

}  // namespace mds::directory
