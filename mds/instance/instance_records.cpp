#include "mds/instance/instance_records.h"

#include <cstring>

#include "spi/byte_order.h"

namespace mds::instance {
namespace {

// The common head of both records.
//
//   offset width field
//        0     2 version, 1
//        2     2 zero
//        4     2 record number (the same bytes as the key)
//        6     2 image length
//        8     8 create time, seconds since 1970-01-01 UTC
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kNumberAt = 4;
constexpr std::size_t kLengthAt = 6;
constexpr std::size_t kCreateTimeAt = 8;

void PutHead(uint8_t* image, uint16_t number, std::size_t size, int64_t createTime) {
  spi::PutLE16(image + kVersionAt, kRecordVersion);
  spi::PutLE16(image + kNumberAt, number);
  spi::PutLE16(image + kLengthAt, static_cast<uint16_t>(size));
  spi::PutLE64(image + kCreateTimeAt, static_cast<uint64_t>(createTime));
}

RecordFault CheckHead(std::span<const uint8_t> image, uint16_t number, std::size_t size) {
  if (image.size() != size) return {"Size", static_cast<int64_t>(image.size())};
  if (const uint16_t v = spi::GetLE16(&image[kVersionAt]); v != kRecordVersion) return {"Version", v};
  if (const uint16_t n = spi::GetLE16(&image[kNumberAt]); n != number) return {"RecNo", n};
  if (const uint16_t l = spi::GetLE16(&image[kLengthAt]); l != size) return {"Length", l};
  return {};
}

// A NUL-padded text field: `length` bytes, the rest of the field zero.
void PutText(uint8_t* field, std::string_view text) {
  std::memcpy(field, text.data(), text.size());
}

std::string_view GetText(std::span<const uint8_t> image, std::size_t at, std::size_t length) {
  return {reinterpret_cast<const char*>(image.data() + at), length};
}

bool InRange(std::size_t n, std::size_t low, std::size_t high) { return n >= low && n <= high; }

}  // namespace

// IdrRec, 160 bytes:
//
//   offset width field
//        0    16 head (record number 1, image length 160)
//       16     2 owner name length, 1 to 32
//       18     2 logical name length, 1 to 32
//       20     1 byte-order mark of the creating instance, 0x1F
//       21     1 pointer width of the creating instance, 32
//       22    66 zero
//       88    33 owner name, NUL-padded
//      121    33 logical name, NUL-padded
//      154     6 zero
constexpr std::size_t kOwnerLengthAt = 16;
constexpr std::size_t kLogicalLengthAt = 18;
constexpr std::size_t kByteOrderAt = 20;
constexpr std::size_t kPointerWidthAt = 21;
constexpr std::size_t kOwnerNameAt = 88;
constexpr std::size_t kLogicalNameAt = 121;
static_assert(kLogicalNameAt == kOwnerNameAt + kRecordNameMax + 1);
static_assert(kLogicalNameAt + kRecordNameMax + 1 + 6 == kIdrRecSize);

RecordFault EncodeIdrRec(const IdrRecord& rec, std::span<uint8_t, kIdrRecSize> image) {
  if (!InRange(rec.ownerName.size(), 1, kRecordNameMax)) {
    return {"OnmLen", static_cast<int64_t>(rec.ownerName.size())};
  }
  if (!InRange(rec.logicalName.size(), 1, kRecordNameMax)) {
    return {"LnmLen", static_cast<int64_t>(rec.logicalName.size())};
  }
  uint8_t* p = image.data();
  std::memset(p, 0, image.size());
  PutHead(p, kIdrRecNumber, kIdrRecSize, rec.createTime);
  spi::PutLE16(p + kOwnerLengthAt, static_cast<uint16_t>(rec.ownerName.size()));
  spi::PutLE16(p + kLogicalLengthAt, static_cast<uint16_t>(rec.logicalName.size()));
  p[kByteOrderAt] = rec.byteOrder;
  p[kPointerWidthAt] = rec.pointerWidth;
  PutText(p + kOwnerNameAt, rec.ownerName);
  PutText(p + kLogicalNameAt, rec.logicalName);
  return {};
}

RecordFault DecodeIdrRec(std::span<const uint8_t> image, IdrRecord* rec) {
  if (RecordFault fault = CheckHead(image, kIdrRecNumber, kIdrRecSize)) return fault;
  const uint16_t ownerLength = spi::GetLE16(&image[kOwnerLengthAt]);
  if (!InRange(ownerLength, 1, kRecordNameMax)) return {"OnmLen", ownerLength};
  const uint16_t logicalLength = spi::GetLE16(&image[kLogicalLengthAt]);
  if (!InRange(logicalLength, 1, kRecordNameMax)) return {"LnmLen", logicalLength};
  rec->createTime = static_cast<int64_t>(spi::GetLE64(&image[kCreateTimeAt]));
  rec->byteOrder = image[kByteOrderAt];
  rec->pointerWidth = image[kPointerWidthAt];
  rec->ownerName = GetText(image, kOwnerNameAt, ownerLength);
  rec->logicalName = GetText(image, kLogicalNameAt, logicalLength);
  return {};
}

// MdlRec, 344 bytes:
//
//   offset width field
//        0    16 head (record number 2, image length 344)
//       16     2 directory path length, 2 to 257 (the trailing '/' included)
//       18    64 zero
//       82   258 directory path, NUL-padded
//      340     4 zero
constexpr std::size_t kPathLengthAt = 16;
constexpr std::size_t kPathAt = 82;
static_assert(kPathAt + kRecordPathMax + 1 + 4 == kMdlRecSize);

RecordFault EncodeMdlRec(const MdlRecord& rec, std::span<uint8_t, kMdlRecSize> image) {
  if (!InRange(rec.directoryPath.size(), kRecordPathMin, kRecordPathMax)) {
    return {"DdrLen", static_cast<int64_t>(rec.directoryPath.size())};
  }
  uint8_t* p = image.data();
  std::memset(p, 0, image.size());
  PutHead(p, kMdlRecNumber, kMdlRecSize, rec.createTime);
  spi::PutLE16(p + kPathLengthAt, static_cast<uint16_t>(rec.directoryPath.size()));
  PutText(p + kPathAt, rec.directoryPath);
  return {};
}

RecordFault DecodeMdlRec(std::span<const uint8_t> image, MdlRecord* rec) {
  if (RecordFault fault = CheckHead(image, kMdlRecNumber, kMdlRecSize)) return fault;
  const uint16_t pathLength = spi::GetLE16(&image[kPathLengthAt]);
  if (!InRange(pathLength, kRecordPathMin, kRecordPathMax)) return {"DdrLen", pathLength};
  const std::string_view path = GetText(image, kPathAt, pathLength);
  // A NUL inside the path would make its C string name another directory.
  if (const std::size_t nul = path.find('\0'); nul != std::string_view::npos) {
    return {"DdrNul", static_cast<int64_t>(nul)};
  }
  rec->createTime = static_cast<int64_t>(spi::GetLE64(&image[kCreateTimeAt]));
  rec->directoryPath = path;
  return {};
}

}  // namespace mds::instance
