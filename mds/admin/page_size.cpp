/*
 * Settles a table-create's requested page size: out-of-range requests take the default, and what
 * remains must be a power of two of at least 512.
 */
#include "mds/admin/page_size.h"

#include <bit>

#include "spi/feedback.h"

namespace mds::admin {

int32_t SettleRequestedPageSize(uint32_t* pageSize, MDS_FEEDBACK* fb) {
  constexpr uint32_t kLargestKept = 32768;
  constexpr uint32_t kSmallestPage = 512;
  uint32_t size = *pageSize;
  // 40960 becomes 16384 here, while 12288 passes this line and is refused below.
  if (size == 0 || size > kLargestKept) size = kDefaultRequestedPageSize;
  if (size < kSmallestPage || !std::has_single_bit(size))
    return spi::FailF(fb, MDS_RET_IVL_REF, "MDS_INP_TATT pageSize=%u", size);
  *pageSize = size;
  return MDS_RET_OK;
}

}  // namespace mds::admin
