// Test helper: Berkeley DB's own verification of every database file of a
// store's folder, the second opinion beside the store's checker
// (store_check.h): the checker reads what the store means, this reads
// what the library wrote (pages, items, overflow chains).
//
//   EXPECT_THAT(mds::testing::VerifyDatabaseFiles(location), ::testing::IsEmpty());
//
// Every process must have ended the store first: the files are read
// without the environment, as they stand on disk.
#pragma once

#include <string>
#include <vector>

namespace mds::testing {

// One line per file that fails verification (its name, the answer and the
// library's messages); empty when every database file passes. Files that
// are no database (logs, the environment's regions, lock files) are
// passed over by their first page.
std::vector<std::string> VerifyDatabaseFiles(const std::string& folder);

// How many files VerifyDatabaseFiles took for databases in `folder`.
std::size_t DatabaseFilesIn(const std::string& folder);

}  // namespace mds::testing
