#include "mds/data/ses_lob_list.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "mds/data/lob_counter.h"
#include "mds/data/lob_journal.h"
#include "mds/data/lob_list_testing.h"
#include "mds/data/lob_testing.h"
#include "mds/data/ses_lob_segments.h"
#include "mds/rowtable/rowtable_testing.h"
#include "mds/session/session_test_fixture.h"
#include "mds/testing/fault_injection.h"
#include "spi/byte_order.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::rowtable::testing::BoundVector;
using mds::session::testing::SessionTest;
using testing::InstanceMutex;
using testing::LobBytes;
using testing::LobCalls;
using testing::LobParts;
using testing::ScratchKind;
using testing::ScratchOptions;

// The content of a stored segment: zlib's own inflate of it when the
// file deflates, else the record.
std::vector<uint8_t> Content(DIR_CTSDEF* part, uint32_t id) {
  std::vector<uint8_t> stored = testing::StoredSegment(part, id);
  if (stored.empty() || !PartDeflates(part)) return stored;
  std::vector<uint8_t> out(kSegmentBytes);
  uLongf length = out.size();
  EXPECT_EQ(uncompress(out.data(), &length, stored.data(), stored.size()), Z_OK) << id;
  out.resize(length);
  return out;
}

// A session on a scratch store (with the instance mutex and services
// vector that instance start makes), a table set's LOB file, and session
// lists over it.
class SesLobs : public SessionTest {
 protected:
  // After a unit of work ends: nothing noted, at most one node kept, empty.
  void ExpectJournalEmpty() {
    const SES_TXN_LOBRES* first = ses()->lobControl->first;
    if (first == nullptr) return;
    EXPECT_EQ(first->head.next, nullptr);
    EXPECT_EQ(first->head.nextEntry, 0);
    EXPECT_EQ(first->head.entryCount, 0);
    EXPECT_EQ(ses()->lobControl->last, first);
    for (uint16_t count : first->head.kindCounts) EXPECT_EQ(count, 0);
    EXPECT_EQ(first->head.abortDeletes + first->head.commitDeletes, 0);
  }
  void SetUp() override { StartLobs(ScratchOptions{}); }
  void StartLobs(const ScratchOptions& options, uint32_t partOptions = 0) {
    Start(options);
    mutex_ = std::make_unique<InstanceMutex>(ctl());
    ctl()->spi = spi_.get();
    hdl_ = OpenSession();
    ASSERT_NE(hdl_, nullptr);
    part_ = parts_.Open(ctl(), inst_->location(), "c0000000000001l00.mds", partOptions);
    ASSERT_NE(part_, nullptr);
    table_.flags = 0;
    column_.seqNo = 2;
    column_.mdsAdt = 150;
  }
  void TearDown() override {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    for (MDS_STBL_LOBL* h : lists_) {
      if (SesLobListOf(h) != nullptr) Mds_SesLobFree(h, &fb, 0);
    }
    lists_.clear();
    parts_.CloseAll();
    mutex_.reset();
    Stop();
  }

  SES_DSC* ses() { return hdl_->session; }
  MDS_STBL_LOBL* NewList(uint32_t options = 0) {
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    MDS_STBL_LOBL* h = nullptr;
    const SesLobTie tie{nullptr, &tableSet_, part_, nullptr};
    EXPECT_EQ(Mds_SesLobOpen(ses(), tie, nullptr, &table_, &column_, &h, &fb, options), 0)
        << fb.MdsTxt;
    if (h != nullptr) lists_.push_back(h);
    return h;
  }
  LobListCore& core(MDS_STBL_LOBL* h) { return SesLobListOf(h)->core; }
  // Writes and finishes `bytes` through a new list of type 3.
  MDS_STBL_LOBL* Written(const std::vector<uint8_t>& bytes) {
    MDS_STBL_LOBL* h = NewList();
    LobCalls lob{h};
    EXPECT_EQ(lob.Write(bytes), 0) << lob.fb.MdsTxt;
    EXPECT_EQ(lob.Control(MDS_LOB_FINISH), 0) << lob.fb.MdsTxt;
    return h;
  }
  // Whether every segment of the LOB of `h` is in the file.
  bool Stored(const LobReference& ref) {
    for (uint16_t i = 0; i < ref.directoryCount; ++i) {
      const std::vector<uint8_t> directory = Content(part_, ref.directoryIds[i]);
      if (directory.empty()) return false;
      for (uint32_t k = 0; k < spi::GetLE32(directory.data()); ++k) {
        if (testing::StoredSegment(part_, spi::GetLE32(directory.data() + 4 + 4 * k)).empty()) {
          return false;
        }
      }
    }
    return true;
  }
  bool Gone(const LobReference& ref) {
    for (uint16_t i = 0; i < ref.directoryCount; ++i) {
      if (!testing::StoredSegment(part_, ref.directoryIds[i]).empty()) return false;
    }
    return true;
  }

