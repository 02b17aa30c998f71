/*
 * Tests of the heap sub-allocator through its five extern "C" entries. Each test makes heads on a
 * fixture-owned vector and then reads the head, area and queue fields directly to see where an
 * element came from: the bump region of the current area, another area with room, or a queued
 * piece. The checks cover the order of entry checks and the message text each failure leaves in
 * MdsTxt. They also cover element-map refusals in the free, C-heap failures at each request, and
 * the head list kept across destroys, vectors and threads.
 */
#include "spi/heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "spi/crt_alloc.h"
#include "spi/crt_alloc_testing.h"
#include "spi/return_codes.h"
#include "spi/test_vector.h"

namespace {

using spi::testing::FailingCHeap;
using spi::testing::NewFeedback;
using spi::testing::TestVector;

// Counts the head's areas by following pNext from pFirstArea; a head just made has exactly one.
int AreaCount(const SPI_HOB_HEAD* head) {
  int n = 0;
  for (const SPI_HOB_AREA* a = head->pFirstArea; a != nullptr; a = a->pNext) ++n;
  return n;
}

// Lengths in queue order. Freed pieces are appended at the tail, and a split piece keeps its place
// while shrinking. So a 32 cut for a 24-byte request stays where it was as an 8.
std::vector<int32_t> QueueLengths(const SPI_HOB_HEAD* head) {
  std::vector<int32_t> lengths;
  for (const SPI_HOB_FAQE* f = head->pFirstFree; f != nullptr; f = f->pNext) {
    lengths.push_back(f->Length);
  }
  return lengths;
}

// Each test gets its own vector, so the list counters start at zero. The helpers share `fb`, so
// MdsTxt holds the text of the last call made.
class Heap : public testing::Test {
 protected:
  // Yields null after a recorded failure, so callers assert before using the head.
  SPI_HOB_HEAD* Create(int16_t kb) {
    SPI_HOB_HEAD* head = nullptr;
    EXPECT_EQ(Spi_Hob_Create(vec.get(), kb, &head, &fb), 0) << fb.MdsTxt;
    return head;
  }
  uint8_t* Alloc(SPI_HOB_HEAD* head, int32_t length) {
    void* p = nullptr;
    EXPECT_EQ(Spi_Hob_Alloc(vec.get(), head, length, &p, &fb), 0) << fb.MdsTxt;
    return static_cast<uint8_t*>(p);
  }
  // Returns the code rather than expecting 0, because many tests want a refusal; flags 0 is the
  // external form with record and vector checks.
  int32_t Free(SPI_HOB_HEAD* head, int32_t length, void* p) {
    return Spi_Hob_Free(vec.get(), head, length, p, &fb, 0);
  }

