/*
 * Converts a key layout element to and from its 12 stored bytes with the little-endian helpers;
 * fields go one by one, so the struct's in-memory layout never reaches the file.
 */
#include "mds/directory/key_elem.h"

#include "spi/byte_order.h"

namespace mds::directory {

// | Offset | Width | Field                       |
// |--------|-------|-----------------------------|
// | 0      | 1     | kind                        |
// | 1      | 1     | flags: nullable and variant |
// | 2      | 2     | length                      |
// | 4      | 2     | column index                |
// | 6      | 2     | 0                           |
// | 8      | 4     | 0                           |

void EncodeKeyElem(const MDS_KEY_ELEM& elem, std::span<uint8_t, MDS_KEY_ELEM_LEN> out) {
  uint8_t* p = out.data();
  p[0] = elem.kind;
  p[1] = elem.flags;
  spi::PutLE16(p + 2, elem.length);
  spi::PutLE16(p + 4, elem.colIndex);
  // Literal zeros, not elem.reserved1 and reserved2, so whatever the caller left there never
  // enters the stored record.
  spi::PutLE16(p + 6, 0);
  spi::PutLE32(p + 8, 0);
}

bool DecodeKeyElem(std::span<const uint8_t, MDS_KEY_ELEM_LEN> in, MDS_KEY_ELEM* elem) {
  const uint8_t* p = in.data();
  // Kinds run contiguously from 1 to 13, so one range test rejects each unknown kind; flags,
  // length and column index are taken as they stand.
  if (p[0] < MDS_KEK_BYTES || p[0] > MDS_KEK_DATETIME) return false;
  *elem = MDS_KEY_ELEM{p[0], p[1], spi::GetLE16(p + 2), spi::GetLE16(p + 4), 0, 0};
  return true;
}

}  // namespace mds::directory