  BoundVector spi_;
  std::unique_ptr<InstanceMutex> mutex_;
  MDS_SES_HDL* hdl_ = nullptr;
  LobParts parts_;
  DIR_CTSDEF* part_ = nullptr;
  DIR_CTSDEF tableSet_{};
  MDS_RRS_TBL table_{};
  MDS_RRS_COL column_{};
  std::vector<MDS_STBL_LOBL*> lists_;
};

TEST_F(SesLobs, NewListsAndTheirFlags) {
  MDS_STBL_LOBL* h = NewList(MDS_SESLOB_TYPE_FIRST);
  ASSERT_NE(h, nullptr);
  SES_LOBL_DSC* list = SesLobListOf(h);
  EXPECT_EQ(list->core.type, MDS_LOB_TYPE_FIRST);
  EXPECT_EQ(list->flags, SES_LOBL_TRANSACTIONAL | SES_LOBL_DEFLATE);
  EXPECT_EQ(h->state, MDS_LOB_ACQ);
  EXPECT_EQ(list->core.reference.state, MDS_LOB_ACQ);
  EXPECT_EQ(list->core.reference.previousState, MDS_LOB_ACQ);
  EXPECT_EQ(list->core.room, kSegmentBytes);
  EXPECT_EQ(list->core.readOffset, kSegmentBytes);
  EXPECT_EQ(list->core.directoryIndex, -1);
  EXPECT_EQ(list->core.idIndex, -1);
  EXPECT_EQ(h->columnNumber, 2);
  EXPECT_NE(h->token, 0u);
  EXPECT_NE(ses()->lobControl, nullptr);
  EXPECT_NE(ses()->flags & SES_LOB_CONTROL, 0u);
  EXPECT_EQ(SesLobListOf(NewList(MDS_SESLOB_TYPE_READ))->core.type, MDS_LOB_TYPE_READ);
  EXPECT_EQ(SesLobListOf(NewList())->core.type, MDS_LOB_TYPE_NEW);

  tableSet_.options = 0x8;  // no transactions
  part_->options = 0x10;    // plain segments
  EXPECT_EQ(SesLobListOf(NewList())->flags, 0u);

  MDS_STBL_LOBL* a = NewList(MDS_SESLOB_TYPE_FIRST);
  MDS_STBL_LOBL* b = NewList();
  Mds_SesLobTwin(a, b);
  EXPECT_EQ(SesLobListOf(a)->twin, SesLobListOf(b));
  EXPECT_EQ(SesLobListOf(b)->twin, SesLobListOf(a));
}

