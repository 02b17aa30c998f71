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

inline bool IsNull(const SES_XFER& e) {
  return (e.kind & SES_XFER_NULLABLE) != 0 && (*e.nullByte & e.nullMask) != 0;
}

// Bytes of an entry's slot in the stored record.
inline uint16_t SlotBytes(const SES_XFER& e) {
  switch (e.kind & ~SES_XFER_NULLABLE) {
    case SES_XFER_VARYING: return 4;
    case SES_XFER_LOB: return kLobReferenceBytes;
    default: return e.length;
  }
}

inline uint16_t ImageLength(const uint8_t* value) {
  uint16_t n;
  std::memcpy(&n, value, sizeof n);
  return n;
}

}  // namespace

int32_t EncodeRow(SES_ROWREC* r, MDS_FEEDBACK* fb, uint32_t options) {
  uint8_t* const record = r->record;
  // Every byte of the fixed part is the prefix, the null vector or a slot,
  // and every slot is written below, a null column's with zeros.
  if (r->prefixLength > 0) std::memset(record, 0, r->prefixLength);
  if (r->nullVecLen > 0) std::memcpy(r->nullVec, r->image, r->nullVecLen);
  uint8_t* end = r->varying;
  SES_LOBITEM* lob = r->lobs;  // LOB items follow the LOB entries' order
  for (uint16_t i = 0; i < r->xferCount; ++i) {
    const SES_XFER& e = r->xfer[i];
    if (IsNull(e)) {
      std::memset(e.stored, 0, SlotBytes(e));
      if ((e.kind & ~SES_XFER_NULLABLE) == SES_XFER_LOB) ++lob;
      continue;
    }
    switch (e.kind & ~SES_XFER_NULLABLE) {
      case SES_XFER_FIXED:
        std::memcpy(e.stored, e.image, e.length);
        break;
      case SES_XFER_VARYING: {
        const uint16_t n = ImageLength(e.image);
        if (n > e.length) {
          return spi::FailF(fb, MDS_RET_SESVARYLEN, "Aro=%d sl=%d ml=%d", i, n, e.length);
        }
        std::memcpy(end, e.image + 2, n);
        spi::PutLE32(e.stored, static_cast<uint32_t>(end - record) << 16 | n);
        end += n;
        break;
      }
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
  std::size_t produced = 0;
  const int z = mds::instance::InflateRecord(r->inflater, {r->packed, storedLength},
                                             {r->record, r->recordSize}, &produced);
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

int32_t DecodeRecord(SES_ROWREC* r, uint32_t length, MDS_FEEDBACK* fb) {
  const uint8_t* const record = r->record;
  if (length < r->fixedLength || length > r->recordSize) {
    return spi::FailF(fb, MDS_RET_SESVARYLEN, "Len=%u Fix=%u", length, r->fixedLength);
  }
  std::memset(r->image, 0, r->rowLen);
  if (r->nullVecLen > 0) std::memcpy(r->image, r->nullVec, r->nullVecLen);
  SES_LOBITEM* lob = r->lobs;
  for (uint16_t i = 0; i < r->xferCount; ++i) {
    const SES_XFER& e = r->xfer[i];
    const uint8_t kind = e.kind & ~SES_XFER_NULLABLE;
    if (IsNull(e)) {
      if (kind == SES_XFER_LOB) {
        if (int32_t rc = DecodeLobColumn(r, *lob++, nullptr, i, fb)) return rc;
      }
      continue;
    }
    switch (kind) {
      case SES_XFER_FIXED:
        std::memcpy(e.image, e.stored, e.length);
        break;
      case SES_XFER_VARYING: {
        const uint32_t d = spi::GetLE32(e.stored);
        const uint32_t offset = d >> 16;
        const uint16_t n = static_cast<uint16_t>(d);
        if (n > e.length) {
          return spi::FailF(fb, MDS_RET_SESVARYLEN, "Aro=%d sl=%d ml=%d", i, n, e.length);
        }
        if (n == 0) break;
        if (offset < r->fixedLength || offset + n > length) {
          return spi::FailF(fb, MDS_RET_SESVARYLEN, "Aro=%d off=%u sl=%d rl=%u", i, offset, n,
                            length);
        }
        std::memcpy(e.image, &n, sizeof n);
        std::memcpy(e.image + 2, record + offset, n);
        break;
      }
      case SES_XFER_LOB: {
        const uint16_t directories = spi::GetLE16(e.stored + 2);
        if (directories > kLobReferenceDirectories) {
          return spi::FailF(fb, MDS_RET_SESLOBREF, "Aro=%d Dir=%d", i, directories);
        }
        if (int32_t rc = DecodeLobColumn(r, *lob++, e.stored, i, fb)) return rc;
        break;
      }
      default:
        break;
    }
  }
  return MDS_RET_OK;
}

}  // namespace mds::data
