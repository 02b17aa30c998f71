/*
 * Builds and checks the one-block table-create input. NewCreateInput lays the header, the columns,
 * an optional key input and the index inputs end to end in one zeroed block. CheckCreateInput
 * first checks the header's id word, size and counts. It then uses PlacePart to confirm that each
 * caller-supplied pointer lies aligned inside the room behind the header. Columns are placed
 * first, the key is tested against the columns, and the indexes against both. The requested page
 * size is settled only after every part has passed.
 */
#include "mds/admin/create_input.h"

#include <cstring>

#include "mds/admin/page_size.h"
#include "mds/registry/ds_registry.h"
#include "spi/crt_alloc.h"
#include "spi/feedback.h"

namespace mds::admin {
namespace {

constexpr const char* kInputItem = "MDS_INP_TATT";
constexpr const char* kColumnItem = "MDS_INP_TCOL";
constexpr const char* kKeyItem = "MDS_INP_TKEY";
constexpr const char* kIndexItem = "MDS_INP_TIDX";

// A part of the block by address, compared as numbers: a pointer from the
// caller is not known to point into the block until these say so.
struct Span {
  uintptr_t begin;
  uintptr_t end;
  // Half-open ranges, so parts that merely touch do not overlap; an empty Span{} (no key given)
  // overlaps nothing, since 0 < other.end never holds against begin 0 and end 0.
  bool Overlaps(const Span& other) const { return begin < other.end && other.begin < end; }
};

// Where `count` parts of type T at `first` lie, when they lie inside the
// block's room behind the header and are aligned for T.
template <typename T>
bool PlacePart(const Span& room, const T* first, std::size_t count, Span* at) {
  const auto begin = reinterpret_cast<uintptr_t>(first);
  if (begin % alignof(T) != 0 || begin < room.begin || begin > room.end) return false;
  // Dividing instead of multiplying keeps count * sizeof(T) from overflowing; e.g. 100 bytes left,
  // sizeof(T) 24 and count 5 gives 100/24 = 4 < 5, so the part is refused.
  if ((room.end - begin) / sizeof(T) < count) return false;
  *at = Span{begin, begin + count * sizeof(T)};
  return true;
}

}  // namespace

int32_t CheckCreateCounts(int32_t cntCol, int32_t cntIdx, MDS_FEEDBACK* fb) {
  if (cntCol < 1) return spi::Fail(fb, MDS_RET_ADMTBLNOCOL);
  if (cntCol > MDS_TATT_MAX_COLS) return spi::Fail(fb, MDS_RET_ADMTBLMAXCOL);
  if (cntIdx < 0 || cntIdx > MDS_TATT_MAX_IDX) return spi::Fail(fb, MDS_RET_ADMIDXMAXIDX);
  return MDS_RET_OK;
}

int32_t NewCreateInput(int32_t cntCol, int32_t cntIdx, bool withKey, MDS_INP_TATT** out,
                       MDS_FEEDBACK* fb) {
  *out = nullptr;
  const std::size_t size = CreateInputSize(cntCol, withKey, cntIdx);
  void* block = spi::CrtAllocZeroed(size);
  if (block == nullptr) return spi::Fail(fb, MDS_RET_SYS_MALLOC, kInputItem);
  auto* input = static_cast<MDS_INP_TATT*>(block);
  input->FMTID = MDS_INP_TATT_FMTID;
  input->size = static_cast<uint32_t>(size);
  input->cntCol = static_cast<int16_t>(cntCol);
  input->cntIdx = static_cast<int16_t>(cntIdx);
  // Parts follow the header in the order columns, key, indexes; the key and index pointers are
  // only set when those parts exist, leaving them null from the zeroed block otherwise.
  auto* at = static_cast<uint8_t*>(block) + sizeof(MDS_INP_TATT);
  input->colSet = reinterpret_cast<MDS_INP_TCOL*>(at);
  for (int32_t i = 0; i < cntCol; ++i) {
    input->colSet[i].seqNo = static_cast<int16_t>(i + 1);
    std::memset(input->colSet[i].dataType, ' ', MDS_NDT_NAME_LEN);
  }
  at += cntCol * sizeof(MDS_INP_TCOL);
  if (withKey) {
    input->tblKey = reinterpret_cast<MDS_INP_TKEY*>(at);
    input->tblKey->FMTID = MDS_INP_TKEY_FMTID;
    input->tblKey->ownerId = MDS_INP_TATT_FMTID;
    at += sizeof(MDS_INP_TKEY);
  }
  if (cntIdx > 0) {
    input->tblIdx = reinterpret_cast<MDS_INP_TIDX*>(at);
    for (int32_t i = 0; i < cntIdx; ++i) {
      input->tblIdx[i].FMTID = MDS_INP_TIDX_FMTID;
      input->tblIdx[i].ownerId = MDS_INP_TATT_FMTID;
    }
  }
  *out = input;
  return MDS_RET_OK;
}

int32_t CheckCreateInput(MDS_INP_TATT* input, MDS_FEEDBACK* fb) {
  if (input == nullptr || input->FMTID != MDS_INP_TATT_FMTID ||
      input->size < sizeof(MDS_INP_TATT) || input->size > kCreateInputMax) {
    return spi::Fail(fb, MDS_RET_IVL_REF, kInputItem);
  }
  if (input->colSet == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, kColumnItem);
  if (input->cntCol < 1) return spi::Fail(fb, MDS_RET_ADMTBLNOCOL);
  if (input->cntCol > MDS_TATT_MAX_COLS) return spi::Fail(fb, MDS_RET_ADMTBLMAXCOL);
  // Runs before the range check, so a negative index count skips this test and is answered with
  // 280 below.
  if (input->cntIdx > 0 && input->tblIdx == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, kIndexItem);
  if (input->cntIdx < 0 || input->cntIdx > MDS_TATT_MAX_IDX) {
    return spi::Fail(fb, MDS_RET_ADMIDXMAXIDX);
  }

  const auto base = reinterpret_cast<uintptr_t>(input);
  // The room starts behind the header, so no part may alias the header words themselves.
  const Span room{base + sizeof(MDS_INP_TATT), base + input->size};
  Span columns{};
  if (!PlacePart(room, input->colSet, input->cntCol, &columns)) {
    return spi::Fail(fb, MDS_RET_IVL_REF, kColumnItem);
  }
  Span key{};
  if (input->tblKey != nullptr &&
      (!PlacePart(room, input->tblKey, 1, &key) || key.Overlaps(columns))) {
    return spi::Fail(fb, MDS_RET_IVL_REF, kKeyItem);
  }
  Span indexes{};
  // A null index pointer is only refused above when indexes are counted; with cntIdx 0 it is never
  // examined.
  if (input->cntIdx > 0 && (!PlacePart(room, input->tblIdx, input->cntIdx, &indexes) ||
                            indexes.Overlaps(columns) || indexes.Overlaps(key))) {
    return spi::Fail(fb, MDS_RET_IVL_REF, kIndexItem);
  }
  return SettleRequestedPageSize(&input->pageSize, fb);
}

}  // namespace mds::admin
