/*
 * Keeps one process-wide pool of 32-bit tokens for each class: a class holds regions, a region
 * holds segments, and a segment holds SPI_TOK_ELEMENTS elements. Acquire works under the mutex. It
 * finds or grows a segment with room, marks a free element in use, and packs element, sequence,
 * region, segment and class into the token. Resolve first tries the lock-free FindLive and falls
 * back to the locked ResolveLocked, which stores the reason for a refusal. Release, under the
 * mutex, checks that the caller's element matches, frees it and advances its sequence so the old
 * token stops resolving. Region 0 and its segment 0 of each class are members of the pool; later
 * regions and segments come from the heap and are freed only by the destructor.
 */
#include "spi/token_pool.h"

#include <atomic>

#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace spi {
namespace {

// The words a resolve reads without the mutex (region and segment
// pointers, an element's SeqNo and InUse) are written under the mutex and
// read everywhere through these.
template <typename T>
T Load(T& word, std::memory_order order = std::memory_order_relaxed) {
  // Relaxed by default; callers pass release or acquire where the order between words matters.
  return std::atomic_ref<T>(word).load(order);
}
template <typename T>
void Store(T& word, T value, std::memory_order order = std::memory_order_relaxed) {
  std::atomic_ref<T>(word).store(value, order);
}

// The token services leave the message lines to their caller.
int32_t Succeed(MDS_FEEDBACK* fb) { return StoreCodeIfAny(fb, MDS_RET_OK); }

// Elements are numbered 0 to SPI_TOK_ELEMENTS-1 with sequence 0 and free; InUse counts the live
// elements of the segment.
void InitSegment(SPI_TOK_SEG* segment, uint16_t id) {
  segment->SegId = id;
  segment->Capacity = segment->Count = SPI_TOK_ELEMENTS;
  segment->InUse = 0;
  for (uint8_t e = 0; e < SPI_TOK_ELEMENTS; ++e) segment->Ele[e] = SPI_TOK_ELE{e, 0, 0, 0, 0};
}

void InitRegion(SPI_TOK_RGN* region, uint16_t id) {
  region->RgnId = id;
  region->SegCount = 0;
  region->MaxSegs = SPI_TOK_SEGMENTS;
}

// The caller holds the mutex and has checked SegCount < SPI_TOK_SEGMENTS; the new segment's id
// equals its index, so TokenSegment of its tokens finds it again in pSeg.
SPI_TOK_SEG* AddSegment(SPI_TOK_RGN* region) {
  auto* segment = static_cast<SPI_TOK_SEG*>(CrtAllocZeroed(sizeof(SPI_TOK_SEG)));
  if (segment == nullptr) return nullptr;
  InitSegment(segment, region->SegCount);
  // Published whole: a resolve that finds the pointer finds its elements.
  Store(region->pSeg[region->SegCount++], segment, std::memory_order_release);
  return segment;
}

// Same rule as AddSegment for regions: the mutex is held and RgnCount < SPI_TOK_REGIONS was
// checked; the id is the index in pRgn.
SPI_TOK_RGN* AddRegion(SPI_TOK_CLSREC& cls) {
  auto* region = static_cast<SPI_TOK_RGN*>(CrtAllocZeroed(sizeof(SPI_TOK_RGN)));
  if (region == nullptr) return nullptr;
  InitRegion(region, cls.RgnCount);
  Store(cls.pRgn[cls.RgnCount++], region, std::memory_order_release);
  return region;
}

// Classes 1 to 13 map to indexes 0 to 12 of classes_ through tokClass - 1.
bool ClassValid(int32_t tokClass) { return tokClass >= kTokClassMin && tokClass <= kTokClassMax; }

}  // namespace

// Each class starts with one embedded region holding one embedded segment, so the first
// SPI_TOK_ELEMENTS acquires of a class allocate nothing.
TokenPool::TokenPool() {
  for (int32_t i = 0; i < kTokClassMax; ++i) {
    SPI_TOK_CLSREC& cls = classes_[i];
    cls = SPI_TOK_CLSREC{};
    cls.ClassNo = static_cast<uint16_t>(i + 1);
    cls.RgnCount = 1;
    cls.MaxRgns = SPI_TOK_REGIONS;
    cls.pRgn[0] = &firstRegions_[i];
    firstRegions_[i] = SPI_TOK_RGN{};
    InitRegion(&firstRegions_[i], 0);
    firstRegions_[i].SegCount = 1;
    firstRegions_[i].pSeg[0] = &firstSegments_[i];
    InitSegment(&firstSegments_[i], 0);
  }
}

