/*
 * Runs the master record operations against a directory the fixture opens. The tests cover a round
 * trip through the file and a reopen, load order, a version update, a duplicate create, loading an
 * empty file, read allocation, deletion, and damaged records. Make builds an entry the way table
 * creation does, with the digest computed over the key bytes. Create writes it with LOCK | CREATE
 * | CACHE and frees it when the write fails, because a failed write leaves the entry with the
 * caller.
 */
#include "mds/directory/mst_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/directory/dir_test_fixture.h"
#include "spi/sha256.h"

namespace mds::directory {
namespace {

using testing::DirectoryTest;

struct Key {
  std::array<uint8_t, kMasterKeyMax> bytes;
  std::size_t length = 0;
  // Only the first `length` bytes are the key; the rest of the array is unused.
  std::span<const uint8_t> span() const { return std::span(bytes).first(length); }
};

Key MakeKey(uint8_t ds, std::string_view schema, std::string_view table) {
  Key k;
  k.length = EncodeMasterKey(ds, schema, table, k.bytes);
  return k;
}

class MasterRecords : public DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }

  // A new master of one version, as table creation makes it.
  static DIR_TBLMST* Make(const Key& key, std::string_view schema, std::string_view table,
                          uint8_t version, uint16_t tableNumber) {
    uint8_t digest[32];
    Spi_Sha256Calc(static_cast<uint32_t>(key.length), digest, key.bytes.data());
    MasterRecord r;
    r.versionCount = 1;
    // The key's first byte is its data-source code.
    r.dsCode = key.bytes[0];
    r.createTime = 1700000000;
    r.digest = digest;
    r.tableNumbers[version] = tableNumber;
    r.schema = schema;
    r.table = table;
    return NewMasterEntry(r);
  }
  int32_t Create(uint8_t ds, std::string_view schema, std::string_view table, uint8_t version = 1,
                 uint16_t tableNumber = 1) {
    const Key key = MakeKey(ds, schema, table);
    DIR_TBLMST* entry = Make(key, schema, table, version, tableNumber);
    const int32_t rc = Dir_MstWrite(ctl(), nullptr, entry, key.span(), &fb_,
                                    DIR_FLAG_LOCK | DIR_FLAG_CREATE | DIR_FLAG_CACHE);
    // A failed write leaves the entry unlinked, so this helper frees it.
    if (rc != 0) FreeMasterEntry(entry);
    return rc;
  }
  std::vector<std::string> CachedTables() const {
    std::vector<std::string> names;
    for (auto* e = dir()->mstCache.head; e != nullptr; e = e->next) names.emplace_back(e->Table());
    return names;
  }
};

TEST_F(MasterRecords, TheLargestMasterRoundTripsThroughTheFile) {
  const std::string schema(128, 'S');
  const std::string table(128, 'T');
  const Key key = MakeKey(0x21, schema, table);
  // 2 + 160 + 160 = 322, the longest key.
  ASSERT_EQ(key.length, 322u);
  DIR_TBLMST* entry = Make(key, schema, table, 255, 32600);
  entry->tableNumbers[1] = 7;
  entry->versionCount = 2;
  ASSERT_EQ(Dir_MstWrite(ctl(), nullptr, entry, key.span(), &fb_,
                         DIR_FLAG_LOCK | DIR_FLAG_CREATE | DIR_FLAG_CACHE),
            0);
  EXPECT_EQ(dir()->mstCache.tail, entry);

  std::array<uint8_t, kMasterValueMax> expected;
  const std::size_t n = EncodeMasterValue(MasterRecordOf(*entry), expected);
  ASSERT_EQ(n, 886u);
  // The stored value must equal what the encoder makes of the entry's record view.
  EXPECT_EQ(Stored(kFileMasters, key.span()),
            std::vector<uint8_t>(expected.begin(), expected.begin() + n));

  // After the reopen the cache holds only what the load read back from the file.
  ReopenDirectory();
  ASSERT_EQ(dir()->mstCache.count, 1u);
  const DIR_TBLMST* loaded = dir()->mstCache.head;
  EXPECT_EQ(loaded->Schema(), schema);
  EXPECT_EQ(loaded->Table(), table);
  EXPECT_EQ(loaded->dsCode, 0x21);
  EXPECT_EQ(loaded->versionCount, 2);
  EXPECT_EQ(loaded->tableNumbers[1], 7);
  EXPECT_EQ(loaded->tableNumbers[255], 32600);
  uint8_t digest[32];
  Spi_Sha256Calc(322, digest, key.bytes.data());
  EXPECT_EQ(std::memcmp(loaded->digest, digest, 32), 0);
}

// Trace: ds 0x21 sorts before 0x22, so "T1" comes last. "ABCD" sorts before "ABCDE" because its
// count 4 is below the marker 0xFF. Under "ABCD", "T" sorts before "T3". The creation order
// differs, so the result shows the key order.
TEST_F(MasterRecords, ALaterOpenLoadsEveryMasterInKeyOrder) {
  // Key order: data-source code, then schema, then table; a name before
  // every longer name that begins with it.
  ASSERT_EQ(Create(0x22, "A", "T1"), 0);
  ASSERT_EQ(Create(0x21, "ABCDE", "T2"), 0);
  ASSERT_EQ(Create(0x21, "ABCD", "T3"), 0);
  ASSERT_EQ(Create(0x21, "ABCD", "T"), 0);
  ReopenDirectory();
  EXPECT_EQ(CachedTables(), (std::vector<std::string>{"T", "T3", "T2", "T1"}));
}

