/*
 * Exercises the container record operations against a directory the fixture opens for each test:
 * writes under each flag combination, reads into given or new entries, deletes, and the cache load
 * at a later open, including damaged records and a failing heap. Make builds entries the way
 * creation does, deriving the digest from the name and the create time from the number. Create
 * writes with caching and frees the entry itself when the write is refused, because only a
 * successful write hands it to the cache. ReopenDirectory checks what the load rebuilds from the
 * file alone.
 */
#include "mds/directory/ctn_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mds/directory/dir_test_fixture.h"
#include "spi/sha256.h"

namespace mds::directory {
namespace {

using testing::Bytes;
using testing::DirectoryTest;

class ContainerRecords : public DirectoryTest {
 protected:
  // Every test starts from an opened directory; a failed open stops the test and prints the
  // feedback text.
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }

  // A new entry, as container creation makes it.
  static DIR_CTNDEF* Make(std::string_view name, uint16_t number, std::string_view location = "/c/") {
    // The digest is the SHA-256 of the name's bytes and the create time is 1700000000 plus the
    // number, so Orders with 258 gets 1700000258, as checked further down.
    uint8_t digest[32];
    Spi_Sha256Calc(static_cast<uint32_t>(name.size()), digest, name.data());
    return NewContainerEntry({number, 1700000000 + number, 0, digest, name, location});
  }
  int32_t Create(std::string_view name, uint16_t number, std::string_view location = "/c/") {
    DIR_CTNDEF* entry = Make(name, number, location);
    const int32_t rc = Dir_CtnWrite(ctl(), nullptr, entry, {}, &fb_,
                                    DIR_FLAG_CREATE | DIR_FLAG_CACHE | DIR_FLAG_LOCK);
    // A refused write leaves the entry the caller's, so it is freed here; after a successful one
    // the cache holds it.
    if (rc != 0) FreeContainerEntry(entry);
    return rc;
  }
  std::vector<std::string> CachedNames() const {
    std::vector<std::string> names;
    // Walks head to tail through next, so the names come in link order.
    for (auto* e = dir()->ctnCache.head; e != nullptr; e = e->next) names.emplace_back(e->Name());
    return names;
  }
};

TEST_F(ContainerRecords, WriteStoresTheRecordByteForByteAndCachesTheEntry) {
  DIR_CTNDEF* entry = Make("Sales", 258, "/data/sales/");
  // DIR_FLAG_CACHE without DIR_FLAG_LOCK still links the written entry at the tail, here as the
  // only cached entry.
  ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, entry, {}, &fb_, DIR_FLAG_CREATE | DIR_FLAG_CACHE), 0);
  EXPECT_EQ(dir()->ctnCache.count, 1u);
  EXPECT_EQ(dir()->ctnCache.tail, entry);

  std::array<uint8_t, kContainerValueMax> expected;
  // The stored value must equal the encoder's output for the entry's record view.
  const std::size_t n = EncodeContainerValue(ContainerRecordOf(*entry), expected);
  const std::vector<uint8_t> stored = Stored(kFileContainers, Bytes("Sales"));
  EXPECT_EQ(stored, std::vector<uint8_t>(expected.begin(), expected.begin() + n));
  // 147 is 128 + 5 + 12 + 2 for "Sales" and "/data/sales/"; the largest container below gives 771
  // by the same sum, 128 + 384 + 257 + 2.
  ASSERT_EQ(stored.size(), 128u + 6 + 13);
  EXPECT_EQ(stored[4], 0x01);  // 258, most significant byte first
  EXPECT_EQ(stored[5], 0x02);
  // The entry keeps the number in the same byte order as the record.
  EXPECT_EQ(entry->number[0], 0x01);
  EXPECT_EQ(entry->number[1], 0x02);
}

