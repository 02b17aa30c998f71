// Test helper: a store's files as a whole, for the tests that copy, move
// or damage a store and hold its files to their bytes.
#pragma once

#include <map>
#include <string>

namespace mds::testing {

// cp -r `from` `to` (both ending in '/'), but for the environment's
// regions, which a shared one keeps in system memory and which belong to
// the place they were made in. With `regionFiles` their files are copied
// too, as cp -a copies a store that is in use: they name the original's
// segments.
void CopyStore(const std::string& from, const std::string& to, bool regionFiles = false);

// Every file of a folder and below it, by path, with its bytes.
std::map<std::string, std::string> FilesIn(const std::string& folder);

}  // namespace mds::testing
