/*
 * Exercises the table set records of a directory through its public calls: writing a row entry
 * with its parts, reading one back by key, loading every table set of a container, getting one for
 * a slot, and deleting whole sets or single parts. Each test builds its records with the
 * TableSetTest fixture, either through Create or through MakeTableSet and Dir_CtsWrite, then
 * inspects the stored images with StoredSet or rewrites them with PutDeflated. Deletes never
 * remove files or sequences themselves; they fill a RemovalList that the test runs, clears or
 * drops after the transaction ends. The shared fixture repeats the delete paths on an instance
 * whose entries also own sequences.
 */
#include "mds/directory/cts_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mds/directory/ctn_records.h"
#include "mds/directory/def_records.h"
#include "mds/directory/definition_testing.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/table_set_testing.h"
#include "spi/byte_order.h"

namespace mds::directory {
namespace {

using ::testing::HasSubstr;
using testing::DirectoryTest;
using testing::MakeDefinition;
using testing::NewFeedback;
using testing::OwnedDefinition;

using testing::FileName;
using testing::kAllParts;
using testing::kDs;
using testing::kDsVersion;
using testing::PartSketch;
using TableSetRecords = testing::TableSetTest;

// The stored image must equal EncodeTableSetValue's output byte for byte, so anything the record
// leaves out (the run-time mark, the open file's words) has to be dropped by the encoder itself.
TEST_F(TableSetRecords, WriteStoresEachRecordAsItsEncoderWritesIt) {
  // kAllParts gives the row three parts, so the walk below visits four entries.
  DIR_CTSDEF* row = MakeTableSet(1, 5, kAllParts);
  // A row file held open by a session: its run-time words stay out.
  row->options |= kTableSetRunTimeMark;
  // Opening the file sets its flags and handle in memory; the stored image must still show zero
  // for both.
  ASSERT_EQ(Ssm_DbOpen(ctl(), &row->file, row, 4096, location().c_str(), &fb_,
                       SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
            0);
  ASSERT_EQ(Dir_CtsWrite(ctl(), nullptr, row, &fb_, DIR_FLAG_CREATE), 0) << fb_.MdsTxt;

  int records = 0;
  // Visits the row first, then its parts from head to tail: the step takes parts.head only when
  // leaving the row. With the three parts the count ends at 4.
  for (DIR_CTSDEF* e = row; e != nullptr; e = e == row ? row->parts.head : e->next, ++records) {
    std::array<uint8_t, kTableSetValueMax> expected;
    const std::size_t n = EncodeTableSetValue(TableSetRecordOf(*e), expected);
    const TableSetKey key = std::to_array(e->key);
    // The expected bytes are encoded from the entry that still carries kTableSetRunTimeMark, and
    // the stored options below lack it, so the encoder is what strips the mark.
    EXPECT_EQ(StoredSet(key), std::vector<uint8_t>(expected.begin(), expected.begin() + n))
        << int{e->Kind()};
  }
  EXPECT_EQ(records, 4);
  const std::vector<uint8_t> stored = StoredSet(std::to_array(row->key));
  // Fixed offsets in the row image: the part count is a little-endian 16-bit word at 36, the
  // options a 32-bit word at 32, and the file descriptor starts at 108 with its flags at +8, its
  // handle at +12 and a NUL-terminated name at +32.
  EXPECT_EQ(spi::GetLE16(&stored[36]), 3);                   // part count
  EXPECT_EQ(spi::GetLE32(&stored[32]), 0x10u);               // options without the mark
  EXPECT_EQ(spi::GetLE32(&stored[108 + 8]), 0u);             // file flags
  EXPECT_EQ(spi::GetLE32(&stored[108 + 12]), 0u);            // handle
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&stored[108 + 32])), FileName(std::to_array(row->key), 'r'));