TokenPool::~TokenPool() {
  for (SPI_TOK_CLSREC& cls : classes_) {
    for (uint16_t r = 0; r < cls.RgnCount; ++r) {
      SPI_TOK_RGN* region = cls.pRgn[r];
      // Segment 0 of region 0 and region 0 itself are pool members, so both are skipped here.
      for (uint16_t s = r == 0 ? 1 : 0; s < region->SegCount; ++s) CrtFree(region->pSeg[s]);
      if (r > 0) CrtFree(region);
    }
  }
}

// Search order: first the first segment with a free element in region order; then a new segment in
// the first region with a free segment slot; then a new region with its first segment. Failures
// store feedback and return its code.
int32_t TokenPool::FindRoomLocked(int32_t tokClass, SPI_TOK_RGN** region, SPI_TOK_SEG** segment,
                                  MDS_FEEDBACK* fb) {
  SPI_TOK_CLSREC& cls = classes_[tokClass - 1];
  for (uint16_t r = 0; r < cls.RgnCount && cls.pRgn[r] != nullptr; ++r) {
    SPI_TOK_RGN* rgn = cls.pRgn[r];
    for (uint16_t s = 0; s < rgn->SegCount && rgn->pSeg[s] != nullptr; ++s) {
      // InUse below SPI_TOK_ELEMENTS guarantees at least one free element, which Acquire's scan
      // relies on.
      if (rgn->pSeg[s]->InUse < SPI_TOK_ELEMENTS) {
        *region = rgn;
        *segment = rgn->pSeg[s];
        return MDS_RET_OK;
      }
    }
    if (rgn->SegCount < SPI_TOK_SEGMENTS) {
      *region = rgn;
      *segment = AddSegment(rgn);
      if (*segment == nullptr)
        return StoreFailureIfAnyF(fb, MDS_RET_SYS_MALLOC, "%s", "SPI_TOK_SEG");
      return MDS_RET_OK;
    }
  }
  if (cls.RgnCount >= SPI_TOK_REGIONS) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKMAX, "cls=%ld full max=%ld",
                              static_cast<long>(tokClass),
                              static_cast<long>(SPI_TOK_CLASS_MAX_LIVE));
  }
  // A region whose first segment cannot be had stays, empty; the next
  // acquire gives it its segment.
  *region = AddRegion(cls);
  if (*region == nullptr) return StoreFailureIfAnyF(fb, MDS_RET_SYS_MALLOC, "%s", "SPI_TOK_RGN");
  *segment = AddSegment(*region);
  if (*segment == nullptr) return StoreFailureIfAnyF(fb, MDS_RET_SYS_MALLOC, "%s", "SPI_TOK_SEG");
  return MDS_RET_OK;
}

int32_t TokenPool::Acquire(SPI_TOKEN* token, int32_t tokClass, SPI_TOK_ELE** element,
                           MDS_FEEDBACK* fb) {
  if (token == nullptr) return StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, "%s", "pTok");
  if (element == nullptr) return StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, "%s", "ppEle");
  *token = 0;
  *element = nullptr;
  if (!ClassValid(tokClass)) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKCLS, "cls=%ld min=%ld max=%ld",
                              static_cast<long>(tokClass), static_cast<long>(kTokClassMin),
                              static_cast<long>(kTokClassMax));
  }

  std::lock_guard<std::mutex> lock(mutex_);
  SPI_TOK_RGN* region = nullptr;
  SPI_TOK_SEG* segment = nullptr;
  if (int32_t rc = FindRoomLocked(tokClass, &region, &segment, fb)) return rc;
  SPI_TOK_ELE* ele = segment->Ele;
  while (Load(ele->InUse) != SPI_TOK_FREE) ++ele;  // the segment has room
  // User is zeroed before InUse is published with release, so a lock-free resolve that sees the
  // element in use also sees User at 0.
  ele->User = 0;
  Store(ele->InUse, SPI_TOK_INUSE, std::memory_order_release);
  ++segment->InUse;
  *token = MakeToken(ele->EleId, ele->SeqNo, static_cast<uint8_t>(region->RgnId),
                     static_cast<uint8_t>(segment->SegId), static_cast<uint8_t>(tokClass));
  *element = ele;
  return Succeed(fb);
}

