// The host decimal image (ADT 220) from the work form: i16 precision, i16
// scale, the magnitude length, the sign, then the magnitude big-endian,
// right-aligned. The image's value is the column's value: its magnitude is
// the work form's value times 10 to the column's scale, whatever the two
// scales are.
#include <cstring>

#include "mds/convert/mag_len.h"
#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"
#include "spi/byte_order.h"

namespace mds::convert {
namespace {

// Decimal digits no magnitude-length field holds: 10^146 > 2^480.
constexpr int kTooManyDigits = 147;

}  // namespace

void PutHostDecHeader(uint8_t* image, int precision, int scale, int magLen, bool nonNegative) {
  std::memset(image, 0, kHostDecImageBytes);
  spi::PutLE16(image + kHostDecPrecision, static_cast<uint16_t>(precision));
  spi::PutLE16(image + kHostDecScale, static_cast<uint16_t>(scale));
  image[kHostDecMagLen] = static_cast<uint8_t>(magLen);
  image[kHostDecSign] = nonNegative ? 1 : 0;
}

int32_t WriteHostDec(const MDS_SDEC& sd, uint8_t* image, const MDS_RRS_COL& col,
                     MDS_FEEDBACK* fb) {
  std::memset(image, 0, kHostDecImageBytes);
  int precision = sd.precision;
  if (col.decS < 0) precision = sd.precision - col.decS;
  if (col.decP < col.decS) precision = col.decS;
  if (!MagLenKnown(precision)) return FailPrecision(fb, precision);
  const int magLen = kMagLen[precision];

  DecInt magnitude;
  magnitude.FromSd(sd);
  const int k = col.decS - sd.scale;
  bool cut = false;
  if (k > 0) {
    // Refused before any arithmetic when the digits alone outgrow every field.
    const int fewestDigits = 2 * sd.length - 1;
    if (!magnitude.IsZero() && (fewestDigits + k >= kTooManyDigits || !magnitude.MulPow10(k))) {
      return FailOverflow(fb);
    }
  } else if (k < 0) {
    cut = magnitude.DivPow10(-k);
  }
  if (!magnitude.StoreBigEndian(image + kHostDecMagnitude, magLen)) return FailOverflow(fb);
  spi::PutLE16(image + kHostDecPrecision, static_cast<uint16_t>(precision));
  spi::PutLE16(image + kHostDecScale, static_cast<uint16_t>(col.decS));
  image[kHostDecMagLen] = static_cast<uint8_t>(magLen);
  image[kHostDecSign] = sd.sign == 0 && !magnitude.IsZero() ? 0 : 1;
  return cut ? WarnTruncated(fb, nullptr) : MDS_RET_OK;
}

}  // namespace mds::convert

extern "C" int32_t Mds_SdToHostDec(MDS_CTL_HDL*, const MDS_SDEC* sd, uint8_t* image,
                                   const MDS_RRS_COL* col, uint32_t, MDS_FEEDBACK* fb) {
  if (int32_t rc = mds::convert::EnterSd(fb, sd, image, col); rc != MDS_RET_OK) return rc;
  return mds::convert::WriteHostDec(*sd, image, *col, fb);
}
