/*
 * Tests NewCreateInput, which builds a create-table input as one block with the header first and
 * then the columns, the optional key and the indexes, and the checkers CheckCreateCounts and
 * CheckCreateInput. MakeInput builds every block under test, and OwnedInput frees it with
 * std::free. The refusal test damages one field of a fresh 3-column, 2-index, keyed block per
 * case. It expects both the return code and the exact failure line naming the refused part. The
 * acceptance test shows which caller changes pass and what pageSize reads after the check.
 */
#include "mds/admin/create_input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "spi/crt_alloc_testing.h"
#include "spi/feedback_testing.h"
#include "spi/return_codes.h"

namespace {

using mds::admin::CheckCreateInput;
using mds::admin::NewCreateInput;
using spi::testing::FailureLine;
using spi::testing::NewFeedback;

// Releases the whole input with one std::free, since the header and every part share the block
// that starts at the header.
struct FreeInput {
  void operator()(MDS_INP_TATT* input) const { std::free(input); }
};
using OwnedInput = std::unique_ptr<MDS_INP_TATT, FreeInput>;

// Uses EXPECT, not ASSERT, because the helper returns a value. After a failed build the pointer is
// null, so callers check it with ASSERT_NE before use.
OwnedInput MakeInput(int cntCol, int cntIdx, bool withKey) {
  MDS_FEEDBACK fb = NewFeedback();
  MDS_INP_TATT* input = nullptr;
  EXPECT_EQ(NewCreateInput(cntCol, cntIdx, withKey, &input, &fb), MDS_RET_OK);
  return OwnedInput(input);
}

// Byte view of the block, so part addresses can be compared as offsets from its start.
uint8_t* Base(MDS_INP_TATT* input) { return reinterpret_cast<uint8_t*>(input); }

TEST(NewCreateInput, LaysThePartsOutBehindTheHeader) {
  struct Case {
    int cntCol, cntIdx;
    bool withKey;
    std::size_t size;
  };
  // Expected sizes add the header, each column, the key and each index, in the order the parts are
  // walked below. The last case traces as 336 + 1024·336 + 276 + 16·180 = 347556.
  const Case cases[] = {
      {1, 0, false, 336 + 336},
      {3, 2, true, 336 + 3 * 336 + 276 + 2 * 180},
      {1024, 16, true, 347556},  // the largest the create accepts
  };
  for (const Case& c : cases) {
    OwnedInput input = MakeInput(c.cntCol, c.cntIdx, c.withKey);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->FMTID, MDS_INP_TATT_FMTID);
    EXPECT_EQ(input->size, c.size);
    EXPECT_EQ(input->cntCol, c.cntCol);
    EXPECT_EQ(input->cntIdx, c.cntIdx);
    // at holds where the next part must begin and advances by the size of each part just checked,
    // so every part must sit directly behind the previous one.
    uint8_t* at = Base(input.get()) + sizeof(MDS_INP_TATT);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(input->colSet), at);
    for (int i = 0; i < c.cntCol; ++i) {
      // Columns come numbered from 1, with a data type of 33 blanks and no name yet.
      EXPECT_EQ(input->colSet[i].seqNo, i + 1);
      EXPECT_EQ(std::string(input->colSet[i].dataType, 33), std::string(33, ' '));
      EXPECT_EQ(input->colSet[i].nameLen, 0);
    }
    at += c.cntCol * sizeof(MDS_INP_TCOL);
    if (c.withKey) {
      EXPECT_EQ(reinterpret_cast<uint8_t*>(input->tblKey), at);
      EXPECT_EQ(input->tblKey->FMTID, MDS_INP_TKEY_FMTID);
      // The key and each index carry the header's format id as their owner id.
      EXPECT_EQ(input->tblKey->ownerId, MDS_INP_TATT_FMTID);
      at += sizeof(MDS_INP_TKEY);
    } else {
      // Parts that were not asked for are null rather than pointing into the block.
      EXPECT_EQ(input->tblKey, nullptr);
    }
    if (c.cntIdx > 0) {
      EXPECT_EQ(reinterpret_cast<uint8_t*>(input->tblIdx), at);
      for (int i = 0; i < c.cntIdx; ++i) {
        EXPECT_EQ(input->tblIdx[i].FMTID, MDS_INP_TIDX_FMTID);
        EXPECT_EQ(input->tblIdx[i].ownerId, MDS_INP_TATT_FMTID);
      }
    } else {
      EXPECT_EQ(input->tblIdx, nullptr);
    }
    MDS_FEEDBACK fb = NewFeedback();
    // A block fresh from the builder must pass the checker, which also fills in the page size.
    EXPECT_EQ(CheckCreateInput(input.get(), &fb), MDS_RET_OK) << fb.MdsTxt;
    EXPECT_EQ(input->pageSize, 16384u);  // 0 reads as the default
  }
  // The largest case equals the exported maximum, so the checker's size limit is exactly the
  // biggest block the builder makes.
  static_assert(mds::admin::kCreateInputMax == 347556);
}