// Lengths around the segment size, deflated and plain: the stored data
// segments hold the bytes in order (each one a zlib stream zlib reads),
// the directory segment their ids, and a read gives them back.
TEST_F(SesLobs, WriteAndReadAtSegmentBoundaries) {
  const uint32_t lengths[] = {0, 1, kSegmentBytes, kSegmentBytes + 1, 3 * kSegmentBytes + 7};
  for (uint32_t partOptions : {0u, 0x10u}) {
    part_->options = partOptions;
    for (uint32_t length : lengths) {
      SCOPED_TRACE(::testing::Message() << "options " << partOptions << " length " << length);
      const std::vector<uint8_t> bytes = LobBytes(length, length % 2 == 1, length);
      MDS_STBL_LOBL* h = Written(bytes);
      const LobReference& ref = core(h).reference;
      const uint32_t dataSegments = (length + kSegmentBytes - 1) / kSegmentBytes;
      EXPECT_EQ(ref.length, length);
      EXPECT_EQ(h->state, MDS_LOB_EOL);
      ASSERT_EQ(ref.directoryCount, dataSegments == 0 ? 0 : 1);
      if (dataSegments > 0) {
        EXPECT_EQ(testing::StoredSegment(part_, ref.directoryIds[0]).size() == 4 + 4 * dataSegments,
                  partOptions == 0x10);
        const std::vector<uint8_t> directory = Content(part_, ref.directoryIds[0]);
        ASSERT_EQ(directory.size(), 4 + 4 * dataSegments);
        EXPECT_EQ(spi::GetLE32(directory.data()), dataSegments);
        std::vector<uint8_t> joined;
        for (uint32_t k = 0; k < dataSegments; ++k) {
          const std::vector<uint8_t> data = Content(part_, spi::GetLE32(directory.data() + 4 + 4 * k));
          joined.insert(joined.end(), data.begin(), data.end());
        }
        EXPECT_EQ(joined, bytes);
      }
      // Read back in pieces smaller than a segment, of a segment, and
      // larger (whole segments go straight into the caller's buffer, the
      // rest through the list's).
      LobCalls lob{h};
      for (uint32_t capacity : {10000u, kSegmentBytes, kSegmentBytes + 5, 4 * kSegmentBytes}) {
        SCOPED_TRACE(::testing::Message() << "reads of " << capacity);
        ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0) << lob.fb.MdsTxt;
        std::vector<uint8_t> back;
        ASSERT_TRUE(lob.ReadAll(capacity, &back));
        EXPECT_EQ(back, bytes);
      }
    }
  }
}

// Without transactions, so that the many puts cost no log flushes.
class PlainSesLobs : public SesLobs {
 protected:
  void SetUp() override { StartLobs({.transactional = false}); }
};

// A full directory: 8175 data segments fill one directory segment, which
// the write stores; one byte more needs a second.
TEST_F(PlainSesLobs, FullDirectoryAndTheNext) {
  const std::vector<uint8_t> piece = LobBytes(kSegmentBytes * 32);
  for (uint32_t extra : {0u, 1u}) {
    SCOPED_TRACE(extra);
    MDS_STBL_LOBL* h = NewList();
    LobCalls lob{h};
    const uint64_t total = uint64_t{kDirectoryIds} * kSegmentBytes + extra;
    uint64_t written = 0;
    while (written < total) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece.size(), total - written));
      h->callerBuffer = const_cast<uint8_t*>(piece.data());
      h->callerLength = n;
      lob.fb = spi::testing::NewFeedback();
      ASSERT_EQ(h->write(h, &lob.fb, MDS_LOBOPT_CALLER_BUFFER), 0) << lob.fb.MdsTxt;
      written += n;
    }
    EXPECT_EQ(core(h).reference.directoryCount, 1);  // stored by the write
    ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
    const LobReference& ref = core(h).reference;
    ASSERT_EQ(ref.directoryCount, 1 + extra);
    EXPECT_EQ(ref.length, total);
    const std::vector<uint8_t> full = Content(part_, ref.directoryIds[0]);
    ASSERT_EQ(full.size(), kSegmentBytes);
    EXPECT_EQ(spi::GetLE32(full.data()), kDirectoryIds);
    const uint32_t last = spi::GetLE32(full.data() + 4 + 4 * (kDirectoryIds - 1));
    // Segment k holds the piece's segment k mod 32.
    const auto segmentOfPiece = [&](uint32_t k) {
      return piece.begin() + (k % 32) * kSegmentBytes;
    };
    EXPECT_EQ(Content(part_, last), std::vector<uint8_t>(segmentOfPiece(kDirectoryIds - 1),
                                                          segmentOfPiece(kDirectoryIds - 1) + kSegmentBytes));
    if (extra == 1) {
      const std::vector<uint8_t> next = Content(part_, ref.directoryIds[1]);
      ASSERT_EQ(next.size(), 8u);
      EXPECT_EQ(spi::GetLE32(next.data()), 1u);
      EXPECT_EQ(Content(part_, spi::GetLE32(next.data() + 4)),
                std::vector<uint8_t>{*segmentOfPiece(kDirectoryIds)});
    }
    // Read back whole, in pieces of the write's size.
    ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
    uint64_t read = 0;
    std::vector<uint8_t> got;
    bool same = true;
    while (lob.ReadOnce(static_cast<uint32_t>(piece.size()), &got) == 0) {
      same = same && std::equal(got.begin(), got.end(), piece.begin());
      read += got.size();
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(read, total);
    ASSERT_EQ(lob.Control(MDS_LOB_PURGE), 0) << lob.fb.MdsTxt;
    EXPECT_TRUE(Gone(ref));
  }
}

