// The two records of the instance records file "ebds.mds": IdrRec, the
// identity of the instance, and MdlRec, the path of its directory files.
//
// Byte-exact, little-endian images, written and read field by field. The
// decoders trust nothing: the image size, version, record number and image
// length are checked, and every length before the text it measures (a
// path also for a NUL inside it), so a damaged record is refused instead of
// copied. The byte-order mark and the
// pointer width are format constants of the creating process; they are
// read back but neither applied nor checked.
//
// Pure functions: the instance records file (ctl_file.h) deflates, stores,
// reads and applies the images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mds::instance {

constexpr std::size_t kIdrRecSize = 160;
constexpr std::size_t kMdlRecSize = 344;
constexpr uint16_t kIdrRecNumber = 1;  // also the record's key
constexpr uint16_t kMdlRecNumber = 2;
constexpr uint16_t kRecordVersion = 1;
constexpr uint8_t kRecordByteOrder = 0x1F;
constexpr uint8_t kRecordPointerWidth = 32;
constexpr std::size_t kRecordNameMax = 32;
constexpr std::size_t kRecordPathMin = 2;
constexpr std::size_t kRecordPathMax = 257;  // the trailing '/' included

struct IdrRecord {
  int64_t createTime;            // seconds since 1970-01-01 UTC
  uint8_t byteOrder;             // kRecordByteOrder when written by this system
  uint8_t pointerWidth;          // kRecordPointerWidth likewise
  std::string_view ownerName;    // 1 to 32 bytes
  std::string_view logicalName;  // 1 to 32 bytes
};

struct MdlRecord {
  int64_t createTime;
  std::string_view directoryPath;  // 2 to 257 bytes
};

// The first field that is not what the record needs, and its value; a
// default-made fault means the record is sound.
struct RecordFault {
  const char* field = nullptr;
  int64_t value = 0;
  explicit operator bool() const { return field != nullptr; }
};

// An encoder refuses a length outside its field, writing nothing.
RecordFault EncodeIdrRec(const IdrRecord& rec, std::span<uint8_t, kIdrRecSize> image);
RecordFault EncodeMdlRec(const MdlRecord& rec, std::span<uint8_t, kMdlRecSize> image);

// A decoder's text views point into `image`.
RecordFault DecodeIdrRec(std::span<const uint8_t> image, IdrRecord* rec);
RecordFault DecodeMdlRec(std::span<const uint8_t> image, MdlRecord* rec);

}  // namespace mds::instance