TEST_F(ContainerRecords, CreatingAnExistingNameFails1065AndKeepsTheStoredRecord) {
  ASSERT_EQ(Create("Sales", 1, "/first/"), 0);
  const std::vector<uint8_t> before = Stored(kFileContainers, Bytes("Sales"));
  DIR_CTNDEF* again = Make("Sales", 2, "/second/");
  // Creating a name already stored answers MDS_RET_SSM_DBFPUT with an internal code and an "SRet="
  // text, and the first record is left as it was.
  EXPECT_EQ(Dir_CtnWrite(ctl(), nullptr, again, {}, &fb_, DIR_FLAG_CREATE | DIR_FLAG_CACHE),
            MDS_RET_SSM_DBFPUT);
  EXPECT_NE(fb_.ICode, 0);
  EXPECT_THAT(fb_.IntTxt, ::testing::StartsWith("SRet="));
  EXPECT_EQ(Stored(kFileContainers, Bytes("Sales")), before);
  EXPECT_EQ(dir()->ctnCache.count, 1u);  // the refused entry stays the caller's
  // The refused entry was never linked, so the test frees it.
  FreeContainerEntry(again);
}

TEST_F(ContainerRecords, UpdateRewritesAndWithoutCreateOrUpdateNothingIsStored) {
  ASSERT_EQ(Create("Sales", 1), 0);
  DIR_CTNDEF* entry = dir()->ctnCache.head;
  entry->options = kContainerHasTableSets;
  // Neither DIR_FLAG_CREATE nor DIR_FLAG_UPDATE: the call answers 0, the stored options stay 0,
  // and the entry, already the cache's head, is not linked again.
  EXPECT_EQ(Dir_CtnWrite(ctl(), nullptr, entry, {}, &fb_, DIR_FLAG_CACHE), 0);
  ContainerRecord stored;
  std::vector<uint8_t> value = Stored(kFileContainers, Bytes("Sales"));
  ASSERT_TRUE(DecodeContainerValue(value, &stored));
  EXPECT_EQ(stored.options, 0u);
  EXPECT_EQ(dir()->ctnCache.count, 1u);

  // Only DIR_FLAG_UPDATE rewrites the record with the changed options.
  ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, entry, {}, &fb_, DIR_FLAG_UPDATE), 0);
  value = Stored(kFileContainers, Bytes("Sales"));
  ASSERT_TRUE(DecodeContainerValue(value, &stored));
  EXPECT_EQ(stored.options, kContainerHasTableSets);
}

TEST_F(ContainerRecords, AnExplicitKeyNamesTheRecord) {
  DIR_CTNDEF* entry = Make("Sales", 3);
  // The explicit key names the record instead of the entry's name, so nothing is stored under
  // "Sales".
  ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, entry, Bytes("Other"), &fb_, DIR_FLAG_CREATE), 0);
  EXPECT_FALSE(Stored(kFileContainers, Bytes("Other")).empty());
  EXPECT_TRUE(Stored(kFileContainers, Bytes("Sales")).empty());
  // Written without DIR_FLAG_CACHE, the entry stays the test's to free.
  FreeContainerEntry(entry);
}

TEST_F(ContainerRecords, TheLargestContainerRoundTripsThroughTheFile) {
  // A 384-byte name and a 257-byte location make the largest value; 8192 checks a number that
  // needs both bytes.
  const std::string name(384, 'N');
  const std::string location = std::string(256, 'L') + "/";
  ASSERT_EQ(Create(name, 8192, location), 0);
  EXPECT_EQ(Stored(kFileContainers, Bytes(name)).size(), 771u);
  // The reopened directory's cache comes from the file alone.
  ReopenDirectory();
  ASSERT_EQ(dir()->ctnCache.count, 1u);
  const DIR_CTNDEF* e = dir()->ctnCache.head;
  EXPECT_EQ(e->Name(), name);
  EXPECT_EQ(e->Location(), location);
  EXPECT_EQ(ContainerNumber(*e), 8192);
}