  // Creating it again fails and leaves the records.
  fb_ = NewFeedback();
  // Changed before the failing create so that the unchanged image at the next check proves the
  // create wrote nothing; the update afterwards must store this 7 at offset 44.
  row->reservedWord2 = 7;
  EXPECT_EQ(Dir_CtsWrite(ctl(), nullptr, row, &fb_, DIR_FLAG_CREATE), MDS_RET_SSM_DBFPUT);
  EXPECT_EQ(StoredSet(std::to_array(row->key)), stored);
  EXPECT_EQ(Dir_CtsWrite(ctl(), nullptr, row, &fb_, DIR_FLAG_UPDATE), 0);
  EXPECT_EQ(spi::GetLE32(&StoredSet(std::to_array(row->key))[44]), 7u);
  // The file was opened with the row entry, so it is closed before FreeTableSet releases that
  // entry.
  Ssm_DbClose(ctl(), &row->file, &fb_);
  FreeTableSet(row);
}

// Parts are written as index, LOB, primary key, but a read returns them in key order: LOB, primary
// key, index.
TEST_F(TableSetRecords, ReadBringsTheTableSetBackWithItsPartsInKeyOrder) {
  DIR_CTSDEF* original = MakeTableSet(1, 5, {{kTableSetIndex, 3}, {kTableSetLob}, {kTableSetPrimaryKey}});
  ASSERT_EQ(Dir_CtsWrite(ctl(), nullptr, original, &fb_, DIR_FLAG_CREATE), 0);
  // Table 6's records follow table 5's and table 4's precede them, so the read must take only the
  // parts that belong to table 5.
  Create(1, 6, {});   // the next table's records follow in the file
  Create(1, 4, kAllParts);

  DIR_CTSDEF* row = nullptr;
  ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, 5, kTableSetRow), &row,
                        &fb_),
            0)
      << fb_.MdsTxt;
  ASSERT_EQ(row->parts.count, 3u);
  // A read links nothing: container and definition are set only by a load or a get.
  EXPECT_EQ(row->container, nullptr);
  EXPECT_EQ(row->definition, nullptr);
  std::vector<uint8_t> kinds;
  for (DIR_CTSDEF* p = row->parts.head; p != nullptr; p = p->next) kinds.push_back(p->Kind());
  EXPECT_EQ(kinds, (std::vector<uint8_t>{kTableSetLob, kTableSetPrimaryKey, kTableSetIndex}));
  // Each entry holds what was written, its file closed.
  std::array<uint8_t, kTableSetValueMax> a;
  std::array<uint8_t, kTableSetValueMax> b;
  // Re-encoding the read entry and the original and comparing byte by byte shows that every field
  // came back as written.
  const std::size_t n = EncodeTableSetValue(TableSetRecordOf(*row), a);
  ASSERT_EQ(EncodeTableSetValue(TableSetRecordOf(*original), b), n);
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(a[i], b[i]) << i;
  // The tail is the index part; its file name is built from the row's key, and its directory and
  // character set come back as stored.
  EXPECT_STREQ(row->parts.tail->file.fileName, FileName(std::to_array(row->key), '2').c_str());
  EXPECT_EQ(row->parts.tail->Directory(), location());
  EXPECT_EQ(row->parts.tail->Charset(), "UTF-8");
  FreeTableSet(row);
  FreeTableSet(original);

  // A table set without parts is one record.
  ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, 6, kTableSetRow), &row,
                        &fb_),
            0);
  EXPECT_EQ(row->parts.count, 0u);
  FreeTableSet(row);

  // Version 2 was never written: the answer is a warning, WCode says not found, and the output
  // stays null.
  EXPECT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, 2, 5, kTableSetRow), &row, &fb_),
            MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  EXPECT_EQ(row, nullptr);
  // A key that names a LOB part instead of a row is refused, as is a null output pointer below.
  EXPECT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, 1, 5, kTableSetLob), &row, &fb_),
            MDS_RET_FAIL);
  EXPECT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, 1, 5, kTableSetRow), nullptr, &fb_),
            MDS_RET_FAIL);
}

