#include "mds/storage/file_choice.h"

#include <gtest/gtest.h>

#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage_blocks.h"

namespace mds::storage {
namespace {

struct Case {
  const char* what;
  uint32_t instanceFlags;
  uint32_t callerFlags;
  DBTYPE type;
  uint32_t dbFlags;
  uint32_t fileFlags;
};

// Page checksums on every B-tree file made on disk; none in memory, none
// on the LOB segments' record-number files, keyed ones only on encrypted
// files of an encrypted store.
TEST(FileChoice, EachFileGetsItsAccessMethodAndDatabaseFlags) {
  constexpr uint32_t T = CTL_TRANSACTIONAL;
  constexpr uint32_t kIndex = SSM_OPEN_BTREE | SSM_OPEN_DUP | SSM_OPEN_DUPSORT;
  const Case cases[] = {
      {"row file", T, SSM_OPEN_BTREE, DB_BTREE, DB_CHKSUM, SPC_DBF_BTREE},
      {"B-tree by default", T, 0, DB_BTREE, DB_CHKSUM, SPC_DBF_BTREE},
      {"index with duplicates", T, kIndex, DB_BTREE, DB_DUP | DB_DUPSORT | DB_CHKSUM,
       SPC_DBF_BTREE | SPC_DBF_DUP | SPC_DBF_DUPSORT},
      {"LOB file", T, SSM_OPEN_RECNO, DB_RECNO, 0, SPC_DBF_RECNO},
      {"in memory", T, SSM_OPEN_BTREE | SSM_OPEN_IN_MEMORY, DB_BTREE, 0, SPC_DBF_BTREE},
      {"virtual instance", CTL_VIRTUAL, SSM_OPEN_BTREE, DB_BTREE, 0, SPC_DBF_BTREE},
      {"encrypted file", T | CTL_ENCRYPTED, SSM_OPEN_BTREE | SSM_OPEN_ENCRYPT, DB_BTREE,
       DB_ENCRYPT | DB_CHKSUM, SPC_DBF_BTREE},
      {"clear file of an encrypted store", T | CTL_ENCRYPTED, SSM_OPEN_BTREE, DB_BTREE, 0,
       SPC_DBF_BTREE},
      {"encryption asked of a clear store", T, SSM_OPEN_BTREE | SSM_OPEN_ENCRYPT, DB_BTREE,
       DB_CHKSUM, SPC_DBF_BTREE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileChoice choice = ChooseFile(c.instanceFlags, c.callerFlags);
    EXPECT_EQ(choice.type, c.type);
    EXPECT_EQ(choice.dbFlags, c.dbFlags);
    EXPECT_EQ(choice.fileFlags, c.fileFlags);
  }
}

}  // namespace
}  // namespace mds::storage
