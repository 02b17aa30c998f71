// Test helper: what a closed database file says of itself (access method,
// page size, duplicates, encryption), read through a read-only handle of
// its own in the instance's environment, so a test checks the file that
// was made rather than the descriptor that asked for it. Kept beside the
// storage layer, as it asks Berkeley DB.
//
//   FileTraits t = ReadFileTraits(ctl, location, "c00011601000500r00.mds");
//   EXPECT_EQ(t.method, FileMethod::kBtree);
#pragma once

#include <db.h>

#include <cstdint>
#include <string>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/spc_dsc.h"

namespace mds::storage::testing {

enum class FileMethod : uint8_t { kNone, kBtree, kRecno, kOther };

struct FileTraits {
  FileMethod method = FileMethod::kNone;  // kNone: the file would not open
  uint32_t pageSize = 0;
  bool duplicates = false;
  bool sortedDuplicates = false;
  bool encrypted = false;  // opens only as an encrypted file
};

inline FileTraits ReadFileTraits(CTL_DSC* ctl, const std::string& directory,
                                 const std::string& name) {
  FileTraits traits;
  DB_ENV* env = EnvOfInstance(ctl);
  if (env == nullptr) return traits;
  const bool virtualFile = (ctl->flags & CTL_VIRTUAL) != 0;
  const std::string path = directory + name;
  for (const bool encrypted : {false, true}) {
    DB* db = nullptr;
    if (db_create(&db, env, 0) != 0) return traits;
    if (encrypted) db->set_flags(db, DB_ENCRYPT);
    const int rc =
        db->open(db, nullptr, virtualFile ? nullptr : path.c_str(),
                 virtualFile ? name.c_str() : nullptr, DB_UNKNOWN, DB_RDONLY | DB_THREAD, 0);
    if (rc == 0) {
      DBTYPE type;
      uint32_t pageSize = 0, flags = 0;
      db->get_type(db, &type);
      db->get_pagesize(db, &pageSize);
      db->get_flags(db, &flags);
      traits.method = type == DB_BTREE   ? FileMethod::kBtree
                      : type == DB_RECNO ? FileMethod::kRecno
                                         : FileMethod::kOther;
      traits.pageSize = pageSize;
      traits.duplicates = (flags & DB_DUP) != 0;
      traits.sortedDuplicates = (flags & DB_DUPSORT) != 0;
      // An environment with a password opens an encrypted file without
      // being asked and says so in the flags.
      traits.encrypted = encrypted || (flags & DB_ENCRYPT) != 0;
      db->close(db, 0);
      return traits;
    }
    db->close(db, 0);
  }
  return traits;
}

}  // namespace mds::storage::testing