// The row record's part count decides how many part records are read after it.
TEST_F(TableSetRecords, ReadTakesAsManyPartsAsTheRowRecordCounts) {
  Create(1, 5, kAllParts);
  const TableSetKey rowKey = MakeTableSetKey(1, kDs, kDsVersion, 5, kTableSetRow);
  std::vector<uint8_t> image = StoredSet(rowKey);
  // Lowers the stored count from 3 to 2, so the index record stays in the file but is skipped and
  // the primary key part ends up as the tail.
  image[36] = 2;  // a part whose record outlived its removal from the row
  PutDeflated(kFileTableSets, rowKey, image);
  DIR_CTSDEF* row = nullptr;
  ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, rowKey, &row, &fb_), 0);
  EXPECT_EQ(row->parts.count, 2u);
  EXPECT_EQ(row->parts.tail->Kind(), kTableSetPrimaryKey);
  FreeTableSet(row);
}

// Table 6's LOB record stays behind after its row record is deleted; a load must not attach it to
// any row.
TEST_F(TableSetRecords, LoadLeavesOutPartsWhoseRowRecordIsMissing) {
  DIR_CTNDEF* one = CacheContainer(1);
  Create(1, 5, {});
  Create(1, 6, {{kTableSetLob}});
  ASSERT_TRUE(storage::RecordDelete(&dir()->files[kFileTableSets], nullptr,
                                    MakeTableSetKey(1, kDs, kDsVersion, 6, kTableSetRow))
                  .ok());
  ASSERT_EQ(Dir_CtsLoad(ctl(), nullptr, one, &fb_, 0), 0);
  ASSERT_EQ(one->tableSets.count, 1u);
  EXPECT_EQ(one->tableSets.head->parts.count, 0u);
}

// A part record with a zero character-set length cannot be decoded; the read answers
// MDS_RET_DIRZLIBIE, names DIR_CTSDEF in its text and hands out no partial entry.
TEST_F(TableSetRecords, ADamagedRecordIsAnswered156AndNothingStaysAllocated) {
  Create(1, 5, kAllParts);
  const TableSetKey key = MakeTableSetKey(1, kDs, kDsVersion, 5, kTableSetPrimaryKey);
  std::vector<uint8_t> image = StoredSet(key);
  image[16] = 0;  // character-set length
  PutDeflated(kFileTableSets, key, image);
  DIR_CTSDEF* row = nullptr;
  EXPECT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, 5, kTableSetRow), &row,
                        &fb_),
            MDS_RET_DIRZLIBIE);
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("(DIR_CTSDEF)"));
  EXPECT_EQ(row, nullptr);
  DIR_CTNDEF* container = CacheContainer(1);
  // A load stops at the same record but keeps what it linked first: parts are read in key order,
  // so the LOB part came before the damaged primary key part.
  EXPECT_EQ(Dir_CtsLoad(ctl(), nullptr, container, &fb_, 0), MDS_RET_DIRZLIBIE);
  // The row and its LOB part were linked before the damaged record.
  ASSERT_EQ(container->tableSets.count, 1u);
  EXPECT_EQ(container->tableSets.head->parts.count, 1u);
}