TEST_F(ContainerRecords, ALaterOpenLoadsEveryContainerInKeyOrder) {
  // Created out of key order; the load links them sorted by their key bytes, so "Archive" comes
  // first.
  ASSERT_EQ(Create("Orders", 258), 0);
  ASSERT_EQ(Create("Archive", 2, "/arch/"), 0);
  ASSERT_EQ(Create("Sales", 3), 0);
  ReopenDirectory();
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"Archive", "Orders", "Sales"}));
  // Orders is second after the reload; its number, create time, location and name digest all
  // survive the round trip.
  const DIR_CTNDEF* orders = dir()->ctnCache.head->next;
  EXPECT_EQ(orders->number[0], 0x01);
  EXPECT_EQ(orders->number[1], 0x02);
  EXPECT_EQ(orders->createTime, 1700000258);
  EXPECT_EQ(orders->Location(), "/c/");
  uint8_t digest[32];
  Spi_Sha256Calc(6, digest, "Orders");
  EXPECT_EQ(std::memcmp(orders->digest, digest, 32), 0);
  EXPECT_EQ(dir()->ctnCache.tail->Name(), "Sales");
}

TEST_F(ContainerRecords, AnEmptyFileLoadsAsNoRecord) {
  // With no container in the file the load answers MDS_RET_WARN with WCode MDS_RET_WARN_NOTFND and
  // links nothing.
  EXPECT_EQ(Dir_CtnLoad(ctl(), &fb_), MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  EXPECT_EQ(dir()->ctnCache.count, 0u);
}

TEST_F(ContainerRecords, ReadLinksANewEntryAtTheTail) {
  ASSERT_EQ(Create("Cached", 1), 0);
  DIR_CTNDEF* uncached = Make("Stored", 2);
  // Stored without caching and then freed, so "Stored" exists only in the file and the read has to
  // allocate an entry.
  ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, uncached, {}, &fb_, DIR_FLAG_CREATE), 0);
  FreeContainerEntry(uncached);

  DIR_CTNDEF* entry = nullptr;
  // DIR_FLAG_ALLOCATE hands the new entry out through newEntry; DIR_FLAG_CACHE links it after the
  // existing "Cached" entry.
  ASSERT_EQ(Dir_CtnRead(ctl(), nullptr, Bytes("Stored"), nullptr, &entry, &fb_,
                        DIR_FLAG_LOCK | DIR_FLAG_ALLOCATE | DIR_FLAG_CACHE),
            0);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Name(), "Stored");
  EXPECT_EQ(ContainerNumber(*entry), 2);
  EXPECT_EQ(dir()->ctnCache.tail, entry);
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"Cached", "Stored"}));
}