// The end of a unit of work deletes the segments its outcome made
// obsolete: created LOBs on abort, replaced and removed ones on commit.
TEST_F(SesLobs, UnitOfWorkSettlesTheJournal) {
  struct Case {
    uint32_t kind;
    bool commit;
    bool kept;
  };
  const Case cases[] = {
      {MDS_LOBRES_INSERT, true, true},   {MDS_LOBRES_INSERT, false, false},
      {MDS_LOBRES_UPDATE, true, true},   {MDS_LOBRES_UPDATE, false, false},
      {MDS_LOBRES_REPLACE, true, false}, {MDS_LOBRES_REPLACE, false, true},
      {MDS_LOBRES_DELETE, true, false},  {MDS_LOBRES_DELETE, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << c.kind << (c.commit ? " commit" : " abort"));
    ASSERT_EQ(SessionTest::Begin(hdl_), 0);
    MDS_STBL_LOBL* h = Written(LobBytes(kSegmentBytes + 10));
    const LobReference ref = core(h).reference;
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    ASSERT_EQ(Mds_SesLobResNote(SesLobListOf(h), &fb, c.kind), 0) << fb.MdsTxt;
    EXPECT_EQ(ses()->lobIdsNoted, 1u);
    ASSERT_TRUE(Stored(ref));
    ASSERT_EQ(c.commit ? Commit(hdl_) : Abort(hdl_), 0);
    EXPECT_EQ(ses()->lobIdsNoted, 0u);
    ExpectJournalEmpty();
    if (c.kept) {
      EXPECT_TRUE(Stored(ref));
    } else {
      EXPECT_TRUE(Gone(ref));
    }
  }
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_SesLobResNote(SesLobListOf(NewList()), &fb, 3), MDS_RET_FAIL);
}

// A journal longer than one node chains nodes and settles them all.
TEST_F(SesLobs, JournalChainsNodes) {
  ASSERT_EQ(SessionTest::Begin(hdl_), 0);
  std::vector<LobReference> refs;
  MDS_STBL_LOBL* h = NewList();
  LobCalls lob{h};
  for (std::size_t i = 0; i < SES_LOBRES_ENTRIES + 3; ++i) {
    core(h).reference.previousState = MDS_LOB_ACQ;  // as the row encoder leaves it
    ASSERT_EQ(lob.Control(MDS_LOB_RESET), 0);
    ASSERT_EQ(lob.Write(LobBytes(10, true, static_cast<uint32_t>(i))), 0);
    ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
    refs.push_back(core(h).reference);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    ASSERT_EQ(Mds_SesLobResNote(SesLobListOf(h), &fb, MDS_LOBRES_INSERT), 0);
  }
  SES_TXN_LOBRES* first = ses()->lobControl->first;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->head.next, nullptr);
  EXPECT_EQ(first->head.entryCount, SES_LOBRES_ENTRIES);
  EXPECT_EQ(first->head.kindCounts[0], SES_LOBRES_ENTRIES);
  EXPECT_EQ(first->head.abortDeletes, SES_LOBRES_ENTRIES);
  EXPECT_EQ(first->head.next->head.entryCount, 3);
  ASSERT_EQ(Abort(hdl_), 0);
  for (const LobReference& ref : refs) EXPECT_TRUE(Gone(ref));
  ExpectJournalEmpty();
}

// The journal keeps its first node from one unit of work to the next, so
// that a unit noting a LOB or two takes nothing from the heap.
TEST_F(SesLobs, TheJournalsFirstNodeServesTheNextUnit) {
  for (int unit = 0; unit < 2; ++unit) {
    SCOPED_TRACE(::testing::Message() << "unit " << unit);
    ASSERT_EQ(SessionTest::Begin(hdl_), 0);
    MDS_STBL_LOBL* h = Written(LobBytes(100));
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    if (unit == 0) {
      ASSERT_EQ(Mds_SesLobResNote(SesLobListOf(h), &fb, MDS_LOBRES_INSERT), 0) << fb.MdsTxt;
    } else {
      mds::testing::FaultGuard noMemory(mds::testing::Fault::kAlloc, 1);
      ASSERT_EQ(Mds_SesLobResNote(SesLobListOf(h), &fb, MDS_LOBRES_INSERT), 0) << fb.MdsTxt;
      EXPECT_EQ(noMemory.fired(), 0u);
    }
    EXPECT_EQ(ses()->lobIdsNoted, 1u);
    ASSERT_EQ(Commit(hdl_), 0);
    ExpectJournalEmpty();
  }
}