// Tables are created as 6 then 5 under container 1, yet head is 5 and tail is 6, so a load links
// table sets in key order.
TEST_F(TableSetRecords, LoadLinksEachTableSetUnderItsContainerWithItsDefinition) {
  DIR_CTNDEF* one = CacheContainer(1);
  DIR_CTNDEF* two = CacheContainer(2);
  DIR_TBLMST* master = CacheMaster({5, 6});
  const OwnedDefinition def = MakeDefinition(testing::ShapeOf(5));
  ASSERT_EQ(Dir_TblWrite(ctl(), nullptr, def.get(), {}, &fb_, DIR_FLAG_CREATE), 0);
  // Table 6 has a master slot but no definition record.
  Create(2, 5, {});
  Create(1, 6, {});
  Create(1, 5, {{kTableSetLob}, {kTableSetPrimaryKey}});

  ASSERT_EQ(Dir_CtsLoad(ctl(), nullptr, one, &fb_, 0), 0) << fb_.MdsTxt;
  ASSERT_EQ(one->tableSets.count, 2u);
  EXPECT_NE(one->options & kContainerHasTableSets, 0u);
  DIR_CTSDEF* five = one->tableSets.head;
  DIR_CTSDEF* six = one->tableSets.tail;
  EXPECT_EQ(TableNumberOf(five->key + 4), 5);
  EXPECT_EQ(TableNumberOf(six->key + 4), 6);
  EXPECT_EQ(five->container, one);
  EXPECT_EQ(five->parts.count, 2u);
  EXPECT_EQ(five->parts.head->Kind(), kTableSetLob);
  EXPECT_EQ(six->parts.count, 0u);
  // Table 6 has no definition record, so its entry loads without one and the load still succeeds.
  EXPECT_EQ(six->definition, nullptr);
  // The definition was read and linked under its master.
  ASSERT_NE(five->definition, nullptr);
  EXPECT_EQ(master->definitions.count, 1u);
  EXPECT_EQ(master->definitions.head, five->definition);
  EXPECT_EQ(five->definition->master, master);
  testing::ExpectSameDefinition(*def, *five->definition);
  EXPECT_EQ(two->tableSets.count, 0u);

  // Loading again adds nothing; the second container finds the definition
  // already under its master.
  EXPECT_EQ(Dir_CtsLoad(ctl(), nullptr, one, &fb_, 0), 0);
  EXPECT_EQ(one->tableSets.count, 2u);
  EXPECT_EQ(five->parts.count, 2u);
  // Container 2 reuses the definition already under the master instead of reading a second copy,
  // so the master still holds one.
  ASSERT_EQ(Dir_CtsLoad(ctl(), nullptr, two, &fb_, 0), 0);
  EXPECT_EQ(two->tableSets.head->definition, five->definition);
  EXPECT_EQ(master->definitions.count, 1u);

  // A container with no table sets answers a not-found warning and keeps kContainerHasTableSets
  // clear.
  DIR_CTNDEF* empty = CacheContainer(3);
  EXPECT_EQ(Dir_CtsLoad(ctl(), nullptr, empty, &fb_, 0), MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  EXPECT_EQ(empty->options & kContainerHasTableSets, 0u);
}

// With MDS_MODE_DISCARD the load links the table set but reads no definition, leaving the master's
// list empty.
TEST_F(TableSetRecords, TheDiscardLoadReadsNoDefinition) {
  DIR_CTNDEF* one = CacheContainer(1);
  DIR_TBLMST* master = CacheMaster({5});
  const OwnedDefinition def = MakeDefinition(testing::ShapeOf(5));
  ASSERT_EQ(Dir_TblWrite(ctl(), nullptr, def.get(), {}, &fb_, DIR_FLAG_CREATE), 0);
  Create(1, 5, {});
  ASSERT_EQ(Dir_CtsLoad(ctl(), nullptr, one, &fb_, MDS_MODE_DISCARD), 0);
  EXPECT_EQ(one->tableSets.head->definition, nullptr);
  EXPECT_EQ(master->definitions.count, 0u);
}

// Before a load, Mds_CtsGet reads the table set from the file, sets its container and the caller's
// definition, and links it nowhere, so the caller must free it.
TEST_F(TableSetRecords, GetFindsLoadedTableSetsFirstAndReadsTheOthers) {
  DIR_CTNDEF* one = CacheContainer(1);
  const OwnedDefinition def = MakeDefinition(testing::ShapeOf(5));
  Create(1, 5, {{kTableSetLob}});
  const auto slot = Slot(1);

  DIR_CTSDEF* read = nullptr;
  ASSERT_EQ(Mds_CtsGet(ctl(), nullptr, slot, def.get(), &read, &fb_), 0) << fb_.MdsTxt;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->container, one);
  EXPECT_EQ(read->definition, def.get());
  EXPECT_EQ(read->parts.count, 1u);
  EXPECT_EQ(one->tableSets.count, 0u);  // handed out, linked nowhere
  FreeTableSet(read);

  // After a load the same call returns the linked entry itself, which the container still owns.
  ASSERT_EQ(Dir_CtsLoad(ctl(), nullptr, one, &fb_, 0), 0);
  DIR_CTSDEF* found = nullptr;
  ASSERT_EQ(Mds_CtsGet(ctl(), nullptr, slot, def.get(), &found, &fb_), 0);
  EXPECT_EQ(found, one->tableSets.head);

  // A slot whose table set was never written gives a not-found warning; an unknown container gives
  // MDS_RET_ADMCTNINFND in the return and in RCode.
  EXPECT_EQ(Mds_CtsGet(ctl(), nullptr, Slot(1, 2), def.get(), &found, &fb_), MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  EXPECT_EQ(found, nullptr);
  // Fresh feedback so that RCode below reflects only the next call.
  fb_ = NewFeedback();
  EXPECT_EQ(Mds_CtsGet(ctl(), nullptr, Slot(9), def.get(), &found, &fb_), MDS_RET_ADMCTNINFND);
  EXPECT_EQ(fb_.RCode, MDS_RET_ADMCTNINFND);
  EXPECT_EQ(found, nullptr);
}

// Inside a transaction the delete unlinks the row at once, but the files stay until the list runs,
// and the records vanish only with the commit.
TEST_F(TableSetRecords, DeleteLeavesTheFilesToTheListWhichRunsAfterTheCommit) {
  DIR_CTNDEF* one = CacheContainer(1);
  Create(1, 5, kAllParts);
  ASSERT_EQ(Dir_CtsLoad(ctl(), nullptr, one, &fb_, 0), 0);
  DIR_CTSDEF* row = one->tableSets.head;
  std::vector<std::string> files;
  for (DIR_CTSDEF* e = row; e != nullptr; e = e == row ? row->parts.head : e->next) {
    files.emplace_back(e->file.fileName);
    ASSERT_TRUE(FileExists(files.back()));
  }
  const TableSetKey rowKey = std::to_array(row->key);

  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, 0), 0);
  RemovalList removals;
  ASSERT_EQ(Dir_CtsDelete(ctl(), &txn, row, nullptr, &fb_, &removals), 0) << fb_.MdsTxt;
  EXPECT_EQ(one->tableSets.count, 0u);  // taken off the container's list
  // Sequences are put on the list only on a shared instance, so a private one queues just the row
  // file and its three part files.
  EXPECT_EQ(removals.size(), 4u);       // four files, no sequence on a private instance
  for (const std::string& f : files) EXPECT_TRUE(FileExists(f)) << f;
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, 0), 0);
  EXPECT_TRUE(StoredSet(rowKey).empty());
  for (const std::string& f : files) EXPECT_TRUE(FileExists(f)) << f;

  fb_ = NewFeedback();
  // Running the list empties it and removes every file recorded before the delete.
  EXPECT_EQ(removals.Run(ctl(), &fb_), 0) << fb_.MdsTxt;
  EXPECT_TRUE(removals.empty());
  for (const std::string& f : files) EXPECT_FALSE(FileExists(f)) << f;
}

