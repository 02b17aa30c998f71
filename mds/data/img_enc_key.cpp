#include "mds/data/img_enc_key.h"

#include <algorithm>
#include <cstring>

#include "mds/convert/sdec.h"
#include "mds/convert/utf16_to_utf8.h"
#include "mds/data/key_kinds.h"
#include "mds/data/key_scratch.h"
#include "mds/data/key_t840.h"
#include "mds/directory/cts_entry.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"

namespace {

using namespace mds::data;
using mds::directory::KeyElemVariant;
using mds::directory::TakesPrevious;

// Bytes a null string column takes after its flag byte.
constexpr uint32_t kNullGroupedBytes = 8;
// The qualifier before a Morvane date-time's or interval's decimal
// structure.
constexpr std::size_t kQualifierBytes = 2;
// The largest Oracle NUMBER: a length byte, the exponent and 20 digits.
constexpr std::size_t kNumberMax = 22;

// A decimal's number form holds every value of up to 40 significant digits
// (20 base-100 digits), more than any decimal column's precision. Written
// as a FLOAT of this precision the form is the value's own, unfitted.
constexpr int16_t kNumberAnyPrecision = 126;

// What a converting element left for the element after it.
enum class Carry : uint8_t {
  kNone,
  kUtf8,     // UTF-8 bytes in the scratch area
  kIeee,     // an IEEE number
  kDecimal,  // the decimal work form
  kNumber,   // a number form: its length byte and bytes
};

class KeyEncoder {
 public:
  KeyEncoder(MDS_CTL_HDL* hdl, const MDS_RRS_COL* cols, uint16_t colCount, MDS_KEY_WORK* work,
             MDS_KEY_ENTRY* entry, MDS_FEEDBACK* fb)
      : hdl_(hdl), cols_(cols), colCount_(colCount), work_(work), entry_(entry), fb_(fb),
        image_(entry->image), keyLength_(entry->keyLength) {}

  int32_t Run() {
    std::memset(image_, 0, keyLength_);
    int32_t nullColumn = -1;  // the column an earlier element found null
    for (uint16_t i = 0; i < entry_->cntElem; ++i) {
      const MDS_KEY_BOUND_ELEM& bound = entry_->elements[i];
      const MDS_KEY_ELEM& e = bound.elem;
      if (e.colIndex == nullColumn) continue;
      if (e.colIndex >= colCount_) return BadElement(i);
      if (e.flags & MDS_KEF_NULLABLE) {
        const MDS_RRS_COL& col = cols_[e.colIndex];
        const bool isNull = col.nullByte != nullptr && (*col.nullByte & col.mapBit) != 0;
        const uint32_t bytes = isNull ? 1 + NullBytes(i) : 1;
        if (!Room(bytes)) return TooLong(e, bytes);
        image_[produced_] = isNull ? 0xFF : 0x00;
        produced_ += bytes;
        if (isNull) {
          nullColumn = e.colIndex;
          carry_ = Carry::kNone;
          continue;
        }
      }
      if (TakesPrevious(e) != (carry_ != Carry::kNone)) return BadElement(i);
      const int32_t rc = Element(i, bound);
      if (rc != MDS_RET_OK) return rc;
    }
    if (carry_ != Carry::kNone) return BadElement(entry_->cntElem);  // a conversion nobody read
    return MDS_RET_OK;
  }

  uint32_t produced() const { return produced_; }

 private:
  // The zero bytes after a null's flag: a grouped string's 8, a decimal's
  // (and a Morvane date-time's or interval's) the length of the number
  // form that ends its elements, which is the column's share of the key
  // length (its first element's length is that of its input: a decimal
  // text of P + 2 bytes would run past the key); any other column's the
  // length of its first element. The flag 0xFF already orders a null after
  // every value.
  uint32_t NullBytes(uint16_t first) const {
    const MDS_KEY_ELEM& e = entry_->elements[first].elem;
    if (e.kind == MDS_KEK_GROUPED) return kNullGroupedBytes;
    if (e.kind == MDS_KEK_PACKED || e.kind == MDS_KEK_ZONED || e.kind == MDS_KEK_STRUCT) {
      for (uint16_t k = first + 1; k < entry_->cntElem; ++k) {
        const MDS_KEY_ELEM& next = entry_->elements[k].elem;
        if (next.colIndex != e.colIndex) break;
        if (next.kind == MDS_KEK_NUMBER) return next.length;
      }
    }
    return e.length;
  }

