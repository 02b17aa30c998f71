#include "spi/heap.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "spi/crt_alloc.h"
#include "spi/element_map.h"
#include "spi/feedback.h"

namespace spi {
namespace {

constexpr int32_t kUnit = 8;  // element alignment and length granule
constexpr int16_t kMinAreaKb = 1;
constexpr int16_t kMaxAreaKb = 1024;

// Guards the links and counters of every vector's head list, and the
// head's links in it: heads of one vector are made and destroyed from
// several threads (each parse makes its own).
std::mutex g_listMutex;

int32_t RoundToUnit(int32_t length) { return (length + kUnit - 1) & ~(kUnit - 1); }

// The counters are 32-bit statistics; they wrap instead of overflowing.
void AddWrapping(int32_t& counter, int64_t delta) {
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(delta));
}

// Area and control bytes of a head just made.
int64_t CreationBytes(int32_t areaSize) {
  return int64_t{areaSize} + sizeof(SPI_HOB_HEAD) + sizeof(SPI_HOB_AREA);
}

template <typename T>
void Append(T**& tail, T* member) {
  member->pNext = nullptr;
  member->ppPrev = tail;
  *tail = member;
  tail = &member->pNext;
}

template <typename T>
void Unlink(T**& tail, T* member) {
  *member->ppPrev = member->pNext;
  if (member->pNext != nullptr) {
    member->pNext->ppPrev = member->ppPrev;
  } else {
    tail = member->ppPrev;
  }
}

MDS_FEEDBACK* ScratchRecord(MDS_FEEDBACK* scratch) {
  std::memset(scratch, 0, sizeof *scratch);
  scratch->FMTID = MDS_FEEDBACK_FMTID;
  return scratch;
}

// The entry of an external call: the record, then the vector.
int32_t Enter(const MDS_SPI_DSC* dsc, MDS_FEEDBACK* fb) {
  if (int32_t rc = EnterFeedback(fb)) return rc;
  if (!IdWordIs(dsc, MDS_SPI_DSC_FMTID)) return Fail(fb, MDS_RET_SPIDSCFMID, "MDS_SPI_DSC");
  return MDS_RET_OK;
}

int32_t CheckHead(const SPI_HOB_HEAD* head, MDS_FEEDBACK* fb) {
  if (head == nullptr) return Fail(fb, MDS_RET_SPIHOBHEAD, "Hob");
  if (!IdWordIs(&head->FMTID, SPI_HOB_HEAD_FMTID)) {
    return Fail(fb, MDS_RET_SPIHOBFMID, "SPI_HOB_HEAD_FMID");
  }
  return MDS_RET_OK;
}

int32_t CheckLength(const SPI_HOB_HEAD* head, int32_t length, MDS_FEEDBACK* fb) {
  if (length < 1 || length > head->AreaSize) {
    return FailF(fb, MDS_RET_SPIHOBELEN, "A=%d E=%d", head->AreaSize, length);
  }
  return MDS_RET_OK;
}

// The element map lives in the same C-heap block, behind the storage.
ElementMap MapOf(const SPI_HOB_HEAD* head, const SPI_HOB_AREA* area) {
  return ElementMap(reinterpret_cast<uint64_t*>(area->pStorage + head->AreaSize));
}

// An area with its storage and an empty element map, not yet on any list;
// null with the name of the block that the C heap refused. The storage is
// not zeroed here: every element is zeroed as it is handed out, and zeroing
// a whole 512 KB work area up front would dominate a short parse.
SPI_HOB_AREA* NewArea(int32_t areaSize, const char** refused) {
  auto* area = static_cast<SPI_HOB_AREA*>(CrtAllocZeroed(sizeof(SPI_HOB_AREA)));
  if (area == nullptr) {
    *refused = "SPI_HOB_AREA";
    return nullptr;
  }
  const std::size_t mapBytes = ElementMap::BytesFor(static_cast<uint32_t>(areaSize / kUnit));
  auto* storage = static_cast<uint8_t*>(CrtAlloc(areaSize + mapBytes));
  if (storage == nullptr) {
    CrtFree(area);
    *refused = "SPI_HOB_ASTG";
    return nullptr;
  }
  std::memset(storage + areaSize, 0, mapBytes);
  area->FMTID = SPI_HOB_AREA_FMTID;
  area->Free = areaSize;
  area->pStorage = storage;
  area->pLastByte = storage + areaSize - 1;
  return area;
}

void FreeArea(SPI_HOB_AREA* area) {
  ClearIdWord(&area->FMTID);
  CrtFree(area->pStorage);
  CrtFree(area);
}

int32_t AddArea(SPI_HOB_HEAD* head, MDS_FEEDBACK* fb, SPI_HOB_AREA** added) {
  // Area bytes are counted in 32 bits; a head never grows past what they hold.
  if (head->AreaBytes > INT32_MAX - head->AreaSize) {
    return Fail(fb, MDS_RET_SYS_MALLOC, "SPI_HOB_AREA");
  }
  const char* refused = nullptr;
  SPI_HOB_AREA* area = NewArea(head->AreaSize, &refused);
  if (area == nullptr) return Fail(fb, MDS_RET_SYS_MALLOC, refused);
  Append(head->ppAreaTail, area);
  head->pCurArea = area;
  head->AreaBytes += head->AreaSize;
  if (head->AreaBytes > head->PeakAreaBytes) head->PeakAreaBytes = head->AreaBytes;
  head->CtlBytes += static_cast<int32_t>(sizeof(SPI_HOB_AREA));
  ++head->CtlBlocks;
  *added = area;
  return MDS_RET_OK;
}

// Queue blocks that leave the queue are kept on the head for the next
// freed piece, so that freeing and reusing pieces stays off the C heap.
SPI_HOB_FAQE* NewQueueBlock(SPI_HOB_HEAD* head) {
  SPI_HOB_FAQE* block = head->pSpareFree;
  if (block != nullptr) {
    head->pSpareFree = block->pNext;
    return block;
  }
  return static_cast<SPI_HOB_FAQE*>(CrtAllocZeroed(sizeof(SPI_HOB_FAQE)));
}

void RetireQueueBlock(SPI_HOB_HEAD* head, SPI_HOB_FAQE* block) {
  ClearIdWord(&block->FMTID);
  block->ppPrev = nullptr;
  block->pNext = head->pSpareFree;
  head->pSpareFree = block;
}

// The first piece of exactly `q` bytes, else the first of the smallest
// pieces longer than `q`; its first `q` bytes become the element.
bool TakeFreePiece(SPI_HOB_HEAD* head, int32_t q, SPI_HOB_AREA** area, int32_t* offset) {
  SPI_HOB_FAQE* best = nullptr;
  for (SPI_HOB_FAQE* piece = head->pFirstFree; piece != nullptr; piece = piece->pNext) {
    if (piece->Length == q) {
      best = piece;
      break;
    }
    if (piece->Length > q && (best == nullptr || piece->Length < best->Length)) best = piece;
  }
  if (best == nullptr) return false;
  *area = best->pArea;
  *offset = best->Offset;
  best->Offset += q;
  best->pStart += q;
  best->Length -= q;
  if (best->Length < 1) {
    Unlink(head->ppFreeTail, best);
    RetireQueueBlock(head, best);
  }
  return true;
}

SPI_HOB_AREA* AreaWithRoom(SPI_HOB_HEAD* head, int32_t q) {
  if (head->pCurArea->Free >= q) return head->pCurArea;
  for (SPI_HOB_AREA* area = head->pFirstArea; area != nullptr; area = area->pNext) {
    if (area->Free >= q) return area;
  }
  return nullptr;
}

// Areas never overlap, so the one that holds the element is the first one
// in list order too; the current area is asked first because most frees
// are of recent elements. The test never adds to the caller's address, so a
// forged pointer near the top of the address space cannot wrap into an area.
SPI_HOB_AREA* AreaHolding(SPI_HOB_HEAD* head, uintptr_t address, int32_t q) {
  const auto room = static_cast<uintptr_t>(head->AreaSize - q);  // q <= AreaSize
  auto holds = [&](const SPI_HOB_AREA* area) {
    const auto storage = reinterpret_cast<uintptr_t>(area->pStorage);
    return address >= storage && address - storage <= room;
  };
  if (holds(head->pCurArea)) return head->pCurArea;
  for (SPI_HOB_AREA* area = head->pFirstArea; area != nullptr; area = area->pNext) {
    if (holds(area)) return area;
  }
  return nullptr;
}

// Inlined into the slots: the allocation and the free are the hot path.
[[gnu::always_inline]] inline int32_t AllocElement(SPI_HOB_HEAD* head, int32_t length,
                                                   void** element, MDS_FEEDBACK* fb) {
  if (int32_t rc = CheckLength(head, length, fb)) return rc;
  const int32_t q = RoundToUnit(length);
  SPI_HOB_AREA* area = nullptr;
  int32_t offset = 0;
  if (head->pFirstFree == nullptr || !TakeFreePiece(head, q, &area, &offset)) {
    area = AreaWithRoom(head, q);
    if (area == nullptr) {
      if (int32_t rc = AddArea(head, fb, &area)) return rc;
    }
    offset = area->Used;
    area->Used += q;
    area->Free -= q;
  }
  uint8_t* p = area->pStorage + offset;
  std::memset(p, 0, static_cast<std::size_t>(q));
  MapOf(head, area).Mark(static_cast<uint32_t>(offset / kUnit), static_cast<uint32_t>(q / kUnit));
  AddWrapping(head->Allocs, 1);
  *element = p;
  return MDS_RET_OK;
}

[[gnu::always_inline]] inline int32_t FreeElement(SPI_HOB_HEAD* head, int32_t length,
                                                  void* element, MDS_FEEDBACK* fb) {
  const auto address = reinterpret_cast<uintptr_t>(element);
  if (address == 0 || address % kUnit != 0) {
    return Fail(fb, MDS_RET_SPIHOBEPTR, "NULL or not 8-byte multiple");
  }
  if (int32_t rc = CheckLength(head, length, fb)) return rc;
  const int32_t q = RoundToUnit(length);
  SPI_HOB_AREA* area = AreaHolding(head, address, q);
  if (area == nullptr) return Fail(fb, MDS_RET_SPIHOBEPTR, "Ptr not in any Heap Area");

  const auto offset = static_cast<int32_t>(address - reinterpret_cast<uintptr_t>(area->pStorage));
  const auto unit = static_cast<uint32_t>(offset / kUnit);
  const auto units = static_cast<uint32_t>(q / kUnit);
  ElementMap map = MapOf(head, area);
  switch (map.Check(unit, units)) {
    case ElementMap::Fit::kElement:
      break;
    case ElementMap::Fit::kNotLive:
      return Fail(fb, MDS_RET_SPIHOBEPTR, "Ptr not a live Element");
    case ElementMap::Fit::kWrongLength:
      return FailF(fb, MDS_RET_SPIHOBELEN, "Q=%d not the Element length", q);
  }

  if (offset + q == area->Used) {
    area->Used = offset;
    area->Free += q;
  } else {
    SPI_HOB_FAQE* piece = NewQueueBlock(head);
    if (piece == nullptr) return Fail(fb, MDS_RET_SYS_MALLOC, "SPI_HOB_FAQE");
    piece->FMTID = SPI_HOB_FAQE_FMTID;
    piece->pArea = area;
    piece->Offset = offset;
    piece->Length = q;
    piece->pStart = area->pStorage + offset;
    piece->pEnd = piece->pStart + q;
    Append(head->ppFreeTail, piece);
  }
  map.Unmark(unit, units);
  AddWrapping(head->Frees, 1);
  return MDS_RET_OK;
}

int32_t CreateHead(SPI_HOB_LIST& list, int16_t areaKb, SPI_HOB_HEAD** out, MDS_FEEDBACK* fb) {
  if (areaKb < kMinAreaKb || areaKb > kMaxAreaKb) {
    return FailF(fb, MDS_RET_SPIHOBSIZE, "S=%d", areaKb);
  }
  if (out == nullptr) return Fail(fb, MDS_RET_IVL_REF, "pHob");
  *out = nullptr;

  auto* head = static_cast<SPI_HOB_HEAD*>(CrtAllocZeroed(sizeof(SPI_HOB_HEAD)));
  if (head == nullptr) return Fail(fb, MDS_RET_SYS_MALLOC, "SPI_HOB_HEAD");
  head->ppAreaTail = &head->pFirstArea;
  head->ppFreeTail = &head->pFirstFree;
  head->AreaSize = int32_t{areaKb} * 1024;

  const char* refused = nullptr;
  SPI_HOB_AREA* area = NewArea(head->AreaSize, &refused);
  if (area == nullptr) {
    CrtFree(head);
    return Fail(fb, MDS_RET_SYS_MALLOC, refused);
  }
  Append(head->ppAreaTail, area);
  head->pCurArea = area;
  head->AreaBytes = head->PeakAreaBytes = head->AreaSize;
  head->CtlBytes = static_cast<int32_t>(sizeof(SPI_HOB_HEAD) + sizeof(SPI_HOB_AREA));
  head->CtlBlocks = 2;
  head->FMTID = SPI_HOB_HEAD_FMTID;
  head->pList = &list;

  {
    std::lock_guard lock(g_listMutex);
    Append(list.ppTail, head);
    AddWrapping(list.Created, 1);
    AddWrapping(list.TotalBytes, CreationBytes(head->AreaSize));
  }
  *out = head;
  return MDS_RET_OK;
}

// Unlinking a head from a list that does not hold it would write into the
// other list's links and leave the head on its own list after it is freed.
int32_t CheckOwner(const SPI_HOB_LIST& list, const SPI_HOB_HEAD* head, MDS_FEEDBACK* fb) {
  if (head->pList != &list) return Fail(fb, MDS_RET_SPIHOBFMID, "SPI_HOB_LIST");
  return MDS_RET_OK;
}

void DestroyHead(SPI_HOB_LIST& list, SPI_HOB_HEAD* head) {
  {
    // The list's count taken back: it counts each head at what it had when
    // it was made (areas added later are made through the allocation, which
    // does not see the list), so it stays the total of its live heads.
    std::lock_guard lock(g_listMutex);
    AddWrapping(list.Destroyed, 1);
    AddWrapping(list.TotalBytes, -CreationBytes(head->AreaSize));
    Unlink(list.ppTail, head);
  }
  ClearIdWord(&head->FMTID);
  head->Flags |= SPI_HOB_DESTROYED;
  for (SPI_HOB_AREA* area = head->pFirstArea; area != nullptr;) {
    SPI_HOB_AREA* next = area->pNext;
    FreeArea(area);
    area = next;
  }
  for (SPI_HOB_FAQE* queued : {head->pFirstFree, head->pSpareFree}) {
    while (queued != nullptr) {
      SPI_HOB_FAQE* next = queued->pNext;
      ClearIdWord(&queued->FMTID);
      CrtFree(queued);
      queued = next;
    }
  }
  CrtFree(head);
}

void* LinkOf(const void* element, int32_t linkOffset) {
  void* link;
  std::memcpy(&link, static_cast<const uint8_t*>(element) + linkOffset, sizeof link);
  return link;
}

void SetLink(void* element, int32_t linkOffset, void* link) {
  std::memcpy(static_cast<uint8_t*>(element) + linkOffset, &link, sizeof link);
}

// Gives back a chain that a set allocation could not finish. The chain is
// reversed first so that the elements go back newest first: each one that
// came from a bump region then returns to it instead of to the free queue,
// and the head is left as it was before the set.
void FreeChain(SPI_HOB_HEAD* head, int32_t length, int32_t linkOffset, void* chain) {
  void* reversed = nullptr;
  while (chain != nullptr) {
    void* next = LinkOf(chain, linkOffset);
    SetLink(chain, linkOffset, reversed);
    reversed = chain;
    chain = next;
  }
  MDS_FEEDBACK scratch;
  ScratchRecord(&scratch);
  while (reversed != nullptr) {
    void* next = LinkOf(reversed, linkOffset);
    FreeElement(head, length, reversed, &scratch);
    reversed = next;
  }
}

}  // namespace
}  // namespace spi

