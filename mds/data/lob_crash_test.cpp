// A process that dies after LOB puts leaves segments whose ids the
// counter in the directory never saw; the counter raised at table-set
// open lets the next writers go on.
#include <gtest/gtest.h>

#include "mds/data/lob_counter.h"
#include "mds/data/lob_list_testing.h"
#include "mds/data/lob_session_testing.h"
#include "mds/data/lob_testing.h"
#include "mds/data/ses_lob_list.h"
#include "mds/directory/dir_mutex.h"
#include "mds/testing/child_process.h"

namespace mds::data {
namespace {

using testing::LobBytes;
using testing::LobCalls;
using testing::LobParts;
using testing::NewFeedback;
using testing::ScratchInstance;
using testing::StandInSession;

constexpr char kLobFile[] = "c0000000000002l00.mds";

// Writes a LOB of `length` bytes through a new session list over `part`;
// its answer, and its reference into *ref.
int32_t WriteLob(SES_DSC* ses, DIR_CTSDEF* part, uint32_t length, LobReference* ref) {
  DIR_CTSDEF tableSet{};
  MDS_RRS_TBL table{};
  MDS_RRS_COL column{};
  MDS_STBL_LOBL* h = nullptr;
  MDS_FEEDBACK fb = NewFeedback();
  if (int32_t rc = Mds_SesLobOpen(ses, {nullptr, &tableSet, part, nullptr}, nullptr, &table,
                                  &column, &h, &fb, 0)) {
    return rc;
  }
  LobCalls lob{h};
  int32_t rc = lob.Write(LobBytes(length));
  if (rc == 0) rc = lob.Control(MDS_LOB_FINISH);
  *ref = SesLobListOf(h)->core.reference;
  Mds_SesLobFree(h, &fb, 0);
  return rc;
}

TEST(LobCrash, WritesGoOnAfterACrashOnceTheCounterIsRaised) {
  auto location = std::make_shared<mds::testing::ScratchLocation>();
  // The child writes a LOB and dies without closing anything: the
  // counter never reaches the directory.
  const int child = mds::testing::RunInChild([&] {
    ScratchInstance inst(location, {});
    MDS_FEEDBACK fb = NewFeedback();
    if (inst.Open(&fb) != 0) return 1;
    StandInSession ses(inst.ctl());
    if (!ses.ok()) return 2;
    LobParts parts;
    DIR_CTSDEF* part = parts.Open(inst.ctl(), inst.location(), kLobFile, 0x10);
    if (part == nullptr) return 3;
    LobReference ref{};
    if (WriteLob(ses.get(), part, 3 * kSegmentBytes + 5, &ref) != 0) return 4;
    return part->reservedWord1 == 5 ? 0 : 5;
  });
  ASSERT_EQ(child, 0);

  ScratchInstance inst(location, {});
  MDS_FEEDBACK fb = NewFeedback();
  ASSERT_EQ(inst.Open(&fb), 0) << fb.MdsTxt << " " << fb.IntTxt;
  StandInSession ses(inst.ctl());
  ASSERT_TRUE(ses.ok());
  LobParts parts;
  // As the directory holds it: the counter of the last clean close, 0.
  DIR_CTSDEF* part = parts.Open(inst.ctl(), inst.location(), kLobFile, 0x10, /*create=*/false, 0);
  ASSERT_NE(part, nullptr);
  {
    mds::directory::MutexHold opening(inst.ctl(), inst.ctl()->mutex, &fb);
    ASSERT_EQ(RaiseLobCounter(inst.ctl(), part, &fb), 0) << fb.MdsTxt;
  }
  EXPECT_EQ(part->reservedWord1, 5u);
  for (int i = 0; i < 3; ++i) {
    LobReference ref{};
    EXPECT_EQ(WriteLob(ses.get(), part, kSegmentBytes + 1, &ref), 0) << i;
    EXPECT_EQ(ref.directoryIds[0], 5u + 3 * (i + 1));
  }
}

// Without the raise a put meets an id whose segment the crash left; that
// id is used up, not handed out again, so the writer after it goes on.
TEST(LobCrash, AnExistingIdIsNotHandedOutAgain) {
  testing::LobStore store;
  ASSERT_TRUE(store.ok());
  StandInSession ses(store.ctl());
  DIR_CTSDEF* part = store.OpenPart(kLobFile, 0x10);
  ASSERT_NE(part, nullptr);
  LobReference ref{};
  ASSERT_EQ(WriteLob(ses.get(), part, 10, &ref), 0);  // ids 1 and 2
  part->reservedWord1 = 1;                            // a counter that lost id 2
  EXPECT_EQ(WriteLob(ses.get(), part, 10, &ref), MDS_RET_SSM_DBFPUT);
  EXPECT_EQ(part->reservedWord1, 2u);
  EXPECT_EQ(WriteLob(ses.get(), part, 10, &ref), 0);
  EXPECT_EQ(ref.directoryIds[0], 4u);
}

}  // namespace
}  // namespace mds::data