TEST(NewCreateInput, NoRoomAnswers800) {
  spi::testing::FailingCHeap heap(1);
  MDS_FEEDBACK fb = NewFeedback();
  // Starts the out pointer at a non-null stale value to show the failing call clears it.
  MDS_INP_TATT* input = reinterpret_cast<MDS_INP_TATT*>(&fb);
  EXPECT_EQ(NewCreateInput(4, 1, true, &input, &fb), MDS_RET_SYS_MALLOC);
  EXPECT_EQ(input, nullptr);
  // The failure line names the block that could not be allocated.
  EXPECT_EQ(std::string(fb.MdsTxt), FailureLine(MDS_RET_SYS_MALLOC, "MDS_INP_TATT"));
}

TEST(CheckCreateCounts, ColumnAndIndexCounts) {
  struct Case {
    int cntCol, cntIdx;
    int32_t code;
  };
  // Columns must lie in 1..1024 and indexes in 0..16; both sides of each bound are tried, and
  // negative counts get the same codes as zero or too many.
  const Case cases[] = {
      {1, 0, MDS_RET_OK},           {1024, 16, MDS_RET_OK},
      {0, 0, MDS_RET_ADMTBLNOCOL},  {-1, 0, MDS_RET_ADMTBLNOCOL},
      {1025, 0, MDS_RET_ADMTBLMAXCOL},
      {1, 17, MDS_RET_ADMIDXMAXIDX}, {1, -1, MDS_RET_ADMIDXMAXIDX},
  };
  for (const Case& c : cases) {
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(mds::admin::CheckCreateCounts(c.cntCol, c.cntIdx, &fb), c.code)
        << c.cntCol << "/" << c.cntIdx;
  }
}

