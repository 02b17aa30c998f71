#include <gtest/gtest.h>

#include "mds/directory/ctn_records.h"
#include "mds/directory/dir_test_fixture.h"
#include "mds/directory/header_record.h"

namespace mds::directory {
namespace {

using testing::DirectoryTest;
using testing::RawFile;

constexpr const char* kFileNames[10] = {"dd00.mds", "dm00.mds", "dv00.mds", "dc00.mds",
                                        "ds00.mds", "dh00.mds", "de00.mds", "de01.mds",
                                        "da00.mds", "dg00.mds"};

// Largest key and value of each file, in file order.
constexpr uint16_t kKeyLengths[10] = {6, 324, 6, 386, 8, 10, 324, 6, 8, 8};
constexpr uint16_t kMaxDataLengths[10] = {360, 888, 400, 776, 528, 2040, 2, 392, 544, 544};

class DirOpen : public DirectoryTest {
 protected:
  // A new instance created with frm=sec and opt=dsk.
  void CreateSecuredSmallDisk() {
    ctl()->createTime = 1700000123;
    ctl()->frm = 2;
    ctl()->opt = 2;
    ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  }
  // The header as it lies in dd00.mds, read with the directory closed.
  std::vector<uint8_t> StoredHeader() {
    RawFile control(ctl(), "dd00.mds", location());
    EXPECT_EQ(control.rc(), 0);
    return StoredIn(control.file(), kHeaderKey);
  }
};

TEST_F(DirOpen, CreateMakesTheTenFilesAndWritesTheHeader) {
  CreateSecuredSmallDisk();
  for (const char* name : kFileNames) EXPECT_TRUE(FileExists(name)) << name;
  // Each file a B-tree of the directory, opened with auto-commit and a
  // mutex of its own.
  for (std::size_t i = 0; i < kDirFileCount; ++i) {
    const SPC_DBF& file = dir()->files[i];
    SCOPED_TRACE(kFileNames[i]);
    EXPECT_EQ(file.kind, SPC_DBF_KIND_DIRECTORY);
    EXPECT_EQ(file.number, i + 1);
    EXPECT_EQ(file.flags, SPC_DBF_OPEN | SPC_DBF_BTREE | SPC_DBF_AUTOCOMMIT | SPC_DBF_OWN_MUTEX);
    EXPECT_NE(file.mutex, 0u);
    EXPECT_EQ(file.pageSize, 4096u);
    EXPECT_EQ(file.keyLength, kKeyLengths[i]);
    EXPECT_EQ(file.maxDataLength, kMaxDataLengths[i]);
  }
  EXPECT_EQ(dir()->hdrAreaLength, DIR_HDR_AREA_LENGTH);
  ASSERT_EQ(CloseDirectory(), 0);

  HeaderRecord expected;
  expected.createTime = 1700000123;
  expected.mode = CTL_MODE_PRIVATE;
  expected.frm = 2;
  expected.opt = 2;
  std::array<uint8_t, kHeaderLength> image;
  EncodeHeader(expected, image);
  const std::vector<uint8_t> stored = StoredHeader();
  EXPECT_EQ(stored, std::vector<uint8_t>(image.begin(), image.end()));
  // The parts the encoder takes from the directory's own tables.
  ASSERT_EQ(stored.size(), 360u);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 36, stored.begin() + 54),
            (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 0, 0}));
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(reinterpret_cast<const char*>(&stored[54 + 24 * i]), kFileNames[i]);
  }
}

TEST_F(DirOpen, ReopenBringsTheCreationSettingsBack) {
  CreateSecuredSmallDisk();
  Reopen({.smallDisk = false});
  ASSERT_EQ(ctl()->flags & (CTL_SECURED | CTL_SMALL_DISK), 0u);
  ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  EXPECT_EQ(fb_.RCode, 0);
  EXPECT_EQ(fb_.WCode, 0);  // empty caches are no warning of the start
  EXPECT_EQ(ctl()->frm, 2);
  EXPECT_EQ(ctl()->opt, 2);
  EXPECT_EQ(ctl()->flags & (CTL_SECURED | CTL_SMALL_DISK), CTL_SECURED | CTL_SMALL_DISK);
  EXPECT_EQ(dir()->createTime, 1700000123);
  EXPECT_EQ(dir()->mode, CTL_MODE_PRIVATE);
  EXPECT_EQ(dir()->byteOrder, 0x1F);
  EXPECT_EQ(dir()->ptrBits, 32);
  EXPECT_EQ(dir()->hdrAreaLength, DIR_HDR_AREA_LENGTH);
  EXPECT_EQ(dir()->ctnCache.count, 0u);
  EXPECT_EQ(dir()->mstCache.count, 0u);
}

