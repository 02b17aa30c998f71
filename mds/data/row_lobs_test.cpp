/*
 * Tests the LOB column steps through whole-row encode and decode of a two-column table with one
 * BLOB, with a fake function table installed by RowLobListsGuard for each test. Each FakeList is
 * reinterpreted as a handle. The fake view copies the list's fields, control records the actions,
 * and load copies the reference and makes the first list current through g_current, which the fake
 * current returns for every item. The fixture sets both lists finished with one directory segment,
 * marks the second's reference with 0x42 at byte 12 and makes it current. Each test alters these
 * and checks the stored slot, the recorded actions or the feedback text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mds/data/row_lobs.h"
#include "mds/data/row_record.h"
#include "mds/rowtable/lob_slot.h"
#include "mds/rowtable/rowtable_testing.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

using mds::rowtable::testing::DraftedTable;
using mds::testing::Table;
using spi::testing::NewFeedback;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A stand-in for the LOB area's lists: what the codec sees of each, and
// the control actions it was given.
struct FakeList {
  uint8_t type = 0;
  uint8_t state = 0;
  bool hasBlock = true;
  bool active = true;
  uint8_t reference[kLobReferenceBytes]{};
  // Control actions in the order given; tests clear it between encodes.
  std::vector<uint32_t> actions;
  // Empty until load runs, which is how tests see that nothing was loaded.
  std::vector<uint8_t> loaded;
};
// Only the fake entries ever dereference these handles, and they undo the cast.
FakeList* Fake(MDS_STBL_LOBL* list) { return reinterpret_cast<FakeList*>(list); }
MDS_STBL_LOBL* Handle(FakeList& list) { return reinterpret_cast<MDS_STBL_LOBL*>(&list); }

// The current list of every item.
MDS_STBL_LOBL* g_current = nullptr;

// markStored is null, which EncodeLobColumn tests before calling, so no list is marked here.
constexpr RowLobLists kFakeLists = {
    /* open    */ nullptr,
    /* close   */ nullptr,
    /* current */ [](const SES_LOBITEM*) { return g_current; },
    /* view    */
    [](MDS_STBL_LOBL* l, RowLobView* out) {
      const FakeList& f = *Fake(l);
      *out = RowLobView{f.type, f.state, f.hasBlock, f.active, {}};
      std::memcpy(out->reference, f.reference, kLobReferenceBytes);
    },
    /* control */
    [](MDS_STBL_LOBL* l, uint32_t action, MDS_FEEDBACK*) -> int32_t {
      Fake(l)->actions.push_back(action);
      return 0;
    },
    /* load    */
    [](SES_LOBITEM* item, const uint8_t* ref, MDS_FEEDBACK*) -> int32_t {
      // Mirrors LoadList's effect on currency: after a load, the first list is current.
      Fake(item->first)->loaded.assign(ref, ref + kLobReferenceBytes);
      g_current = item->first;
      return 0;
    },
    /* markStored */ nullptr,
};

class RowLobs : public ::testing::Test {
 public:  // the refusal cases arrange through a plain function
  RowLobs()
      : table_(Table("S", "DOCS", {{"ID", "INTEGER"}, {"DOC", "BLOB", 0, 0x1}})),
        lists_(kFakeLists) {
    // The row image is sized to the table's external row length and starts all zero.
    image_.assign(table_.def->fields.extRowLen, 0);
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(NewRowRecord(*table_.def, image_.data(), false, &rec_, &fb), 0) << fb.MdsTxt;
    // The definition has exactly one LOB column, so lobs[0] is the DOC column's item.
    EXPECT_EQ(rec_->lobCount, 1);
    item().first = Handle(first_);
    item().second = Handle(second_);
    first_.type = MDS_LOB_TYPE_FIRST;
    second_.type = MDS_LOB_TYPE_NEW;
    first_.state = second_.state = MDS_LOB_EOL;
    // Both references have state EOL at byte 1 and one directory segment at byte 2, so both pass
    // the encoder's state check.
    for (FakeList* l : {&first_, &second_}) {
      l->reference[1] = MDS_LOB_EOL;
      l->reference[2] = 1;  // one directory segment
    }
    // A marker byte that tells the second list's reference apart from the first's in the stored
    // slot.
    second_.reference[12] = 0x42;
    // With the second list current and options 0, a default encode weighs purging the first list.
    g_current = Handle(second_);
  }
  // Frees the record and clears g_current so no later test sees this fixture's handles; the guard
  // member then restores the previous table.
  ~RowLobs() override {
    MDS_FEEDBACK fb = NewFeedback();
    FreeRowRecord(rec_, &fb);
    g_current = nullptr;
  }
  SES_LOBITEM& item() { return rec_->lobs[0]; }
  const DIR_TBLCOL& doc() const { return *table_.def->columns[1]; }
  int32_t Encode(uint32_t options = 0) {
    // A fresh feedback block makes MdsTxt hold only this call's text.
    fb_ = NewFeedback();
    return EncodeRow(rec_, &fb_, options);
  }
  int32_t Decode() {
    fb_ = NewFeedback();
    return DecodeRecord(rec_, rec_->recordLength, &fb_);
  }

