#include "mds/data/rrs_lob_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mds/data/lob_list_testing.h"
#include "mds/data/lob_testing.h"
#include "mds/rowtable/rowtable_testing.h"
#include "mds/storage/storage.h"
#include "mds/testing/fault_injection.h"
#include "spi/byte_order.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::rowtable::testing::DraftedTable;
using mds::rowtable::testing::KeySketch;
using mds::rowtable::testing::MakeRowTable;
using mds::rowtable::testing::OwnedRowTable;
using mds::rowtable::testing::RowTableInstance;
using mds::rowtable::testing::Table;
using mds::rowtable::testing::TableSketch;
using testing::LobBytes;
using testing::LobCalls;

std::vector<uint8_t> AreaSegment(RRS_LOB_AREA* area, uint32_t id) {
  return testing::StoredRecord(&area->file, id);
}

// A generated row table with two LOB columns, text (UTF-8) and binary,
// and its LOB list area open.
class RowTableLobs : public RowTableInstance {
 protected:
  void SetUp() override {
    RowTableInstance::SetUp();
    TableSketch sketch = Table("S", "DOCS", {{"ID", "INT"}, {"BODY", "TEXT"}, {"PIC", "IMAGE"}});
    sketch.ds = 0x15;
    sketch.key = KeySketch{"PK", {1}};
    drafted_ = std::make_unique<DraftedTable>(sketch);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    table_ = MakeRowTable(ctl(), *drafted_, "UTF-8", &fb, /*withLobArea=*/true);
    ASSERT_NE(table_, nullptr) << fb.MdsTxt;
    ASSERT_EQ(Mds_RrsLobAreaOpen(ctl(), table_.get(), &fb), 0) << fb.MdsTxt;
  }
  void TearDown() override {
    if (table_) {
      MDS_FEEDBACK fb = spi::testing::NewFeedback();
      EXPECT_EQ(Mds_RrsLobAreaClose(ctl(), table_.get(), &fb), 0);
      table_.reset();
    }
    RowTableInstance::TearDown();
  }

  RRS_LOB_AREA* area() { return static_cast<RRS_LOB_AREA*>(table_->pLobArea); }
  MDS_STBL_LOBL* first(int column) { return area()->entries[column].first; }
  MDS_STBL_LOBL* second(int column) { return area()->entries[column].second; }
  LobListCore& core(MDS_STBL_LOBL* h) { return RrsLobListOf(h)->core; }
  // Back to ACQ with nothing loaded, whatever the list did before, as a
  // driver readies a list for the next row.
  static void Fresh(LobCalls& lob) {
    ASSERT_EQ(lob.Control(MDS_LOB_REWIND, MDS_LOBOPT_MODIFY), 0) << lob.fb.MdsTxt;
    ASSERT_EQ(lob.Control(MDS_LOB_RESET), 0) << lob.fb.MdsTxt;
    ASSERT_EQ(lob.h->state, MDS_LOB_ACQ);
  }

  std::unique_ptr<DraftedTable> drafted_;
  OwnedRowTable table_;
};

TEST_F(RowTableLobs, AreaOpenMakesTwinListsPerColumn) {
  ASSERT_EQ(area()->count, 2u);
  EXPECT_EQ(area()->nextRecord, 1u);
  EXPECT_NE(area()->flags & RRS_LOBAREA_UTF8_TEXT, 0u);  // BODY is UTF-8 text
  EXPECT_NE(area()->file.flags & SPC_DBF_OPEN, 0u);
  for (int c = 0; c < 2; ++c) {
    MDS_RRS_COL* column = area()->entries[c].column;
    EXPECT_EQ(column->pLobRead, first(c));
    EXPECT_EQ(column->pLobUpd, second(c));
    RRS_LOBT_DSC* a = RrsLobListOf(first(c));
    RRS_LOBT_DSC* b = RrsLobListOf(second(c));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->twin, b);
    EXPECT_EQ(b->twin, a);
    EXPECT_EQ(a->core.type, MDS_LOB_TYPE_FIRST);
    EXPECT_EQ(b->core.type, MDS_LOB_TYPE_NEW);
    EXPECT_EQ(a->lobColumnIndex, c);
    EXPECT_EQ(first(c)->state, MDS_LOB_ACQ);
    EXPECT_EQ(first(c)->exchangeCapacity, kSegmentBytes);
    // The row image's slot carries the token, which names the handle.
    MDS_STBL_LOBL* named = nullptr;
    uint8_t slot[4];
    mds::rowtable::PutLobSlot(slot, second(c)->token);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(mds::rowtable::GetLobSlot(ctl()->spi, slot, &named, &fb), 0);
    EXPECT_EQ(named, second(c));
  }
}

