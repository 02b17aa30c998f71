// The row encoder and the row reader over a row record's buffers. The
// store's hottest path: every row of every insert, update and fetch passes
// here, so nothing allocates, each byte is copied once, and each length is
// checked once, before its bytes move.
#include <cstring>

#include "mds/data/row_lobs.h"
#include "mds/data/row_record.h"
#include "mds/instance/record_zlib.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"
#include "spi/return_codes.h"

namespace mds::data {
namespace {

constexpr uint8_t kFixedOrNull = SES_XFER_FIXED | SES_XFER_NULLABLE;
constexpr uint8_t kVaryingOrNull = SES_XFER_VARYING | SES_XFER_NULLABLE;
constexpr uint8_t kLobOrNull = SES_XFER_LOB | SES_XFER_NULLABLE;

inline bool NullBitSet(const SES_XFER& e) { return (*e.nullByte & e.nullMask) != 0; }

inline uint16_t ImageLength(const uint8_t* value) {
  uint16_t n;
  std::memcpy(&n, value, sizeof n);
  return n;
}

// Moves `n` bytes between the row image and the stored record, which never
// overlap. A row's values are mostly a few bytes long, where a call to
// memcpy costs more than the move itself: up to 64 bytes, each size class
// is one load and one store from each end of the range, overlapping as
// needed.
template <std::size_t Width>
inline void CopyEnds(uint8_t* to, const uint8_t* from, std::size_t n) {
  uint8_t head[Width], tail[Width];
  std::memcpy(head, from, Width);
  std::memcpy(tail, from + n - Width, Width);
  std::memcpy(to, head, Width);
  std::memcpy(to + n - Width, tail, Width);
}

inline void CopyBytes(uint8_t* to, const uint8_t* from, std::size_t n) {
  if (n > 64) {
    std::memcpy(to, from, n);
  } else if (n >= 32) {
    CopyEnds<32>(to, from, n);
  } else if (n >= 16) {
    CopyEnds<16>(to, from, n);
  } else if (n >= 8) {
    CopyEnds<8>(to, from, n);
  } else if (n >= 4) {
    CopyEnds<4>(to, from, n);
  } else if (n >= 2) {
    CopyEnds<2>(to, from, n);
  } else if (n == 1) {
    *to = *from;
  }
}

}  // namespace

int32_t EncodeRow(SES_ROWREC* r, MDS_FEEDBACK* fb, uint32_t options) {
  // Held in locals: the stores below go through byte pointers, which the
  // compiler must otherwise assume may change the row record's fields.
  uint8_t* const record = r->record;
  const SES_XFER* const xfer = r->xfer;
  const uint16_t count = r->xferCount;
  SES_LOBITEM* lob = r->lobs;  // LOB items follow the LOB entries' order
  uint8_t* end = r->varying;
  // Every byte of the fixed part is the prefix, the null vector or a slot,
  // and every slot is written below, a null column's with zeros.
  if (r->prefixLength > 0) std::memset(record, 0, r->prefixLength);
  if (r->nullVecLen > 0) CopyBytes(r->nullVec, r->image, r->nullVecLen);
  for (uint16_t i = 0; i < count; ++i) {
    const SES_XFER& e = xfer[i];
    switch (e.kind) {
      case kFixedOrNull:
        if (NullBitSet(e)) {
          std::memset(e.stored, 0, e.length);
          break;
        }
        [[fallthrough]];
      case SES_XFER_FIXED:
        CopyBytes(e.stored, e.image, e.length);
        break;
      case kVaryingOrNull:
        if (NullBitSet(e)) {
          spi::PutLE32(e.stored, 0);
          break;
        }
        [[fallthrough]];
      case SES_XFER_VARYING: {
        const uint16_t n = ImageLength(e.image);
        if (n > e.length) {
          return spi::FailF(fb, MDS_RET_SESVARYLEN, "Aro=%d sl=%d ml=%d", i, n, e.length);
        }
        spi::PutLE32(e.stored, static_cast<uint32_t>(end - record) << 16 | n);
        CopyBytes(end, e.image + 2, n);
        end += n;
        break;
      }
      case kLobOrNull:
        if (NullBitSet(e)) {
          std::memset(e.stored, 0, kLobReferenceBytes);
          ++lob;
          break;
        }
        [[fallthrough]];
      case SES_XFER_LOB:
        if (int32_t rc = EncodeLobColumn(r, *lob++, i, options, fb)) return rc;
        break;
      default:
        break;
    }
  }
  r->recordLength = static_cast<uint32_t>(end - record);
  if ((r->flags & SES_ROW_DEFLATED) == 0) {
    r->storedLength = r->recordLength;
    return MDS_RET_OK;
  }
  std::size_t written = 0;
  const int z = mds::instance::DeflateRecord(r->deflater, {record, r->recordLength},
                                             {r->packed, r->packedSize}, &written);
  if (z != Z_STREAM_END) return spi::FailF(fb, MDS_RET_SESZLIBDERR, "zlib rc=%d", z);
  r->storedLength = static_cast<uint32_t>(written);
  return MDS_RET_OK;
}

int32_t InflateStored(SES_ROWREC* r, uint32_t storedLength, MDS_FEEDBACK* fb) {
  return InflateStoredFrom(r, {r->packed, storedLength}, fb);
}

int32_t InflateStoredFrom(SES_ROWREC* r, std::span<const uint8_t> stored, MDS_FEEDBACK* fb) {
  std::size_t produced = 0;
  const int z = mds::instance::InflateRecord(r->inflater, stored, {r->record, r->recordSize},
                                             &produced);
  if (z != Z_STREAM_END) return spi::FailF(fb, MDS_RET_SESZLIBIERR, "zlib rc=%d", z);
  r->recordLength = static_cast<uint32_t>(produced);
  return MDS_RET_OK;
}

int32_t ReadStoredRow(SES_ROWREC* r, std::span<const uint8_t> stored, MDS_FEEDBACK* fb) {
  if ((r->flags & SES_ROW_DEFLATED) != 0) {
    if (stored.size() > r->packedSize) {
      return spi::FailF(fb, MDS_RET_SESZLIBIERR, "zlib rc=%d", Z_BUF_ERROR);
    }
    if (!stored.empty()) std::memcpy(r->packed, stored.data(), stored.size());
    r->storedLength = static_cast<uint32_t>(stored.size());
    if (int32_t rc = InflateStored(r, r->storedLength, fb)) return rc;
  } else {
    if (stored.size() > r->recordSize) {
      return spi::FailF(fb, MDS_RET_SESVARYLEN, "Len=%zu Max=%u", stored.size(), r->recordSize);
    }
    if (!stored.empty()) std::memcpy(r->record, stored.data(), stored.size());
    r->storedLength = r->recordLength = static_cast<uint32_t>(stored.size());
  }
  return DecodeRecord(r, r->recordLength, fb);
}

int32_t ReadStoredRowInPlace(SES_ROWREC* r, std::span<const uint8_t> stored, MDS_FEEDBACK* fb) {
  r->storedLength = static_cast<uint32_t>(stored.size());
  if ((r->flags & SES_ROW_DEFLATED) != 0) {
    if (int32_t rc = InflateStoredFrom(r, stored, fb)) return rc;
    return DecodeRecord(r, r->recordLength, fb);
  }
  r->recordLength = r->storedLength;
  return DecodeRecordAt(r, stored.data(), r->recordLength, fb);
}

int32_t DecodeRecord(SES_ROWREC* r, uint32_t length, MDS_FEEDBACK* fb) {
  return DecodeRecordAt(r, r->record, length, fb);
}

int32_t DecodeRecordAt(SES_ROWREC* r, const uint8_t* record, uint32_t length, MDS_FEEDBACK* fb) {
  // The transfer entries point into the record buffer; a record read where
  // it lies is reached at the same offsets from `record`. A null byte that
  // lies outside the record buffer is the zero area, read where it is.
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(r->record);
  const std::uintptr_t shift = reinterpret_cast<std::uintptr_t>(record) - base;
  const auto moved = [shift](const uint8_t* p) {
    return reinterpret_cast<const uint8_t*>(reinterpret_cast<std::uintptr_t>(p) + shift);
  };
  const auto at = [&, size = r->recordSize](const uint8_t* p) {
    return reinterpret_cast<std::uintptr_t>(p) - base < size ? moved(p) : p;
  };
  const auto nullBitSet = [&](const SES_XFER& e) { return (*at(e.nullByte) & e.nullMask) != 0; };
  uint8_t* const image = r->image;
  const SES_XFER* const xfer = r->xfer;
  const uint16_t count = r->xferCount;
  const uint32_t fixedLength = r->fixedLength;
  SES_LOBITEM* lob = r->lobs;
  if (length < fixedLength || length > r->recordSize) {
    return spi::FailF(fb, MDS_RET_SESVARYLEN, "Len=%u Fix=%u", length, fixedLength);
  }
  std::memset(image, 0, r->rowLen);
  if (r->nullVecLen > 0) CopyBytes(image, at(r->nullVec), r->nullVecLen);
  for (uint16_t i = 0; i < count; ++i) {
    const SES_XFER& e = xfer[i];
    switch (e.kind) {
      case kFixedOrNull:
        if (nullBitSet(e)) break;
        [[fallthrough]];
      case SES_XFER_FIXED:
        CopyBytes(e.image, moved(e.stored), e.length);
        break;
      case kVaryingOrNull:
        if (nullBitSet(e)) break;
        [[fallthrough]];
      case SES_XFER_VARYING: {
        const uint32_t d = spi::GetLE32(moved(e.stored));
        const uint32_t offset = d >> 16;
        const uint16_t n = static_cast<uint16_t>(d);
        if (n > e.length) {
          return spi::FailF(fb, MDS_RET_SESVARYLEN, "Aro=%d sl=%d ml=%d", i, n, e.length);
        }
        if (n == 0) break;
        if (offset < fixedLength || offset + n > length) {
          return spi::FailF(fb, MDS_RET_SESVARYLEN, "Aro=%d off=%u sl=%d rl=%u", i, offset, n,
                            length);
        }
        std::memcpy(e.image, &n, sizeof n);
        CopyBytes(e.image + 2, record + offset, n);
        break;
      }
      case kLobOrNull:
        if (nullBitSet(e)) {
          if (int32_t rc = DecodeLobColumn(r, *lob++, nullptr, i, fb)) return rc;
          break;
        }
        [[fallthrough]];
      case SES_XFER_LOB: {
        const uint16_t directories = spi::GetLE16(moved(e.stored) + 2);
        if (directories > kLobReferenceDirectories) {
          return spi::FailF(fb, MDS_RET_SESLOBREF, "Aro=%d Dir=%d", i, directories);
        }
        if (int32_t rc = DecodeLobColumn(r, *lob++, moved(e.stored), i, fb)) return rc;
        break;
      }
      default:
        break;
    }
  }
  return MDS_RET_OK;
}

}  // namespace mds::data