  DraftedTable table_;
  RowLobListsGuard lists_;
  std::vector<uint8_t> image_;
  SES_ROWREC* rec_ = nullptr;
  FakeList first_, second_;
  MDS_FEEDBACK fb_ = NewFeedback();
};

TEST_F(RowLobs, TheCurrentListsReferenceIsStoredAsFinished) {
  // SES_ENC_READ_ONLY_LOBS makes options nonzero, so no purge is weighed; the second list is not
  // read-only, so the option has no other effect here.
  ASSERT_EQ(Encode(SES_ENC_READ_ONLY_LOBS), 0) << fb_.MdsTxt;
  const uint8_t* slot = rec_->record + doc().intOffset;
  EXPECT_EQ(slot[0], MDS_LOB_ACQ);
  EXPECT_EQ(slot[1], MDS_LOB_EOL);
  EXPECT_EQ(slot[12], 0x42);
  EXPECT_EQ(std::memcmp(slot + 2, second_.reference + 2, kLobReferenceBytes - 2), 0);
}

TEST_F(RowLobs, TheEncoderRefusesListsThatCannotGiveAReference) {
  struct Case {
    const char* name;
    void (*arrange)(RowLobs&);
    uint32_t options;
    int32_t code;
    const char* detail;
  };
  const Case cases[] = {
      {"no current list", [](RowLobs&) { g_current = nullptr; }, 0, MDS_RET_SESLOBREF,
       "Unresolved A=1"},
      {"a list of another column",
       [](RowLobs& t) { t.item().second = nullptr; }, 0, MDS_RET_SESLOBREF, "Unresolved A=1"},
      {"a list without a block", [](RowLobs& t) { t.second_.hasBlock = false; }, 0,
       MDS_RET_SESLOBREF, "Unresolved"},
      {"a LOB still being written", [](RowLobs& t) { t.second_.state = MDS_LOB_PUT; }, 0,
       MDS_RET_SESLOBSTATE, "T=3 C=2 PUT P=3 EOL"},
      {"a reference not finished", [](RowLobs& t) { t.second_.reference[1] = MDS_LOB_ACQ; }, 0,
       MDS_RET_SESLOBSTATE, "T=3 C=3 EOL P=1 ACQ"},
      {"a read-only list without the option",
       [](RowLobs& t) {
         g_current = Handle(t.first_);
         t.first_.type = MDS_LOB_TYPE_READ;
         t.first_.state = MDS_LOB_GET;
       },
       0, MDS_RET_SESLOBNOUPD, "T=1 Opts=00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The arrange functions take the fixture by reference.
    RowLobs* t = this;
    // Each case's changes are undone after it runs, so the cases stay independent.
    const FakeList savedFirst = first_, savedSecond = second_;
    MDS_STBL_LOBL* const savedFirstHandle = item().first;
    MDS_STBL_LOBL* const savedSecondHandle = item().second;
    c.arrange(*t);
    // The first case's feedback is expected to name entry 1 in its A= field.
    EXPECT_EQ(Encode(c.options), c.code);
    EXPECT_THAT(fb_.MdsTxt, HasSubstr(c.detail));
    first_ = savedFirst;
    second_ = savedSecond;
    item().first = savedFirstHandle;
    item().second = savedSecondHandle;
    g_current = Handle(second_);
  }
}

TEST_F(RowLobs, AReadOnlyListGivesItsReferenceWhenAllowed) {
  // A read list in GET state passes with the option, since read lists skip the EOL check.
  g_current = Handle(first_);
  first_.type = MDS_LOB_TYPE_READ;
  first_.state = MDS_LOB_GET;
  EXPECT_EQ(Encode(SES_ENC_READ_ONLY_LOBS), 0) << fb_.MdsTxt;
}

// An insert with the new value in the second list purges the first list's
// LOB, but not while that LOB is the one the reader loaded from a stored
// row: a statement that updated a row keeping its LOB would lose it.
TEST_F(RowLobs, AnInsertPurgesTheFirstListUnlessAStoredRowHoldsIt) {
  // Options 0, second list current, nothing loaded yet, first active and not read-only: one purge.
  ASSERT_EQ(Encode(), 0) << fb_.MdsTxt;
  EXPECT_THAT(first_.actions, ElementsAre(MDS_LOB_PURGE));

  // The row read back: the first list now holds the stored row's LOB.
  first_.reference[12] = 0x17;
  // The first list's reference goes into the stored slot with previous state ACQ, so Decode loads
  // it and sets hasLoaded.
  std::memcpy(rec_->record + doc().intOffset, first_.reference, kLobReferenceBytes);
  rec_->record[doc().intOffset] = MDS_LOB_ACQ;
  ASSERT_EQ(Decode(), 0) << fb_.MdsTxt;
  // The fake load made the first list current; the second is made current again to model a new
  // value.
  g_current = Handle(second_);
  first_.actions.clear();
  // The first list's bytes from 2 on still equal the loaded reference, so there is no purge.
  ASSERT_EQ(Encode(), 0) << fb_.MdsTxt;
  EXPECT_THAT(first_.actions, IsEmpty());

  // A first list whose LOB is another than the one read is purged.
  first_.reference[12] = 0x18;
  ASSERT_EQ(Encode(), 0) << fb_.MdsTxt;
  EXPECT_THAT(first_.actions, ElementsAre(MDS_LOB_PURGE));

  first_.actions.clear();
  // An inactive first list is never purged, even without a match.
  first_.active = false;
  ASSERT_EQ(Encode(), 0) << fb_.MdsTxt;
  EXPECT_THAT(first_.actions, IsEmpty());
}

TEST_F(RowLobs, TheReaderHandsTheReferenceToTheFirstList) {
  // This encode already purged the first list, hence the clear before decoding.
  ASSERT_EQ(Encode(), 0) << fb_.MdsTxt;
  first_.actions.clear();
  ASSERT_EQ(Decode(), 0) << fb_.MdsTxt;
  ASSERT_EQ(first_.loaded.size(), kLobReferenceBytes);
  // The stored slot held the second list's reference, so its 0x42 marker reaches the first list.
  EXPECT_EQ(first_.loaded[12], 0x42);
  EXPECT_EQ(g_current, Handle(first_));
  EXPECT_THAT(first_.actions, ElementsAre(MDS_LOB_REWIND));
}

TEST_F(RowLobs, ANullLobResetsTheFirstListAndLeavesTheImageZero) {
  // Setting the column's null bit in the image makes the encoder treat the LOB as null.
  image_[doc().nullByte] |= doc().nullBit;
  ASSERT_EQ(Encode(), 0) << fb_.MdsTxt;
  // The LOB's four image bytes are filled to show that decoding a null column zeroes its token.
  std::fill(image_.begin() + doc().extOffset, image_.begin() + doc().extOffset + 4, 0xFF);
  ASSERT_EQ(Decode(), 0) << fb_.MdsTxt;
  EXPECT_THAT(first_.actions, ElementsAre(MDS_LOB_RESET));
  EXPECT_TRUE(first_.loaded.empty());
  EXPECT_EQ(mds::rowtable::LobSlotToken(image_.data() + doc().extOffset), 0u);
}

TEST_F(RowLobs, AReferenceWithTooManyDirectorySegmentsIsRefused) {
  ASSERT_EQ(Encode(), 0) << fb_.MdsTxt;
  uint8_t* slot = rec_->record + doc().intOffset;
  // Byte 2 is the directory segment count: 18 is refused with nothing loaded, while 17 decodes.
  slot[2] = 18;
  EXPECT_EQ(Decode(), MDS_RET_SESLOBREF);
  EXPECT_THAT(fb_.MdsTxt, HasSubstr("Dir=18"));
  EXPECT_TRUE(first_.loaded.empty());
  slot[2] = 17;
  EXPECT_EQ(Decode(), 0) << fb_.MdsTxt;
}

}  // namespace
}  // namespace mds::data