// Without transactions there is nothing to settle: nothing is noted.
TEST_F(SesLobs, NonTransactionalListsNoteNothing) {
  tableSet_.options = 0x8;
  MDS_STBL_LOBL* h = Written(LobBytes(100));
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_SesLobResNote(SesLobListOf(h), &fb, MDS_LOBRES_INSERT), 0);
  EXPECT_EQ(ses()->lobIdsNoted, 0u);
}

TEST_F(SesLobs, RefusalsOfTypeStateAndBusy) {
  // A read-only query's list.
  LobCalls read{NewList(MDS_SESLOB_TYPE_READ)};
  EXPECT_EQ(read.Control(MDS_LOB_FINISH), MDS_RET_SESLOBNOUPD);
  EXPECT_EQ(spi::testing::DetailOf(read.fb), "Type=1");
  EXPECT_EQ(read.Write(LobBytes(5)), MDS_RET_SESLOBNOUPD);
  EXPECT_EQ(spi::testing::DetailOf(read.fb), "Type=READ");
  EXPECT_EQ(read.h->state, MDS_LOB_FAIL);
  EXPECT_EQ(read.Control(MDS_LOB_FINISH), MDS_RET_SESLOBSTATE);
  EXPECT_EQ(spi::testing::DetailOf(read.fb), "State=1 EXT-FAIL");

  // A list whose LOB went into a row.
  LobCalls row{Written(LobBytes(50))};
  core(row.h).reference.state = MDS_LOB_ROW;
  for (int32_t action : {MDS_LOB_PURGE, MDS_LOB_REWIND}) {
    EXPECT_EQ(row.Control(action), MDS_RET_SESLOBSTATE);
    EXPECT_EQ(spi::testing::DetailOf(row.fb), "State=16 ROW");
  }
  std::vector<uint8_t> piece;
  EXPECT_EQ(row.ReadOnce(10, &piece), MDS_RET_SESLOBNOUPD);
  EXPECT_EQ(row.h->state, MDS_LOB_FAIL);
  EXPECT_EQ(row.Control(MDS_LOB_RESET), 0);  // the previous state, EOL
  EXPECT_EQ(row.h->state, MDS_LOB_EOL);

  // A list that is writing, or holds the LOB it finished, is not read.
  LobCalls writing{NewList()};
  ASSERT_EQ(writing.Write(LobBytes(20)), 0);
  LobCalls finished{Written(LobBytes(20))};
  for (LobCalls* lob : {&writing, &finished}) {
    const uint16_t state = lob->h->state;
    EXPECT_EQ(lob->ReadOnce(10, &piece), MDS_RET_SESLOBNOUPD);
    EXPECT_EQ(spi::testing::DetailOf(lob->fb),
              "State=" + std::to_string(state) + (state == MDS_LOB_PUT ? " PUT" : " EOL"));
    EXPECT_EQ(lob->h->state, MDS_LOB_FAIL);
  }

  // Overlapping calls.
  LobCalls busy{NewList()};
  SES_LOBL_DSC* list = SesLobListOf(busy.h);
  list->busyClock = 5;
  EXPECT_EQ(busy.Write(LobBytes(5)), MDS_RET_SESBUSY);
  EXPECT_EQ(busy.ReadOnce(5, &piece), MDS_RET_SESBUSY);
  EXPECT_EQ(busy.Control(MDS_LOB_RESET), MDS_RET_SESBUSY);
  EXPECT_EQ(busy.Control(MDS_LOB_RESET, MDS_LOBOPT_STORE), 0);  // the store's own call
  MDS_FEEDBACK fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_SesLobFree(busy.h, &fb, 0), MDS_RET_SESBUSY);
  list->busyClock = 0;
  EXPECT_EQ(busy.Write(LobBytes(5)), 0);
  EXPECT_EQ(list->callCount, 1u);  // neither refused calls nor the store's count
  fb = spi::testing::NewFeedback();
  EXPECT_EQ(Mds_SesLobFree(busy.h, &fb, MDS_SESLOB_FREE_TIMING), 0);
  EXPECT_EQ(fb.OprCnt, 1);
  std::erase(lists_, busy.h);
}