TEST_F(MasterRecords, VersionsOfOneNameShareOneRecord) {
  ASSERT_EQ(Create(0x21, "S", "T", 1, 11), 0);
  DIR_TBLMST* master = dir()->mstCache.head;
  master->tableNumbers[2] = 12;
  master->versionCount = 2;
  const Key key = MakeKey(0x21, "S", "T");
  // This is a plain update without LOCK or CACHE. The entry is already cached, so it is not linked
  // a second time.
  ASSERT_EQ(Dir_MstWrite(ctl(), nullptr, master, key.span(), &fb_, DIR_FLAG_UPDATE), 0);
  ReopenDirectory();
  ASSERT_EQ(dir()->mstCache.count, 1u);
  EXPECT_EQ(dir()->mstCache.head->tableNumbers[1], 11);
  EXPECT_EQ(dir()->mstCache.head->tableNumbers[2], 12);
}

TEST_F(MasterRecords, CreatingAnExistingMasterFails1065) {
  ASSERT_EQ(Create(0x21, "S", "T"), 0);
  const Key key = MakeKey(0x21, "S", "T");
  DIR_TBLMST* again = Make(key, "S", "T", 3, 99);
  // 1065 (MDS_RET_SSM_DBFPUT) answers the duplicate key; the cache keeps its single entry.
  EXPECT_EQ(Dir_MstWrite(ctl(), nullptr, again, key.span(), &fb_,
                         DIR_FLAG_LOCK | DIR_FLAG_CREATE | DIR_FLAG_CACHE),
            MDS_RET_SSM_DBFPUT);
  EXPECT_EQ(dir()->mstCache.count, 1u);
  // The rejected entry was never linked, so the caller frees it.
  FreeMasterEntry(again);
  MasterRecord stored;
  const std::vector<uint8_t> value = Stored(kFileMasters, key.span());
  ASSERT_TRUE(DecodeMasterValue(value, &stored));
  // The stored value is still the first master's: slot 1 holds 1 and slot 3 is empty.
  EXPECT_EQ(stored.tableNumbers[1], 1);
  EXPECT_EQ(stored.tableNumbers[3], 0);
}

TEST_F(MasterRecords, AnEmptyFileLoadsAsNoRecord) {
  // No master has been created yet, so loading answers a warning with WCode NOTFND and caches
  // nothing.
  EXPECT_EQ(Dir_MstLoad(ctl(), &fb_), MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  EXPECT_EQ(dir()->mstCache.count, 0u);
}

TEST_F(MasterRecords, ReadLinksANewEntryAtTheTail) {
  const Key key = MakeKey(0x21, "S", "Stored");
  DIR_TBLMST* uncached = Make(key, "S", "Stored", 1, 5);
  // Without DIR_FLAG_CACHE only the file holds this master, so the entry is freed at once.
  ASSERT_EQ(Dir_MstWrite(ctl(), nullptr, uncached, key.span(), &fb_, DIR_FLAG_CREATE), 0);
  FreeMasterEntry(uncached);
  ASSERT_EQ(Create(0x21, "S", "Cached"), 0);

  DIR_TBLMST* entry = nullptr;
  ASSERT_EQ(Dir_MstRead(ctl(), nullptr, key.span(), nullptr, &entry, &fb_,
                        DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE),
            0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(dir()->mstCache.tail, entry);
  EXPECT_EQ(entry->tableNumbers[1], 5);
  // The read entry joins behind the master that was already cached.
  EXPECT_EQ(CachedTables(), (std::vector<std::string>{"Cached", "Stored"}));

  const Key none = MakeKey(0x21, "S", "None");
  EXPECT_EQ(Dir_MstRead(ctl(), nullptr, none.span(), nullptr, &entry, &fb_, DIR_FLAG_ALLOCATE),
            MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  // With DIR_FLAG_ALLOCATE but no newEntry the read fails.
  EXPECT_EQ(Dir_MstRead(ctl(), nullptr, key.span(), nullptr, nullptr, &fb_, DIR_FLAG_ALLOCATE),
            MDS_RET_FAIL);
}

TEST_F(MasterRecords, DeleteRemovesTheRecordAndTheCachedEntry) {
  ASSERT_EQ(Create(0x21, "S", "A"), 0);
  ASSERT_EQ(Create(0x21, "S", "B"), 0);
  const Key key = MakeKey(0x21, "S", "A");
  // "A" was created first, so it is the head.
  EXPECT_EQ(Dir_MstDelete(ctl(), nullptr, dir()->mstCache.head, key.span(), &fb_), 0);
  EXPECT_EQ(CachedTables(), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(Stored(kFileMasters, key.span()).empty());
  // The record is already gone and this entry is not in the cache, yet the call still answers 0
  // and frees the entry.
  EXPECT_EQ(Dir_MstDelete(ctl(), nullptr, Make(key, "S", "A", 1, 1), key.span(), &fb_), 0);
}

TEST_F(MasterRecords, DamagedRecordsAnswer156WithTheirItem) {
  ASSERT_EQ(Create(0x21, "S", "Good"), 0);
  std::vector<uint8_t> image = Stored(kFileMasters, MakeKey(0x21, "S", "Good").span());
  // Offset 561 holds the table length; 0 is outside 1..128, so the value no longer decodes.
  image[561] = 0;  // table length 0
  const Key bad = MakeKey(0x21, "S", "Bad");
  PutDeflated(kFileMasters, bad.span(), image);
  DIR_TBLMST* entry = nullptr;
  EXPECT_EQ(Dir_MstRead(ctl(), nullptr, bad.span(), nullptr, &entry, &fb_, DIR_FLAG_ALLOCATE),
            MDS_RET_DIRZLIBIE);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("(DIR_TBLMST)"));
  // The load at open meets the same damaged record and fails with the same code.
  Reopen();
  EXPECT_EQ(OpenDirectory(), MDS_RET_DIRZLIBIE);
}

}  // namespace
}  // namespace mds::directory