TEST_F(ContainerRecords, ReadRefusesWhatItCannotDo) {
  DIR_CTNDEF* entry = nullptr;
  // A missing record under DIR_FLAG_ALLOCATE is a NOTFND warning and leaves the out pointer null.
  EXPECT_EQ(Dir_CtnRead(ctl(), nullptr, Bytes("None"), nullptr, &entry, &fb_,
                        DIR_FLAG_ALLOCATE | DIR_FLAG_CACHE),
            MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  EXPECT_EQ(entry, nullptr);
  // DIR_FLAG_ALLOCATE without a newEntry pointer is refused with MDS_RET_FAIL.
  EXPECT_EQ(Dir_CtnRead(ctl(), nullptr, Bytes("None"), nullptr, nullptr, &fb_, DIR_FLAG_ALLOCATE),
            MDS_RET_FAIL);

  // Into a given entry: only when the record fits it.
  ASSERT_EQ(Create("Long name", 1), 0);
  DIR_CTNDEF* small = Make("S", 9);
  // An entry made for "S" is too small for "Long name"; the read fails and leaves the entry
  // unchanged.
  EXPECT_EQ(Dir_CtnRead(ctl(), nullptr, Bytes("Long name"), small, nullptr, &fb_, 0), MDS_RET_FAIL);
  EXPECT_EQ(small->Name(), "S");
  FreeContainerEntry(small);
  DIR_CTNDEF* big = Make("A name longer than the other", 9);
  // An entry made for a longer name has room, so the read overwrites its name and number.
  EXPECT_EQ(Dir_CtnRead(ctl(), nullptr, Bytes("Long name"), big, nullptr, &fb_, 0), 0);
  EXPECT_EQ(big->Name(), "Long name");
  EXPECT_EQ(ContainerNumber(*big), 1);
  FreeContainerEntry(big);
}

TEST_F(ContainerRecords, DeleteRemovesTheRecordAndTheCachedEntry) {
  ASSERT_EQ(Create("A", 1), 0);
  ASSERT_EQ(Create("B", 2), 0);
  ASSERT_EQ(Create("C", 3), 0);
  DIR_CTNDEF* last = dir()->ctnCache.tail;
  // Deleting the tail entry unlinks it from the cache and removes its record.
  EXPECT_EQ(Dir_CtnDelete(ctl(), nullptr, last, Bytes("C"), &fb_), 0);
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(Stored(kFileContainers, Bytes("C")).empty());
  // A record already gone is no failure; the entry is freed all the same.
  EXPECT_EQ(Dir_CtnDelete(ctl(), nullptr, Make("C", 3), Bytes("C"), &fb_), 0);
  // Without an entry the call does nothing, and the record of "A" stays stored.
  EXPECT_EQ(Dir_CtnDelete(ctl(), nullptr, nullptr, Bytes("A"), &fb_), 0);
  EXPECT_FALSE(Stored(kFileContainers, Bytes("A")).empty());
}

TEST_F(ContainerRecords, DamagedRecordsAnswer156WithTheirItem) {
  const uint8_t notZlib[5] = {9, 9, 9, 9, 9};
  // Bytes that are no zlib stream make the read answer 156 with the zlib code in the text.
  PutRaw(kFileContainers, Bytes("Bad"), notZlib);
  DIR_CTNDEF* entry = nullptr;
  EXPECT_EQ(Dir_CtnRead(ctl(), nullptr, Bytes("Bad"), nullptr, &entry, &fb_, DIR_FLAG_ALLOCATE),
            MDS_RET_DIRZLIBIE);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("(zlib rc="));

  // A complete stream whose content is no container record.
  std::vector<uint8_t> image = Stored(kFileContainers, Bytes("Bad"));
  ASSERT_EQ(Create("Good", 1), 0);
  image = Stored(kFileContainers, Bytes("Good"));
  // A valid record image, deflated again with one byte changed, inflates but does not decode.
  image[124] = 200;  // name length past the record
  PutDeflated(kFileContainers, Bytes("Bad"), image);
  EXPECT_EQ(Dir_CtnRead(ctl(), nullptr, Bytes("Bad"), nullptr, &entry, &fb_, DIR_FLAG_ALLOCATE),
            MDS_RET_DIRZLIBIE);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("(DIR_CTNDEF)"));
  // A failed decode hands out no entry.
  EXPECT_EQ(entry, nullptr);

  // A value larger than the largest record does not inflate into it.
  PutDeflated(kFileContainers, Bytes("Bad"), std::vector<uint8_t>(kContainerValueMax + 1, 0));
  // A value one byte longer than kContainerValueMax also answers 156.
  EXPECT_EQ(Dir_CtnRead(ctl(), nullptr, Bytes("Bad"), nullptr, &entry, &fb_, DIR_FLAG_ALLOCATE),
            MDS_RET_DIRZLIBIE);

  // The start meets it too, and the containers read before it stay.
  Reopen();
  // At the next open the load stops at the damaged record and the open answers 156.
  EXPECT_EQ(OpenDirectory(), MDS_RET_DIRZLIBIE);
  EXPECT_EQ(dir()->ctnCache.count, 0u);  // "Bad" sorts before "Good"
}

TEST_F(ContainerRecords, NoHeapDuringTheLoadAnswers800AndKeepsWhatWasRead) {
  ASSERT_EQ(Create("A", 1), 0);
  ASSERT_EQ(Create("B", 2), 0);
  ASSERT_EQ(Create("C", 3), 0);
  // The cache is emptied and each entry freed, so afterwards it holds only what this load linked.
  while (DIR_CTNDEF* e = dir()->ctnCache.head) {
    Unlink(dir()->ctnCache, e);
    FreeContainerEntry(e);
  }
  // With the guard injecting allocation faults, the load fails at C with 800 naming DIR_CTNDEF and
  // keeps A and B linked.
  mds::testing::FaultGuard noHeap(mds::storage::Fault::kAlloc, 3);
  EXPECT_EQ(Dir_CtnLoad(ctl(), &fb_), MDS_RET_SYS_MALLOC);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("(DIR_CTNDEF)"));
  EXPECT_EQ(CachedNames(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace mds::directory