// Finishing a list that holds a fetched reference, before any read,
// writes nothing and keeps the reference.
TEST_F(SesLobs, FinishKeepsAFetchedReference) {
  MDS_STBL_LOBL* stored = Written(LobBytes(kSegmentBytes + 3));
  const LobReference fetched = core(stored).reference;
  LobCalls lob{NewList(MDS_SESLOB_TYPE_FIRST)};
  core(lob.h).reference = fetched;  // as the row reader loads it
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  const uint32_t counter = part_->reservedWord1;
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
  EXPECT_EQ(part_->reservedWord1, counter);  // nothing put
  const LobReference& now = core(lob.h).reference;
  EXPECT_EQ(now.directoryCount, fetched.directoryCount);
  EXPECT_EQ(now.directoryIds[0], fetched.directoryIds[0]);
  EXPECT_EQ(now.length, fetched.length);
  EXPECT_EQ(now.state, MDS_LOB_EOL);
  EXPECT_EQ(now.previousState, MDS_LOB_EOL);
}

// No memory for a list block or a journal node: 800 naming the block, and
// nothing half made.
TEST_F(SesLobs, NoMemoryAnswers800) {
  MDS_STBL_LOBL* written = Written(LobBytes(10));  // the session's LOB control exists
  {
    mds::testing::FaultGuard noMemory(mds::testing::Fault::kAlloc, 1);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    MDS_STBL_LOBL* h = nullptr;
    const SesLobTie tie{nullptr, &tableSet_, part_, nullptr};
    EXPECT_EQ(Mds_SesLobOpen(ses(), tie, nullptr, &table_, &column_, &h, &fb, 0),
              MDS_RET_SYS_MALLOC);
    EXPECT_EQ(spi::testing::DetailOf(fb), "SES_LOBL_DSC");
    EXPECT_EQ(h, nullptr);
  }
  {
    mds::testing::FaultGuard noMemory(mds::testing::Fault::kAlloc, 1);
    MDS_FEEDBACK fb = spi::testing::NewFeedback();
    EXPECT_EQ(Mds_SesLobResNote(SesLobListOf(written), &fb, MDS_LOBRES_INSERT),
              MDS_RET_SYS_MALLOC);
    EXPECT_EQ(spi::testing::DetailOf(fb), "SES_TXN_LOBRES");
  }
  EXPECT_EQ(ses()->lobIdsNoted, 0u);
  EXPECT_EQ(ses()->lobControl->first, nullptr);
}

// A read-only query's list holds the LOB of a stored row: a purge through
// it is refused and the row's segments stay.
TEST_F(SesLobs, ReadOnlyListsPurgeNothing) {
  MDS_STBL_LOBL* stored = Written(LobBytes(kSegmentBytes + 3));
  const LobReference fetched = core(stored).reference;
  LobCalls lob{NewList(MDS_SESLOB_TYPE_READ)};
  core(lob.h).reference = fetched;  // as the row reader loads it
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  EXPECT_EQ(lob.Control(MDS_LOB_PURGE), MDS_RET_SESLOBNOUPD);
  EXPECT_EQ(spi::testing::DetailOf(lob.fb), "Type=1");
  EXPECT_TRUE(Stored(fetched));
  std::vector<uint8_t> back;
  ASSERT_TRUE(lob.ReadAll(kSegmentBytes, &back));
  EXPECT_EQ(back.size(), kSegmentBytes + 3);
}