// The tokens go with the lists, so a slot that still holds one resolves
// to nothing.
TEST_F(RowTableLobs, AreaCloseFreesListsAndTokens) {
  uint8_t slot[4];
  mds::rowtable::PutLobSlot(slot, first(0)->token);
  MDS_RRS_COL* column = area()->entries[0].column;
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_RrsLobAreaClose(ctl(), table_.get(), &fb), 0);
  EXPECT_EQ(column->pLobRead, nullptr);
  EXPECT_EQ(column->pLobUpd, nullptr);
  EXPECT_EQ(area()->file.flags & SPC_DBF_OPEN, 0u);
  MDS_STBL_LOBL* named = nullptr;
  EXPECT_NE(mds::rowtable::GetLobSlot(ctl()->spi, slot, &named, &fb), 0);
  EXPECT_EQ(named, nullptr);
  table_.reset();
}

// Lengths around the segment size: the data segments hold the bytes in
// order, the directory segment their ids, and a read gives them back.
TEST_F(RowTableLobs, WriteAndReadAtSegmentBoundaries) {
  struct Case {
    uint32_t length;
    uint32_t dataSegments;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {kSegmentBytes, 1}, {kSegmentBytes + 1, 2},
                        {3 * kSegmentBytes + 7, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    LobCalls lob{second(1)};
    Fresh(lob);
    const std::vector<uint8_t> bytes = LobBytes(c.length, /*random=*/true, c.length);
    ASSERT_EQ(lob.Write(bytes, 10000), 0) << lob.fb.MdsTxt;
    EXPECT_EQ(lob.h->length, c.length);
    EXPECT_EQ(lob.h->bytesWritten, c.length);
    ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0) << lob.fb.MdsTxt;
    EXPECT_EQ(lob.h->state, MDS_LOB_EOL);
    const LobReference& ref = core(lob.h).reference;
    EXPECT_EQ(ref.length, c.length);
    EXPECT_EQ(ref.state, MDS_LOB_EOL);
    EXPECT_EQ(ref.previousState, MDS_LOB_EOL);
    ASSERT_EQ(ref.directoryCount, c.dataSegments == 0 ? 0 : 1);
    if (c.dataSegments > 0) {
      const std::vector<uint8_t> directory = AreaSegment(area(), ref.directoryIds[0]);
      ASSERT_EQ(directory.size(), 4 + 4 * c.dataSegments);
      EXPECT_EQ(spi::GetLE32(directory.data()), c.dataSegments);
      std::vector<uint8_t> joined;
      for (uint32_t k = 0; k < c.dataSegments; ++k) {
        const std::vector<uint8_t> data = AreaSegment(area(), spi::GetLE32(directory.data() + 4 + 4 * k));
        EXPECT_EQ(data.size(), k + 1 < c.dataSegments ? kSegmentBytes
                                                       : c.length - k * kSegmentBytes);
        joined.insert(joined.end(), data.begin(), data.end());
      }
      EXPECT_EQ(joined, bytes);
    }
    ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0) << lob.fb.MdsTxt;
    EXPECT_EQ(lob.h->length, c.length);
    std::vector<uint8_t> back;
    ASSERT_TRUE(lob.ReadAll(5000, &back));
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(lob.h->state, MDS_LOB_EOD);
    EXPECT_EQ(lob.h->bytesRead, c.length);
  }
}

