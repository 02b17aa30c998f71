/*
 * Returns the largest UTF-8 size of any UTF-16 element of one key, and 0 when the key has none.
 */
#include "mds/data/key_scratch.h"

#include <algorithm>

namespace mds::data {

uint32_t KeyScratchBytes(std::span<const MDS_KEY_ELEM> elements) {
  uint32_t most = 0;
  for (const MDS_KEY_ELEM& e : elements) {
    if (e.kind == MDS_KEK_UTF16) most = std::max(most, Utf8BytesOfUtf16(e.length));
  }
  return most;
}

}  // namespace mds::data
