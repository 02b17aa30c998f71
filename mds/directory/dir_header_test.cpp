#include <gtest/gtest.h>

#include "mds/directory/ctn_records.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/header_record.h"
#include "spi/sha256.h"

namespace mds::directory {
namespace {

using testing::Bytes;
using testing::DirectoryTest;

// A transaction of another locker that holds a write lock on one record
// until it is aborted.
class LockHolder {
 public:
  LockHolder(CTL_DSC* ctl, SPC_DBF* file, std::span<const uint8_t> key) : ctl_(ctl) {
    MDS_FEEDBACK fb = mds::testing::NewFeedback();
    txn_.owner = ctl;
    EXPECT_EQ(Ssm_TxnBegin(ctl, &txn_, &fb, 0), 0);
    const uint8_t value[1] = {0};
    EXPECT_TRUE(storage::RecordPut(file, &txn_, key, value, storage::PutMode::kOverwrite).ok());
  }
  ~LockHolder() {
    MDS_FEEDBACK fb = mds::testing::NewFeedback();
    Ssm_TxnEnd(ctl_, &txn_, &fb, SSM_TXN_ABORT);
  }

 private:
  CTL_DSC* ctl_;
  SPC_TXN txn_{};
};

class DirHeader : public DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }
};

TEST_F(DirHeader, WriteWithoutCreateOrUpdateStoresNothing) {
  dir()->opt = 1;
  EXPECT_EQ(Dir_HdrWrite(ctl(), &fb_, DIR_FLAG_LOCK), 0);
  HeaderRecord header;
  ASSERT_TRUE(DecodeHeader(Stored(kFileControl, kHeaderKey), &header));
  EXPECT_EQ(header.opt, 2);
  EXPECT_EQ(Dir_HdrWrite(ctl(), &fb_, DIR_FLAG_UPDATE), 0);
  ASSERT_TRUE(DecodeHeader(Stored(kFileControl, kHeaderKey), &header));
  EXPECT_EQ(header.opt, 1);
  EXPECT_EQ(Dir_HdrWrite(ctl(), &fb_, DIR_FLAG_CREATE), MDS_RET_SSM_DBFPUT);
  EXPECT_NE(fb_.ICode, 0);
}

TEST_F(DirHeader, ReadAppliesTheStoredFields) {
  dir()->createTime = 0;
  dir()->frm = 0;
  dir()->hdrAreaLength = 0;
  ASSERT_EQ(Dir_HdrRead(ctl(), &fb_, DIR_FLAG_LOCK), 0);
  EXPECT_EQ(dir()->frm, ctl()->frm);
  EXPECT_EQ(dir()->createTime, ctl()->createTime);
  EXPECT_EQ(dir()->hdrAreaLength, DIR_HDR_AREA_LENGTH);
}

TEST_F(DirHeader, DamagedHeadersAnswer156) {
  const uint8_t notZlib[4] = {1, 2, 3, 4};
  PutRaw(kFileControl, kHeaderKey, notZlib);
  EXPECT_EQ(Dir_HdrRead(ctl(), &fb_, 0), MDS_RET_DIRZLIBIE);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("zlib rc="));
  const std::vector<uint8_t> shortHeader(359, 0);
  PutDeflated(kFileControl, kHeaderKey, shortHeader);
  EXPECT_EQ(Dir_HdrRead(ctl(), &fb_, 0), MDS_RET_DIRZLIBIE);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("(DIR_HEADER)"));
}

// A header get or put that meets a lock conflict is tried again, five
// attempts in all; then the read answers 150 and the write 151, with the
// library's code of the conflict recorded and nothing applied or stored.
struct HeaderConflictCase {
  const char* what;
  mds::testing::Fault kind;
  uint32_t conflicts;
  bool gotThrough;
};
constexpr HeaderConflictCase kHeaderConflicts[] = {
    {"four deadlocks", mds::testing::Fault::kRecordDeadlock, 4, true},
    {"five deadlocks", mds::testing::Fault::kRecordDeadlock, 5, false},
    {"four refusals", mds::testing::Fault::kRecordNotGranted, 4, true},
    {"five refusals", mds::testing::Fault::kRecordNotGranted, 5, false},
};

