// Oracle NUMBER and FLOAT (ADT 25, 24): a length byte L, then L bytes: an
// exponent byte and up to 20 base-100 mantissa bytes. Zero is 01 80. A
// non-negative value has the exponent byte 0xC1 + e (the first digit
// weighs 100^e) and digits d + 1; a negative one 0x3E - e, digits 101 - d
// and a terminating 102 when fewer than 20 digits are present.
#include <algorithm>
#include <cstring>

#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

constexpr int kMaxMantissa = 20;
constexpr int kMaxLength = kMaxMantissa + 1;  // the length byte's largest value
constexpr uint8_t kZeroExponent = 0x80;
constexpr uint8_t kTerminator = 102;

constexpr bool IsOdd(int v) { return v % 2 != 0; }

// The value as it will be written: length byte, exponent, mantissa.
struct OraBytes {
  uint8_t b[kMaxLength + 1];
  int Total() const { return b[0] + 1; }
  void SetZero() {
    b[0] = 1;
    b[1] = kZeroExponent;
  }
};

void Encode(const uint8_t* d, int count, bool negative, int exponentByte, OraBytes* out) {
  out->b[1] = static_cast<uint8_t>(exponentByte);
  for (int i = 0; i < count; ++i) {
    out->b[2 + i] = static_cast<uint8_t>(negative ? 101 - d[i] : d[i] + 1);
  }
  int length = count + 1;
  // Every negative value short of 20 digits ends in the terminator, so that
  // one value has one form (the key images compare these bytes).
  if (negative && count < kMaxMantissa) {
    out->b[2 + count] = kTerminator;
    ++length;
  }
  out->b[0] = static_cast<uint8_t>(length);
}

}  // namespace

int32_t ReadOraNum(const uint8_t* value, const MDS_RRS_COL& col, MDS_SDEC* sd, MDS_FEEDBACK* fb) {
  sd->precision = col.decP;
  if (col.valLen < 2) return FailValueLength(fb, 2);
  const int length = value[0];
  if (length < 1 || length > kMaxLength || length + 1 > col.valLen) {
    return FailValueLength(fb, length + 1);
  }
  const uint8_t exponent = value[1];
  if (length == 1) {
    if (exponent != kZeroExponent) return FailValueLength(fb, 2);
    SdSetZero(sd);
    return MDS_RET_OK;
  }
  uint8_t d[kMaxMantissa];
  int count = 0;
  int e;
  const bool negative = exponent < kZeroExponent;
  if (!negative) {
    e = exponent - 0xC1;
    for (int i = 2; i <= length; ++i) {
      const int digit = value[i] - 1;
      if (digit < 0 || digit > 99) return FailBadDigit(fb, digit);
      d[count++] = static_cast<uint8_t>(digit);
    }
  } else {
    e = 0x3E - exponent;
    for (int i = 2; i <= length; ++i) {
      if (i > 2 && value[i] == kTerminator) break;
      const int digit = 101 - value[i];
      if (digit < 0 || digit > 99) return FailBadDigit(fb, digit);
      d[count++] = static_cast<uint8_t>(digit);
    }
  }
  SdSetDigits(sd, d, count, negative, 2 * (count - 1 - e));
  sd->precision = col.decP;
  return MDS_RET_OK;
}

int32_t WriteOraNum(const MDS_SDEC& sd, uint8_t* out, const MDS_RRS_COL& col, uint8_t adt,
                    MDS_FEEDBACK* fb) {
  OraBytes ora;
  const char* warning = nullptr;
  EvenDigits ev;
  SdEvenDigits(sd, &ev);
  int count = ev.count;
  if (count == 0) {
    ora.SetZero();
  } else {
    bool cut = false;  // digits beyond the format's 20
    if (count > kMaxMantissa) {
      ev.scale -= 2 * (count - kMaxMantissa);
      count = kMaxMantissa;
      cut = true;
    }
    const bool negative = sd.sign == 0;
    const int e = count - ev.scale / 2 - 1;
    const int c = negative ? 62 - e : e + 65;
    if (negative ? c < 0 : c >= 128) return FailBounds(fb, "BCDORA overflow");
    bool zero = negative ? c >= 128 : c < 0;
    if (zero) cut = true;

    // Fitting to the column: at most b mantissa bytes; when the last kept
    // byte holds one decimal digit more than the column's digits, its units
    // digit goes.
    bool fitCut = false;
    if (!zero) {
      const int p = col.decP;
      const int s = col.decS;
      const int single = ev.d[0] < 10 ? 1 : 0;
      int b;
      bool dropUnits;
      if (adt == MDS_ADT_ORA_FLOAT) {
        b = single == 1 ? p / 2 + 1 : (p + 1) / 2;
        dropUnits = single != (IsOdd(p) ? 1 : 0);
      } else {
        const int integerDigits = 2 * (e + 1) - single;
        if (p - s < integerDigits) return FailBounds(fb, "ORA overflow");
        if (s + integerDigits <= 0) {
          zero = true;
          fitCut = true;
        }
        b = (s + integerDigits) / 2 + (IsOdd(s) || single == 1 ? 1 : 0);
        dropUnits = IsOdd(s);
      }
      if (!zero) {
        if (count > b) {
          count = std::max(b, 0);
          fitCut = true;
        }
        if (dropUnits && b <= kMaxMantissa && count == b && count > 0) {
          uint8_t& last = ev.d[count - 1];
          if (last % 10 != 0) fitCut = true;
          last = static_cast<uint8_t>(last / 10 * 10);
        }
        while (count > 0 && ev.d[count - 1] == 0) --count;
        if (count == 0) zero = true;
      }
    }
    if (zero) {
      ora.SetZero();
    } else {
      Encode(ev.d, count, negative, negative ? c : c | 0x80, &ora);
    }
    if (fitCut && adt == MDS_ADT_ORA_NUMBER) {
      warning = "ORADEC";
    } else if (fitCut && col.decP >= 40) {
      warning = "ORANUM";
    } else if (cut) {
      warning = "BCDORA";
    }
  }
  if (ora.Total() > col.valLen) return FailOverflow(fb);
  std::memcpy(out, ora.b, ora.Total());
  return warning != nullptr ? WarnTruncated(fb, warning) : MDS_RET_OK;
}

}  // namespace mds::convert

extern "C" int32_t Mds_OraNumToSd(MDS_CTL_HDL*, const uint8_t* value, MDS_SDEC* sd,
                                  const MDS_RRS_COL* col, uint32_t, MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, value, sd, col); rc != MDS_RET_OK) return rc;
  return mds::convert::ReadOraNum(value, *col, sd, fb);
}

extern "C" int32_t Mds_SdToOraNum(MDS_CTL_HDL*, const MDS_SDEC* sd, uint8_t* out,
                                  const MDS_RRS_COL* col, uint32_t, uint8_t adt,
                                  MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, sd, out, col); rc != MDS_RET_OK) return rc;
  return mds::convert::WriteOraNum(*sd, out, *col, adt, fb);
}