// The drivers reset a column's list before each row, asking for the ids
// to start anew: one column's new LOB must not overwrite another's that a
// list still holds, and once no list holds any, the ids start at 1 again.
TEST_F(RowTableLobs, TwoColumnsWrittenInTurnKeepBothValues) {
  const std::vector<uint8_t> body = LobBytes(2 * kSegmentBytes + 5, false, 1);
  const std::vector<uint8_t> pic = LobBytes(kSegmentBytes + 9, true, 2);
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    LobCalls a{second(0)};
    LobCalls b{second(1)};
    ASSERT_EQ(a.Control(MDS_LOB_RESET, MDS_LOBOPT_MODIFY), 0) << a.fb.MdsTxt;
    ASSERT_EQ(a.Write(body), 0) << a.fb.MdsTxt;
    ASSERT_EQ(a.Control(MDS_LOB_FINISH), 0);
    ASSERT_EQ(b.Control(MDS_LOB_RESET, MDS_LOBOPT_MODIFY), 0);
    ASSERT_EQ(b.Write(pic), 0) << b.fb.MdsTxt;
    ASSERT_EQ(b.Control(MDS_LOB_FINISH), 0);
    std::vector<uint8_t> back;
    ASSERT_EQ(a.Control(MDS_LOB_REWIND), 0);
    ASSERT_TRUE(a.ReadAll(kSegmentBytes, &back));
    EXPECT_EQ(back, body);
    ASSERT_EQ(b.Control(MDS_LOB_REWIND), 0);
    ASSERT_TRUE(b.ReadAll(kSegmentBytes, &back));
    EXPECT_EQ(back, pic);
    // Row done: both lists reset for the next one, which reuses the ids.
    ASSERT_EQ(a.Control(MDS_LOB_RESET, MDS_LOBOPT_MODIFY), 0);
    EXPECT_GT(area()->nextRecord, 1u);  // b still holds its LOB
    ASSERT_EQ(b.Control(MDS_LOB_RESET, MDS_LOBOPT_MODIFY), 0);
    EXPECT_EQ(area()->nextRecord, 1u);
  }
}

// A reset that starts the ids anew keeps clear of the data segments that
// another column's list has put while it is still writing.
TEST_F(RowTableLobs, IdsStartAnewAboveAListStillWriting) {
  LobCalls a{second(0)};
  LobCalls b{second(1)};
  const std::vector<uint8_t> pic = LobBytes(2 * kSegmentBytes + 3, true, 2);
  const std::vector<uint8_t> body = LobBytes(2 * kSegmentBytes + 5, false, 1);
  ASSERT_EQ(b.Write(pic), 0) << b.fb.MdsTxt;  // two data segments put, directory pending
  ASSERT_EQ(a.Control(MDS_LOB_RESET, MDS_LOBOPT_MODIFY), 0) << a.fb.MdsTxt;
  EXPECT_EQ(area()->nextRecord, 3u);
  ASSERT_EQ(a.Write(body), 0) << a.fb.MdsTxt;
  ASSERT_EQ(a.Control(MDS_LOB_FINISH), 0);
  ASSERT_EQ(b.Control(MDS_LOB_FINISH), 0);
  std::vector<uint8_t> back;
  ASSERT_EQ(b.Control(MDS_LOB_REWIND), 0);
  ASSERT_TRUE(b.ReadAll(kSegmentBytes, &back));
  EXPECT_EQ(back, pic);
  ASSERT_EQ(a.Control(MDS_LOB_REWIND), 0);
  ASSERT_TRUE(a.ReadAll(kSegmentBytes, &back));
  EXPECT_EQ(back, body);
}