const char* ConflictText(mds::testing::Fault kind) {
  return kind == mds::testing::Fault::kRecordDeadlock ? "DB_LOCK_DEADLOCK" : "DB_LOCK_NOTGRANTED";
}

TEST_F(DirHeader, ReadRetriesLockConflictsFiveTimesThenAnswers150) {
  for (const HeaderConflictCase& c : kHeaderConflicts) {
    SCOPED_TRACE(c.what);
    dir()->frm = 0;
    dir()->hdrAreaLength = 0;
    fb_ = mds::testing::NewFeedback();
    mds::testing::FaultGuard conflicts(c.kind, 1, mds::testing::FaultGuard::Times{c.conflicts});
    const int32_t rc = Dir_HdrRead(ctl(), &fb_, DIR_FLAG_LOCK);
    EXPECT_EQ(conflicts.fired(), c.conflicts);
    if (c.gotThrough) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(dir()->frm, ctl()->frm);
      EXPECT_EQ(dir()->hdrAreaLength, DIR_HDR_AREA_LENGTH);
      continue;
    }
    EXPECT_EQ(rc, MDS_RET_DIRGDEF);
    EXPECT_EQ(fb_.RCode, MDS_RET_DIRGDEF);
    EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("Read DirEle"));
    EXPECT_THAT(fb_.IntTxt, ::testing::HasSubstr(ConflictText(c.kind)));
    EXPECT_EQ(dir()->frm, 0);
    EXPECT_EQ(dir()->hdrAreaLength, 0);
  }
}

TEST_F(DirHeader, WriteRetriesLockConflictsFiveTimesThenAnswers151) {
  for (const HeaderConflictCase& c : kHeaderConflicts) {
    SCOPED_TRACE(c.what);
    HeaderRecord before;
    ASSERT_TRUE(DecodeHeader(Stored(kFileControl, kHeaderKey), &before));
    dir()->opt = before.opt == 1 ? 2 : 1;
    dir()->hdrAreaLength = 0;
    fb_ = mds::testing::NewFeedback();
    int32_t rc;
    {
      mds::testing::FaultGuard conflicts(c.kind, 1, mds::testing::FaultGuard::Times{c.conflicts});
      rc = Dir_HdrWrite(ctl(), &fb_, DIR_FLAG_LOCK | DIR_FLAG_UPDATE);
      EXPECT_EQ(conflicts.fired(), c.conflicts);
    }
    HeaderRecord after;
    ASSERT_TRUE(DecodeHeader(Stored(kFileControl, kHeaderKey), &after));
    if (c.gotThrough) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(after.opt, dir()->opt);
      EXPECT_EQ(dir()->hdrAreaLength, DIR_HDR_AREA_LENGTH);
      continue;
    }
    EXPECT_EQ(rc, MDS_RET_DIRWDEF);
    EXPECT_EQ(fb_.RCode, MDS_RET_DIRWDEF);
    EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("Write DirEle"));
    EXPECT_THAT(fb_.IntTxt, ::testing::HasSubstr(ConflictText(c.kind)));
    EXPECT_EQ(after.opt, before.opt);
    EXPECT_EQ(dir()->hdrAreaLength, 0);
  }
}

class DirExists : public DirHeader {};

