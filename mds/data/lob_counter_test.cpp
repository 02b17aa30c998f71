#include "mds/data/lob_counter.h"

#include <gtest/gtest.h>

#include "mds/data/lob_testing.h"
#include "mds/testing/fault_injection.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using testing::LobStore;
using testing::NewFeedback;
using testing::ScratchKind;

void PutRecord(DIR_CTSDEF* part, uint32_t id) {
  const uint8_t value[3] = {1, 2, 3};
  ASSERT_TRUE(mds::storage::RecordPut(&part->file, nullptr,
                                      {reinterpret_cast<const uint8_t*>(&id), sizeof id}, value,
                                      mds::storage::PutMode::kOverwrite)
                  .ok());
}

// The counter never ends below an id the file holds, and never goes down.
TEST(LobCounter, RaiseTakesTheLargerOfCounterAndLastRecord) {
  struct Case {
    const char* what;
    std::vector<uint32_t> stored;
    uint32_t counter;
    uint32_t raised;
  };
  const Case cases[] = {
      {"empty file", {}, 0, 0},
      {"empty file keeps its counter", {}, 7, 7},
      {"counter lost in a crash", {1, 2, 3, 4, 5}, 2, 5},
      {"counter never written back", {1, 2, 9}, 0, 9},
      {"counter ahead of the file", {1, 2}, 40, 40},
      {"equal", {1, 2, 3}, 3, 3},
  };
  LobStore store;
  ASSERT_TRUE(store.ok());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DIR_CTSDEF* part = store.OpenPart("raise" + std::to_string(n++) + ".mds", 0, true, c.counter);
    ASSERT_NE(part, nullptr);
    for (uint32_t id : c.stored) PutRecord(part, id);
    MDS_FEEDBACK fb = NewFeedback();
    ASSERT_EQ(RaiseLobCounter(store.ctl(), part, &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(part->reservedWord1, c.raised);
    uint32_t id = 0;
    ASSERT_EQ(TakeSegmentId(store.ctl(), part, &id, &fb), MDS_RET_OK);
    EXPECT_EQ(id, c.raised + 1);
  }
}

TEST(LobCounter, SharedInstanceLeavesTheCounterToTheSequence) {
  LobStore store({.kind = ScratchKind::kShared});
  ASSERT_TRUE(store.ok());
  DIR_CTSDEF* part = store.OpenPart("shared.mds", 0, true, 0);
  ASSERT_NE(part, nullptr);
  PutRecord(part, 4);
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(RaiseLobCounter(store.ctl(), part, &fb), MDS_RET_OK);
  EXPECT_EQ(part->reservedWord1, 0u);
}

TEST(LobCounter, RefusesAClosedFileAndAnswersAConflictWithItsCode) {
  LobStore store;
  ASSERT_TRUE(store.ok());
  DIR_CTSDEF closed{};
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(RaiseLobCounter(store.ctl(), &closed, &fb), MDS_RET_FAIL);

  DIR_CTSDEF* part = store.OpenPart("conflict.mds");
  ASSERT_NE(part, nullptr);
  PutRecord(part, 3);
  {
    mds::testing::FaultGuard fault(mds::testing::Fault::kRecordDeadlock, 1);
    fb = NewFeedback();
    EXPECT_EQ(RaiseLobCounter(store.ctl(), part, &fb), MDS_RET_SSM_DBFGET);
    EXPECT_EQ(fb.WCode, MDS_RET_WARN_SSM_RESP);
  }
  EXPECT_EQ(part->reservedWord1, 0u);
}

// A failed put gives its id back only while no later id went out, so two
// writers never get one id; the largest id is never passed.
TEST(LobCounter, TakeAndGiveBack) {
  LobStore store;
  ASSERT_TRUE(store.ok());
  DIR_CTSDEF* part = store.OpenPart("take.mds", 0, true, 10);
  ASSERT_NE(part, nullptr);
  MDS_FEEDBACK fb = NewFeedback();
  uint32_t first = 0, second = 0, again = 0;
  ASSERT_EQ(TakeSegmentId(store.ctl(), part, &first, &fb), MDS_RET_OK);
  ASSERT_EQ(TakeSegmentId(store.ctl(), part, &second, &fb), MDS_RET_OK);
  EXPECT_EQ(first, 11u);
  EXPECT_EQ(second, 12u);
  GiveBackSegmentId(store.ctl(), part, first);  // 12 went out since
  EXPECT_EQ(part->reservedWord1, 12u);
  GiveBackSegmentId(store.ctl(), part, second);
  EXPECT_EQ(part->reservedWord1, 11u);
  ASSERT_EQ(TakeSegmentId(store.ctl(), part, &again, &fb), MDS_RET_OK);
  EXPECT_EQ(again, 12u);

  part->reservedWord1 = 0xFFFFFFFFu;
  fb = NewFeedback();
  EXPECT_EQ(TakeSegmentId(store.ctl(), part, &again, &fb), MDS_RET_SSM_DBFPUT);
  EXPECT_EQ(again, 0u);
  EXPECT_EQ(part->reservedWord1, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace mds::data