// Purge of a list that writes deletes what it wrote so far; a rewind that
// modifies deletes the new value's segments, a first list's stay.
TEST_F(SesLobs, PurgeAndModifyingRewindDeleteSegments) {
  LobCalls lob{NewList()};
  ASSERT_EQ(lob.Write(LobBytes(3 * kSegmentBytes)), 0);
  EXPECT_EQ(lob.h->state, MDS_LOB_PUT);
  std::vector<uint32_t> ids;
  for (uint32_t k = 0; k < 3; ++k) ids.push_back(spi::GetLE32(core(lob.h).directory + 4 + 4 * k));
  ASSERT_EQ(lob.Control(MDS_LOB_PURGE), 0) << lob.fb.MdsTxt;
  for (uint32_t id : ids) EXPECT_TRUE(testing::StoredSegment(part_, id).empty()) << id;
  EXPECT_EQ(lob.h->state, MDS_LOB_ACQ);
  EXPECT_EQ(lob.h->length, 0u);

  for (uint32_t options : {MDS_SESLOB_TYPE_FIRST, 0u}) {
    MDS_STBL_LOBL* h = NewList(options);
    LobCalls w{h};
    ASSERT_EQ(w.Write(LobBytes(100)), 0);
    ASSERT_EQ(w.Control(MDS_LOB_FINISH), 0);
    const LobReference ref = core(h).reference;
    ASSERT_EQ(w.Control(MDS_LOB_REWIND, MDS_LOBOPT_MODIFY), 0);
    EXPECT_EQ(Gone(ref), options == 0);
    EXPECT_EQ(h->length, options == 0 ? 0u : 100u);
  }
}