// A header this open read is written back from the directory block when it
// closes.
TEST_F(DirOpen, CloseRewritesTheHeaderItRead) {
  CreateSecuredSmallDisk();
  ReopenDirectory();
  dir()->enc = 1;
  ASSERT_EQ(CloseDirectory(), 0);
  HeaderRecord header;
  ASSERT_TRUE(DecodeHeader(StoredHeader(), &header));
  EXPECT_EQ(header.enc, 1);
  EXPECT_EQ(header.frm, 2);
}

TEST_F(DirOpen, SequencesAreMadeOnceAndGoOnAcrossOpens) {
  CreateSecuredSmallDisk();
  uint32_t value = 0;
  ASSERT_EQ(Ssm_SeqGet(ctl(), &dir()->sequences[1], nullptr, &value, &fb_), 0);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(Ssm_SeqGet(ctl(), &dir()->sequences[1], nullptr, &value, &fb_), 0);
  EXPECT_EQ(value, 2u);
  ReopenDirectory();
  ASSERT_EQ(Ssm_SeqGet(ctl(), &dir()->sequences[1], nullptr, &value, &fb_), 0);
  EXPECT_EQ(value, 3u);
  ASSERT_EQ(Ssm_SeqGet(ctl(), &dir()->sequences[0], nullptr, &value, &fb_), 0);
  EXPECT_EQ(value, 1u);
}

TEST_F(DirOpen, CreatingOverAnExistingDirectoryFails130AndLeavesItAlone) {
  CreateSecuredSmallDisk();
  CloseDirectory();
  StartInstance({.create = true});
  EXPECT_EQ(OpenDirectory(), MDS_RET_DIRACTL);
  EXPECT_EQ(fb_.RCode, MDS_RET_DIRACTL);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("Acquire CTLFMT"));
  CloseDirectory(MDS_MODE_CLEANUP);
  for (const char* name : kFileNames) EXPECT_TRUE(FileExists(name)) << name;
  ReopenDirectory();
  EXPECT_EQ(ctl()->frm, 2);
}

TEST_F(DirOpen, OpeningWithoutAHeaderRecordAnswers150) {
  CreateSecuredSmallDisk();
  CloseDirectory();
  {
    RawFile control(ctl(), "dd00.mds", location());
    ASSERT_TRUE(storage::RecordDelete(control.file(), nullptr, kHeaderKey).ok());
  }
  Reopen();
  EXPECT_EQ(OpenDirectory(), MDS_RET_DIRGDEF);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("Read DirEle"));
}

// A failed open must not overwrite the stored header with the zeros of a
// header it never read.
TEST_F(DirOpen, AnOpenThatFailsBeforeTheHeaderLeavesTheStoredHeaderAlone) {
  CreateSecuredSmallDisk();
  CloseDirectory();
  SPC_DBF hts = mds::testing::ScratchFile("dh00.mds");
  Ssm_DbRemove(ctl(), &hts, location().c_str(), &fb_);
  ASSERT_FALSE(FileExists("dh00.mds"));

  Reopen();
  EXPECT_EQ(OpenDirectory(), MDS_RET_DIRAHTS);
  EXPECT_EQ(dir()->hdrAreaLength, 0);
  CloseDirectory(MDS_MODE_CLEANUP);

  HeaderRecord header;
  ASSERT_TRUE(DecodeHeader(StoredHeader(), &header));
  EXPECT_EQ(header.createTime, 1700000123);
  EXPECT_EQ(header.frm, 2);
  EXPECT_EQ(header.opt, 2);
}

