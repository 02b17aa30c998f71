/*
 * Exercises the instance records file end to end against scratch stores: create and reopen, the
 * directory override, refusal of damaged or missing records, removal on close, a virtual store,
 * and zlib and write failures. The fixture's Start opens a scratch instance's environment and
 * fixes its create time, Mds_CtlFileOpen runs on it, and Stop closes the records file before the
 * environment. Damaged records are planted through the storage layer's RecordPut and then read
 * with Mds_IdrRecRead or Mds_MdlRecRead, so each decoder check is reached without a full open.
 * Stores made by MadeStore are reopened through a shared ScratchLocation.
 */
#include "mds/instance/ctl_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mds/instance/ctl_text.h"
#include "mds/instance/record_layout_testing.h"
#include "mds/storage/ctl_dsc.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "mds/testing/scratch_instance.h"
#include "spi/return_codes.h"

namespace {

using mds::instance::AssignText;
using mds::instance::TextOf;
using mds::instance::TextRef;
using mds::instance::testing::ExpectedIdr;
using mds::instance::testing::ExpectedMdl;
using mds::instance::testing::Patched16;
using mds::storage::DbAnswer;
using mds::storage::Outcome;
using mds::testing::ScratchInstance;
using mds::testing::ScratchKind;
using mds::testing::ScratchLocation;
using mds::testing::ScratchOptions;

// Written into every started instance's createTime, so the stored images can be compared byte for
// byte with ExpectedIdr and ExpectedMdl built from the same value.
constexpr int64_t kCreateTime = 1700000000;

// The 2-byte record key, low byte first: record 2 gives {2, 0}, the key the tests use to fetch,
// overwrite and delete the records the open wrote.
std::vector<uint8_t> Key(uint16_t number) {
  return {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
}

// Deflates a hand-made image with zlib's one-shot compress: the buffer starts at compressBound,
// the worst case, and is cut to the length compress reports, so the stored value is exactly the
// stream.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> out(compressBound(image.size()));
  uLongf length = out.size();
  EXPECT_EQ(compress(out.data(), &length, image.data(), image.size()), Z_OK);
  out.resize(length);
  return out;
}

class CtlFile : public ::testing::Test {
 protected:
  // An instance of the store at `location` (a new one when null), its
  // environment open and its create time set.
  std::unique_ptr<ScratchInstance> Start(bool create,
                                         std::shared_ptr<ScratchLocation> location = nullptr,
                                         ScratchKind kind = ScratchKind::kPrivate) {
    ScratchOptions options;
    options.kind = kind;
    options.create = create;
    // A given location reopens the store there; without one the instance gets a fresh location of
    // its own.
    auto inst = location ? std::make_unique<ScratchInstance>(location, options)
                         : std::make_unique<ScratchInstance>(options);
    MDS_FEEDBACK fb = mds::testing::NewFeedback();
    EXPECT_EQ(inst->Open(&fb), MDS_RET_OK) << fb.MdsTxt;
    // Set after Open and before any Mds_CtlFileOpen, so a create writes this time into both
    // records.
    inst->ctl()->createTime = kCreateTime;
    return inst;
  }

  // Closes the records file, then the environment.
  int32_t Stop(std::unique_ptr<ScratchInstance>& inst, uint32_t mode = MDS_MODE_NORMAL) {
    MDS_FEEDBACK fb = mds::testing::NewFeedback();
    const int32_t rc = Mds_CtlFileClose(inst->ctl(), &fb, mode);
    // Only the records file's close sees MDS_MODE_CLEANUP; the environment then gets a normal
    // close, while normal and discard pass through to both.
    EXPECT_EQ(inst->Close(&fb, mode == MDS_MODE_CLEANUP ? MDS_MODE_NORMAL : mode), MDS_RET_OK);
    inst.reset();
    return rc;
  }

