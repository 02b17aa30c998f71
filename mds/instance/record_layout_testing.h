// Test helper: the images of IdrRec and MdlRec as their layout tables fix
// them, set byte by byte (no encoder involved), so a test can hold what an
// encoder wrote, or what the file holds after inflating, against the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace mds::instance::testing {

inline void PutTime(std::vector<uint8_t>& e, int64_t createTime) {
  for (int i = 0; i < 8; ++i) e[8 + i] = static_cast<uint8_t>(static_cast<uint64_t>(createTime) >> (8 * i));
}

inline std::vector<uint8_t> ExpectedIdr(int64_t createTime, std::string_view owner,
                                        std::string_view logical) {
  std::vector<uint8_t> e(160, 0);
  e[0] = 1;    // version
  e[4] = 1;    // record number
  e[6] = 160;  // image length
  PutTime(e, createTime);
  e[16] = static_cast<uint8_t>(owner.size());
  e[18] = static_cast<uint8_t>(logical.size());
  e[20] = 0x1F;  // byte-order mark
  e[21] = 32;    // pointer width
  std::memcpy(&e[88], owner.data(), owner.size());
  std::memcpy(&e[121], logical.data(), logical.size());
  return e;
}

inline std::vector<uint8_t> ExpectedMdl(int64_t createTime, std::string_view path) {
  std::vector<uint8_t> e(344, 0);
  e[0] = 1;
  e[4] = 2;
  e[6] = 344 & 0xFF;
  e[7] = 344 >> 8;
  PutTime(e, createTime);
  e[16] = static_cast<uint8_t>(path.size());
  e[17] = static_cast<uint8_t>(path.size() >> 8);
  std::memcpy(&e[82], path.data(), path.size());
  return e;
}

// `image` with the little-endian 16-bit `value` at `at`.
inline std::vector<uint8_t> Patched16(std::vector<uint8_t> image, std::size_t at, uint16_t value) {
  image[at] = static_cast<uint8_t>(value);
  image[at + 1] = static_cast<uint8_t>(value >> 8);
  return image;
}

}  // namespace mds::instance::testing
