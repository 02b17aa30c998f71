// Test helper: Berkeley DB's own verification of every database file of a
// store's folder, the second opinion beside the store's checker
// (store_check.h): the checker reads what the store means, this reads
// what the library wrote (pages, items, overflow chains).
//
//   EXPECT_THAT(mds::storage::testing::VerifyDatabaseFiles(location), ::testing::IsEmpty());
//
// Every process must have ended the store first: the files are read
// without the environment, as they stand on disk.
// Kept beside the storage layer, as it asks Berkeley DB.
#pragma once

#include <db.h>
#include <dirent.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// VerifyDatabaseFiles: one line per file that fails verification (its
// name, the answer and the library's messages); empty when every database
// file passes. Files that are no database (logs, the environment's
// regions, lock files) are passed over by their first page.
// DatabaseFilesIn: how many files VerifyDatabaseFiles takes for databases.

namespace mds::storage::testing {
namespace detail {

// The magic numbers of a database's first (meta) page, at byte 12, in
// either byte order: btree, hash, queue and heap.
inline bool IsDatabaseFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t page[16] = {};
  if (!in.read(reinterpret_cast<char*>(page), sizeof page)) return false;
  const uint32_t little = page[12] | page[13] << 8 | page[14] << 16 | uint32_t{page[15]} << 24;
  const uint32_t big = page[15] | page[14] << 8 | page[13] << 16 | uint32_t{page[12]} << 24;
  for (const uint32_t magic : {0x053162u, 0x061561u, 0x042253u, 0x074582u}) {
    if (little == magic || big == magic) return true;
  }
  return false;
}

inline std::vector<std::string> DatabaseFiles(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
    if (e->d_type == DT_DIR) {
      for (std::string& below : DatabaseFiles(path)) files.push_back(std::move(below));
    } else if (name.rfind("__db.", 0) != 0 && name.rfind("log.", 0) != 0 && IsDatabaseFile(path)) {
      files.push_back(path);
    }
  }
  closedir(dir);
  return files;
}

// The library's messages of the verification that runs on this thread.
inline thread_local std::string* tCollected = nullptr;

inline void Collect(const DB_ENV*, const char*, const char* message) {
  if (tCollected != nullptr) tCollected->append(" | ").append(message);
}

}  // namespace detail

inline std::vector<std::string> VerifyDatabaseFiles(const std::string& folder) {
  std::vector<std::string> faults;
  for (const std::string& path : detail::DatabaseFiles(folder)) {
    DB* db = nullptr;
    if (int rc = db_create(&db, nullptr, 0); rc != 0) {
      faults.push_back(path + ": db_create " + db_strerror(rc));
      continue;
    }
    std::string messages;
    detail::tCollected = &messages;
    db->set_errcall(db, detail::Collect);
    // The handle is gone after verify, whatever it answers.
    const int rc = db->verify(db, path.c_str(), nullptr, nullptr, 0);
    detail::tCollected = nullptr;
    if (rc != 0) faults.push_back(path + ": " + db_strerror(rc) + messages);
  }
  return faults;
}

inline std::size_t DatabaseFilesIn(const std::string& folder) { return detail::DatabaseFiles(folder).size(); }

}  // namespace mds::storage::testing