TEST_F(DirExists, AnswersFromTheFileOfTheRecordType) {
  const auto key = Bytes("Sales");
  PutDeflated(kFileContainers, key, std::vector<uint8_t>(700, 7));  // a record of 700 bytes
  void* entry = reinterpret_cast<void*>(1);
  EXPECT_EQ(Dir_Exists(ctl(), nullptr, key, nullptr, kRecordTypeContainer, &entry, &fb_, 0), 0);
  EXPECT_EQ(entry, nullptr);
  // The same key in the files of the other record types is not there.
  for (uint8_t type : {kRecordTypeMaster, uint8_t{11}, uint8_t{19}, uint8_t{30}}) {
    EXPECT_EQ(Dir_Exists(ctl(), nullptr, key, nullptr, type, &entry, &fb_, 0), MDS_RET_WARN)
        << int{type};
    EXPECT_EQ(fb_.WCode, MDS_RET_WARN_NOTFND);
  }
}

TEST_F(DirExists, EachRecordTypeLooksInItsOwnFile) {
  struct Case {
    uint8_t type;
    DirFile file;
  };
  const Case cases[] = {
      {kRecordTypeMaster, kFileMasters},
      {11, kFileDefinitions},
      {15, kFileDefinitions},
      {19, kFileDefinitions},
      {20, kFileContainers},
      {9, kFileTableSets},
      {21, kFileTableSets},
      {0, kFileTableSets},
  };
  // One key in each of the four files, named after it.
  const DirFile files[] = {kFileMasters, kFileDefinitions, kFileContainers, kFileTableSets};
  const uint8_t value[1] = {0};
  for (DirFile f : files) PutRaw(f, Bytes(kDirFiles[f].name), value);
  for (const Case& c : cases) {
    for (DirFile f : files) {
      SCOPED_TRACE(std::to_string(c.type) + " " + std::string(kDirFiles[f].name));
      fb_ = mds::testing::NewFeedback();
      EXPECT_EQ(
          Dir_Exists(ctl(), nullptr, Bytes(kDirFiles[f].name), nullptr, c.type, nullptr, &fb_, 0),
          f == c.file ? MDS_RET_OK : MDS_RET_WARN);
    }
  }
}

TEST_F(DirExists, SearchesTheCacheFirstWhenAsked) {
  uint8_t digest[32];
  Spi_Sha256Calc(4, digest, "Only");
  DIR_CTNDEF* entry = NewContainerEntry({1, 0, 0, digest, "Only", "/x/"});
  LinkTail(dir()->ctnCache, entry);  // cached, never stored

  void* found = nullptr;
  EXPECT_EQ(Dir_Exists(ctl(), nullptr, Bytes("Only"), digest, kRecordTypeContainer, &found, &fb_,
                       DIR_FLAG_LOCK | DIR_FLAG_CACHE),
            0);
  EXPECT_EQ(found, entry);
  EXPECT_EQ(Dir_Exists(ctl(), nullptr, Bytes("Only"), digest, kRecordTypeContainer, &found, &fb_,
                       DIR_FLAG_LOCK),
            MDS_RET_WARN);
  EXPECT_EQ(found, nullptr);
  // Table sets have no cache: the file answers.
  EXPECT_EQ(Dir_Exists(ctl(), nullptr, Bytes("Only"), digest, 30, &found, &fb_, DIR_FLAG_CACHE),
            MDS_RET_WARN);
}

TEST_F(DirExists, ALockConflictIsAWarningWithTheLibrarysCode) {
  const auto key = Bytes("Held");
  LockHolder holder(ctl(), &dir()->files[kFileContainers], key);
  SPC_TXN noWait{};
  noWait.owner = ctl();
  ASSERT_EQ(Ssm_TxnBegin(ctl(), &noWait, &fb_, 0x2), 0);  // refuse instead of waiting
  EXPECT_EQ(Dir_Exists(ctl(), &noWait, key, nullptr, kRecordTypeContainer, nullptr, &fb_, 0),
            MDS_RET_WARN);
  EXPECT_EQ(fb_.WCode, MDS_RET_WARN_SSM_RESP);
  EXPECT_NE(fb_.ICode, 0);
  EXPECT_THAT(fb_.IntTxt, ::testing::StartsWith("SRet="));
  Ssm_TxnEnd(ctl(), &noWait, &fb_, SSM_TXN_ABORT);
}

}  // namespace
}  // namespace mds::directory
