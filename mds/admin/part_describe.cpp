// Key and index descriptions from a definition's parts.
#include "mds/admin/part_describe.h"

#include <algorithm>
#include <cstring>

#include "spi/crt_alloc.h"
#include "spi/return_codes.h"

namespace {

// The fields a key and an index description share, from a part of either
// kind; the column list past the part's column count stays 0.
template <typename Description, typename Part>
void FillShared(Description* d, const Part& part, uint16_t tId, char* nameCopy) {
  // kSlots counts the column slots; the assert ties them to the size of the part's column array,
  // so copying up to kSlots never reads past part.columns.
  constexpr std::size_t kSlots = sizeof(Description::keySeq) / sizeof(uint16_t);
  static_assert(sizeof(Description::keySeq) == sizeof(Part::columns));
  d->createTime = part.createTime;
  d->tId = tId;
  d->rowLen = part.keyLength;
  d->pageSize = part.pageSize;
  d->options = part.options;
  d->cntKey = part.columnCount;
  // A column count above kSlots copies only kSlots columns, while cntKey keeps the full count.
  const std::size_t columns = std::min<std::size_t>(part.columnCount, kSlots);
  std::copy_n(part.columns, columns, d->keySeq);
  // Zeroing the rest keeps a fill over an earlier, longer fill from showing its stale columns.
  std::fill(d->keySeq + columns, d->keySeq + kSlots, uint16_t{0});
  d->aigAioCnt = part.segmentCount;
  const std::string_view name = part.Name();
  // nameCopy must hold name.size() + 1 bytes, the size NameCopyBytes gives.
  std::memcpy(nameCopy, name.data(), name.size());
  nameCopy[name.size()] = '\0';
  d->name = nameCopy;
  d->nameLength = part.nameLength;
}

template <typename Description, typename Part, typename Fill>
Description* NewDescription(CTL_DSC* ctl, const Part& part, uint16_t tId, Fill fill) {
  // One zeroed block holds the description and then its name copy, which starts right past it at d
  // + 1.
  auto* d = static_cast<Description*>(
      spi::CrtAllocZeroed(sizeof(Description) + mds::admin::NameCopyBytes(part)));
  if (d == nullptr) return nullptr;
  // The owner is set before the fill, which leaves the owner word as it is.
  d->owner = ctl;
  // Both fills ignore ctl, feedback and flags and return 0, so the result is not checked.
  fill(ctl, d, &part, tId, reinterpret_cast<char*>(d + 1), nullptr, 0);
  return d;
}

}  // namespace

extern "C" int32_t Mds_MtkeyFill(CTL_DSC*, MDS_MTKEY* description, const DIR_TBLKEY* key,
                                 uint16_t tId, char* nameCopy, MDS_FEEDBACK*, uint32_t) {
  description->FMTID = MDS_MTKEY_FMTID;
  FillShared(description, *key, tId, nameCopy);
  description->reserved = 0;
  return MDS_RET_OK;
}

extern "C" int32_t Mds_MtidxFill(CTL_DSC*, MDS_MTIDX* description, const DIR_TBLIDX* index,
                                 uint16_t tId, char* nameCopy, MDS_FEEDBACK*, uint32_t) {
  description->FMTID = MDS_MTIDX_FMTID;
  FillShared(description, *index, tId, nameCopy);
  // The index number is byte 4 of the part's key.
  description->aId = index->key[4];
  description->reserved = 0;
  return MDS_RET_OK;
}

namespace mds::admin {

MDS_MTKEY* NewKeyDescription(CTL_DSC* ctl, const DIR_TBLKEY& key, uint16_t tId) {
  return NewDescription<MDS_MTKEY>(ctl, key, tId, &Mds_MtkeyFill);
}

MDS_MTIDX* NewIndexDescription(CTL_DSC* ctl, const DIR_TBLIDX& index, uint16_t tId) {
  return NewDescription<MDS_MTIDX>(ctl, index, tId, &Mds_MtidxFill);
}

}  // namespace mds::admin
