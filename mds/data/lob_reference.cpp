/*
 * Converts a LobReference between its struct and the fixed 80-byte little-endian layout, and gives
 * the short state names used in messages. The offset constants place each field, and the
 * static_assert ties the end of the id array to the total size. Encode writes every field as it
 * stands, while decode checks only the directory count.
 */
#include "mds/data/lob_reference.h"

#include "mds/data/mds_stbl_lobl.h"
#include "spi/byte_order.h"

namespace mds::data {
namespace {

constexpr std::size_t kPrevious = 0;
constexpr std::size_t kState = 1;
constexpr std::size_t kCount = 2;
constexpr std::size_t kCharLength = 4;
constexpr std::size_t kLength = 8;
constexpr std::size_t kIds = 12;
// 12 + 4 * 17 = 80, so the ids end exactly at the buffer's end; changing either constant alone
// stops the build.
static_assert(kIds + 4 * kLobReferenceDirectories == kLobReferenceBytes);

}  // namespace

const char* LobStateText(uint16_t state) {
  switch (state) {
    case MDS_LOB_IST: return "IST";
    case MDS_LOB_ACQ: return "ACQ";
    case MDS_LOB_PUT: return "PUT";
    case MDS_LOB_EOL: return "EOL";
    case MDS_LOB_GET: return "GET";
    case MDS_LOB_EOD: return "EOD";
    case MDS_LOB_ROW: return "ROW";
    case MDS_LOB_FAIL: return "FAIL";
    // Any state outside the listed codes, such as 6 or 255, reads "UNK".
    default: return "UNK";
  }
}

void EncodeLobReference(const LobReference& reference,
                        std::span<uint8_t, kLobReferenceBytes> out) {
  uint8_t* p = out.data();
  p[kPrevious] = reference.previousState;
  p[kState] = reference.state;
  spi::PutLE16(p + kCount, reference.directoryCount);
  spi::PutLE32(p + kCharLength, reference.charLength);
  spi::PutLE32(p + kLength, reference.length);
  // All 17 slots are written, not just the first directoryCount, so unused slots are stored with
  // whatever the struct held.
  for (std::size_t i = 0; i < kLobReferenceDirectories; ++i) {
    spi::PutLE32(p + kIds + 4 * i, reference.directoryIds[i]);
  }
}

bool DecodeLobReference(std::span<const uint8_t, kLobReferenceBytes> in,
                        LobReference* reference) {
  const uint8_t* p = in.data();
  const uint16_t count = spi::GetLE16(p + kCount);
  // The count is checked before any field is assigned, so a false return leaves *reference as it
  // was; 17 itself passes.
  if (count > kLobReferenceDirectories) return false;
  reference->previousState = p[kPrevious];
  reference->state = p[kState];
  reference->directoryCount = count;
  reference->charLength = spi::GetLE32(p + kCharLength);
  reference->length = spi::GetLE32(p + kLength);
  for (std::size_t i = 0; i < kLobReferenceDirectories; ++i) {
    reference->directoryIds[i] = spi::GetLE32(p + kIds + 4 * i);
  }
  return true;
}

}  // namespace mds::data