// Every event in every state the row-table rules name, with its answer.
TEST_F(RowTableLobs, StateMachine) {
  enum Step { kWrite, kFinish, kPurge, kReset, kRewind, kRewindModify, kRead };
  struct Case {
    const char* what;
    std::vector<Step> before;
    Step step;
    int32_t rc;
    const char* line;  // the message, or null for success
    uint16_t handleState;
  };
  const Case cases[] = {
      {"finish in ACQ: the empty LOB", {}, kFinish, 0, nullptr, 3},
      {"read of the empty LOB", {kFinish, kRewind}, kRead, 1, "MDS_RET_WARN(1)  Request succeeded with warning", 5},
      {"finish in ACQ after a rewind", {kWrite, kFinish, kRewind}, kFinish, 0, nullptr, 3},
      {"write", {}, kWrite, 0, nullptr, 2},
      {"write in PUT", {kWrite}, kWrite, 0, nullptr, 2},
      {"reset in PUT", {kWrite}, kReset, 309, "MDS_RET_SESLOBSTATE(309)  LOB State Check (State=2 PUT)", 2},
      {"rewind in PUT", {kWrite}, kRewind, 309, "MDS_RET_SESLOBSTATE(309)  LOB State Check (State=2 PUT)", 2},
      {"read in PUT", {kWrite}, kRead, 312, "MDS_RET_SESLOBNOUPD(312)  LOB is Query acquired ReadOnly (Type=WRITE,STATE=PUT|EOL)", 64},
      {"finish after a refused read", {kWrite, kRead}, kFinish, 309, "MDS_RET_SESLOBSTATE(309)  LOB State Check (State=2 EXT-FAIL)", 64},
      {"write after a refused read", {kWrite, kRead}, kWrite, 312, "MDS_RET_SESLOBNOUPD(312)  LOB is Query acquired ReadOnly (State=2 PUT)", 64},
      {"purge in PUT", {kWrite}, kPurge, 0, nullptr, 1},
      {"finish", {kWrite}, kFinish, 0, nullptr, 3},
      {"finish in EOL", {kWrite, kFinish}, kFinish, 0, nullptr, 3},
      {"write in EOL", {kWrite, kFinish}, kWrite, 312, "MDS_RET_SESLOBNOUPD(312)  LOB is Query acquired ReadOnly (State=3 EOL)", 64},
      {"read in EOL", {kWrite, kFinish}, kRead, 312, "MDS_RET_SESLOBNOUPD(312)  LOB is Query acquired ReadOnly (Type=WRITE,STATE=PUT|EOL)", 64},
      {"reset in EOL keeps EOL", {kWrite, kFinish}, kReset, 0, nullptr, 3},
      {"rewind in EOL", {kWrite, kFinish}, kRewind, 0, nullptr, 1},
      {"read after rewind", {kWrite, kFinish, kRewind}, kRead, 0, nullptr, 4},
      {"read to the end", {kWrite, kFinish, kRewind, kRead}, kRead, 0, nullptr, 5},
      {"read past the end", {kWrite, kFinish, kRewind, kRead, kRead}, kRead, 1, "MDS_RET_WARN(1)  Request succeeded with warning", 5},
      {"finish in EOD", {kWrite, kFinish, kRewind, kRead, kRead}, kFinish, 309, "MDS_RET_SESLOBSTATE(309)  LOB State Check (State=5 EOD)", 5},
      {"reset after reading: the previous state", {kWrite, kFinish, kRewind, kRead}, kReset, 0, nullptr, 3},
      {"reset after a modifying rewind: ACQ", {kWrite, kFinish, kRewindModify}, kReset, 0, nullptr, 1},
      {"read of an empty list", {}, kRead, 1, "MDS_RET_WARN(1)  Request succeeded with warning", 5},
  };
  const std::vector<uint8_t> bytes = LobBytes(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LobCalls lob{second(0)};
    // A new list: purge whatever the last case left, then start over.
    lob.Control(MDS_LOB_PURGE);
    lob.Control(MDS_LOB_REWIND, MDS_LOBOPT_MODIFY);
    lob.Control(MDS_LOB_RESET);
    ASSERT_EQ(lob.h->state, MDS_LOB_ACQ);
    std::vector<uint8_t> piece;
    const auto run = [&](Step step) {
      switch (step) {
        case kWrite: return lob.Write(bytes);
        case kFinish: return lob.Control(MDS_LOB_FINISH);
        case kPurge: return lob.Control(MDS_LOB_PURGE);
        case kReset: return lob.Control(MDS_LOB_RESET);
        case kRewind: return lob.Control(MDS_LOB_REWIND);
        case kRewindModify: return lob.Control(MDS_LOB_REWIND, MDS_LOBOPT_MODIFY);
        case kRead: return lob.ReadOnce(30, &piece);
      }
      return -1;
    };
    for (Step s : c.before) run(s);
    EXPECT_EQ(run(c.step), c.rc) << lob.fb.MdsTxt;
    EXPECT_STREQ(lob.fb.MdsTxt, c.line != nullptr ? c.line : "");
    EXPECT_EQ(lob.h->state, c.handleState);
  }
}