  int32_t Element(uint16_t i, const MDS_KEY_BOUND_ELEM& bound) {
    const MDS_KEY_ELEM& e = bound.elem;
    const uint8_t variant = KeyElemVariant(e);
    const uint8_t* in = bound.input;
    if (in == nullptr && !TakesPrevious(e)) return BadElement(i);
    const Carry carried = carry_;
    carry_ = Carry::kNone;
    switch (e.kind) {
      case MDS_KEK_BYTES: {
        if (!TakesPrevious(e)) {
          return Write(e, e.length, [&](uint8_t* out) { std::memcpy(out, in, e.length); });
        }
        // After a national column's conversion: its UTF-8 bytes, as many
        // as there are.
        if (carried != Carry::kUtf8) return BadElement(i);
        const uint32_t n = carryLength_;
        return Write(e, n, [&](uint8_t* out) { std::memcpy(out, work_->scratch, n); });
      }
      case MDS_KEK_UTF16:
        return ToUtf8(i, e, in);
      case MDS_KEK_GROUPED: {
        if (TakesPrevious(e)) {
          // The grouped form of the UTF-8 bytes, however long it came out.
          if (carried != Carry::kUtf8) return BadElement(i);
          const uint32_t n = carryLength_;
          return Write(e, static_cast<uint32_t>(GroupedBytes(n)),
                       [&](uint8_t* out) { PutGrouped(work_->scratch, n, out); });
        }
        std::size_t n = GroupedCapacity(e.length);
        if (variant & MDS_KEF_VARYING) {
          const std::size_t length = spi::GetLE16(in);
          const std::size_t most = std::min<std::size_t>(n, cols_[e.colIndex].valLen);
          if (length > most) return VaryTooLong(e, length, most);
          n = length;
          in += 2;
        }
        return Write(e, e.length, [&](uint8_t* out) { PutGrouped(in, n, out); });
      }
      case MDS_KEK_INTEGER:
        if (e.length != 1 && e.length != 2 && e.length != 4 && e.length != 8) return BadElement(i);
        return Write(e, e.length, [&](uint8_t* out) {
          PutInteger(in, e.length, (variant & MDS_KEF_VARYING) != 0, out);
        });
      case MDS_KEK_IEEE:
        if (e.length != 4 && e.length != 8) return BadElement(i);
        if (TakesPrevious(e)) {
          if (carried != Carry::kIeee || carryLength_ != e.length) return BadElement(i);
          in = ieee_;
        }
        return Write(e, e.length, [&](uint8_t* out) { PutSortableFloat(in, e.length, out); });
      case MDS_KEK_T840:
        if (e.length == 4) {
          spi::PutLE32(ieee_, T840ToIeeeSingle(spi::GetLE32(in)));
        } else if (e.length == 8) {
          spi::PutLE64(ieee_, T840ToIeeeDouble(spi::GetLE64(in)));
        } else {
          return BadElement(i);
        }
        carry_ = Carry::kIeee;
        carryLength_ = e.length;
        return MDS_RET_OK;
      case MDS_KEK_NUMBER:
        if (TakesPrevious(e)) {
          if (carried != Carry::kNumber) return BadElement(i);
          return Number(e, number_, sizeof number_);
        }
        return Number(e, in, cols_[e.colIndex].valLen);
      case MDS_KEK_PACKED:
        return Decimal(Mds_PackedToSd(hdl_, in, &sd_, &cols_[e.colIndex], 0, fb_));
      case MDS_KEK_ZONED:
        return Decimal(Mds_DecStrToSd(hdl_, reinterpret_cast<const char*>(in), e.length, &sd_,
                                      &cols_[e.colIndex], 0, fb_));
      case MDS_KEK_STRUCT:
        if (TakesPrevious(e)) {
          if (carried != Carry::kDecimal) return BadElement(i);
          return ToNumber(e);
        }
        return Decimal(ReadStruct(i, variant, in, cols_[e.colIndex]));
      case MDS_KEK_MONEY: {
        const uint32_t width = variant == 2 || variant == 4 ? 8 : variant == 6 || variant == 8 ? 4 : 0;
        if (width == 0 || width > e.length) return BadElement(i);
        return Write(e, e.length, [&](uint8_t* out) { PutMoney(in, width, out); });
      }
      case MDS_KEK_TIMESTAMP:
        return Write(e, e.length, [&](uint8_t* out) { PutTimestamp(in, e.length, variant, out); });
      case MDS_KEK_DATETIME: {
        const DateParts parts = DatePartsOf(variant);
        if (parts.count == 0 || parts.Bytes() > e.length) return BadElement(i);
        return Write(e, e.length, [&](uint8_t* out) { PutDateParts(parts, in, out); });
      }
      default:
        return BadElement(i);
    }
  }