extern "C" int32_t Spi_Hob_Create(MDS_SPI_DSC* dsc, int16_t areaKb, SPI_HOB_HEAD** head,
                                  MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::Enter(dsc, fb)) return rc;
  return spi::CreateHead(dsc->HobList, areaKb, head, fb);
}

extern "C" int32_t Spi_Hob_Destroy(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, MDS_FEEDBACK* fb,
                                   uint32_t flags) {
  MDS_FEEDBACK scratch;
  if ((flags & SPI_HOB_INTERNAL) != 0) {
    if (fb == nullptr) fb = spi::ScratchRecord(&scratch);
    // The internal caller still names the vector whose list holds the head.
    if (dsc == nullptr) return spi::Fail(fb, MDS_RET_SPIDSCFMID, "MDS_SPI_DSC");
  } else if (int32_t rc = spi::Enter(dsc, fb)) {
    return rc;
  }
  if (int32_t rc = spi::CheckHead(head, fb)) return rc;
  if (int32_t rc = spi::CheckOwner(dsc->HobList, head, fb)) return rc;
  spi::DestroyHead(dsc->HobList, head);
  return spi::Report(fb, MDS_RET_OK);
}

extern "C" int32_t Spi_Hob_Alloc(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length,
                                 void** element, MDS_FEEDBACK* fb) {
  if (int32_t rc = spi::Enter(dsc, fb)) return rc;
  if (int32_t rc = spi::CheckHead(head, fb)) return rc;
  if (element == nullptr) return spi::Fail(fb, MDS_RET_SPIHOBEPTR, "ppEle NULL pointer");
  *element = nullptr;
  return spi::AllocElement(head, length, element, fb);
}

