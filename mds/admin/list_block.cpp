// The list block's allocation and header.
#include "mds/admin/list_block.h"

#include <ctime>

#include "spi/crt_alloc.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::admin {

// One zeroed block holds the header, then `count` entries, then the text bytes; for example 3
// entries of 40 bytes with 20 text bytes ask for 140 bytes beyond the header.
MDS_LST_HDR* NewList(FMTID fmtid, std::size_t count, std::size_t entrySize, std::size_t texts) {
  auto* list = static_cast<MDS_LST_HDR*>(
      spi::CrtAllocZeroed(sizeof(MDS_LST_HDR) + count * entrySize + texts));
  if (list == nullptr) return nullptr;
  list->FMTID = fmtid;
  list->count = static_cast<uint32_t>(count);
  list->listTime = static_cast<int64_t>(std::time(nullptr));
  // Entries start right behind the header, where EntriesOf also looks; with count 0 the zeroing
  // leaves `entries` null.
  if (count != 0) list->entries = list + 1;
  return list;
}

int32_t ListWork::Check(MDS_FEEDBACK* fb) {
  if (out_ == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_LST_HDR");
  return MDS_RET_OK;
}

void ListWork::FreeList() {
  spi::CrtFree(list_);
  list_ = nullptr;
}

}  // namespace mds::admin
