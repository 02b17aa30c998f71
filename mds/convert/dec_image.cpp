/*
 * Converts between decimal text and the decimal image. Parsing scans the text and builds a
 * multi-precision number from its digits. It rescales that number when the image's precision or
 * scale differs from the text's, then writes the header and the right-aligned magnitude. Forming
 * text estimates the size from the magnitude bytes in use, refuses a smaller area, then splits the
 * magnitude into decimal chunks for the formatter. The extern "C" entries check and clear the
 * feedback and refuse null pointers before calling the internal operations.
 */
#include "mds/convert/dec_image.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "mds/convert/dec_rescale.h"
#include "mds/convert/dsm_decimal.h"
#include "mds/convert/dsm_mag.h"
#include "mds/convert/dsm_text.h"
#include "mds/convert/mag_len.h"
#include "mds/convert/sdec_work.h"
#include "spi/feedback.h"

namespace mds::convert {
namespace {

// Room for a number of the parser's largest fitted value: 147 digits.
using TextNumber = DsmLocal<64>;

// Clamps a size to SHRT_MAX so it prints correctly through %hd.
int16_t Short(uint32_t v) { return static_cast<int16_t>(std::min<uint32_t>(v, SHRT_MAX)); }

// Answers 442 with the required size first, then the given size.
int32_t FailSize(MDS_FEEDBACK* fb, uint32_t required, uint32_t given) {
  return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRLEN, "ReqSize=%hd InpSize=%hd",
                                 Short(required), Short(given));
}

}  // namespace

int32_t DecTextToImage(const char* text, uint8_t* image, int room, MDS_FEEDBACK* fb,
                       int length) {
  NumTextScan scan;
  if (int32_t rc = ScanNumText(text, &scan, fb, length); rc != MDS_RET_OK) return rc;
  // Checked before anything is built, so 145 digits fail with "Too many digits=145" and the image
  // stays untouched.
  if (scan.count > kDecTextDigits) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRVAL, "Too many digits=%hd",
                                   static_cast<int16_t>(scan.count));
  }
  // Example: "123.45" into an image whose precision byte is 0 takes precision 5 and scale 2 from
  // the text.
  const bool takeParsed = image[0] == 0;
  const int precision = takeParsed ? scan.significant : image[0];
  const int scale = takeParsed ? scan.fraction : image[1];
  if (!MagLenKnown(precision)) return FailPrecision(fb, precision);
  const int magLen = kMagLen[precision];
  // Each refusal up to the magnitude check returns before the header is written, so a failed parse
  // leaves the image as it was.
  if (kDecImageHeader + magLen > room) return FailValueLength(fb, kDecImageHeader + magLen);

  TextNumber number;
  if (int32_t rc = DsmFromDigitsTo(scan.digits, scan.count, scan.negative, number.get(), fb);
      rc != MDS_RET_OK) {
    return rc;
  }
  int32_t rc = MDS_RET_OK;
  // The rescale runs only when the text's digits or scale differ from the target. Its warning
  // answer 1 is kept in rc and returned after the image is written.
  if (scan.significant != precision || scan.fraction != scale) {
    rc = DecRescaleTo(*number, number.get(), scan.significant, scan.fraction, precision, scale, fb);
    if (!spi::IsSuccess(rc)) return rc;
  }
  // A zero always fits, even at a precision whose magnitude length is 0: precision 146 accepts "0"
  // but answers 405 for "1".
  if (!DsmIsZero(*number) && number->usedLen > magLen) return FailOverflow(fb);
  image[0] = static_cast<uint8_t>(precision);
  image[1] = static_cast<uint8_t>(scale);
  image[2] = number->sign < 0 ? 1 : 0;
  uint8_t* magnitude = image + kDecImageHeader;
  std::memset(magnitude, 0, magLen);
  // The number's magnitude bytes run low-order first, so byte i lands i places from the image's
  // end, giving the big-endian layout.
  for (int i = 0; i < number->usedLen && i < magLen; ++i) {
    magnitude[magLen - 1 - i] = number->mag[i];
  }
  return rc;
}