// After an abort the records return; clearing the list drops its four files, so running it
// afterwards removes nothing.
TEST_F(TableSetRecords, AnAbortedDeleteKeepsRecordsAndFiles) {
  Create(1, 5, kAllParts);
  DIR_CTSDEF* row = nullptr;
  ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, 5, kTableSetRow), &row,
                        &fb_),
            0);
  const std::string rowFile = row->file.fileName;
  SPC_TXN txn{};
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &txn, &fb_, 0), 0);
  RemovalList removals;
  ASSERT_EQ(Dir_CtsDelete(ctl(), &txn, row, nullptr, &fb_, &removals), 0);
  ASSERT_EQ(Ssm_TxnEnd(ctl(), &txn, &fb_, SSM_TXN_ABORT), 0);
  removals.Clear();
  EXPECT_EQ(removals.Run(ctl(), &fb_), 0);
  EXPECT_TRUE(FileExists(rowFile));
  // The delete freed the row entry, so this read gives a new one with all three parts.
  ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, 5, kTableSetRow), &row,
                        &fb_),
            0);
  EXPECT_EQ(row->parts.count, 3u);
  FreeTableSet(row);
}

// Deleting only the index part removes its record and unlinks it, while the row and its other
// parts keep their records and files.
TEST_F(TableSetRecords, DeletingOnePartLeavesTheRestOfTheTableSet) {
  DIR_CTNDEF* one = CacheContainer(1);
  Create(1, 5, kAllParts);
  ASSERT_EQ(Dir_CtsLoad(ctl(), nullptr, one, &fb_, 0), 0);
  DIR_CTSDEF* row = one->tableSets.head;
  DIR_CTSDEF* index = row->parts.tail;
  const std::string indexFile = index->file.fileName;
  const TableSetKey indexKey = std::to_array(index->key);
  RemovalList removals;
  ASSERT_EQ(Dir_CtsDelete(ctl(), nullptr, row, index, &fb_, &removals), 0);
  EXPECT_EQ(row->parts.count, 2u);
  EXPECT_EQ(row->parts.tail->Kind(), kTableSetPrimaryKey);
  EXPECT_TRUE(StoredSet(indexKey).empty());
  ASSERT_EQ(removals.Run(ctl(), &fb_), 0);
  EXPECT_FALSE(FileExists(indexFile));
  EXPECT_TRUE(FileThere(*row) && FileThere(*row->parts.head));
  // The caller rewrites the row record with its part count one lower.
  ASSERT_EQ(Dir_CtsWrite(ctl(), nullptr, row, &fb_, DIR_FLAG_UPDATE), 0);
  EXPECT_EQ(spi::GetLE16(&StoredSet(std::to_array(row->key))[36]), 2);
}