TEST_F(DirOpen, AFailedCreateTakesBackTheFilesItMade) {
  { RawFile stranger(ctl(), "ds00.mds", location(), /*create=*/true); }
  ASSERT_TRUE(FileExists("ds00.mds"));
  EXPECT_EQ(OpenDirectory(), MDS_RET_DIRACTS);
  CloseDirectory(MDS_MODE_CLEANUP);
  for (const char* name : kFileNames) {
    EXPECT_EQ(FileExists(name), std::string_view(name) == "ds00.mds") << name;
  }
}

// Files whose close fails (their pages cannot be synced) answer their close
// codes; the closing goes on, and the answer is the code of the last file
// closed, dd00.mds.
TEST_F(DirOpen, AFailedCloseGoesOnAndAnswersTheLastFilesCode) {
  CreateSecuredSmallDisk();
  DIR_CTNDEF* container = NewContainerEntry({1, 0, 0, nullptr, "A", "/c/"});
  ASSERT_EQ(Dir_CtnWrite(ctl(), nullptr, container, {}, &fb_, DIR_FLAG_CREATE | DIR_FLAG_CACHE), 0);
  MDS_FEEDBACK fb = mds::testing::NewFeedback();
  int32_t rc;
  {
    mds::testing::FaultGuard noSync(mds::storage::Fault::kFsync, 1, /*sticky=*/true);
    rc = Dir_Close(ctl(), &fb, MDS_MODE_NORMAL);
    EXPECT_GT(noSync.fired(), 1u);
  }
  EXPECT_EQ(rc, MDS_RET_DIRRCTL);
  EXPECT_EQ(fb.RCode, MDS_RET_DIRRCTL);
  EXPECT_THAT(fb.MdsTxt, ::testing::HasSubstr("Release CTLFMT"));
  EXPECT_EQ(dir(), nullptr);
  // No file was left open: the environment closes without complaint.
  fb = mds::testing::NewFeedback();
  EXPECT_EQ(inst_->Close(&fb), 0) << fb.MdsTxt;
  ReopenDirectory();
  EXPECT_EQ(dir()->ctnCache.count, 1u);
}

TEST_F(DirOpen, DiscardRemovesTheTenFiles) {
  CreateSecuredSmallDisk();
  EXPECT_EQ(CloseDirectory(MDS_MODE_DISCARD), 0);
  for (const char* name : kFileNames) EXPECT_FALSE(FileExists(name)) << name;
}

TEST_F(DirOpen, CloseAfterAnOpenThatFailedEarlyReleasesWhatThereIs) {
  mds::testing::FaultGuard noHeap(mds::storage::Fault::kAlloc, 1);
  EXPECT_EQ(OpenDirectory(), MDS_RET_SYS_MALLOC);
  EXPECT_THAT(fb_.MdsTxt, ::testing::HasSubstr("(DIR_DSC)"));
  EXPECT_EQ(dir(), nullptr);
  noHeap.Clear();

  // Files open, caches empty, no header yet: the close has files to close.
  StartInstance({.create = true});
  {
    RawFile stranger(ctl(), "dg00.mds", location(), /*create=*/true);
  }
  EXPECT_EQ(OpenDirectory(), MDS_RET_DIRATSG);
  EXPECT_EQ(CloseDirectory(MDS_MODE_NORMAL), 0);
  EXPECT_EQ(dir(), nullptr);
}

TEST_F(DirOpen, DirectoryPathIsDdrWhenGiven) {
  const std::string ddr = location() + "dir/";
  std::filesystem::create_directory(ddr);
  ctl()->ddr.length = static_cast<uint16_t>(ddr.size());
  std::memcpy(ctl()->ddr.text, ddr.c_str(), ddr.size() + 1);
  ASSERT_EQ(OpenDirectory(), 0) << fb_.MdsTxt;
  EXPECT_TRUE(std::filesystem::exists(ddr + "dd00.mds"));
  EXPECT_FALSE(FileExists("dd00.mds"));
}

}  // namespace
}  // namespace mds::directory