// A lock conflict leaves the segment unmoved: the operation's code, the
// conflict in WCode, and a put's id given back.
TEST_F(SesLobs, LockConflictsAnswerTheirStorageCode) {
  LobCalls lob{NewList()};
  const uint32_t counter = part_->reservedWord1;
  {
    mds::testing::FaultGuard conflict(mds::testing::Fault::kRecordNotGranted, 1);
    EXPECT_EQ(lob.Write(LobBytes(kSegmentBytes)), MDS_RET_SSM_DBFPUT);
    EXPECT_EQ(lob.fb.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_EQ(lob.fb.RCode, MDS_RET_SSM_DBFPUT);
  }
  EXPECT_EQ(part_->reservedWord1, counter);
  ASSERT_EQ(lob.Control(MDS_LOB_PURGE), 0);
  ASSERT_EQ(lob.Write(LobBytes(10)), 0);
  ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0);
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  std::vector<uint8_t> piece;
  {
    // A deadlock on every attempt: the store gives up after its 16th.
    mds::testing::FaultGuard conflict(mds::testing::Fault::kRecordDeadlock, 1, /*sticky=*/true);
    EXPECT_EQ(lob.ReadOnce(100, &piece), MDS_RET_SSM_DBFGET);
    EXPECT_EQ(lob.fb.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_EQ(conflict.fired(), 16u);
  }
  {
    mds::testing::FaultGuard conflict(mds::testing::Fault::kRecordDeadlock, 2, /*sticky=*/true);
    EXPECT_EQ(lob.Control(MDS_LOB_PURGE), MDS_RET_SSM_DBFDEL);
    EXPECT_EQ(lob.fb.WCode, MDS_RET_WARN_SSM_RESP);
  }
}

// A segment's put, get and delete hold no lock of their own before or
// after: one that meets a deadlock (two writers updating the record counts
// of the LOB file) is run again inside the store, up to 16 times in all,
// so that concurrent LOB writers do not see conflicts the library resolves
// by itself. A refused lock (a time-out) is answered at once.
TEST_F(SesLobs, ADeadlockedSegmentIsRunAgainInsideTheStore) {
  using mds::testing::Fault;
  using mds::testing::FaultGuard;
  const std::vector<uint8_t> bytes = LobBytes(3 * kSegmentBytes + 10);
  LobCalls lob{NewList()};
  {
    FaultGuard conflicts(Fault::kRecordDeadlock, 1, FaultGuard::Times{15});
    ASSERT_EQ(lob.Write(bytes), 0) << lob.fb.MdsTxt;
    ASSERT_EQ(lob.Control(MDS_LOB_FINISH), 0) << lob.fb.MdsTxt;
    EXPECT_EQ(conflicts.fired(), 15u);
  }
  EXPECT_TRUE(Stored(core(lob.h).reference));
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  std::vector<uint8_t> back;
  {
    FaultGuard conflicts(Fault::kRecordDeadlock, 1, FaultGuard::Times{15});
    ASSERT_TRUE(lob.ReadAll(100000, &back));
    EXPECT_EQ(conflicts.fired(), 15u);
  }
  EXPECT_EQ(back, bytes);
  const LobReference ref = core(lob.h).reference;
  {
    FaultGuard conflicts(Fault::kRecordDeadlock, 1, FaultGuard::Times{15});
    ASSERT_EQ(lob.Control(MDS_LOB_PURGE), 0) << lob.fb.MdsTxt;
    EXPECT_EQ(conflicts.fired(), 15u);
  }
  EXPECT_TRUE(Gone(ref));

  // The 16th deadlock in a row is the caller's: a conflict, the segment not
  // put, its id given back.
  LobCalls next{NewList()};
  const uint32_t counter = part_->reservedWord1;
  {
    FaultGuard conflicts(Fault::kRecordDeadlock, 1, FaultGuard::Times{16});
    EXPECT_EQ(next.Write(LobBytes(kSegmentBytes)), MDS_RET_SSM_DBFPUT);
    EXPECT_EQ(next.fb.WCode, MDS_RET_WARN_SSM_RESP);
    EXPECT_EQ(conflicts.calls(), 16u);
  }
  EXPECT_EQ(part_->reservedWord1, counter);
  {
    FaultGuard refused(Fault::kRecordNotGranted, 1);
    EXPECT_EQ(next.Write(LobBytes(kSegmentBytes)), MDS_RET_SSM_DBFPUT);
    EXPECT_EQ(refused.calls(), 1u);
  }
  ASSERT_EQ(next.Control(MDS_LOB_PURGE), 0) << next.fb.MdsTxt;
}

// A stored segment that is no zlib stream answers the inflate code; a
// missing one ends the data.
TEST_F(SesLobs, DamagedAndMissingSegments) {
  MDS_STBL_LOBL* h = Written(LobBytes(100));
  const std::vector<uint8_t> directory = Content(part_, core(h).reference.directoryIds[0]);
  uint32_t data = spi::GetLE32(directory.data() + 4);
  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(mds::storage::RecordPut(&part_->file, nullptr,
                                      {reinterpret_cast<const uint8_t*>(&data), sizeof data},
                                      garbage, mds::storage::PutMode::kOverwrite)
                  .ok());
  LobCalls lob{h};
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  std::vector<uint8_t> piece;
  EXPECT_EQ(lob.ReadOnce(1000, &piece), MDS_RET_SESZLIBIERR);
  EXPECT_EQ(spi::testing::DetailOf(lob.fb).rfind("zlib rc=", 0), 0u) << lob.fb.MdsTxt;

  ASSERT_TRUE(mds::storage::RecordDelete(&part_->file, nullptr,
                                         {reinterpret_cast<const uint8_t*>(&data), sizeof data})
                  .ok());
  ASSERT_EQ(lob.Control(MDS_LOB_REWIND), 0);
  EXPECT_EQ(lob.ReadOnce(1000, &piece), MDS_RET_WARN);
  EXPECT_EQ(lob.fb.WCode, MDS_RET_WARN_EOD);
  EXPECT_EQ(lob.Control(MDS_LOB_PURGE), 0) << lob.fb.MdsTxt;  // what is left goes
}

// On a shared instance ids come from the file's sequence, outside the
// unit of work: an abort cannot hand out again an id whose segment stays.
class SharedSesLobs : public SesLobs {
 protected:
  void SetUp() override { StartLobs({.kind = ScratchKind::kShared}); }
};

TEST_F(SharedSesLobs, AbortedUnitOfWorkHandsOutNoIdTwice) {
  ASSERT_EQ(SessionTest::Begin(hdl_), 0);
  MDS_STBL_LOBL* first = Written(LobBytes(kSegmentBytes + 1));
  const LobReference kept = core(first).reference;  // never noted: its row was not written
  ASSERT_EQ(Abort(hdl_), 0);
  ASSERT_TRUE(Stored(kept));
  ASSERT_EQ(SessionTest::Begin(hdl_), 0);
  LobCalls next{NewList()};
  EXPECT_EQ(next.Write(LobBytes(kSegmentBytes + 1)), 0) << next.fb.MdsTxt;
  EXPECT_EQ(next.Control(MDS_LOB_FINISH), 0) << next.fb.MdsTxt;
  EXPECT_GT(core(next.h).reference.directoryIds[0], kept.directoryIds[0]);
  EXPECT_EQ(part_->reservedWord1, 0u);  // the counter is not a shared instance's
  ASSERT_EQ(Commit(hdl_), 0);
  EXPECT_TRUE(Stored(kept));
}

}  // namespace
}  // namespace mds::data
