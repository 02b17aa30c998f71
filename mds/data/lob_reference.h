// The LOB reference: the 80-byte value of a LOB column in a stored row,
// which names the directory segments of the LOB in the table set's LOB
// file, and the body of a LOB journal entry. A list keeps its reference
// decoded; the row encoder and reader move it to and from the row through
// the encoder and decoder below.
//
//   offset  width  field
//        0      1  previous state (1 in a stored row)
//        1      1  state (3 in a stored row)
//        2      2  directory count, 0 to 17
//        4      4  character length
//        8      4  length in bytes
//       12     68  17 directory segment ids; only the first count mean anything
//
// Numbers are little-endian.
#pragma once

#include <cstdint>
#include <span>

namespace mds::data {

constexpr std::size_t kLobReferenceBytes = 80;
constexpr uint16_t kLobReferenceDirectories = 17;

struct LobReference {
  uint8_t previousState;
  uint8_t state;
  uint16_t directoryCount;
  uint32_t charLength;
  uint32_t length;
  uint32_t directoryIds[kLobReferenceDirectories];
};

// The state text messages show: "IST", "ACQ", ..., "UNK" for any other.
const char* LobStateText(uint16_t state);

void EncodeLobReference(const LobReference& reference,
                        std::span<uint8_t, kLobReferenceBytes> out);
// False, *reference untouched, when the stored directory count passes 17.
bool DecodeLobReference(std::span<const uint8_t, kLobReferenceBytes> in,
                        LobReference* reference);

}  // namespace mds::data
