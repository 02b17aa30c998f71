// The heap sub-allocator: many small, zeroed, 8-byte-aligned elements served
// out of large areas, all returned to the C heap at once when their head is
// destroyed.
//
// A head belongs to the services vector it was made through (its HobList)
// and is destroyed at the latest when that vector is unbound; it is
// destroyed only through that vector. The five operations are slots 9 to 13
// of the vector; the SQL parser is their main caller.
//
// Threads: a head is used by one thread at a time (its areas and free queue
// are not locked). The heads of one vector may be used by different threads
// at once, and Spi_Hob_Create and Spi_Hob_Destroy may run on one vector
// from several threads: one process-wide mutex guards every vector's head
// list and its counters. The unbind walks the list without it, as no other
// thread may use a vector that is being unbound.
//
// Lists are doubly linked the same way throughout: a member's back link
// points at the link field that points at the member, and a list's tail
// points at the link field of its last member (its own first-member field
// while empty). Field order is fixed; the layout is the natural 64-bit one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "spi/block_ids.h"
#include "spi/mds_feedback.h"
#include "spi/spi_vector.h"

extern "C" {

struct SPI_HOB_AREA;
struct SPI_HOB_FAQE;

// One heap.
struct SPI_HOB_HEAD {
  SPI_HOB_HEAD* pNext;         // the vector's head list
  SPI_HOB_HEAD** ppPrev;
  SPI_HOB_AREA* pFirstArea;    // areas in creation order
  SPI_HOB_AREA** ppAreaTail;
  SPI_HOB_FAQE* pFirstFree;    // freed pieces in order of freeing
  SPI_HOB_FAQE** ppFreeTail;
  uint32_t FMTID;              // 0x06110040; 0 once destroyed
  SPI_HOB_AREA* pCurArea;      // the area the last new-area step made
  int32_t AreaSize;            // bytes per area
  uint32_t Flags;              // SPI_HOB_DESTROYED
  int32_t AreaBytes;           // bytes of all areas
  int32_t PeakAreaBytes;       // the largest AreaBytes has been
  int32_t CtlBytes;            // bytes of the head and the area blocks
  int32_t CtlBlocks;           // the head and one per area
  int32_t Allocs;              // successful element allocations
  int32_t Frees;               // successful element frees
  SPI_HOB_FAQE* pSpareFree;    // queue blocks kept for reuse (singly linked by pNext)
  SPI_HOB_LIST* pList;         // the list of the vector the head was made through
};

// One area: a block of AreaSize bytes handed out by bumping `Used`.
struct SPI_HOB_AREA {
  SPI_HOB_AREA* pNext;         // the head's area list
  SPI_HOB_AREA** ppPrev;
  uint32_t FMTID;              // 0x06120020
  uint32_t Reserved;
  int32_t Used;                // bytes below the bump mark
  int32_t Free;                // bytes from the bump mark to the end
  uint8_t* pStorage;           // AreaSize bytes, then the area's element map
  uint8_t* pLastByte;          // pStorage + AreaSize - 1
};

// A freed piece that did not go back to its area's bump region.
struct SPI_HOB_FAQE {
  SPI_HOB_FAQE* pNext;         // the head's free queue
  SPI_HOB_FAQE** ppPrev;
  uint32_t FMTID;              // 0x06130020
  SPI_HOB_AREA* pArea;         // the area holding the piece
  int32_t Offset;              // of the piece in the area's storage
  int32_t Length;              // bytes
  uint8_t* pStart;             // first byte of the piece
  uint8_t* pEnd;               // first byte behind it
};

// Flags word of Spi_Hob_Destroy and Spi_Hob_Free: an internal call (the
// unbind, a failed set's clean-up) that neither checks nor clears the
// feedback record and does not check the vector.
constexpr uint32_t SPI_HOB_INTERNAL = 0x40000000;
// Head flag: set when the head is destroyed.
constexpr uint32_t SPI_HOB_DESTROYED = 0x40000000;

// Slot 9: a head with areas of areaKb (1 to 1024) KB and its first area.
int32_t Spi_Hob_Create(MDS_SPI_DSC* dsc, int16_t areaKb, SPI_HOB_HEAD** head, MDS_FEEDBACK* fb);
// Slot 10: frees the head, its areas and its queue.
int32_t Spi_Hob_Destroy(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, MDS_FEEDBACK* fb, uint32_t flags);
// Slot 11: one zeroed element of `length` rounded up to a multiple of 8.
int32_t Spi_Hob_Alloc(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length, void** element,
                      MDS_FEEDBACK* fb);
// Slot 12: gives back an element; `length` is the one it was allocated with.
int32_t Spi_Hob_Free(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length, void* element,
                     MDS_FEEDBACK* fb, uint32_t flags);
// Slot 13: `count` elements chained through the pointer at `linkOffset` of
// each, the last one's link 0; all or nothing.
int32_t Spi_Hob_AllocSet(MDS_SPI_DSC* dsc, SPI_HOB_HEAD* head, int32_t length, int32_t count,
                         int32_t linkOffset, void** first, MDS_FEEDBACK* fb);

}  // extern "C"

static_assert(offsetof(SPI_HOB_HEAD, FMTID) == 6 * sizeof(void*), "id word after the links");
static_assert(offsetof(SPI_HOB_AREA, FMTID) == 2 * sizeof(void*), "id word after the links");
static_assert(offsetof(SPI_HOB_FAQE, FMTID) == 2 * sizeof(void*), "id word after the links");

// The signatures the vector's slots expect.
static_assert(std::is_same_v<decltype(&Spi_Hob_Create), PFN_Spi_Hob_Create>);
static_assert(std::is_same_v<decltype(&Spi_Hob_Destroy), PFN_Spi_Hob_Destroy>);
static_assert(std::is_same_v<decltype(&Spi_Hob_Alloc), PFN_Spi_Hob_Alloc>);
static_assert(std::is_same_v<decltype(&Spi_Hob_Free), PFN_Spi_Hob_Free>);
static_assert(std::is_same_v<decltype(&Spi_Hob_AllocSet), PFN_Spi_Hob_AllocSet>);
