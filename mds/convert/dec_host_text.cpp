/*
 * Writes money and the numeric structure directly from a host decimal text, without the work form.
 * Money is built by scanning the text, turning its digits into a multi-precision number and
 * rescaling that to scale 4. The numeric structure is built by parsing the text into a local
 * decimal image and copying its magnitude out. Each writes its output only after every check has
 * passed. A warning answer 1 from the rescale or parse is kept and returned after the bytes are
 * written.
 */
#include "mds/convert/dec_host_text.h"

#include <cstring>

#include "mds/convert/dec_image.h"
#include "mds/convert/dec_rescale.h"
#include "mds/convert/dsm_mag.h"
#include "mds/convert/dsm_text.h"
#include "mds/convert/mag_len.h"
#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"

namespace mds::convert {

int32_t TextToMoney(const HostText& text, int bytes, uint8_t* out, MDS_FEEDBACK* fb) {
  const bool wide = bytes == 8;
  NumTextScan scan;
  if (int32_t rc = ScanNumText(text.text, &scan, fb, text.length); rc != MDS_RET_OK) return rc;
  DsmLocal<(4 * kNumTextDigits + 7) / 8> number;
  if (int32_t rc = DsmFromDigitsTo(scan.digits, scan.count, scan.negative, number.get(), fb);
      rc != MDS_RET_OK) {
    return rc;
  }
  // Rescaled in place to precision 19 or 10 at scale 4. An answer of 1 (digits cut, e.g. +1.23456
  // becoming 12345) passes the check and is returned at the end.
  const int32_t rc = DecRescaleTo(*number, number.get(), scan.significant, scan.fraction,
                                  wide ? 19 : 10, 4, fb);
  if (!spi::IsSuccess(rc)) return rc;
  // At most 19 digits remain: the low 8 bytes hold the count's magnitude.
  const uint64_t magnitude = Mds_DsmMagToU64(number->usedLen, number->mag);
  // A positive count must stay below the limit, while a negative one may reach it. So a magnitude
  // of exactly 2^63 is accepted only when negative: -922337203685477.5808 passes and
  // +922337203685477.5808 fails.
  const uint64_t limit = wide ? uint64_t{1} << 63 : uint64_t{1} << 31;
  const bool negative = number->sign < 0;
  if (!negative && magnitude >= limit) return FailOverflow(fb);
  if (negative && magnitude > limit) return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGCVTUFLOW, "%s", "");
  // Two's complement by unsigned wrap-around; magnitude 2^63 gives the count 0x8000000000000000.
  const uint64_t count = negative ? uint64_t{0} - magnitude : magnitude;
  if (wide) {
    // The high word goes first, and each word is written little-endian by PutLE32.
    spi::PutLE32(out, static_cast<uint32_t>(count >> 32));
    spi::PutLE32(out + 4, static_cast<uint32_t>(count));
  } else {
    spi::PutLE32(out, static_cast<uint32_t>(count));
  }
  return rc;
}

int32_t TextToMssNumeric(const HostText& text, int precision, int scale, uint8_t* out,
                         MDS_FEEDBACK* fb) {
  // A local image of the header plus 64 magnitude bytes. The precision and scale bytes are set
  // first because DecTextToImage fits the text to them, or takes the text's own when the precision
  // byte is 0.
  uint8_t image[kDecImageHeader + 64];
  image[0] = static_cast<uint8_t>(precision);
  image[1] = static_cast<uint8_t>(scale);
  const int32_t rc = DecTextToImage(text.text, image, sizeof image, fb, text.length);
  if (!spi::IsSuccess(rc)) return rc;
  // image[0] now holds the precision actually used, so the magnitude length is taken from it.
  const int magLen = kMagLen[image[0]];
  const uint8_t* magnitude = image + kDecImageHeader;
  int lead = 0;
  while (lead < magLen && magnitude[lead] == 0) ++lead;
  const int used = magLen - lead;
  // Leading zero bytes are skipped, so only the bytes in use must fit the structure.
  if (used > kMssMagnitudeBytes) return FailOverflow(fb);
  std::memset(out, 0, kMssNumericBytes);
  out[0] = image[0];
  out[1] = image[1];
  // The structure's sign byte is the inverse of the image's: 1 for non-negative, 0 for negative.
  out[2] = image[2] == 1 ? 0 : 1;
  // The image's big-endian magnitude is reversed into little-endian order from byte 3; the
  // remaining bytes stay zero from the memset.
  for (int i = 0; i < used; ++i) out[3 + i] = magnitude[magLen - 1 - i];
  return rc;
}

}  // namespace mds::convert