// Every word of the block may have been changed by its caller: each damage
// is refused with its code and item before any part is followed.
TEST(CheckCreateInput, RefusesABlockWhosePartsDoNotLieInsideIt) {
  using Damage = std::function<void(MDS_INP_TATT*)>;
  struct Case {
    const char* what;
    Damage damage;
    int32_t code;
    const char* item;
  };
  auto shift = [](auto* p, std::ptrdiff_t bytes) {
    return reinterpret_cast<decltype(p)>(reinterpret_cast<uint8_t*>(p) + bytes);
  };
  // Shifts refer to the 3-column, 2-index, keyed layout: -336 moves the key back one column, 2·180
  // + 4 moves it past both indexes, and -200 lays the indexes over the key.
  const Case cases[] = {
      {"id word", [](MDS_INP_TATT* in) { in->FMTID = MDS_INP_TKEY_FMTID; }, MDS_RET_IVL_REF,
       "MDS_INP_TATT"},
      {"size 0", [](MDS_INP_TATT* in) { in->size = 0; }, MDS_RET_IVL_REF, "MDS_INP_TATT"},
      {"size below the header", [](MDS_INP_TATT* in) { in->size = sizeof(MDS_INP_TATT) - 1; },
       MDS_RET_IVL_REF, "MDS_INP_TATT"},
      {"size above the largest", [](MDS_INP_TATT* in) { in->size = 347557; }, MDS_RET_IVL_REF,
       "MDS_INP_TATT"},
      {"no columns", [](MDS_INP_TATT* in) { in->colSet = nullptr; }, MDS_RET_IVL_REF,
       "MDS_INP_TCOL"},
      {"column count 0", [](MDS_INP_TATT* in) { in->cntCol = 0; }, MDS_RET_ADMTBLNOCOL, ""},
      {"column count 1025", [](MDS_INP_TATT* in) { in->cntCol = 1025; }, MDS_RET_ADMTBLMAXCOL,
       ""},
      // Before the index count is range-checked.
      {"indexes counted, none given",
       [](MDS_INP_TATT* in) {
         // Both fields are damaged here; the expected code and item are the pointer's, not the
         // count's.
         in->tblIdx = nullptr;
         in->cntIdx = 17;
       },
       MDS_RET_IVL_REF, "MDS_INP_TIDX"},
      {"index count 17", [](MDS_INP_TATT* in) { in->cntIdx = 17; }, MDS_RET_ADMIDXMAXIDX, ""},
      {"index count -1", [](MDS_INP_TATT* in) { in->cntIdx = -1; }, MDS_RET_ADMIDXMAXIDX, ""},
      {"columns past the size", [](MDS_INP_TATT* in) { in->cntCol = 5; }, MDS_RET_IVL_REF,
       "MDS_INP_TCOL"},
      {"columns before the block",
       [=](MDS_INP_TATT* in) { in->colSet = shift(in->colSet, -4096); }, MDS_RET_IVL_REF,
       "MDS_INP_TCOL"},
      {"columns over the header",
       [](MDS_INP_TATT* in) { in->colSet = reinterpret_cast<MDS_INP_TCOL*>(in); },
       MDS_RET_IVL_REF, "MDS_INP_TCOL"},
      {"columns far away",
       [=](MDS_INP_TATT* in) { in->colSet = shift(in->colSet, 1 << 30); }, MDS_RET_IVL_REF,
       "MDS_INP_TCOL"},
      {"columns misaligned", [=](MDS_INP_TATT* in) { in->colSet = shift(in->colSet, 2); },
       MDS_RET_IVL_REF, "MDS_INP_TCOL"},
      {"key inside the columns",
       [=](MDS_INP_TATT* in) { in->tblKey = shift(in->tblKey, -336); }, MDS_RET_IVL_REF,
       "MDS_INP_TKEY"},
      {"key past the size",
       [=](MDS_INP_TATT* in) { in->tblKey = shift(in->tblKey, 2 * 180 + 4); }, MDS_RET_IVL_REF,
       "MDS_INP_TKEY"},
      {"key outside the block",
       [=](MDS_INP_TATT* in) { in->tblKey = shift(in->tblKey, -(1 << 20)); }, MDS_RET_IVL_REF,
       "MDS_INP_TKEY"},
      {"indexes over the key",
       [=](MDS_INP_TATT* in) { in->tblIdx = shift(in->tblIdx, -200); }, MDS_RET_IVL_REF,
       "MDS_INP_TIDX"},
      {"indexes counted past the size", [](MDS_INP_TATT* in) { in->cntIdx = 3; },
       MDS_RET_IVL_REF, "MDS_INP_TIDX"},
      {"size cut into the indexes", [](MDS_INP_TATT* in) { in->size -= 1; }, MDS_RET_IVL_REF,
       "MDS_INP_TIDX"},
      {"page size not a power of two", [](MDS_INP_TATT* in) { in->pageSize = 5000; },
       MDS_RET_IVL_REF, "MDS_INP_TATT pageSize=5000"},
  };
  // Each case starts from a new block, so only one damage is present when the checker runs; count
  // errors carry an empty item.
  for (const Case& c : cases) {
    OwnedInput input = MakeInput(3, 2, true);
    c.damage(input.get());
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(CheckCreateInput(input.get(), &fb), c.code) << c.what;
    EXPECT_EQ(std::string(fb.MdsTxt), FailureLine(c.code, c.item)) << c.what;
  }
  MDS_FEEDBACK fb = NewFeedback();
  EXPECT_EQ(CheckCreateInput(nullptr, &fb), MDS_RET_IVL_REF);
}

TEST(CheckCreateInput, AcceptsWhatTheCallerMayChoose) {
  struct Case {
    const char* what;
    std::function<void(MDS_INP_TATT*)> change;
    uint32_t pageSize;
  };
  // The key may be dropped, a zero index count leaves the index pointer unread whatever it holds,
  // and fewer columns than laid out are fine; 4096 is kept while 40960 comes back as 16384.
  const Case cases[] = {
      {"no key after all", [](MDS_INP_TATT* in) { in->tblKey = nullptr; }, 16384},
      {"no indexes, pointer left", [](MDS_INP_TATT* in) { in->cntIdx = 0; }, 16384},
      {"no indexes, pointer wild",
       [](MDS_INP_TATT* in) {
         in->cntIdx = 0;
         in->tblIdx = reinterpret_cast<MDS_INP_TIDX*>(uintptr_t{8});
       },
       16384},
      {"fewer columns than room", [](MDS_INP_TATT* in) { in->cntCol = 1; }, 16384},
      {"page size 40960", [](MDS_INP_TATT* in) { in->pageSize = 40960; }, 16384},
      {"page size 4096", [](MDS_INP_TATT* in) { in->pageSize = 4096; }, 4096},
  };
  for (const Case& c : cases) {
    OwnedInput input = MakeInput(3, 2, true);
    c.change(input.get());
    MDS_FEEDBACK fb = NewFeedback();
    EXPECT_EQ(CheckCreateInput(input.get(), &fb), MDS_RET_OK) << c.what << ": " << fb.MdsTxt;
    EXPECT_EQ(input->pageSize, c.pageSize) << c.what;
  }
}

}  // namespace
