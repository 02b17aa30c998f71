/*
 * Sizes and allocates a row-table block's UTF-16 and text work areas. AllocateWorkAreas scans the
 * store table's value columns for the longest valLen and allocates both areas. GrowWorkAreas
 * replaces only areas that are missing or too small, all-or-nothing. Sizes come from
 * WorkAreaSizesFor; for example, a longest value of 30000 bytes gives 30002 units and 30004 bytes.
 */
#include "jmr/value_work_areas.h"

#include <algorithm>

#include "jmr/bridge_heap.h"
#include "spi/row_table.h"

namespace jmr {

bool AllocateWorkAreas(JMR_RTBL_DSC* block) {
  const MDS_RRS_TBL* table = block->storeTable;
  int32_t longest = 0;
  // A null store table leaves longest at 0, which gives the minimum sizes.
  for (uint16_t i = 0; table != nullptr && i < table->vcolCnt; ++i) {
    longest = std::max<int32_t>(longest, table->vcolSet[i].valLen);
  }
  const WorkAreaSizes sizes = WorkAreaSizesFor(longest);
  block->utf16Work = static_cast<char16_t*>(
      AllocBlock(static_cast<std::size_t>(sizes.utf16Units) * sizeof(char16_t)));
  block->textWork = static_cast<char*>(AllocBlock(static_cast<std::size_t>(sizes.textBytes)));
  // The size fields are set only once both areas exist.
  if (block->utf16Work == nullptr || block->textWork == nullptr) return false;
  block->utf16WorkUnits = sizes.utf16Units;
  block->textWorkBytes = sizes.textBytes;
  return true;
}

bool GrowWorkAreas(JMR_RTBL_DSC* block, int32_t longestValue) {
  const WorkAreaSizes sizes = WorkAreaSizesFor(longestValue);
  // An area is never shrunk: a larger existing area is kept.
  const bool utf16 = block->utf16Work == nullptr || block->utf16WorkUnits < sizes.utf16Units;
  const bool text = block->textWork == nullptr || block->textWorkBytes < sizes.textBytes;
  // Both new areas first, so that a failure changes neither.
  void* newUtf16 =
      utf16 ? AllocBlock(static_cast<std::size_t>(sizes.utf16Units) * sizeof(char16_t)) : nullptr;
  void* newText = text ? AllocBlock(static_cast<std::size_t>(sizes.textBytes)) : nullptr;
  if ((utf16 && newUtf16 == nullptr) || (text && newText == nullptr)) {
    FreeBlock(newUtf16);
    FreeBlock(newText);
    return false;
  }
  if (utf16) {
    // Old areas are freed only after both replacements were obtained.
    FreeBlock(block->utf16Work);
    block->utf16Work = static_cast<char16_t*>(newUtf16);
    block->utf16WorkUnits = sizes.utf16Units;
  }
  if (text) {
    FreeBlock(block->textWork);
    block->textWork = static_cast<char*>(newText);
    block->textWorkBytes = sizes.textBytes;
  }
  return true;
}

}  // namespace jmr