// Room on the list is reserved before any record is deleted, so a failed allocation leaves every
// record and link in place.
TEST_F(TableSetRecords, NoRoomOnTheListAnswers800BeforeAnyRecordGoes) {
  Create(1, 5, kAllParts);
  DIR_CTSDEF* row = nullptr;
  ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, 5, kTableSetRow), &row,
                        &fb_),
            0);
  RemovalList removals;
  {
    // Makes the first allocation inside this scope fail, which is the list's reservation.
    mds::testing::FaultGuard noHeap(mds::storage::Fault::kAlloc, 1);
    EXPECT_EQ(Dir_CtsDelete(ctl(), nullptr, row, nullptr, &fb_, &removals), MDS_RET_SYS_MALLOC);
  }
  EXPECT_EQ(row->parts.count, 3u);
  EXPECT_FALSE(StoredSet(std::to_array(row->key)).empty());
  EXPECT_FALSE(StoredSet(std::to_array(row->parts.head->key)).empty());
  // A null list is refused; with a list the same delete then succeeds and frees the row.
  EXPECT_EQ(Dir_CtsDelete(ctl(), nullptr, row, nullptr, &fb_, nullptr), MDS_RET_FAIL);
  ASSERT_EQ(Dir_CtsDelete(ctl(), nullptr, row, nullptr, &fb_, &removals), 0);
  EXPECT_EQ(removals.Run(ctl(), &fb_), 0);
}

class SharedTableSetRecords : public TableSetRecords {
 protected:
  // Drops the default instance and starts a shared one in its own location, then opens its
  // directory.
  void SetUp() override {
    DirectoryTest::SetUp();
    inst_.reset();  // a location of its own
    StartInstance({.kind = mds::testing::ScratchKind::kShared});
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }
};

