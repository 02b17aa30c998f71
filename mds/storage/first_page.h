// The head of a database file's first page, read straight from the disk,
// and the store's database files of a location: what the checks around a
// recovery look at before the library opens anything (torn_pages.h,
// recovery_checks.h).
//
// The first page opens with its log sequence number (8 bytes), its page
// number (4), the access method's magic number (4), the version (4) and
// the page size (4), in the byte order of the machine that made it (the
// magic tells which); none of it is encrypted. Private to mds/storage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mds::storage {

struct FirstPage {
  bool known = false;  // the page names an access method of the library's and a page size
  uint32_t pageSize = 0;
  uint32_t lsnFile = 0;  // the log file of the page's last change (0: none logged)
  uint32_t lsnOffset = 0;
};

// The first page of the open file `fd`; not known when the file is
// shorter than the head or the head names no access method (a page of
// zeros, damage).
FirstPage ReadFirstPage(int fd);

// The paths of the store's database files ("*.mds") in `location` and in
// the folders below it (where a directory or a table set's files may lie),
// but for a folder that holds a store of its own (not followed through
// links).
std::vector<std::string> StoreFilesIn(const char* location);

}  // namespace mds::storage