  TestVector vec;
  MDS_FEEDBACK fb = NewFeedback();
};

TEST_F(Heap, CreateSizes) {
  // 0 and -1 lie below and 1025 above the range 1..1024; the failure detail carries the size via
  // "S=%d".
  for (int16_t kb : {0, 1025, -1}) {
    SPI_HOB_HEAD* head = nullptr;
    EXPECT_EQ(Spi_Hob_Create(vec.get(), kb, &head, &fb), MDS_RET_SPIHOBSIZE);
    EXPECT_EQ(fb.MdsTxt, "MDS_RET_SPIHOBSIZE(42)  Must be in  range 1..1024 (S=" +
                             std::to_string(kb) + ")");
    EXPECT_EQ(head, nullptr);
  }
  for (int16_t kb : {1, 1024}) {
    SPI_HOB_HEAD* head = Create(kb);
    ASSERT_NE(head, nullptr);
    const SPI_HOB_AREA* area = head->pFirstArea;
    EXPECT_EQ(head->AreaSize, kb * 1024);
    // The storage spans AreaSize bytes, pStorage through pLastByte.
    EXPECT_EQ(area->pLastByte - area->pStorage + 1, kb * 1024);
    EXPECT_EQ(area->Used + area->Free, kb * 1024);
    EXPECT_EQ(head->pCurArea, area);
    EXPECT_EQ(head->CtlBlocks, 2);
    EXPECT_EQ(head->CtlBytes, int32_t(sizeof(SPI_HOB_HEAD) + sizeof(SPI_HOB_AREA)));
    EXPECT_EQ(head->PeakAreaBytes, kb * 1024);
  }
  EXPECT_EQ(vec.heads().Created, 2);
  // Each live head adds its area size plus one head and one area block when made: 1024 + 1048576 +
  // 2 control pairs.
  EXPECT_EQ(vec.heads().TotalBytes,
            1024 + 1024 * 1024 + 2 * int32_t(sizeof(SPI_HOB_HEAD) + sizeof(SPI_HOB_AREA)));
  // The size is judged first; with a valid size the missing output pointer gives IVL_REF.
  EXPECT_EQ(Spi_Hob_Create(vec.get(), 1, nullptr, &fb), MDS_RET_IVL_REF);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_IVL_REF(10)  Required Handle missing (pHob)");
}

// Every operation checks the record first (nothing written), then the
// vector, then the head.
TEST_F(Heap, EntryChecks) {
  SPI_HOB_HEAD* head = Create(1);
  void* out = nullptr;
  // Value-initialized, so its id words are zero and it matches neither the vector's nor the head's
  // expected id.
  MDS_SPI_DSC foreign{};
  struct {
    const char* label;
    MDS_SPI_DSC* dsc;
    SPI_HOB_HEAD* head;
    int32_t want;
    const char* detail;
  } cases[] = {
      {"vector", &foreign, head, MDS_RET_SPIDSCFMID, "(MDS_SPI_DSC)"},
      {"null vector", nullptr, head, MDS_RET_SPIDSCFMID, "(MDS_SPI_DSC)"},
      {"null head", vec.get(), nullptr, MDS_RET_SPIHOBHEAD, "(Hob)"},
      {"foreign head", vec.get(), reinterpret_cast<SPI_HOB_HEAD*>(&foreign), MDS_RET_SPIHOBFMID,
       "(SPI_HOB_HEAD_FMID)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The same case through four entries. Free's element pointer, the area's first unit, is never
    // looked at because the checks stop earlier. AllocSet's own arguments (8, 1, 0) all pass, so
    // it too stops at the vector or the head.
    const int32_t got[] = {
        Spi_Hob_Alloc(c.dsc, c.head, 8, &out, &fb),
        Spi_Hob_Free(c.dsc, c.head, 8, head->pFirstArea->pStorage, &fb, 0),
        Spi_Hob_AllocSet(c.dsc, c.head, 8, 1, 0, &out, &fb),
        Spi_Hob_Destroy(c.dsc, c.head, &fb, 0),
    };
    for (int32_t rc : got) EXPECT_EQ(rc, c.want);
    // Only the last call's text remains in fb, but every call in the case leaves the same detail.
    EXPECT_NE(std::string(fb.MdsTxt).find(c.detail), std::string::npos) << fb.MdsTxt;
  }
  SPI_HOB_HEAD* created = nullptr;
  EXPECT_EQ(Spi_Hob_Create(&foreign, 1, &created, &fb), MDS_RET_SPIDSCFMID);

  MDS_FEEDBACK bad = NewFeedback();
  // A record whose id word is 0 is refused before anything is written, so RCode keeps the 77 set
  // here.
  bad.FMTID = 0;
  bad.RCode = 77;
  EXPECT_EQ(Spi_Hob_Alloc(vec.get(), head, 8, &out, &bad), MDS_RET_IVL_EHR);
  EXPECT_EQ(Spi_Hob_Alloc(vec.get(), head, 8, &out, nullptr), MDS_RET_IVL_EHR);
  EXPECT_EQ(bad.RCode, 77);
  // No allocation was counted, which shows the refusals stop before the element allocation.
  EXPECT_EQ(head->Allocs, 0);
  // The output pointer is checked after the head and before any element is made.
  EXPECT_EQ(Spi_Hob_Alloc(vec.get(), head, 8, nullptr, &fb), MDS_RET_SPIHOBEPTR);
}

TEST_F(Heap, LengthsRoundToEightAndStayInsideTheArea) {
  SPI_HOB_HEAD* head = Create(1);
  uint8_t* a = Alloc(head, 1);
  uint8_t* b = Alloc(head, 9);
  uint8_t* c = Alloc(head, 8);
  // 1 rounds to 8 and 9 to 16, so b sits 8 past a and c 16 past b; Used is 8 + 16 + 8 = 32.
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(c - b, 16);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 8, 0u);
  EXPECT_EQ(head->pFirstArea->Used, 32);

  void* p = nullptr;
  EXPECT_EQ(Spi_Hob_Alloc(vec.get(), head, 1025, &p, &fb), MDS_RET_SPIHOBELEN);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SPIHOBELEN(43)  Element len (A=1024 E=1025)");
  // Below the minimum of 1. p stays null because Spi_Hob_Alloc clears *element before the length
  // is judged.
  EXPECT_EQ(Spi_Hob_Alloc(vec.get(), head, 0, &p, &fb), MDS_RET_SPIHOBELEN);
  EXPECT_EQ(p, nullptr);

  // The whole area size fits only a fresh area, which becomes current.
  uint8_t* whole = Alloc(head, 1024);
  // The first area has 992 bytes left, so no area has room: AddArea appends a second one and makes
  // it current. That gives AreaBytes 2048 and CtlBlocks 3, and Allocs counts only the four
  // successes.
  ASSERT_EQ(AreaCount(head), 2);
  EXPECT_EQ(head->pCurArea, head->pFirstArea->pNext);
  EXPECT_EQ(whole, head->pCurArea->pStorage);
  EXPECT_EQ(head->AreaBytes, 2048);
  EXPECT_EQ(head->PeakAreaBytes, 2048);
  EXPECT_EQ(head->CtlBlocks, 3);
  EXPECT_EQ(head->Allocs, 4);
}

// Blocks from this allocator come back full of 0xEE, so any byte the heap fails to zero shows up.
void* GarbageFilled(std::size_t size) {
  void* p = std::malloc(size);
  if (p != nullptr) std::memset(p, 0xEE, size);
  return p;
}

TEST_F(Heap, ElementsComeBackZeroed) {
  SPI_HOB_HEAD* head;
  {
    spi::CrtAllocHookGuard dirty(&GarbageFilled);
    head = Create(1);
  }
  // NewArea zeroes only the element map, so these zeros come from the memset in the element
  // allocation.
  uint8_t* fresh = Alloc(head, 1024);  // the whole first area, taken from the dirty heap
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(fresh[i], 0) << i;
  ASSERT_EQ(Free(head, 1024, fresh), 0);
  // a takes offsets 0..23 and the 8-byte element sits above it. Freeing a therefore queues a
  // 24-byte piece, and the 16-byte request is cut from its front.
  uint8_t* a = Alloc(head, 24);
  Alloc(head, 8);
  std::memset(a, 0xEE, 24);
  ASSERT_EQ(Free(head, 24, a), 0);  // queued
  uint8_t* again = Alloc(head, 16);
  ASSERT_EQ(again, a);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(again[i], 0) << i;

  uint8_t* top = Alloc(head, 40);
  std::memset(top, 0xEE, 40);
  // top is at offset 32 and ends at Used (72), so the free rolls Used back to 32 and the next 40
  // bytes start there again.
  ASSERT_EQ(Free(head, 40, top), 0);  // back to the bump region
  uint8_t* reused = Alloc(head, 40);
  ASSERT_EQ(reused, top);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(reused[i], 0) << i;

  // The whole rounded length is zeroed, not only the bytes asked for.
  std::memset(reused, 0xEE, 40);
  ASSERT_EQ(Free(head, 40, reused), 0);
  // 33 rounds to 40, and all 40 bytes are zeroed.
  uint8_t* rounded = Alloc(head, 33);
  ASSERT_EQ(rounded, top);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(rounded[i], 0) << i;
}

TEST_F(Heap, FreeQueueExactFitThenSmallestSufficient) {
  SPI_HOB_HEAD* head = Create(1);
  uint8_t* e1 = Alloc(head, 16);
  uint8_t* e2 = Alloc(head, 16);
  Alloc(head, 16);
  ASSERT_EQ(Free(head, 16, e2), 0);
  // An exact fit empties the piece, so its queue block is unlinked and kept as a spare.
  EXPECT_EQ(Alloc(head, 16), e2);
  EXPECT_TRUE(QueueLengths(head).empty());

  // Pieces of 64 and 32 bytes, in that order: 24 bytes come from the 32.
  uint8_t* big = Alloc(head, 64);
  Alloc(head, 8);
  uint8_t* small = Alloc(head, 32);
  Alloc(head, 8);
  ASSERT_EQ(Free(head, 64, big), 0);
  ASSERT_EQ(Free(head, 32, small), 0);
  EXPECT_EQ(Alloc(head, 24), small);
  // The 64 is met first, but the 32 is the smallest longer piece. Its 8-byte remainder stays
  // second in the queue.
  EXPECT_EQ(QueueLengths(head), (std::vector<int32_t>{64, 8}));

  // An 8-byte piece cannot serve 16: that comes from the area, the piece stays.
  ASSERT_EQ(Free(head, 64, Alloc(head, 64)), 0);  // took the 64 piece, gave it back to the queue
  const int32_t used = head->pCurArea->Used;
  // No queued piece reaches 72 bytes, so the bump mark of the current area serves the request.
  uint8_t* fromArea = Alloc(head, 72);
  EXPECT_EQ(fromArea, head->pCurArea->pStorage + used);
  EXPECT_EQ(QueueLengths(head), (std::vector<int32_t>{8, 64}));
  EXPECT_EQ(e1, head->pFirstArea->pStorage);
}

// Pieces queued in the order given; the request is served from the first
// exact fit, else from the first of the smallest pieces that are longer.
TEST_F(Heap, WhichQueuedPieceServes) {
  const struct {
    const char* label;
    std::vector<int32_t> queued;
    int32_t request;
    std::size_t serving;  // index into `queued`
    std::vector<int32_t> left;
  } cases[] = {
      {"equal pieces: the first queued", {32, 32}, 24, 0, {8, 32}},
      {"smallest longer after a larger one", {48, 40, 32, 32}, 24, 2, {48, 40, 8, 32}},
      {"exact fit behind a smaller longer one", {32, 24, 24}, 24, 1, {32, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SPI_HOB_HEAD* head = Create(1);
    std::vector<uint8_t*> pieces;
    for (int32_t length : c.queued) {
      pieces.push_back(Alloc(head, length));
      // A spacer, so each freed piece has a live element above it and goes to the queue.
      Alloc(head, 8);  // keeps the piece from going back to the bump region
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      ASSERT_EQ(Free(head, c.queued[i], pieces[i]), 0);
    }
    EXPECT_EQ(Alloc(head, c.request), pieces[c.serving]);
    EXPECT_EQ(QueueLengths(head), c.left);
  }
}

TEST_F(Heap, FreeingTheNewestElementReturnsItToTheBumpRegion) {
  SPI_HOB_HEAD* head = Create(1);
  Alloc(head, 8);
  uint8_t* top = Alloc(head, 20);
  // 20 rounds to 24 at offset 8; offset + 24 equals Used (32), so Used drops to 8 and Free becomes
  // 1016 with no queue block.
  ASSERT_EQ(Free(head, 20, top), 0);
  EXPECT_EQ(head->pFirstArea->Used, 8);
  EXPECT_EQ(head->pFirstArea->Free, 1016);
  EXPECT_EQ(head->pFirstFree, nullptr);
  EXPECT_EQ(head->Frees, 1);

  // An element that ends on the area's last byte.
  uint8_t* last = Alloc(head, 1016);
  EXPECT_EQ(last + 1015, head->pFirstArea->pLastByte);
  EXPECT_EQ(Free(head, 1016, last), 0);
}

TEST_F(Heap, FreeRefusesWhatIsNotOneLiveElement) {
  SPI_HOB_HEAD* head = Create(1);
  uint8_t* a = Alloc(head, 16);
  uint8_t* b = Alloc(head, 16);
  Alloc(head, 16);
  uint64_t outside[2] = {};
  struct {
    const char* label;
    int32_t length;
    void* p;
    int32_t want;
    const char* txt;
  } cases[] = {
      {"null", 8, nullptr, MDS_RET_SPIHOBEPTR,
       "MDS_RET_SPIHOBEPTR(44)  Element ptr (NULL or not 8-byte multiple)"},
      {"unaligned", 8, a + 4, MDS_RET_SPIHOBEPTR,
       "MDS_RET_SPIHOBEPTR(44)  Element ptr (NULL or not 8-byte multiple)"},
      {"outside", 8, outside, MDS_RET_SPIHOBEPTR,
       "MDS_RET_SPIHOBEPTR(44)  Element ptr (Ptr not in any Heap Area)"},
      {"crossing the end", 16, head->pFirstArea->pLastByte - 7, MDS_RET_SPIHOBEPTR,
       "MDS_RET_SPIHOBEPTR(44)  Element ptr (Ptr not in any Heap Area)"},
      {"near the top of the address space", 16, reinterpret_cast<void*>(~uintptr_t{7}),
       MDS_RET_SPIHOBEPTR, "MDS_RET_SPIHOBEPTR(44)  Element ptr (Ptr not in any Heap Area)"},
      {"never allocated", 8, a + 64, MDS_RET_SPIHOBEPTR,
       "MDS_RET_SPIHOBEPTR(44)  Element ptr (Ptr not a live Element)"},
      {"interior", 8, a + 8, MDS_RET_SPIHOBEPTR,
       "MDS_RET_SPIHOBEPTR(44)  Element ptr (Ptr not a live Element)"},
      {"too short", 8, a, MDS_RET_SPIHOBELEN,
       "MDS_RET_SPIHOBELEN(43)  Element len (Q=8 not the Element length)"},
      {"two elements", 32, a, MDS_RET_SPIHOBELEN,
       "MDS_RET_SPIHOBELEN(43)  Element len (Q=32 not the Element length)"},
      {"into the bump region", 32, b + 16, MDS_RET_SPIHOBELEN,
       "MDS_RET_SPIHOBELEN(43)  Element len (Q=32 not the Element length)"},
      {"length 0", 0, a, MDS_RET_SPIHOBELEN, "MDS_RET_SPIHOBELEN(43)  Element len (A=1024 E=0)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Free(head, c.length, c.p), c.want) << c.label;
    EXPECT_STREQ(fb.MdsTxt, c.txt) << c.label;
  }
  // No refusal counted a free or queued a piece.
  EXPECT_EQ(head->Frees, 0);
  EXPECT_EQ(head->pFirstFree, nullptr);

  ASSERT_EQ(Free(head, 16, b), 0);
  // b lies below the third element and was queued; its units are now unmarked, so a second free
  // finds no live element.
  EXPECT_EQ(Free(head, 16, b), MDS_RET_SPIHOBEPTR) << "double free";
  EXPECT_EQ(QueueLengths(head), (std::vector<int32_t>{16}));
  // A length that rounds to the element's own is that element.
  EXPECT_EQ(Free(head, 9, a), 0);
}

TEST_F(Heap, AreasGrowAndTheirRoomIsReused) {
  SPI_HOB_HEAD* head = Create(1);
  // Two 512-byte elements fill the first area exactly, so the 8-byte one opens a second area.
  uint8_t* first = Alloc(head, 512);
  uint8_t* second = Alloc(head, 512);
  ASSERT_EQ(AreaCount(head), 1);
  uint8_t* third = Alloc(head, 8);
  ASSERT_EQ(AreaCount(head), 2);
  EXPECT_EQ(third, head->pCurArea->pStorage);
  // The second area now has 8 + 1000 = 1008 bytes used and 16 free.
  Alloc(head, 1000);  // the current area is nearly full now

  // Room given back in the first area is found by the walk over the areas.
  ASSERT_EQ(Free(head, 512, second), 0);
  EXPECT_EQ(Alloc(head, 256), second);
  EXPECT_EQ(AreaCount(head), 2);
  // first lies below the 256-byte element and is queued. AreaHolding finds it after the current
  // area is tried.
  EXPECT_EQ(Free(head, 512, first), 0);  // lies in a non-current area
  EXPECT_EQ(head->AreaBytes, 2048);
  // Areas added by allocation are not counted on the list, so TotalBytes stays at what the head
  // had when made.
  EXPECT_EQ(vec.heads().TotalBytes, 1024 + int32_t(sizeof(SPI_HOB_HEAD) + sizeof(SPI_HOB_AREA)))
      << "the list counts what the head had at creation";
}

TEST_F(Heap, TheCurrentAreaIsTriedFirst) {
  SPI_HOB_HEAD* head = Create(1);
  Alloc(head, 1000);             // the first area keeps 24 bytes
  uint8_t* big = Alloc(head, 512);  // a second area, now current
  ASSERT_EQ(AreaCount(head), 2);
  // The first area still has 24 bytes, but the current area is asked first and has room.
  EXPECT_EQ(Alloc(head, 16), big + 512);
  EXPECT_EQ(head->pFirstArea->Free, 24);
}

TEST_F(Heap, AllocSetChainsElements) {
  SPI_HOB_HEAD* head = Create(1);
  void* first = nullptr;
  // Three 16-byte elements come from the bump region 16 apart. Each link at offset 8 names the
  // next one.
  ASSERT_EQ(Spi_Hob_AllocSet(vec.get(), head, 16, 3, 8, &first, &fb), 0) << fb.MdsTxt;
  auto* e = static_cast<uint8_t*>(first);
  for (int i = 0; i < 2; ++i) {
    void* next;
    std::memcpy(&next, e + 8, sizeof next);
    EXPECT_EQ(next, e + 16) << i;
    e = static_cast<uint8_t*>(next);
  }
  void* last;
  std::memcpy(&last, e + 8, sizeof last);
  // The last link is zero because every element is zeroed and only earlier links are set.
  EXPECT_EQ(last, nullptr);

  // An unaligned link word works too.
  ASSERT_EQ(Spi_Hob_AllocSet(vec.get(), head, 12, 2, 3, &first, &fb), 0) << fb.MdsTxt;
  void* second;
  std::memcpy(&second, static_cast<uint8_t*>(first) + 3, sizeof second);
  EXPECT_EQ(second, static_cast<uint8_t*>(first) + 16);

  struct {
    int32_t length, count, offset;
    void** out;
    int32_t want;
    const char* txt;
  } refusals[] = {
      {16, 3, 13, &first, MDS_RET_SPIHOBEOFF, "MDS_RET_SPIHOBEOFF(45)  Element Set offset (Too big O=13 E=16)"},
      {16, 3, 9, &first, MDS_RET_SPIHOBEOFF, "MDS_RET_SPIHOBEOFF(45)  Element Set offset (Too big O=9 E=16)"},
      {16, 3, -1, &first, MDS_RET_SPIHOBEOFF, "MDS_RET_SPIHOBEOFF(45)  Element Set offset (Too big O=-1 E=16)"},
      {7, 3, 0, &first, MDS_RET_SPIHOBELEN, "MDS_RET_SPIHOBELEN(43)  Element len (Must be => 8 E=7)"},
      {16, 0, 0, &first, MDS_RET_SPIHOBECNT, "MDS_RET_SPIHOBECNT(46)  Element Set count (less than 1)"},
      {16, 3, 0, nullptr, MDS_RET_SPIHOBEPTR, "MDS_RET_SPIHOBEPTR(44)  Element ptr (ppSet NULL pointer)"},
      {2048, 1, 0, &first, MDS_RET_SPIHOBELEN, "MDS_RET_SPIHOBELEN(43)  Element len (A=1024 E=2048)"},
  };
  for (const auto& r : refusals) {
    // A refused set never writes *first, so the reset shows it stays null.
    first = nullptr;
    EXPECT_EQ(Spi_Hob_AllocSet(vec.get(), head, r.length, r.count, r.offset, r.out, &fb), r.want);
    EXPECT_STREQ(fb.MdsTxt, r.txt);
    EXPECT_EQ(first, nullptr);
  }
  // The set's own arguments are judged before the head, which only the
  // element allocations look at: a bad argument answers for itself.
  for (const auto& r : refusals) {
    // A length above the area size is judged only in the element allocation, after the head check,
    // which a null head would fail first.
    if (r.want == MDS_RET_SPIHOBELEN && r.length >= 8) continue;  // the allocation's own check
    EXPECT_EQ(Spi_Hob_AllocSet(vec.get(), nullptr, r.length, r.count, r.offset, r.out, &fb), r.want)
        << r.txt;
    EXPECT_STREQ(fb.MdsTxt, r.txt);
  }
}

TEST_F(Heap, AFailedSetLeavesTheHeadAsItWas) {
  SPI_HOB_HEAD* head = Create(1);
  Alloc(head, 8);
  const int32_t used = head->pCurArea->Used;
  void* first = nullptr;
  {
    // The elements that fit take 256 bytes each from the bump region. The first that does not
    // needs a new area, and its SPI_HOB_AREA block is the first C-heap request of the set.
    FailingCHeap oom(1);  // the new area the fifth element needs
    EXPECT_EQ(Spi_Hob_AllocSet(vec.get(), head, 256, 5, 0, &first, &fb), MDS_RET_SYS_MALLOC);
  }
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SYS_MALLOC(800)  CRT malloc (SPI_HOB_AREA)");
  EXPECT_EQ(first, nullptr);
  // FreeChain gives the elements back newest first, so each ends at Used and rolls it back to 8
  // without making queue blocks.
  EXPECT_EQ(head->pCurArea->Used, used);
  EXPECT_EQ(head->pFirstFree, nullptr);
  EXPECT_EQ(AreaCount(head), 1);
  ASSERT_EQ(Spi_Hob_AllocSet(vec.get(), head, 256, 3, 0, &first, &fb), 0);
  // A later set starts where the failed one started.
  EXPECT_EQ(first, head->pCurArea->pStorage + used);
}

TEST_F(Heap, CHeapExhaustion) {
  struct {
    int nth;
    const char* detail;
  } createCases[] = {{1, "SPI_HOB_HEAD"}, {2, "SPI_HOB_AREA"}, {3, "SPI_HOB_ASTG"}};
  for (const auto& c : createCases) {
    SPI_HOB_HEAD* head = nullptr;
    {
      FailingCHeap oom(c.nth);
      EXPECT_EQ(Spi_Hob_Create(vec.get(), 1, &head, &fb), MDS_RET_SYS_MALLOC);
    }
    EXPECT_EQ(fb.MdsTxt, std::string("MDS_RET_SYS_MALLOC(800)  CRT malloc (") + c.detail + ")");
    EXPECT_EQ(head, nullptr);
  }
  EXPECT_EQ(vec.heads().pFirst, nullptr);
  // A failed create never reaches the list, so neither its links nor its counters change.
  EXPECT_EQ(vec.heads().Created, 0);

  SPI_HOB_HEAD* head = Create(1);
  Alloc(head, 1000);
  void* p = nullptr;
  {
    // 1000 bytes leave 24 free, so 100 (rounded to 104) needs an area. The second request is its
    // storage, and NewArea frees the area block it already had.
    FailingCHeap oom(2);  // the new area's storage
    EXPECT_EQ(Spi_Hob_Alloc(vec.get(), head, 100, &p, &fb), MDS_RET_SYS_MALLOC);
    EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SYS_MALLOC(800)  CRT malloc (SPI_HOB_ASTG)");
  }
  EXPECT_EQ(AreaCount(head), 1);
  // AreaBytes grows only after an area is appended.
  EXPECT_EQ(head->AreaBytes, 1024);

  uint8_t* a = Alloc(head, 8);
  Alloc(head, 8);
  {
    // a lies below the second 8-byte element, so its free needs a queue block. With no spare kept,
    // that is the first C-heap request.
    FailingCHeap oom(1);  // the queue block
    EXPECT_EQ(Free(head, 8, a), MDS_RET_SYS_MALLOC);
    EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SYS_MALLOC(800)  CRT malloc (SPI_HOB_FAQE)");
  }
  // The failure returns before the map is unmarked, so a retry finds the element live.
  EXPECT_EQ(Free(head, 8, a), 0) << "the element stayed live";
}

TEST_F(Heap, DestroyInAnyOrderKeepsTheListSound) {
  for (int victim = 0; victim < 3; ++victim) {
    SCOPED_TRACE(victim);
    SPI_HOB_HEAD* heads[3] = {Create(1), Create(2), Create(3)};
    // Victims 0, 1 and 2 are the first, middle and last member, so each kind of unlink is covered.
    ASSERT_EQ(Spi_Hob_Destroy(vec.get(), heads[victim], &fb, 0), 0);
    SPI_HOB_HEAD* added = Create(4);
    std::vector<SPI_HOB_HEAD*> order;
    for (SPI_HOB_HEAD* h = vec.heads().pFirst; h != nullptr; h = h->pNext) order.push_back(h);
    std::vector<SPI_HOB_HEAD*> want;
    for (int i = 0; i < 3; ++i)
      if (i != victim) want.push_back(heads[i]);
    want.push_back(added);
    EXPECT_EQ(order, want);
    // The tail points at the last member's pNext, so the next append lands there.
    EXPECT_EQ(vec.heads().ppTail, &added->pNext);
    for (SPI_HOB_HEAD* h : want) ASSERT_EQ(Spi_Hob_Destroy(vec.get(), h, &fb, 0), 0);
    EXPECT_EQ(vec.heads().pFirst, nullptr);
    EXPECT_EQ(vec.heads().ppTail, &vec.heads().pFirst);
    EXPECT_EQ(vec.heads().TotalBytes, 0);
  }
  // Four heads per round over three rounds; every destroy takes back the creation bytes its head
  // added.
  EXPECT_EQ(vec.heads().Created, 12);
  EXPECT_EQ(vec.heads().Destroyed, 12);
}

// A head destroyed through a vector that did not make it would be unlinked
// from the wrong list and stay on its own after it is freed.
TEST_F(Heap, DestroyOnlyThroughTheOwningVector) {
  TestVector other;
  SPI_HOB_HEAD* mine = Create(1);
  SPI_HOB_HEAD* theirs = nullptr;
  ASSERT_EQ(Spi_Hob_Create(other.get(), 1, &theirs, &fb), 0);

  // CheckOwner compares the head's pList with this vector's list address.
  EXPECT_EQ(Spi_Hob_Destroy(other.get(), mine, &fb, 0), MDS_RET_SPIHOBFMID);
  EXPECT_STREQ(fb.MdsTxt, "MDS_RET_SPIHOBFMID(41)  Heap FMID invalid (SPI_HOB_LIST)");
  // The internal form skips the record and vector checks, but the owner check still applies.
  EXPECT_EQ(Spi_Hob_Destroy(other.get(), mine, nullptr, SPI_HOB_INTERNAL), MDS_RET_SPIHOBFMID);
  EXPECT_EQ(mine->FMTID, SPI_HOB_HEAD_FMTID);
  EXPECT_EQ(vec.heads().pFirst, mine);
  EXPECT_EQ(other.heads().pFirst, theirs);
  EXPECT_EQ(other.heads().ppTail, &theirs->pNext);
  EXPECT_EQ(other.heads().Destroyed, 0);

  SPI_HOB_HEAD* next = Create(1);
  // mine is still linked on its own list: the head made next was appended behind it.
  EXPECT_EQ(mine->pNext, next);
  EXPECT_EQ(Spi_Hob_Destroy(vec.get(), mine, &fb, 0), 0);
  EXPECT_EQ(vec.heads().pFirst, next);
}

// Every parse makes and destroys its own heads, and one vector serves the
// parses of several threads.
TEST_F(Heap, HeadsOfOneVectorComeAndGoFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &failures] {
      // Each thread has its own record, since every call writes into the record it is given.
      MDS_FEEDBACK own = NewFeedback();
      for (int i = 0; i < kRounds; ++i) {
        SPI_HOB_HEAD* head = nullptr;
        void* p = nullptr;
        if (Spi_Hob_Create(vec.get(), 1, &head, &own) != 0 ||
            Spi_Hob_Alloc(vec.get(), head, 8, &p, &own) != 0 ||
            Spi_Hob_Destroy(vec.get(), head, &own, 0) != 0)
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  // The list mutex keeps the links and counters whole, so the counts match the rounds exactly.
  EXPECT_EQ(vec.heads().Created, kThreads * kRounds);
  EXPECT_EQ(vec.heads().Destroyed, kThreads * kRounds);
  EXPECT_EQ(vec.heads().TotalBytes, 0);
  EXPECT_EQ(vec.heads().pFirst, nullptr);
  EXPECT_EQ(vec.heads().ppTail, &vec.heads().pFirst);
}

TEST_F(Heap, DestroyFreesQueuedPiecesAndGrownAreas) {
  SPI_HOB_HEAD* head = Create(1);
  std::vector<uint8_t*> elements;
  // 24-byte elements fill several 1 KB areas. A freed element with a later one above it in its
  // area goes to the queue, so destroy meets queued pieces as well as grown areas.
  for (int i = 0; i < 300; ++i) elements.push_back(Alloc(head, 24));
  for (size_t i = 0; i < elements.size(); i += 2) ASSERT_EQ(Free(head, 24, elements[i]), 0);
  ASSERT_GT(AreaCount(head), 1);
  // The leak checker of the test build sees anything left behind.
  EXPECT_EQ(Spi_Hob_Destroy(vec.get(), head, &fb, 0), 0);
  EXPECT_EQ(vec.heads().TotalBytes, 0);
}

TEST_F(Heap, InternalFormSkipsTheRecordAndVectorChecks) {
  SPI_HOB_HEAD* head = Create(1);
  uint8_t* a = Alloc(head, 8);
  Alloc(head, 8);
  // The internal Free never enters through the vector, so a cleared id word does not stop it.
  vec.get()->FMTID = 0;  // as during an unbind
  MDS_FEEDBACK untouched = NewFeedback();
  untouched.FMTID = 0;
  std::strcpy(untouched.MdsTxt, "earlier");
  // The test expects an internal success to leave the record's text as it was.
  EXPECT_EQ(Spi_Hob_Free(vec.get(), head, 8, a, &untouched, SPI_HOB_INTERNAL), 0);
  EXPECT_STREQ(untouched.MdsTxt, "earlier");
  // a is no longer live; with no record given, the failure goes into a local scratch record.
  EXPECT_EQ(Spi_Hob_Free(vec.get(), head, 8, a, nullptr, SPI_HOB_INTERNAL), MDS_RET_SPIHOBEPTR);
  // The internal destroy still needs the vector's list and passes the owner check.
  EXPECT_EQ(Spi_Hob_Destroy(vec.get(), head, nullptr, SPI_HOB_INTERNAL), 0);
  EXPECT_EQ(vec.heads().pFirst, nullptr);
  // The id word is restored so later use of the vector passes its check.
  vec.get()->FMTID = MDS_SPI_DSC_FMTID;
}

}  // namespace