  // A store made at a new location, its instance stopped.
  std::shared_ptr<ScratchLocation> MadeStore(std::string_view ddr = {}) {
    auto inst = Start(true);
    auto location = inst->sharedLocation();
    // Set before the open so the created MdlRec stores this directory instead of the location
    // default.
    if (!ddr.empty()) AssignText(TextRef(inst->ctl()->ddr), ddr);
    MDS_FEEDBACK fb = mds::testing::NewFeedback();
    EXPECT_EQ(Mds_CtlFileOpen(inst->ctl(), &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(Stop(inst), MDS_RET_OK);
    return location;
  }

  // Appends the name to the location text as it stands, so it relies on that text ending with its
  // separator.
  static bool FileExists(const std::string& location) {
    return std::filesystem::exists(location + "ebds.mds");
  }

  // Fetches the raw stored value of one record into a 4096-byte buffer and trims it to the length
  // RecordGet reports.
  static std::vector<uint8_t> Stored(CTL_DSC* ctl, uint16_t number) {
    std::vector<uint8_t> packed(4096);
    uint32_t length = 0;
    const std::vector<uint8_t> key = Key(number);
    EXPECT_TRUE(mds::storage::RecordGet(&ctl->ctlFile, nullptr, key, packed, &length).ok());
    packed.resize(length);
    return packed;
  }

  // Inflates a stored record with zlib's uncompress into one byte more than the expected image, so
  // an image one byte too long still inflates and fails the comparison by its size.
  static std::vector<uint8_t> Inflated(CTL_DSC* ctl, uint16_t number, std::size_t size) {
    const std::vector<uint8_t> packed = Stored(ctl, number);
    const uLong length = packed.size();
    std::vector<uint8_t> image(size + 1);
    uLongf imageLength = image.size();
    EXPECT_EQ(uncompress(image.data(), &imageLength, packed.data(), length), Z_OK);
    image.resize(imageLength);
    return image;
  }

  // Shared by the tests; each resets it with NewFeedback before a call whose message text it
  // compares.
  MDS_FEEDBACK fb_ = mds::testing::NewFeedback();
};

// A create with no names or directory given stores the defaults, the directory being the location
// itself; a later open without create reads the same three values back.
TEST_F(CtlFile, CreateStoresDefaultsAndOpenReadsThemBack) {
  auto inst = Start(true);
  CTL_DSC* ctl = inst->ctl();
  const std::string location = inst->location();
  ASSERT_EQ(Mds_CtlFileOpen(ctl, &fb_), MDS_RET_OK) << fb_.MdsTxt;
  EXPECT_EQ(TextOf(ctl->lnm), MDS_DEFAULT_LOGICAL_NAME);
  EXPECT_EQ(TextOf(ctl->onm), MDS_DEFAULT_OWNER_NAME);
  EXPECT_EQ(TextOf(ctl->ddr), location);

  // The file, as the layout fixes it, after inflating.
  EXPECT_EQ(ctl->ctlFile.kind, SPC_DBF_KIND_INSTANCE);
  // The descriptor fields Mds_CtlFileOpen sets: number 1, the 344-byte largest record and 2-byte
  // keys; page size and the own-mutex flag show what the storage open made of its arguments.
  EXPECT_EQ(ctl->ctlFile.number, 1);
  EXPECT_STREQ(ctl->ctlFile.fileName, "ebds.mds");
  EXPECT_EQ(ctl->ctlFile.maxDataLength, 344);
  EXPECT_EQ(ctl->ctlFile.keyLength, 2);
  EXPECT_EQ(ctl->ctlFile.pageSize, 4096u);
  EXPECT_NE(ctl->ctlFile.flags & SPC_DBF_OWN_MUTEX, 0u);
  // Deflated at zlib's default level, which its stream header records.
  for (uint16_t number : {1, 2}) {
    const std::vector<uint8_t> packed = Stored(ctl, number);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x9C);
  }
  // 160 and 344 are the IdrRec and MdlRec image sizes, the latter equal to the file's maximum data
  // length.
  EXPECT_EQ(Inflated(ctl, 1, 160), ExpectedIdr(kCreateTime, "tavAgent", "tavdflt"));
  EXPECT_EQ(Inflated(ctl, 2, 344), ExpectedMdl(kCreateTime, location));
  // Taken before Stop resets the instance, so the reopen below reaches the same store.
  auto store = inst->sharedLocation();
  ASSERT_EQ(Stop(inst), MDS_RET_OK);
  EXPECT_TRUE(FileExists(location));

  auto again = Start(false, store);
  ASSERT_EQ(Mds_CtlFileOpen(again->ctl(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
  EXPECT_EQ(TextOf(again->ctl()->lnm), "tavdflt");
  EXPECT_EQ(TextOf(again->ctl()->onm), "tavAgent");
  EXPECT_EQ(TextOf(again->ctl()->ddr), location);
  EXPECT_EQ(Stop(again), MDS_RET_OK);
}

// Names and a directory given before a create are stored as given, not replaced by defaults, and
// read back unchanged.
TEST_F(CtlFile, GivenNamesAndDirectoryKept) {
  auto inst = Start(true);
  CTL_DSC* ctl = inst->ctl();
  // 32 characters: accepted here, while the damaged-record test sees an owner name length of 33
  // refused.
  const std::string owner(32, 'o');
  AssignText(TextRef(ctl->onm), owner);
  AssignText(TextRef(ctl->lnm), "store one");
  AssignText(TextRef(ctl->ddr), "/srv/dir/");
  ASSERT_EQ(Mds_CtlFileOpen(ctl, &fb_), MDS_RET_OK) << fb_.MdsTxt;
  EXPECT_EQ(Inflated(ctl, 1, 160), ExpectedIdr(kCreateTime, owner, "store one"));
  EXPECT_EQ(Inflated(ctl, 2, 344), ExpectedMdl(kCreateTime, "/srv/dir/"));
  auto location = inst->sharedLocation();
  ASSERT_EQ(Stop(inst), MDS_RET_OK);

  auto again = Start(false, location);
  ASSERT_EQ(Mds_CtlFileOpen(again->ctl(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
  EXPECT_EQ(TextOf(again->ctl()->onm), owner);
  EXPECT_EQ(TextOf(again->ctl()->lnm), "store one");
  EXPECT_EQ(TextOf(again->ctl()->ddr), "/srv/dir/");
  EXPECT_EQ(Stop(again), MDS_RET_OK);
}

// The stored directory gives way to the location only when both CTL_JSPEC and CTL2_ULD are set;
// either flag alone keeps the stored "/srv/dir/".
TEST_F(CtlFile, LocationReplacesDirectoryOnlyWithJspecAndUld) {
  auto location = MadeStore("/srv/dir/");
  struct Case {
    uint32_t flags, flags2;
    bool followsLocation;
  };
  for (const Case& c : {Case{CTL_JSPEC, CTL2_ULD, true}, Case{0, CTL2_ULD, false},
                        Case{CTL_JSPEC, 0, false}}) {
    auto inst = Start(false, location);
    // ORed in after Start and before the open, whose MdlRec read consults them.
    inst->ctl()->flags |= c.flags;
    inst->ctl()->flags2 |= c.flags2;
    ASSERT_EQ(Mds_CtlFileOpen(inst->ctl(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
    EXPECT_EQ(TextOf(inst->ctl()->ddr), c.followsLocation ? location->path() : "/srv/dir/");
    EXPECT_EQ(Stop(inst), MDS_RET_OK);
  }
}

// One planted value: record number, stored bytes, expected return code and expected MdsTxt line.
struct DamagedCase {
  const char* label;
  uint16_t number;
  std::vector<uint8_t> value;  // stored as it stands
  int32_t rc;
  const char* line;            // the message line expected
};

// Every damaged record is refused with its code and leaves the instance's
// names and directory as they were.
TEST_F(CtlFile, DamagedRecordsRefused) {
  // The store is created with the defaults, so after each refused read the names must still be the
  // defaults and the directory the location.
  auto inst = Start(true);
  CTL_DSC* ctl = inst->ctl();
  ASSERT_EQ(Mds_CtlFileOpen(ctl, &fb_), MDS_RET_OK) << fb_.MdsTxt;
  const std::string location = inst->location();

  const std::vector<uint8_t> idr = ExpectedIdr(kCreateTime, "own", "log");
  const std::vector<uint8_t> mdl = ExpectedMdl(kCreateTime, "/p/");
  // Each helper patches one field of a valid image at the given byte offset and deflates the
  // result, so only that field is wrong.
  auto idrWith = [&](std::size_t at, uint16_t v) { return Compress(Patched16(idr, at, v)); };
  auto mdlWith = [&](std::size_t at, uint16_t v) { return Compress(Patched16(mdl, at, v)); };
  // One byte short of and one byte beyond the 160-byte IdrRec image; the long one fails inside
  // inflate with zlib rc -5 (Z_BUF_ERROR), the short one in the decoder as Size=159.
  std::vector<uint8_t> shortImage(idr.begin(), idr.end() - 1);
  std::vector<uint8_t> longImage = idr;
  longImage.push_back(0);
  // A valid stream with its last 4 bytes dropped, so inflate runs out of input and answers -5.
  std::vector<uint8_t> cut = Compress(idr);
  cut.resize(cut.size() - 4);

  // In "NUL inside the directory path" the stored path "/p/" has 3 bytes; a length of 5 takes in
  // the bytes after it, and the NUL at index 3 is reported as DdrNul=3. "IdrRec stored as MdlRec"
  // inflates to 160 bytes where 344 are expected, hence Size=160.
  const DamagedCase cases[] = {
      {"not a zlib stream", 1, std::vector<uint8_t>(40, 0x5A), 98,
       "MDS_RET_CTLZLIBIE(98)  BDS ZLIB inflate proc (zlib rc=-3)"},
      {"empty value", 1, {}, 98, "MDS_RET_CTLZLIBIE(98)  BDS ZLIB inflate proc (zlib rc=-5)"},
      {"stream cut short", 1, cut, 98, "MDS_RET_CTLZLIBIE(98)  BDS ZLIB inflate proc (zlib rc=-5)"},
      {"image too long", 1, Compress(longImage), 98,
       "MDS_RET_CTLZLIBIE(98)  BDS ZLIB inflate proc (zlib rc=-5)"},
      {"image too short", 1, Compress(shortImage), 90, "MDS_RET_CTLGIDR(90)  Read IdrRec (Size=159)"},
      {"version", 1, idrWith(0, 2), 90, "MDS_RET_CTLGIDR(90)  Read IdrRec (Version=2)"},
      {"record number", 1, idrWith(4, 2), 90, "MDS_RET_CTLGIDR(90)  Read IdrRec (RecNo=2)"},
      {"image length", 1, idrWith(6, 161), 90, "MDS_RET_CTLGIDR(90)  Read IdrRec (Length=161)"},
      {"owner name length", 1, idrWith(16, 33), 90, "MDS_RET_CTLGIDR(90)  Read IdrRec (OnmLen=33)"},
      {"logical name length", 1, idrWith(18, 0), 90, "MDS_RET_CTLGIDR(90)  Read IdrRec (LnmLen=0)"},
      {"directory path length", 2, mdlWith(16, 258), 92,
       "MDS_RET_CTLGMDL(92)  Read MdlRec (DdrLen=258)"},
      {"NUL inside the directory path", 2, mdlWith(16, 5), 92,
       "MDS_RET_CTLGMDL(92)  Read MdlRec (DdrNul=3)"},
      {"IdrRec stored as MdlRec", 2, Compress(idr), 92, "MDS_RET_CTLGMDL(92)  Read MdlRec (Size=160)"},
      {"MdlRec version", 2, mdlWith(0, 7), 92, "MDS_RET_CTLGMDL(92)  Read MdlRec (Version=7)"},
      {"MdlRec record number", 2, mdlWith(4, 1), 92, "MDS_RET_CTLGMDL(92)  Read MdlRec (RecNo=1)"},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> key = Key(c.number);
    // Overwrites one record in the open file, leaving the other as created.
    ASSERT_TRUE(mds::storage::RecordPut(&ctl->ctlFile, nullptr, key, c.value,
                                        mds::storage::PutMode::kOverwrite)
                    .ok());
    fb_ = mds::testing::NewFeedback();
    // Only the reader of the planted record runs; the file is not reopened.
    const int32_t rc = c.number == 1 ? Mds_IdrRecRead(ctl, &fb_) : Mds_MdlRecRead(ctl, &fb_);
    EXPECT_EQ(rc, c.rc);
    EXPECT_STREQ(fb_.MdsTxt, c.line);
    EXPECT_EQ(TextOf(ctl->onm), "tavAgent");
    EXPECT_EQ(TextOf(ctl->lnm), "tavdflt");
    EXPECT_EQ(TextOf(ctl->ddr), location);
  }

  // A value larger than the record buffer is refused by the read itself.
  const std::vector<uint8_t> key = Key(1);
  // 5000 bytes exceed the read's buffer, so the get fails before inflate; the storage code lands
  // in ICode and the detail begins with "SRet=".
  ASSERT_TRUE(mds::storage::RecordPut(&ctl->ctlFile, nullptr, key, std::vector<uint8_t>(5000, 1),
                                      mds::storage::PutMode::kOverwrite)
                  .ok());
  fb_ = mds::testing::NewFeedback();
  EXPECT_EQ(Mds_IdrRecRead(ctl, &fb_), MDS_RET_CTLGIDR);
  EXPECT_NE(fb_.ICode, 0);
  EXPECT_EQ(std::string_view(fb_.IntTxt).substr(0, 5), "SRet=");

  // Marks of another creator are read, not applied, and no ground for refusal.
  std::vector<uint8_t> foreign = idr;
  // Two bytes at offset 20 patched in a valid IdrRec; the read must still succeed and apply "own"
  // and "log", while byteOrder must read 0x1F rather than the patched bytes.
  foreign[20] = 0xF1;
  foreign[21] = 64;
  ASSERT_TRUE(mds::storage::RecordPut(&ctl->ctlFile, nullptr, key, Compress(foreign),
                                      mds::storage::PutMode::kOverwrite)
                  .ok());
  EXPECT_EQ(Mds_IdrRecRead(ctl, &fb_), MDS_RET_OK);
  EXPECT_EQ(TextOf(ctl->onm), "own");
  EXPECT_EQ(TextOf(ctl->lnm), "log");
  EXPECT_EQ(ctl->byteOrder, 0x1F);
  EXPECT_EQ(Stop(inst), MDS_RET_OK);
}

// Deleting a record after a good open makes its reader answer 90 or 92 with no detail, the
// library's not-found code passed through in ICode.
TEST_F(CtlFile, MissingRecordsRefusedWithTheLibrarysCode) {
  auto location = MadeStore();
  for (uint16_t number : {1, 2}) {
    SCOPED_TRACE(number);
    auto inst = Start(false, location);
    CTL_DSC* ctl = inst->ctl();
    ASSERT_EQ(Mds_CtlFileOpen(ctl, &fb_), MDS_RET_OK) << fb_.MdsTxt;
    const std::vector<uint8_t> key = Key(number);
    ASSERT_TRUE(mds::storage::RecordDelete(&ctl->ctlFile, nullptr, key).ok());
    uint32_t length = 0;
    // A fetch with an empty buffer confirms the delete and captures the code ICode must then
    // equal.
    const DbAnswer notFound = mds::storage::RecordGet(&ctl->ctlFile, nullptr, key, {}, &length);
    ASSERT_EQ(notFound.outcome, Outcome::kNotFound);
    fb_ = mds::testing::NewFeedback();
    const int32_t rc = number == 1 ? Mds_IdrRecRead(ctl, &fb_) : Mds_MdlRecRead(ctl, &fb_);
    EXPECT_EQ(rc, number == 1 ? MDS_RET_CTLGIDR : MDS_RET_CTLGMDL);
    EXPECT_EQ(fb_.ICode, notFound.code);
    EXPECT_STREQ(fb_.MdsTxt, number == 1 ? "MDS_RET_CTLGIDR(90)  Read IdrRec"
                                         : "MDS_RET_CTLGMDL(92)  Read MdlRec");
    EXPECT_EQ(Stop(inst), MDS_RET_OK);
    // A store that lost a record opens no more.
    if (number == 1) {
      auto again = Start(false, location);
      EXPECT_EQ(Mds_CtlFileOpen(again->ctl(), &fb_), MDS_RET_CTLGIDR);
      // The clean-up close of an instance that did not create leaves the file, although its open
      // failed.
      EXPECT_EQ(Stop(again, MDS_MODE_CLEANUP), MDS_RET_OK);
      EXPECT_TRUE(FileExists(location->path()));  // a failed open is no failed create
      // A fresh store for the record 2 round, since this one has lost IdrRec and no longer opens.
      location = MadeStore();
    }
  }
}

// IdrRec is read first: a store that lost both records answers for IdrRec.
TEST_F(CtlFile, RecordsReadInOrder) {
  auto location = MadeStore();
  auto inst = Start(false, location);
  ASSERT_EQ(Mds_CtlFileOpen(inst->ctl(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
  for (uint16_t number : {1, 2}) {
    const std::vector<uint8_t> key = Key(number);
    ASSERT_TRUE(mds::storage::RecordDelete(&inst->ctl()->ctlFile, nullptr, key).ok());
  }
  EXPECT_EQ(Stop(inst), MDS_RET_OK);
  auto again = Start(false, location);
  // Both deletions outlast the close, so the reopen stops at the first read.
  EXPECT_EQ(Mds_CtlFileOpen(again->ctl(), &fb_), MDS_RET_CTLGIDR);
  EXPECT_EQ(Stop(again, MDS_MODE_CLEANUP), MDS_RET_OK);
}

// A non-create open at a fresh location fails in the storage open; the clean-up close has nothing
// it made to remove, and no file appears.
TEST_F(CtlFile, OpenWithoutFileCreatesNothing) {
  auto inst = Start(false);
  EXPECT_EQ(Mds_CtlFileOpen(inst->ctl(), &fb_), MDS_RET_SSM_DBFOPN);
  const std::string location = inst->location();
  EXPECT_EQ(Stop(inst, MDS_MODE_CLEANUP), MDS_RET_OK);
  EXPECT_FALSE(FileExists(location));
}

// After a successful create, discard and clean-up both remove the file, since this instance made
// it.
TEST_F(CtlFile, RemovedOnDiscardAndAfterAFailedCreate) {
  for (uint32_t mode : {MDS_MODE_DISCARD, MDS_MODE_CLEANUP}) {
    SCOPED_TRACE(mode);
    auto inst = Start(true);
    const std::string location = inst->location();
    // Holds the location so it outlives the instance reset inside Stop.
    auto keep = inst->sharedLocation();
    ASSERT_EQ(Mds_CtlFileOpen(inst->ctl(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
    EXPECT_EQ(Stop(inst, mode), MDS_RET_OK);
    EXPECT_FALSE(FileExists(location));
  }
  // An instance that only opened the store leaves it in clean-up mode,
  // and removes it when discarded.
  auto location = MadeStore();
  auto reader = Start(false, location);
  ASSERT_EQ(Mds_CtlFileOpen(reader->ctl(), &fb_), MDS_RET_OK);
  EXPECT_EQ(Stop(reader, MDS_MODE_CLEANUP), MDS_RET_OK);
  EXPECT_TRUE(FileExists(location->path()));
  auto discarder = Start(false, location);
  ASSERT_EQ(Mds_CtlFileOpen(discarder->ctl(), &fb_), MDS_RET_OK);
  EXPECT_EQ(Stop(discarder, MDS_MODE_DISCARD), MDS_RET_OK);
  EXPECT_FALSE(FileExists(location->path()));
}

// A create over an existing store is refused by the exclusive open, and its
// clean-up leaves the store that was there alone.
TEST_F(CtlFile, CreateOverAnExistingStoreLeavesItAlone) {
  // The existing store carries "/srv/kept/", which the reader must still see after the refused
  // create.
  auto location = MadeStore("/srv/kept/");
  auto creator = Start(true, location);
  EXPECT_EQ(Mds_CtlFileOpen(creator->ctl(), &fb_), MDS_RET_SSM_DBFOPN);
  // The refused exclusive open leaves db null, so the clean-up close does not count the file as
  // made and keeps it.
  EXPECT_EQ(Stop(creator, MDS_MODE_CLEANUP), MDS_RET_OK);
  ASSERT_TRUE(FileExists(location->path()));

  auto reader = Start(false, location);
  ASSERT_EQ(Mds_CtlFileOpen(reader->ctl(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
  EXPECT_EQ(TextOf(reader->ctl()->ddr), "/srv/kept/");
  EXPECT_EQ(Stop(reader), MDS_RET_OK);
}

// A virtual create leaves no file at the location; re-reading IdrRec restores "vrt" over
// "changed", so the record lives in the store held in memory.
TEST_F(CtlFile, VirtualInstanceKeepsTheFileInMemory) {
  auto inst = Start(true, nullptr, ScratchKind::kVirtual);
  CTL_DSC* ctl = inst->ctl();
  AssignText(TextRef(ctl->lnm), "vrt");
  ASSERT_EQ(Mds_CtlFileOpen(ctl, &fb_), MDS_RET_OK) << fb_.MdsTxt;
  EXPECT_FALSE(FileExists(inst->location()));
  AssignText(TextRef(ctl->lnm), "changed");
  ASSERT_EQ(Mds_IdrRecRead(ctl, &fb_), MDS_RET_OK);
  EXPECT_EQ(TextOf(ctl->lnm), "vrt");
  EXPECT_EQ(Stop(inst, MDS_MODE_DISCARD), MDS_RET_OK);
}

// zlib answers that it has no memory when its allocator fails.
voidpf NoMemory(voidpf, uInt, uInt) { return Z_NULL; }
// NoMemory never hands out memory, so there is nothing to free.
void NoFree(voidpf, voidpf) {}

// With one stream's allocator replaced, that stream's init fails with -4 (Z_MEM_ERROR); in the
// inflater case the deflater was set up first. Either failure comes before the storage open, so no
// file is left.
TEST_F(CtlFile, StreamSetUpFailures) {
  for (bool deflater : {true, false}) {
    SCOPED_TRACE(deflater);
    auto inst = Start(true);
    z_stream& stream = deflater ? inst->ctl()->deflater : inst->ctl()->inflater;
    stream.zalloc = NoMemory;
    stream.zfree = NoFree;
    EXPECT_EQ(Mds_CtlFileOpen(inst->ctl(), &fb_), deflater ? MDS_RET_CTLZLIBDI : MDS_RET_CTLZLIBII);
    EXPECT_STREQ(fb_.MdsTxt, deflater ? "MDS_RET_CTLZLIBDI(94)  BDS ZLIB deflate init (zlib rc=-4)"
                                      : "MDS_RET_CTLZLIBII(97)  BDS ZLIB inflate init (zlib rc=-4)");
    const std::string location = inst->location();
    EXPECT_EQ(Stop(inst, MDS_MODE_CLEANUP), MDS_RET_OK);
    EXPECT_FALSE(FileExists(location));
  }
}

// Whichever write of the create fails, the create either answers with a
// failure code, and its clean-up leaves no file behind, or has both records.
TEST_F(CtlFile, WriteFailuresDuringCreate) {
  // Runs of the same code are collapsed, so the list records the phases in which writes failed.
  std::vector<int32_t> answers;  // the failure codes met, in order
  // Fails the nth write of a fresh create for nth 1, 2, ...; the loop ends once a create succeeds
  // without the guard firing, meaning every write has been failed once.
  for (uint32_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    ASSERT_LT(nth, 40u) << "the create never got through";
    auto inst = Start(true);
    const std::string location = inst->location();
    int32_t rc;
    uint32_t fired;
    {
      mds::testing::FaultGuard fault(mds::testing::Fault::kWrite, nth);
      rc = Mds_CtlFileOpen(inst->ctl(), &fb_);
      fired = fault.fired();
    }
    if (rc == MDS_RET_OK) {
      // Berkeley DB rode out the failed write (or none was left to fail):
      // then both records are there.
      EXPECT_EQ(Mds_IdrRecRead(inst->ctl(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
      EXPECT_EQ(Mds_MdlRecRead(inst->ctl(), &fb_), MDS_RET_OK) << fb_.MdsTxt;
      EXPECT_EQ(Stop(inst), MDS_RET_OK);
      // fired 0 means the create made fewer than nth writes, so no later nth can fail one.
      if (fired == 0) break;
      continue;
    }
    EXPECT_TRUE(rc == MDS_RET_SSM_DBFOPN || rc == MDS_RET_CTLWIDR || rc == MDS_RET_CTLWMDL) << rc;
    if (answers.empty() || answers.back() != rc) answers.push_back(rc);
    Stop(inst, MDS_MODE_CLEANUP);
    EXPECT_FALSE(FileExists(location));
  }
  // The open's writes, then IdrRec's, then MdlRec's.
  EXPECT_EQ(answers, (std::vector<int32_t>{MDS_RET_SSM_DBFOPN, MDS_RET_CTLWIDR, MDS_RET_CTLWMDL}));
}

}  // namespace