  // UTF-16 units (a 2-byte byte count before them when varying, else the
  // element's length in bytes) to UTF-8 in the scratch area.
  int32_t ToUtf8(uint16_t i, const MDS_KEY_ELEM& e, const uint8_t* in) {
    std::size_t bytes = e.length;
    if (KeyElemVariant(e) & MDS_KEF_VARYING) {
      bytes = spi::GetLE16(in);
      if (bytes > e.length) return VaryTooLong(e, bytes, e.length);
      in += 2;
    }
    const std::size_t units = bytes / 2;
    if (work_->scratch == nullptr || work_->scratchSize < Utf8BytesOfUtf16(e.length)) {
      return BadElement(i);
    }
    const auto* source = reinterpret_cast<const char16_t*>(in);
    const char16_t* end = source + units;
    uint8_t* target = work_->scratch;
    int32_t rc = Mds_Utf16ToUtf8(hdl_, &source, end, &target, target + work_->scratchSize,
                                 MDS_UTF_LENIENT);
    if (rc == MDS_UTF_SOURCE_EXHAUSTED) {
      // A high surrogate ends the value: like any unpaired one, it becomes
      // the three bytes of its own value.
      const uint32_t c = *source;
      target[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      target[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      target[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      target += 3;
      rc = MDS_UTF_DONE;
    }
    if (rc != MDS_UTF_DONE) return BadElement(i);  // the scratch is sized for the worst case
    carry_ = Carry::kUtf8;
    carryLength_ = static_cast<uint32_t>(target - work_->scratch);
    return MDS_RET_OK;
  }

  // The decimal structures by variant: Sybase and SQL Server numerics, and
  // the Morvane decimal structure of its decimals, date-times and intervals.
  // A date-time or interval (variants 12, 14, 16: ADT 65, 88, 89) holds its
  // 16-bit qualifier before the structure.
  int32_t ReadStruct(uint16_t i, uint8_t variant, const uint8_t* in, const MDS_RRS_COL& col) {
    switch (variant) {
      case 2: return Mds_SybNumToSd(hdl_, in, &sd_, &col, 0, fb_);
      case 4: return Mds_MssNumToSd(hdl_, in, &sd_, &col, 0, fb_);
      case 6: case 8: case 10:
        return Mds_ZqfDecToSd(hdl_, in, &sd_, &col, 0, fb_);
      case 12: case 14: case 16:
        return Mds_ZqfDecToSd(hdl_, in + kQualifierBytes, &sd_, &col, 0, fb_);
      default: return BadElement(i);
    }
  }

  // A reader's answer: the work form for the next element, or its failure
  // with the message lines it leaves to its caller.
  int32_t Decimal(int32_t rc) {
    if (rc != MDS_RET_OK) return spi::Report(fb_, rc);
    carry_ = Carry::kDecimal;
    return MDS_RET_OK;
  }

  // The work form to its number form. A value the form cannot hold whole
  // (more than 20 base-100 digits, or too small for its exponent) would be
  // cut and share its image with other values: 450, as for a number form
  // longer than its element.
  int32_t ToNumber(const MDS_KEY_ELEM& e) {
    MDS_RRS_COL col = cols_[e.colIndex];
    col.decP = kNumberAnyPrecision;
    col.decS = 0;
    col.valLen = sizeof number_;
    const int32_t rc = Mds_SdToOraNum(hdl_, &sd_, number_, &col, 0, MDS_ADT_ORA_FLOAT, fb_);
    if (rc == MDS_RET_WARN) {
      spi::ClearFeedback(fb_);
      return TooLong(e, static_cast<uint32_t>(kNumberMax + 1),
                     static_cast<uint32_t>(produced_ + kNumberMax));
    }
    if (rc != MDS_RET_OK) return spi::Report(fb_, rc);
    carry_ = Carry::kNumber;
    return MDS_RET_OK;
  }

  // The number form of a length byte and its bytes, in a slot of the
  // element's length: the form itself is one byte shorter. A value the form
  // cannot hold whole answers 450; a cut value would make two numbers one
  // key.
  int32_t Number(const MDS_KEY_ELEM& e, const uint8_t* in, std::size_t inputMax) {
    const std::size_t length = in[0];
    const std::size_t n = e.length >= 2 ? e.length - 1u : length - 1;
    if (length == 0 || length > n || length + 1 > inputMax) {
      return TooLong(e, static_cast<uint32_t>(length + 1), produced_ + e.length);
    }
    return Write(e, e.length, [&](uint8_t* out) { PutNumberForm(in, n, out); });
  }

  // Writes `bytes` image bytes through `put` when they fit the key.
  template <typename Put>
  int32_t Write(const MDS_KEY_ELEM& e, uint32_t bytes, Put&& put) {
    if (!Room(bytes)) return TooLong(e, bytes);
    put(image_ + produced_);
    produced_ += bytes;
    return MDS_RET_OK;
  }

  bool Room(uint32_t bytes) const { return produced_ + bytes <= keyLength_; }

  int16_t Slot() const {
    const DIR_CTSDEF* part = entry_->part;
    if (part == nullptr || part->Kind() != mds::directory::kTableSetIndex) return -1;
    return static_cast<int16_t>(part->key[7]);
  }

  // The image would reach produced + `bytes`, past `limit` (the key
  // length, or the end of a number form's element).
  int32_t TooLong(const MDS_KEY_ELEM& e, uint32_t bytes) { return TooLong(e, bytes, keyLength_); }
  int32_t TooLong(const MDS_KEY_ELEM& e, uint32_t bytes, uint32_t limit) {
    return spi::FailF(fb_, MDS_RET_IMGENCMAXROW, "I[%hd]D[%hd]L[%hd]M[%hd]", Slot(),
                      static_cast<int16_t>(e.colIndex), static_cast<int16_t>(produced_ + bytes),
                      static_cast<int16_t>(limit));
  }

  int32_t VaryTooLong(const MDS_KEY_ELEM& e, std::size_t length, std::size_t most) {
    return spi::FailF(fb_, MDS_RET_SESVARYLEN, "I[%hd]D[%hd]L[%hd]M[%hd]", Slot(),
                      static_cast<int16_t>(e.colIndex), static_cast<int16_t>(length),
                      static_cast<int16_t>(most));
  }

  int32_t BadElement(uint16_t i) { return spi::FailF(fb_, MDS_RET_IVL_REF, "KEY_ELEM[%hu]", i); }

  MDS_CTL_HDL* hdl_;
  const MDS_RRS_COL* cols_;
  uint16_t colCount_;
  MDS_KEY_WORK* work_;
  MDS_KEY_ENTRY* entry_;
  MDS_FEEDBACK* fb_;
  uint8_t* image_;
  uint32_t keyLength_;
  uint32_t produced_ = 0;
  Carry carry_ = Carry::kNone;
  uint32_t carryLength_ = 0;
  alignas(8) uint8_t ieee_[8]{};
  uint8_t number_[kNumberMax]{};
  MDS_SDEC sd_;
};

}  // namespace

extern "C" int32_t Mds_ImgEncKey(MDS_CTL_HDL* hdl, const MDS_RRS_COL* cols, uint16_t colCount,
                                 MDS_KEY_WORK* work, MDS_KEY_ENTRY* entry, MDS_FEEDBACK* fb) {
  if (const int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (work == nullptr) return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_WORK");
  if (entry == nullptr || entry->image == nullptr ||
      (entry->cntElem > 0 && (entry->elements == nullptr || cols == nullptr))) {
    return spi::Fail(fb, MDS_RET_IVL_REF, "MDS_KEY_ENTRY");
  }
  entry->imageLength = 0;
  KeyEncoder encoder(hdl, cols, colCount, work, entry, fb);
  const int32_t rc = encoder.Run();
  if (rc != MDS_RET_OK) return rc;
  entry->imageLength = static_cast<uint16_t>(encoder.produced());
  return MDS_RET_OK;
}