// Checks run in a fixed order: class range, class byte, region, segment, element, sequence, in
// use. A token whose element was released fails at the sequence check with MDS_RET_SPITOKSEQ.
int32_t TokenPool::ResolveLocked(SPI_TOKEN token, int32_t tokClass, SPI_TOK_SEG** segment,
                                 SPI_TOK_ELE** element, MDS_FEEDBACK* fb) {
  if (!ClassValid(tokClass)) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKCLS, "Tok=%08X Cls=%ld min=%ld max=%ld", token,
                              static_cast<long>(tokClass), static_cast<long>(kTokClassMin),
                              static_cast<long>(kTokClassMax));
  }
  if (TokenClass(token) != tokClass) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKCLS, "Tok=%08X Cls=%ld", token,
                              static_cast<long>(tokClass));
  }
  SPI_TOK_CLSREC& cls = classes_[tokClass - 1];
  const uint8_t r = TokenRegion(token);
  if (r > cls.RgnCount) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKIVL, "Tok=%08X RCnt=%hd", token,
                              static_cast<short>(cls.RgnCount));
  }
  SPI_TOK_RGN* region = Load(cls.pRgn[r]);
  if (region == nullptr) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKIVL, "Tok=%08X rgn=%hd no block", token, short{r});
  }
  const uint8_t s = TokenSegment(token);
  if (s > region->SegCount || s >= SPI_TOK_SEGMENTS) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKIVL, "Tok=%08X SCnt=%hd", token,
                              static_cast<short>(region->SegCount));
  }
  SPI_TOK_SEG* seg = Load(region->pSeg[s]);
  if (seg == nullptr) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKIVL, "Tok=%08X seg=%hd no block", token, short{s});
  }
  const uint8_t e = TokenElement(token);
  if (e >= SPI_TOK_ELEMENTS) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKIVL, "Tok=%08X eleId=%hd no element", token,
                              short{e});
  }
  SPI_TOK_ELE* ele = &seg->Ele[e];
  const uint8_t seqNo = Load(ele->SeqNo);
  if (seqNo != TokenSequence(token)) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKSEQ, "Tok=%08X SeqNo=%hd", token, short{seqNo});
  }
  if (Load(ele->InUse) == SPI_TOK_FREE) {
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKIVL, "Tok=%08X eleId=%hd Free", token, short{e});
  }
  *segment = seg;
  *element = ele;
  return MDS_RET_OK;
}

// Returns null instead of storing feedback; Resolve then repeats the checks under the mutex to
// name the refusal.
SPI_TOK_ELE* TokenPool::FindLive(SPI_TOKEN token, int32_t tokClass) {
  if (!ClassValid(tokClass) || TokenClass(token) != tokClass) return nullptr;
  // Regions and segments are published whole and never taken back while
  // the pool lives.
  SPI_TOK_RGN* region =
      Load(classes_[tokClass - 1].pRgn[TokenRegion(token)], std::memory_order_acquire);
  const uint8_t s = TokenSegment(token);
  if (region == nullptr || s >= SPI_TOK_SEGMENTS) return nullptr;
  SPI_TOK_SEG* segment = Load(region->pSeg[s], std::memory_order_acquire);
  const uint8_t e = TokenElement(token);
  if (segment == nullptr || e >= SPI_TOK_ELEMENTS) return nullptr;
  SPI_TOK_ELE* ele = &segment->Ele[e];
  // A release frees the element before it advances SeqNo, and an acquire
  // marks it in use after: a sequence seen before and after an element in
  // use means the token was live in between.
  const uint8_t sequence = TokenSequence(token);
  if (Load(ele->SeqNo, std::memory_order_acquire) != sequence) return nullptr;
  if (Load(ele->InUse, std::memory_order_acquire) == SPI_TOK_FREE) return nullptr;
  // A release that came between the first two reads has advanced SeqNo, so this second read
  // refuses a token that was only briefly live.
  if (Load(ele->SeqNo) != sequence) return nullptr;
  return ele;
}

