#include "mds/admin/tbl_lookup.h"

#include <gtest/gtest.h>

#include "mds/admin/tbl_key.h"
#include "mds/directory/def_records.h"
#include "mds/directory/definition_testing.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/mst_records.h"
#include "mds/testing/table_input.h"

namespace {

using namespace mds::admin;
using namespace mds::directory;
namespace dirtest = mds::directory::testing;
using dirtest::DirectoryTest;
using mds::testing::FaultGuard;
using mds::testing::Fault;

class TableLookup : public DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
    const MDS_EXT_TBLREF ref = [] {
      MDS_EXT_TBLREF r;
      mds::testing::FillTableRef(&r, 0x01, "S", "T", 3);
      return r;
    }();
    ASSERT_EQ(EncodeTableKey(ref, &key_, &digest_, nullptr, &fb_), 0);
  }

  // The master of the key with version 3 as table 7, and that definition,
  // written as another instance would: in the files, not in this cache.
  void StoreTable() {
    MasterRecord r;
    r.versionCount = 1;
    r.dsCode = 0x01;
    r.digest = digest_.bytes;
    r.tableNumbers[3] = 7;
    r.schema = "S";
    r.table = "T";
    DIR_TBLMST* master = NewMasterEntry(r);
    ASSERT_EQ(Dir_MstWrite(ctl(), nullptr, master, KeyBytes(key_), &fb_, DIR_FLAG_CREATE), 0);
    FreeMasterEntry(master);
    dirtest::DefinitionShape shape = dirtest::ShapeOf(7);
    shape.key = true;
    shape.indexes = {2};
    stored_ = dirtest::MakeDefinition(shape);
    ASSERT_EQ(Dir_TblWrite(ctl(), nullptr, stored_.get(), {}, &fb_, DIR_FLAG_CREATE), 0);
  }

  MDS_TBL_KEY key_{};
  SPC_LOCKNAME digest_{};
  dirtest::OwnedDefinition stored_;
};

TEST_F(TableLookup, NoSuchTable) {
  DIR_TBLMST* master = reinterpret_cast<DIR_TBLMST*>(&fb_);
  EXPECT_EQ(FindMaster(ctl(), nullptr, key_, digest_, &master, &fb_), MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  EXPECT_EQ(master, nullptr);
}

// A table another instance made is read once and then found in the caches:
// its master in the master cache, its definition in the master's list.
TEST_F(TableLookup, ReadsOnDemandAndKeepsWhatItRead) {
  StoreTable();
  DIR_TBLMST* master = nullptr;
  ASSERT_EQ(FindMaster(ctl(), nullptr, key_, digest_, &master, &fb_), 0) << fb_.MdsTxt;
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(dir()->mstCache.count, 1u);
  DIR_TBLMST* again = nullptr;
  ASSERT_EQ(FindMaster(ctl(), nullptr, key_, digest_, &again, &fb_), 0);
  EXPECT_EQ(again, master);
  EXPECT_EQ(dir()->mstCache.count, 1u);

  DIR_TBLDEF* def = nullptr;
  ASSERT_EQ(FindDefinition(ctl(), nullptr, master, 3, &def, &fb_), 0) << fb_.MdsTxt;
  dirtest::ExpectSameDefinition(*stored_, *def);
  EXPECT_EQ(def->master, master);
  EXPECT_EQ(master->definitions.count, 1u);
  DIR_TBLDEF* loaded = nullptr;
  ASSERT_EQ(FindDefinition(ctl(), nullptr, master, 3, &loaded, &fb_), 0);
  EXPECT_EQ(loaded, def);
  EXPECT_EQ(master->definitions.count, 1u);
}

TEST_F(TableLookup, VersionsThatDoNotExistAnswer235) {
  StoreTable();
  DIR_TBLMST* master = nullptr;
  ASSERT_EQ(FindMaster(ctl(), nullptr, key_, digest_, &master, &fb_), 0);
  DIR_TBLDEF* def = nullptr;
  for (uint8_t version : {0, 1, 4, 255}) {
    EXPECT_EQ(FindDefinition(ctl(), nullptr, master, version, &def, &fb_), MDS_RET_ADMTBLINFND)
        << int{version};
  }
  // A slot whose definition record is gone.
  master->tableNumbers[4] = 8;
  EXPECT_EQ(FindDefinition(ctl(), nullptr, master, 4, &def, &fb_), MDS_RET_ADMTBLINFND);
  EXPECT_EQ(def, nullptr);
  EXPECT_EQ(master->definitions.count, 0u);
}

// Lock conflicts are told apart by where they happened, so a request can
// retry them.
TEST_F(TableLookup, ConflictsAnswerByWhereTheyHappened) {
  StoreTable();
  DIR_TBLMST* master = nullptr;
  // The directory's state record, then the existence test, then the read.
  for (uint32_t nth : {1u, 2u}) {
    FaultGuard conflict(Fault::kRecordDeadlock, nth);
    EXPECT_EQ(FindMaster(ctl(), nullptr, key_, digest_, &master, &fb_), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SDIR_RESP);
  }
  {
    FaultGuard conflict(Fault::kRecordNotGranted, 3);
    EXPECT_EQ(FindMaster(ctl(), nullptr, key_, digest_, &master, &fb_), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_RDIR_RESP);
    EXPECT_EQ(master, nullptr);
    EXPECT_EQ(dir()->mstCache.count, 0u);
  }
  ASSERT_EQ(FindMaster(ctl(), nullptr, key_, digest_, &master, &fb_), 0);
  DIR_TBLDEF* def = nullptr;
  {
    FaultGuard conflict(Fault::kRecordDeadlock, 1);
    EXPECT_EQ(FindDefinition(ctl(), nullptr, master, 3, &def, &fb_), MDS_RET_WARN);
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_RDIR_RESP);
    EXPECT_EQ(master->definitions.count, 0u);
  }
}

// The drop's fallback: a definition whose parts are damaged is read from
// its definition record alone, into a block nobody else finds.
TEST_F(TableLookup, DefinitionRecordAloneWhenThePartsAreDamaged) {
  StoreTable();
  PutRaw(kFileDefinitions, MakeColumnKey(7, 2), mds::testing::Bytes("not a column"));
  DIR_TBLMST* master = nullptr;
  ASSERT_EQ(FindMaster(ctl(), nullptr, key_, digest_, &master, &fb_), 0);
  DIR_TBLDEF* def = nullptr;
  EXPECT_EQ(FindDefinition(ctl(), nullptr, master, 3, &def, &fb_), MDS_RET_DIRZLIBIE);
  EXPECT_EQ(master->definitions.count, 0u);
  ASSERT_EQ(ReadDefinitionOnly(ctl(), nullptr, *master, 3, &def, &fb_), 0) << fb_.MdsTxt;
  EXPECT_EQ(def->fields.columnCount, stored_->fields.columnCount);
  EXPECT_EQ(def->columns, nullptr);
  EXPECT_EQ(master->definitions.count, 0u);
  FreeDefinition(def);
  EXPECT_EQ(ReadDefinitionOnly(ctl(), nullptr, *master, 9, &def, &fb_), MDS_RET_ADMTBLINFND);
}

}  // namespace