// On a shared instance the write gives the row a rows sequence and the LOB part a LOBs sequence,
// and a delete queues both next to the four files.
TEST_F(SharedTableSetRecords, SequencesGoAfterTheCommitToo) {
  DIR_CTSDEF* row = MakeTableSet(1, 5, kAllParts);
  ASSERT_EQ(Dir_CtsWrite(ctl(), nullptr, row, &fb_, DIR_FLAG_CREATE), 0);
  const SPC_SEQ rowSeq = row->sequence;
  const SPC_SEQ lobSeq = row->parts.head->sequence;
  ASSERT_EQ(rowSeq.type, SPC_SEQ_ROWS);
  ASSERT_EQ(lobSeq.type, SPC_SEQ_LOBS);
  ASSERT_TRUE(SequenceThere(rowSeq) && SequenceThere(lobSeq));
  // The session layer holds the row sequence open.
  ASSERT_EQ(Ssm_SeqOpen(ctl(), &row->sequence, &fb_, 0), 0);

  RemovalList removals;
  ASSERT_EQ(Dir_CtsDelete(ctl(), nullptr, row, nullptr, &fb_, &removals), 0) << fb_.MdsTxt;
  EXPECT_EQ(removals.size(), 6u);  // four files, two sequences
  // Both sequences survive the delete itself and go only when the list runs.
  EXPECT_TRUE(SequenceThere(rowSeq) && SequenceThere(lobSeq));
  ASSERT_EQ(removals.Run(ctl(), &fb_), 0) << fb_.MdsTxt;
  EXPECT_FALSE(SequenceThere(rowSeq));
  EXPECT_FALSE(SequenceThere(lobSeq));
  // One already gone counts as removed.
  SPC_SEQ gone = rowSeq;
  // Removing a sequence that is already gone answers 0.
  EXPECT_EQ(RemoveTableSetSequence(ctl(), &gone, &fb_), 0);
}

// The largest table set (a LOB file, a key file and 16 index files) on a
// shared instance: every file and both sequences are recorded and removed.
// Only the row and LOB entries name a sequence; a key or index entry that
// carries a copy of the row's descriptor in memory takes nothing with it.
TEST_F(SharedTableSetRecords, TheLargestTableSetLeavesEveryRemovalToTheList) {
  std::vector<PartSketch> parts{{kTableSetLob}, {kTableSetPrimaryKey}};
  for (uint8_t n = 1; n <= 16; ++n) parts.push_back({kTableSetIndex, n});
  DIR_CTSDEF* row = MakeTableSet(1, 5, parts);
  ASSERT_EQ(Dir_CtsWrite(ctl(), nullptr, row, &fb_, DIR_FLAG_CREATE), 0) << fb_.MdsTxt;
  // Starts after the LOB part, giving each key and index part a copy of the row's sequence
  // descriptor.
  for (DIR_CTSDEF* part = row->parts.head->next; part != nullptr; part = part->next) {
    part->sequence = row->sequence;
  }
  std::vector<std::string> files{row->file.fileName};
  for (DIR_CTSDEF* part = row->parts.head; part != nullptr; part = part->next) {
    files.emplace_back(part->file.fileName);
  }
  const SPC_SEQ rowSeq = row->sequence;
  const SPC_SEQ lobSeq = row->parts.head->sequence;

  RemovalList removals;
  ASSERT_EQ(Dir_CtsDelete(ctl(), nullptr, row, nullptr, &fb_, &removals), 0) << fb_.MdsTxt;
  // One row, one LOB, one key and 16 index files make 19; the copies add nothing, leaving the row
  // and LOB sequences as the other 2.
  EXPECT_EQ(removals.size(), 19u + 2);
  ASSERT_EQ(removals.Run(ctl(), &fb_), 0) << fb_.MdsTxt;
  for (const std::string& f : files) EXPECT_FALSE(FileExists(f)) << f;
  EXPECT_FALSE(SequenceThere(rowSeq));
  EXPECT_FALSE(SequenceThere(lobSeq));
}

// The list keeps going past a failing removal and answers that failure, which it also records in
// RCode.
TEST_F(TableSetRecords, TheListRunsEveryRemovalAndAnswersTheFirstFailure) {
  DIR_CTSDEF* a = MakeEntry(1, 5, kTableSetRow);
  DIR_CTSDEF* b = MakeEntry(1, 6, kTableSetRow);
  // A record under a sequence's key that is no sequence cannot be removed
  // as one.
  const uint8_t seqKey[6] = {0, 5, 30, 0, 0, 0};
  // Puts a record under the sequence's key that is not a sequence, so removing the sequence fails.
  PutRaw(kFileControl, seqKey, std::vector<uint8_t>(16, 1));
  SPC_SEQ seq{};
  seq.type = SPC_SEQ_ROWS;
  seq.keyLength = 6;
  std::memcpy(seq.key, seqKey, 6);
  RemovalList removals;
  // Room is reserved before adding; the order file, sequence, file shows the second file still
  // removed after the failure.
  ASSERT_TRUE(removals.Reserve(3));
  removals.AddFile(a->file, location());
  removals.AddSequence(seq);
  removals.AddFile(b->file, location());
  fb_ = NewFeedback();
  const int32_t rc = removals.Run(ctl(), &fb_);
  EXPECT_GE(rc, 2);
  EXPECT_EQ(fb_.RCode, rc);
  EXPECT_FALSE(FileThere(*a));
  EXPECT_FALSE(FileThere(*b));
  FreeTableSetEntry(a);
  FreeTableSetEntry(b);
}