extern "C" int32_t Spi_Hob_Free(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length,
                                void* element, MDS_FEEDBACK* fb, uint32_t flags) {
  MDS_FEEDBACK scratch;
  const bool internal = (flags & SPI_HOB_INTERNAL) != 0;
  if (internal) {
    if (fb == nullptr) fb = spi::ScratchRecord(&scratch);
  } else if (int32_t rc = spi::Enter(dsc, fb)) {
    return rc;
  }
  if (int32_t rc = spi::CheckHead(head, fb)) return rc;
  if (int32_t rc = spi::FreeElement(head, length, element, fb)) return rc;
  // The external entry cleared RCode already.
  return internal ? spi::Report(fb, MDS_RET_OK) : MDS_RET_OK;
}

extern "C" int32_t Spi_Hob_AllocSet(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length,
                                    int32_t count, int32_t linkOffset, void** first,
                                    MDS_FEEDBACK* fb) {
  using namespace spi;
  if (int32_t rc = Enter(dsc, fb)) return rc;
  if (first == nullptr) return Fail(fb, MDS_RET_SPIHOBEPTR, "ppSet NULL pointer");
  if (length < 8) return FailF(fb, MDS_RET_SPIHOBELEN, "Must be => 8 E=%d", length);
  if (count < 1) return Fail(fb, MDS_RET_SPIHOBECNT, "less than 1");
  // The link word is a full pointer and must lie inside the element.
  if (linkOffset < 0 || linkOffset > length - static_cast<int32_t>(sizeof(void*))) {
    return FailF(fb, MDS_RET_SPIHOBEOFF, "Too big O=%d E=%d", linkOffset, length);
  }
  // The head is checked as the element allocations check it: after the set's
  // own arguments.
  if (int32_t rc = CheckHead(head, fb)) return rc;

  void* chain = nullptr;
  void* last = nullptr;
  for (int32_t i = 0; i < count; ++i) {
    void* element = nullptr;
    if (int32_t rc = AllocElement(head, length, &element, fb)) {
      FreeChain(head, length, linkOffset, chain);
      return rc;
    }
    if (last == nullptr) {
      chain = element;
    } else {
      SetLink(last, linkOffset, element);
    }
    last = element;
  }
  *first = chain;
  return MDS_RET_OK;
}