// A driver's fetch of a value of no bytes writes no piece and finishes:
// the list then holds the empty LOB. A rewound list that is finished again
// keeps the LOB it holds.
TEST_F(RowTableLobs, FinishingAnUntouchedListGivesTheEmptyLobOrKeepsTheLoaded) {
  LobCalls lob{first(1)};
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0) << lob.fb.MdsTxt;
  EXPECT_EQ(lob.h->length, 0u);
  EXPECT_EQ(core(lob.h).reference.directoryCount, 0);
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  std::vector<uint8_t> back;
  EXPECT_EQ(lob.ReadOnce(30, &back), MDS_RET_WARN);
  EXPECT_EQ(lob.fb.WCode, MDS_RET_WARN_EOD);

  Fresh(lob);
  const std::vector<uint8_t> pic = LobBytes(kSegmentBytes + 9, true, 3);
  ASSERT_EQ(lob.Write(pic), 0) << lob.fb.MdsTxt;
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0) << lob.fb.MdsTxt;
  EXPECT_EQ(lob.h->length, pic.size());
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  ASSERT_TRUE(lob.ReadAll(kSegmentBytes, &back));
  EXPECT_EQ(back, pic);
}

TEST_F(RowTableLobs, RefusesBadActionsHandlesAndLengths) {
  LobCalls lob{second(0)};
  for (int32_t action : {0, 5, -1}) {
    EXPECT_EQ(lob.Control(action), MDS_RET_SESLOBACTION);
    EXPECT_EQ(spi::testing::DetailOf(lob.fb), "Action=" + std::to_string(action));
  }
  EXPECT_EQ(lob.h->control(lob.h, MDS_LOB_FINISH, nullptr, 0), MDS_RET_IVL_EHR);

  MDS_STBL_LOBL copy = *lob.h;  // not embedded in a list block
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(copy.control(&copy, MDS_LOB_RESET, &fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(spi::testing::DetailOf(fb), "MDS_STBL_LOBL");

  lob.h->callerBuffer = nullptr;
  lob.h->callerLength = 3;
  lob.fb = spi::testing::NewFeedback();
  EXPECT_EQ(lob.h->write(lob.h, &lob.fb, MDS_LOBOPT_CALLER_BUFFER), MDS_RET_IVL_HDL);
  EXPECT_EQ(spi::testing::DetailOf(lob.fb), "pCSeg");
  lob.h->exchangeLength = kSegmentBytes + 1;  // would read past the exchange buffer
  lob.fb = spi::testing::NewFeedback();
  EXPECT_EQ(lob.h->write(lob.h, &lob.fb, 0), MDS_RET_IVL_HDL);
  EXPECT_EQ(lob.h->length, 0u);

  // The length is a 32-bit count.
  core(lob.h).reference.length = 0xFFFFFFF0u;
  EXPECT_EQ(lob.Write(LobBytes(32)), MDS_RET_SESLOBMSIZE);
  EXPECT_EQ(spi::testing::DetailOf(lob.fb), "CLen=4294967280 ILen=32");
  EXPECT_EQ(lob.h->state, MDS_LOB_FAIL);
  EXPECT_EQ(lob.Write(LobBytes(15)), MDS_RET_SESLOBNOUPD);  // the handle failed

  // The largest length itself is taken; one byte more is not.
  ASSERT_EQ(lob.Control(MDS_LOB_RESET), 0) << lob.fb.MdsTxt;
  core(lob.h).reference.length = 0xFFFFFFF0u;
  EXPECT_EQ(lob.Write(LobBytes(15)), 0) << lob.fb.MdsTxt;
  EXPECT_EQ(lob.h->length, 0xFFFFFFFFu);
  EXPECT_EQ(lob.Write(LobBytes(1)), MDS_RET_SESLOBMSIZE);
  EXPECT_EQ(spi::testing::DetailOf(lob.fb), "CLen=4294967295 ILen=1");
  core(lob.h).reference.length = 0;  // nothing was put: leave no length to purge
}

// Room for 5 bytes delivers one 3-byte character of two, room for 2
// delivers nothing and loses nothing; what is cut stays for the next read.
TEST_F(RowTableLobs, ReadsOfUtf8TextKeepCharactersWhole) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<uint32_t> capacities;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"two 3-byte characters, room 5", "\xE2\x82\xAC\xE2\x82\xAC", {5, 5}, {"\xE2\x82\xAC", "\xE2\x82\xAC"}},
      {"room 2 delivers nothing", "\xE2\x82\xAC\xE2\x82\xAC", {2, 10}, {"", "\xE2\x82\xAC\xE2\x82\xAC"}},
      {"ASCII is never cut", "abcdefgh", {5, 5}, {"abcde", "fgh"}},
      {"a 4-byte character", "a\xF0\x9F\x98\x80z", {4, 9}, {"a", "\xF0\x9F\x98\x80z"}},
      {"continuation bytes only", "\x80\x80\x80\x80", {3, 3}, {"\x80\x80\x80", "\x80"}},
      {"a lead byte no sequence begins with", "ab\xFF", {3, 3}, {"ab\xFF", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LobCalls lob{second(0)};  // BODY: UTF-8 text
    Fresh(lob);
    ASSERT_EQ(lob.Write({c.text.begin(), c.text.end()}), 0);
    ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
    ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
    for (std::size_t i = 0; i < c.capacities.size(); ++i) {
      std::vector<uint8_t> piece;
      const int32_t rc = lob.ReadOnce(c.capacities[i], &piece);
      EXPECT_TRUE(rc == 0 || (rc == 1 && c.pieces[i].empty())) << rc;
      EXPECT_EQ(std::string(piece.begin(), piece.end()), c.pieces[i]) << "read " << i;
    }
  }
  // A binary column takes no notice of characters.
  LobCalls pic{second(1)};
  ASSERT_EQ(pic.Write({0xE2, 0x82, 0xAC, 0xE2, 0x82, 0xAC}), 0);
  ASSERT_EQ(pic.Control(MDS_LOB_FINISH), 0);
  ASSERT_EQ(pic.Control(MDS_LOB_REWIND), 0);
  std::vector<uint8_t> piece;
  EXPECT_EQ(pic.ReadOnce(5, &piece), 0);
  EXPECT_EQ(piece.size(), 5u);
}

// A row table's purge goes only after the directory segments: the file
// goes with the row table.
TEST_F(RowTableLobs, PurgeDeletesTheDirectorySegments) {
  LobCalls lob{second(1)};
  ASSERT_EQ(lob.Write(LobBytes(kSegmentBytes + 1)), 0);
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
  const uint32_t directory = core(lob.h).reference.directoryIds[0];
  ASSERT_EQ(AreaSegment(area(), directory).size(), 12u);
  ASSERT_EQ(lob.Control(MDS_LOB_PURGE), 0) << lob.fb.MdsTxt;
  EXPECT_TRUE(AreaSegment(area(), directory).empty());
  EXPECT_EQ(core(lob.h).reference.directoryCount, 0);
  EXPECT_EQ(lob.h->length, 0u);
}

// Counts read from stored data are checked before they are used.
TEST_F(RowTableLobs, DamagedDirectorySegmentsAnswerACode) {
  struct Case {
    const char* what;
    std::vector<uint8_t> directory;
    bool soundFirstId = false;  // its first id names the LOB's data segment
  };
  std::vector<uint8_t> tooMany(kSegmentBytes, 0);
  spi::PutLE32(tooMany.data(), kDirectoryIds + 1);
  std::vector<uint8_t> pastItsEnd(8, 0);
  spi::PutLE32(pastItsEnd.data(), 3);
  std::vector<uint8_t> soundIdPastItsEnd(8, 0);
  spi::PutLE32(soundIdPastItsEnd.data(), 2);
  const Case cases[] = {{"more ids than a segment holds", tooMany},
                        {"count past the segment's length", pastItsEnd},
                        {"count past the length, the id within it sound", soundIdPastItsEnd, true},
                        {"shorter than its count", {1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LobCalls lob{second(1)};
    Fresh(lob);
    ASSERT_EQ(lob.Write(LobBytes(100)), 0);
    ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
    uint32_t id = core(lob.h).reference.directoryIds[0];
    std::vector<uint8_t> damaged = c.directory;
    if (c.soundFirstId) {
      const std::vector<uint8_t> stored = AreaSegment(area(), id);
      ASSERT_EQ(stored.size(), 8u);
      std::copy(stored.begin() + 4, stored.end(), damaged.begin() + 4);
    }
    ASSERT_TRUE(mds::storage::RecordPut(&area()->file, nullptr,
                                        {reinterpret_cast<const uint8_t*>(&id), sizeof id},
                                        damaged, mds::storage::PutMode::kOverwrite)
                    .ok());
    ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
    std::vector<uint8_t> piece;
    // Room for the LOB's bytes only: a read that took the sound id would
    // fill it and end before the ids past the record.
    EXPECT_EQ(lob.ReadOnce(100, &piece), MDS_RET_SSM_DBFGET);
    EXPECT_TRUE(piece.empty());
  }
}

// A full data segment whose put failed waits in the list: finishing right
// after the failure stores it, so the LOB keeps every byte written.
TEST_F(RowTableLobs, FinishStoresASegmentWhosePutFailed) {
  LobCalls lob{second(1)};
  const std::vector<uint8_t> bytes = LobBytes(kSegmentBytes, true, 3);
  {
    mds::testing::FaultGuard conflict(mds::testing::Fault::kRecordNotGranted, 1);
    ASSERT_EQ(lob.Write(bytes), MDS_RET_SSM_DBFPUT);
  }
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0) << lob.fb.MdsTxt;
  EXPECT_EQ(core(lob.h).reference.directoryCount, 1);
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  std::vector<uint8_t> back;
  ASSERT_TRUE(lob.ReadAll(kSegmentBytes, &back));
  EXPECT_EQ(back, bytes);
}

TEST_F(RowTableLobs, NoMemoryForAListAnswers800) {
  mds::testing::FaultGuard noMemory(mds::testing::Fault::kAlloc, 1);
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  MDS_STBL_LOBL* h = nullptr;
  EXPECT_EQ(Mds_RrsLobOpen(ctl(), table_.get(), area()->entries[0].column, &h, &fb, 0),
            MDS_RET_SYS_MALLOC);
  EXPECT_EQ(spi::testing::DetailOf(fb), "RRS_LOBT_DSC");
  EXPECT_EQ(h, nullptr);
}

// Slots past the directory count have no meaning (a reset clears the
// count, not the slots): a read stops at the count.
TEST_F(RowTableLobs, ReadsStopAtTheDirectoryCount) {
  LobCalls older{second(1)};
  ASSERT_EQ(older.Write(LobBytes(100, true, 4)), 0);
  ASSERT_EQ(older.Control(MDS_LOB_FINISH), 0);
  LobCalls lob{second(0)};
  const std::vector<uint8_t> bytes = LobBytes(50, false, 5);
  ASSERT_EQ(lob.Write(bytes), 0);
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
  core(lob.h).reference.directoryIds[1] = core(older.h).reference.directoryIds[0];
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  std::vector<uint8_t> back;
  ASSERT_TRUE(lob.ReadAll(kSegmentBytes, &back));
  EXPECT_EQ(back, bytes);
}

// A lock conflict leaves the segment unwritten: the answer is the
// operation's failure code, with the conflict kept in WCode.
TEST_F(RowTableLobs, LockConflictsAnswerTheirStorageCode) {
  LobCalls lob{second(1)};
  const std::vector<uint8_t> first = LobBytes(kSegmentBytes, true, 1);
  {
    mds::testing::FaultGuard conflict(mds::testing::Fault::kRecordNotGranted, 1);
    EXPECT_EQ(lob.Write(first), MDS_RET_SSM_DBFPUT);
    EXPECT_EQ(lob.fb.WCode, MDS_RET_WARN_SSM_RESP);
  }
  // The next write puts the segment that waits first: nothing is lost.
  const std::vector<uint8_t> more = LobBytes(10, true, 2);
  ASSERT_EQ(lob.Write(more), 0) << lob.fb.MdsTxt;
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  std::vector<uint8_t> back;
  ASSERT_TRUE(lob.ReadAll(kSegmentBytes, &back));
  std::vector<uint8_t> both = first;
  both.insert(both.end(), more.begin(), more.end());
  EXPECT_EQ(back, both);
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  {
    mds::testing::FaultGuard conflict(mds::testing::Fault::kRecordDeadlock, 1);
    std::vector<uint8_t> piece;
    EXPECT_EQ(lob.ReadOnce(100, &piece), MDS_RET_SSM_DBFGET);
    EXPECT_EQ(lob.fb.WCode, MDS_RET_WARN_SSM_RESP);
  }
  {
    mds::testing::FaultGuard conflict(mds::testing::Fault::kRecordDeadlock, 1);
    EXPECT_EQ(lob.Control(MDS_LOB_PURGE), MDS_RET_SSM_DBFDEL);
    EXPECT_EQ(lob.fb.WCode, MDS_RET_WARN_SSM_RESP);
  }
}

}  // namespace
}  // namespace mds::data