int32_t TokenPool::Resolve(SPI_TOKEN token, int32_t tokClass, SPI_TOK_ELE** element,
                           MDS_FEEDBACK* fb) {
  // Unlike Acquire, a null element pointer is the only argument refused before any lookup.
  if (element == nullptr) return StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, "%s", "ppEle");
  // Every Java call into a bridge resolves its token: a live one is found
  // without the mutex; anything else takes the locked path, which names
  // the refusal.
  if (SPI_TOK_ELE* live = FindLive(token, tokClass)) {
    *element = live;
    return Succeed(fb);
  }
  *element = nullptr;
  // ResolveLocked requires a segment out-parameter; Resolve itself does not use it.
  SPI_TOK_SEG* segment = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  if (int32_t rc = ResolveLocked(token, tokClass, &segment, element, fb)) return rc;
  return Succeed(fb);
}

// Adds the per-segment counters under the mutex; the total is a snapshot that may change as soon
// as the lock drops. Answers -1 for a class outside 1 to 13.
int32_t TokenPool::InUse(int32_t tokClass) {
  if (!ClassValid(tokClass)) return -1;
  std::lock_guard<std::mutex> lock(mutex_);
  const SPI_TOK_CLSREC& cls = classes_[tokClass - 1];
  int32_t live = 0;
  for (uint16_t r = 0; r < cls.RgnCount; ++r) {
    const SPI_TOK_RGN* region = cls.pRgn[r];
    if (region == nullptr) continue;
    for (uint16_t g = 0; g < region->SegCount; ++g) {
      if (region->pSeg[g] != nullptr) live += region->pSeg[g]->InUse;
    }
  }
  return live;
}

int32_t TokenPool::Release(SPI_TOKEN token, int32_t tokClass, SPI_TOK_ELE* element,
                           MDS_FEEDBACK* fb) {
  std::lock_guard<std::mutex> lock(mutex_);
  SPI_TOK_SEG* segment = nullptr;
  SPI_TOK_ELE* ele = nullptr;
  if (int32_t rc = ResolveLocked(token, tokClass, &segment, &ele, fb)) return rc;
  // The element must be the one Acquire handed out for this token; a mismatch is refused and
  // nothing changes.
  if (ele != element) {
    // Addresses in full width.
    return StoreFailureIfAnyF(fb, MDS_RET_SPITOKIVL, "Tok=%08X pEle=%016lX pVele=%016lX", token,
                              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(element)),
                              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ele)));
  }
  ele->User = 0;
  ele->Spare = 0;
  // Lowering the count lets FindRoomLocked pick this segment again for the next acquire.
  --segment->InUse;
  // Freed first, then the sequence advanced (wrapping at 256): a resolve
  // without the mutex that sees the new sequence sees the element free.
  Store(ele->InUse, SPI_TOK_FREE);
  Store(ele->SeqNo, static_cast<uint8_t>(ele->SeqNo + 1), std::memory_order_release);
  return Succeed(fb);
}

TokenPool& ProcessTokenPool() {
  // Never destroyed: a JVM thread may still resolve a token while the
  // process exits.
  static TokenPool* const pool = new TokenPool;
  return *pool;
}

}  // namespace spi

// The services vector is ignored: every caller reaches the same process-wide pool.
extern "C" int32_t Spi_Tok_Acquire(MDS_SPI_DSC*, SPI_TOKEN* token, int32_t tokClass,
                                   SPI_TOK_ELE** element, MDS_FEEDBACK* fb) {
  return spi::ProcessTokenPool().Acquire(token, tokClass, element, fb);
}

extern "C" int32_t Spi_Tok_Release(MDS_SPI_DSC*, SPI_TOKEN token, int32_t tokClass,
                                   SPI_TOK_ELE* element, MDS_FEEDBACK* fb) {
  return spi::ProcessTokenPool().Release(token, tokClass, element, fb);
}

// The trailing flags word is accepted and ignored.
extern "C" int32_t Spi_Tok_Resolve(MDS_SPI_DSC*, SPI_TOKEN token, int32_t tokClass,
                                   SPI_TOK_ELE** element, MDS_FEEDBACK* fb, uint32_t) {
  return spi::ProcessTokenPool().Resolve(token, tokClass, element, fb);
}
