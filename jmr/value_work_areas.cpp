#include "jmr/value_work_areas.h"

#include <algorithm>

#include "jmr/bridge_heap.h"
#include "mds/directory/row_table.h"

namespace jmr {

bool AllocateWorkAreas(JMR_RTBL_DSC* block) {
  const MDS_RRS_TBL* table = block->storeTable;
  int32_t longest = 0;
  for (uint16_t i = 0; table != nullptr && i < table->vcolCnt; ++i) {
    longest = std::max<int32_t>(longest, table->vcolSet[i].valLen);
  }
  const WorkAreaSizes sizes = WorkAreaSizesFor(longest);
  block->utf16Work = static_cast<char16_t*>(
      AllocBlock(static_cast<std::size_t>(sizes.utf16Units) * sizeof(char16_t)));
  block->textWork = static_cast<char*>(AllocBlock(static_cast<std::size_t>(sizes.textBytes)));
  if (block->utf16Work == nullptr || block->textWork == nullptr) return false;
  block->utf16WorkUnits = sizes.utf16Units;
  block->textWorkBytes = sizes.textBytes;
  return true;
}

}  // namespace jmr
