// The directory header record of dd00.mds: the instance's creation settings
// under the header key, with the names of the ten directory files and the
// keys of the three directory sequences. One encoder and one decoder.
//
// Called by Dir_HdrWrite and Dir_HdrRead. Pure functions on caller buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace mds::directory {

constexpr std::size_t kHeaderLength = 360;
// Stored format constants: the header has always carried the mark of a
// little-endian writer and a pointer width of 32.
constexpr uint8_t kStoredByteOrder = 0x1F;
constexpr uint8_t kStoredPtrBits = 32;

// The fields a header carries; the file names and sequence keys are
// constants of the directory and the marks are format constants.
struct HeaderRecord {
  int64_t createTime = 0;  // seconds since 1970
  uint8_t mode = 0;        // at creation: 1 vrt, 2 prv, 3 shr
  uint8_t frm = 0;         // 1 drv, 2 sec, 0 not given
  uint8_t opt = 0;         // 1 mem, 2 dsk, 0 not given
  uint8_t enc = 0;         // 1 true, 0 false
  uint8_t byteOrder = 0;   // read back; written as 0x1F
  uint8_t ptrBits = 0;     // read back; written as 32
};

void EncodeHeader(const HeaderRecord& record, std::span<uint8_t, kHeaderLength> out);

// False for an image that is not exactly 360 bytes or whose own length
// field says otherwise.
bool DecodeHeader(std::span<const uint8_t> image, HeaderRecord* record);

}  // namespace mds::directory
