/*
 * Grows the row table's text and UTF-16 work areas to a requested room, replacing only an area
 * that is missing or smaller than asked.
 */
#include "jmr/accessor_work_areas.h"

#include "jmr/bridge_heap.h"

namespace jmr {

bool EnsureWorkAreas(JMR_RTBL_DSC* rt, WorkAreaRoom room) {
  // For example, an area of 512 bytes with 1024 asked is replaced, while one of 2048 bytes is kept
  // as it is.
  const bool text = rt->textWork == nullptr || rt->textWorkBytes < room.textBytes;
  const bool utf16 = rt->utf16Work == nullptr || rt->utf16WorkUnits < room.utf16Units;
  // Both new blocks first, so that a failure changes neither area.
  void* newText = text ? AllocBlock(static_cast<std::size_t>(room.textBytes)) : nullptr;
  void* newUtf16 =
      utf16 ? AllocBlock(static_cast<std::size_t>(room.utf16Units) * sizeof(char16_t)) : nullptr;
  // If either needed block is missing, any block just obtained is handed back and the call reports
  // false.
  if ((text && newText == nullptr) || (utf16 && newUtf16 == nullptr)) {
    FreeBlock(newText);
    FreeBlock(newUtf16);
    return false;
  }
  if (text) {
    FreeBlock(rt->textWork);
    rt->textWork = static_cast<char*>(newText);
    rt->textWorkBytes = room.textBytes;
  }
  if (utf16) {
    FreeBlock(rt->utf16Work);
    rt->utf16Work = static_cast<char16_t*>(newUtf16);
    rt->utf16WorkUnits = room.utf16Units;
  }
  return true;
}

}  // namespace jmr