// Closing the directory rewrites the row and part records whose files are open, keeping their
// in-memory words such as reservedWord1, and stores the file flags as zero.
TEST_F(TableSetRecords, CloseRewritesARowRecordWhoseFileWasOpen) {
  DIR_CTNDEF* one = CacheContainer(1);
  ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, one, {}, &fb_, DIR_FLAG_CREATE), 0);
  Create(1, 5, kAllParts);
  Create(1, 6, {});
  ASSERT_EQ(Dir_CtsLoad(ctl(), nullptr, one, &fb_, 0), 0);
  DIR_CTSDEF* five = one->tableSets.head;
  ASSERT_EQ(Ssm_DbOpen(ctl(), &five->file, five, 4096, location().c_str(), &fb_,
                       SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
            0);
  DIR_CTSDEF* lob = five->parts.head;
  ASSERT_EQ(Ssm_DbOpen(ctl(), &lob->file, lob, 4096, location().c_str(), &fb_,
                       SSM_OPEN_BTREE | SSM_OPEN_AUTOCOMMIT),
            0);
  five->reservedWord1 = 11;
  lob->reservedWord1 = 12;  // a LOB segment counter
  // Table 6's file is never opened, so its change is lost and its record reads back 0.
  one->tableSets.tail->reservedWord1 = 13;  // file not open: not rewritten

  ReopenDirectory();
  DIR_CTSDEF* row = nullptr;
  ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, 5, kTableSetRow), &row,
                        &fb_),
            0);
  EXPECT_EQ(row->reservedWord1, 11u);
  EXPECT_EQ(row->parts.head->reservedWord1, 12u);
  EXPECT_EQ(row->file.flags, 0u);
  FreeTableSet(row);
  ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, 6, kTableSetRow), &row,
                        &fb_),
            0);
  EXPECT_EQ(row->reservedWord1, 0u);
  FreeTableSet(row);
}

// A discard close removes the files of every table set of the container, loading them itself when
// none are linked.
TEST_F(TableSetRecords, DiscardRemovesTheTableSetsFilesWithTheDirectory) {
  DIR_CTNDEF* one = CacheContainer(1);
  ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, one, {}, &fb_, DIR_FLAG_CREATE), 0);
  Create(1, 5, kAllParts);
  Create(1, 6, {});
  std::vector<std::string> files;
  for (uint16_t table : {5, 6}) {
    DIR_CTSDEF* row = nullptr;
    ASSERT_EQ(Dir_CtsRead(ctl(), nullptr, MakeTableSetKey(1, kDs, kDsVersion, table, kTableSetRow),
                          &row, &fb_),
              0);
    for (DIR_CTSDEF* e = row; e != nullptr; e = e == row ? row->parts.head : e->next) {
      files.emplace_back(e->file.fileName);
    }
    FreeTableSet(row);
  }
  // Four files for table 5 with all its parts plus one for table 6.
  ASSERT_EQ(files.size(), 5u);
  ReopenDirectory();  // nothing loaded: the discard loads them itself
  ASSERT_EQ(dir()->ctnCache.head->tableSets.count, 0u);
  EXPECT_EQ(CloseDirectory(MDS_MODE_DISCARD), 0);
  for (const std::string& f : files) EXPECT_FALSE(FileExists(f)) << f;
  // The directory's own file goes with them.
  EXPECT_FALSE(FileExists("ds00.mds"));
}

}  // namespace
}  // namespace mds::directory