int32_t ImageToDecText(char* area, uint32_t areaSize, const uint8_t* image, uint32_t flags,
                       MDS_FEEDBACK* fb) {
  const int precision = image[0];
  if (!MagLenKnown(precision)) return FailPrecision(fb, precision);
  const int magLen = kMagLen[precision];
  const int scale = image[1];
  const uint8_t* magnitude = image + kDecImageHeader;
  int lead = 0;
  while (lead < magLen && magnitude[lead] == 0) ++lead;
  const bool zero = lead == magLen;
  // A zero is never printed as negative, whatever its sign byte, so "03 02 01 00 00" with the sign
  // flag gives "+.00".
  const bool negative = image[2] == 1 && !zero;

  // The estimate: 8/3 digits per magnitude byte in use, the NUL and one more.
  const int inUse = std::max(magLen - lead, 1);
  // Worked example for "05 02 01 00 30 39": one leading zero byte leaves 2 in use. The estimate is
  // 16/3 = 5, required is 7, the point adds 1 and the sign adds 1, giving 9. An area of 8
  // therefore answers "ReqSize=9 InpSize=8".
  const int estimate = 8 * inUse / 3;
  int required = estimate + 2;
  // One comma for each three estimated integer digits.
  if ((flags & MDS_DECTXT_GROUPS) != 0) required += std::max(estimate - scale, 0) / 3;
  if ((flags & MDS_DECTXT_POINT) != 0 && scale != 0) ++required;
  const bool signed_ = (flags & MDS_DECTXT_SIGN) != 0 || ((flags & MDS_DECTXT_MINUS) != 0 && negative);
  if (signed_) ++required;
  if (areaSize < static_cast<uint32_t>(required)) return FailSize(fb, required, areaSize);

  DecInt value;
  value.FromBigEndian(magnitude, magLen);
  limbs::Limb chunks[decimal::ChunksFor(DecInt::kLimbs)];
  const int count = decimal::ToChunks(value.limbs(), value.count(), chunks);
  // Only the point and group bits go to the formatter; the sign character is written here.
  const uint32_t formatFlags = flags & (MDS_DSM_FMT_POINT | MDS_DSM_FMT_GROUPS);
  char* text = area;
  if (signed_) *text++ = negative ? '-' : '+';
  const int written =
      decimal::Format(text, areaSize - (signed_ ? 1 : 0), chunks, count, scale, formatFlags);
  // A negative count means the text did not fit the area. For "01 0A 00 05" with the point flag
  // the estimate allows 5, but ".0000000005" needs 11 characters plus the NUL, so the answer is
  // ReqSize=12.
  if (written < 0) {
    // The estimate fell short (a scale beyond the digits): the real size.
    char probe[kSdDecimalDigits + 256];
    const int length = decimal::Format(probe, sizeof probe, chunks, count, scale, formatFlags);
    // The area's first byte is set to NUL so it holds an empty text.
    area[0] = '\0';
    return FailSize(fb, static_cast<uint32_t>(length + 1 + (signed_ ? 1 : 0)), areaSize);
  }
  return MDS_RET_OK;
}

}  // namespace mds::convert

extern "C" int32_t Mds_DecTextToImage(MDS_CTL_HDL*, const char* text, uint8_t* image,
                                      MDS_FEEDBACK* fb) {
  using namespace mds::convert;
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (text == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " InpValue");
  if (image == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " OutValue");
  // The room is the header plus the magnitude length of the table's last precision; the caller's
  // image is taken to hold that many bytes.
  return DecTextToImage(text, image, kDecImageHeader + kMagLen[IMG_MAGLEN_PRECISIONS - 1], fb);
}

extern "C" int32_t Mds_ImageToDecText(MDS_CTL_HDL*, char* area, uint32_t areaSize,
                                      const uint8_t* image, uint32_t flags, MDS_FEEDBACK* fb) {
  using namespace mds::convert;
  if (int32_t rc = spi::EnterFeedback(fb); rc != MDS_RET_OK) return rc;
  if (image == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " InpValue");
  if (area == nullptr) return spi::StoreFailureIfAnyF(fb, MDS_RET_IVL_REF, " OutValue");
  return ImageToDecText(area, areaSize, image, flags, fb);
}
