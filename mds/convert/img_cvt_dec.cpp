/*
 * Converts decimal-category column values into the host decimal image, and the host decimal text
 * image back into decimal columns. Mds_ImgCvtDec and Mds_ImgCvtDecFromHost each check the ADT
 * pairing carried in the conversion word. They then get the value, output area and, where
 * NeedsColumn asks for it, the column descriptor from CvtFindSides, and pass the result of
 * ColumnToHost or HostToColumn through CvtDone. Most routes go through an MDS_SDEC: a format
 * reader fills it, and WriteHostDec or a column writer emits it. The Sybase numeric, SQL Server
 * numeric, money and text-column routes build or copy their bytes directly instead.
 */
#include "mds/convert/img_cvt_dec.h"

#include <cstring>

#include "mds/convert/dec_host_text.h"
#include "mds/convert/dec_image.h"
#include "mds/convert/img_cvt_route.h"
#include "mds/convert/mag_len.h"
#include "mds/convert/sdec_formats.h"
#include "mds/convert/sdec_work.h"
#include "spi/byte_order.h"
#include "spi/feedback.h"

using namespace mds::convert;

namespace {

// BCD is left out, so it answers 403 on either side.
constexpr bool IsDecimalColumn(uint8_t adt) {
  return adt >= MDS_ADT_PACKED && adt <= MDS_ADT_MSS_NUMERIC2 && adt != MDS_ADT_BCD;
}

constexpr bool IsMssNumeric(uint8_t adt) {
  return adt == MDS_ADT_MSS_NUMERIC || adt == MDS_ADT_MSS_NUMERIC2;
}
constexpr bool IsWideMoney(uint8_t adt) {
  return adt == MDS_ADT_SYB_MONEY || adt == MDS_ADT_MSS_MONEY;
}
constexpr bool IsSmallMoney(uint8_t adt) {
  return adt == MDS_ADT_SYB_SMALLMONEY || adt == MDS_ADT_MSS_SMALLMONEY;
}

// Routes that read the column's precision, scale or length.
constexpr bool NeedsColumn(uint8_t adt, bool toHost) {
  // The SQL Server structure carries its own precision and scale, so neither direction reads the
  // column. Money written from text needs only its width, 8 or 4, while money read into the host
  // image takes its precision from col.decP.
  if (IsMssNumeric(adt)) return false;
  return toHost || !(IsWideMoney(adt) || IsSmallMoney(adt));
}

// --- Column to host image ---------------------------------------------------------

// The Sybase numeric copied: precision, scale and magnitude as the value
// holds them.
int32_t SybToHost(const uint8_t* value, const MDS_RRS_COL& col, uint8_t* image,
                  MDS_FEEDBACK* fb) {
  const int precision = value[0];
  if (!MagLenKnown(precision)) return FailPrecision(fb, precision);
  const int magLen = kMagLen[precision];
  // The precision in value[0] picks the magnitude length, and header plus magnitude must fit the
  // column's length. The sign flag is value[2] != 1 here, where the SQL Server route uses value[2]
  // == 1.
  if (kDecImageHeader + magLen > col.valLen) return FailValueLength(fb, kDecImageHeader + magLen);
  PutHostDecHeader(image, precision, value[1], magLen, value[2] != 1);
  std::memcpy(image + kHostDecMagnitude, value + kDecImageHeader, magLen);
  return MDS_RET_OK;
}

// The SQL Server numeric structure copied, its magnitude turned big-endian.
int32_t MssToHost(const uint8_t* value, const MDS_RRS_COL* col, uint8_t* image,
                  MDS_FEEDBACK* fb) {
  // col is null when the request had no descriptor, since this route does not need one; only then
  // is the length check skipped.
  if (col != nullptr && col->valLen < kMssNumericBytes) {
    return FailValueLength(fb, kMssNumericBytes);
  }
  const int precision = value[0];
  if (!MagLenKnown(precision)) return FailPrecision(fb, precision);
  const int magLen = kMagLen[precision];
  const uint8_t* magnitude = value + 3;
  // Magnitude bytes past the precision's length must be zero, or they would be dropped. At
  // precision 5 the length is 3, so a nonzero fourth byte answers 405.
  for (int i = magLen; i < kMssMagnitudeBytes; ++i) {
    if (magnitude[i] != 0) return FailOverflow(fb);
  }
  PutHostDecHeader(image, precision, static_cast<int8_t>(value[1]), magLen, value[2] == 1);
  // The structure's magnitude is little-endian and is reversed into the image: 39 30 00 becomes 00
  // 30 39.
  for (int i = 0; i < magLen && i < kMssMagnitudeBytes; ++i) {
    image[kHostDecMagnitude + magLen - 1 - i] = magnitude[i];
  }
  return MDS_RET_OK;
}

// Money: the signed count of ten-thousandths, of the column's precision and
// scale in the image.
int32_t MoneyToHost(const uint8_t* value, bool wide, const MDS_RRS_COL& col, uint8_t* image,
                    MDS_FEEDBACK* fb) {
  // Wide money is two little-endian 32-bit words, the first being the high word. Small money is
  // one sign-extended word. The magnitude is negated in unsigned arithmetic so that the lowest
  // 64-bit count does not overflow.
  const int64_t count = wide ? static_cast<int64_t>(uint64_t{spi::GetLE32(value)} << 32 |
                                                    spi::GetLE32(value + 4))
                             : static_cast<int32_t>(spi::GetLE32(value));
  const uint64_t magnitude =
      count < 0 ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  MDS_SDEC sd;
  DecInt number;
  number.SetU64(magnitude);
  // The scale is fixed at 4, then the precision is taken from the column. For example, 39 30 00 00
  // is 12345, giving +1.2345 at p=10, s=4.
  number.ToSd(count < 0, 4, &sd);
  sd.precision = col.decP;
  return WriteHostDec(sd, image, col, fb);
}

int32_t ColumnToHost(uint8_t adt, const CvtSides& s, MDS_FEEDBACK* fb) {
  MDS_SDEC sd;
  int32_t rc;
  switch (adt) {
    case MDS_ADT_PACKED:
      rc = ReadPacked(s.in, *s.col, &sd, fb);
      break;
    case MDS_ADT_DECTEXT:
      rc = ReadDecText(reinterpret_cast<const char*>(s.in), s.col->valLen, *s.col, &sd, fb);
      break;
    case MDS_ADT_ORA_FLOAT:
    case MDS_ADT_ORA_NUMBER:
      rc = ReadOraNum(s.in, *s.col, &sd, fb);
      break;
    case MDS_ADT_SYB_NUMERIC:
      return SybToHost(s.in, *s.col, s.out, fb);
    case MDS_ADT_MSS_NUMERIC:
    case MDS_ADT_MSS_NUMERIC2:
      return MssToHost(s.in, s.col, s.out, fb);
    case MDS_ADT_SYB_MONEY:
    case MDS_ADT_MSS_MONEY:
      return MoneyToHost(s.in, true, *s.col, s.out, fb);
    case MDS_ADT_SYB_SMALLMONEY:
    case MDS_ADT_MSS_SMALLMONEY:
      return MoneyToHost(s.in, false, *s.col, s.out, fb);
    default:  // the Morvane structure, ADT 32 to 34
      rc = ReadZqfDec(s.in, *s.col, &sd, fb);
      break;
  }
  // A reader's failure is returned before anything is written to the image.
  if (rc != MDS_RET_OK) return rc;
  return WriteHostDec(sd, s.out, *s.col, fb);
}

// --- Host text into a column ------------------------------------------------------

// The text copied into the text column, the rest of the column cleared; a
// text longer than the column is refused whole.
int32_t CopyText(const uint8_t* image, const MDS_RRS_COL& col, uint8_t* out, MDS_FEEDBACK* fb) {
  const int length = HostTextLength(image);
  // The check runs before any write, so a refused text leaves the column as it was.
  if (length > col.valLen) {
    return spi::StoreFailureIfAnyF(fb, MDS_RET_IMGSDSTRLEN, "ReqSize=%hd InpSize=%hd",
                                   static_cast<int16_t>(length), static_cast<int16_t>(col.valLen));
  }
  std::memcpy(out, image + kHostText, length);
  // Clearing the tail means "+1.5" written over "+123.45" leaves no trailing digits.
  std::memset(out + length, 0, col.valLen - length);
  return MDS_RET_OK;
}

int32_t HostToColumn(uint8_t adt, const CvtSides& s, MDS_FEEDBACK* fb) {
  const char* text = reinterpret_cast<const char*>(s.in + kHostText);
  const int textLen = HostTextLength(s.in);
  if (adt == MDS_ADT_DECTEXT) return CopyText(s.in, *s.col, s.out, fb);
  if (adt == MDS_ADT_SYB_NUMERIC) {
    // Written at the column's precision and scale, which its reader reads
    // it with, whatever the row's value held before.
    if (!MagLenKnown(s.col->decP)) return FailPrecision(fb, s.col->decP);
    // The Sybase image is built locally and copied only on success, so refused text leaves the
    // column unchanged. room stops at the column's length or this buffer, whichever is smaller.
    uint8_t image[kDecImageHeader + 64];
    image[0] = static_cast<uint8_t>(s.col->decP);
    image[1] = static_cast<uint8_t>(s.col->decS);
    const int room = std::min<int>(s.col->valLen, sizeof image);
    const HostText host(s.in);
    const int32_t rc = DecTextToImage(host.text, image, room, fb, host.length);
    if (spi::IsSuccess(rc)) std::memcpy(s.out, image, kDecImageHeader + kMagLen[image[0]]);
    return rc;
  }
  if (IsWideMoney(adt) || IsSmallMoney(adt)) {
    return TextToMoney(HostText(s.in), IsWideMoney(adt) ? 8 : 4, s.out, fb);
  }
  if (IsMssNumeric(adt)) {
    // Precision and scale come from the host text image, not the column.
    return TextToMssNumeric(HostText(s.in), s.in[kHostTextPrecision],
                            s.in[kHostTextScale], s.out, fb);
  }
  // The remaining ADTs parse the text at the column's precision and scale, then write it with the
  // format's own writer.
  MDS_SDEC sd;
  if (int32_t rc = ReadDecText(text, textLen, *s.col, &sd, fb); rc != MDS_RET_OK) return rc;
  switch (adt) {
    case MDS_ADT_PACKED:
      return WritePacked(sd, s.out, *s.col, fb);
    case MDS_ADT_ORA_FLOAT:
    case MDS_ADT_ORA_NUMBER:
      return WriteOraNum(sd, s.out, *s.col, adt, fb);
    default:  // the Morvane structure, ADT 32 to 34
      return WriteZqfDec(sd, s.out, *s.col, adt, fb);
  }
}

}  // namespace

extern "C" int32_t Mds_ImgCvtDec(MDS_CTL_HDL*, const MDS_IMG_CVTDESC* req, uint32_t word,
                                 MDS_FEEDBACK* fb, uint32_t) {
  const uint8_t adt = CvtInpAdt(word);
  // The input is checked before the output, so an input fault is reported with the input's detail
  // whatever the output holds.
  if (CvtInpCat(word) != MDS_CAT_DECIMAL || !IsDecimalColumn(adt)) {
    return CvtFailInput(fb, word);
  }
  if (CvtOutCat(word) != MDS_CAT_HOST || CvtOutAdt(word) != MDS_ADT_HOST_DECIMAL) {
    return CvtFailOutput(fb, word);
  }
  CvtSides s;
  // true selects the column-to-host side: the column is the input and the host image the output.
  if (int32_t rc = CvtFindSides(*req, true, NeedsColumn(adt, true), &s, fb);
      rc != MDS_RET_OK) {
    return rc;
  }
  return CvtDone(fb, ColumnToHost(adt, s, fb));
}

extern "C" int32_t Mds_ImgCvtDecFromHost(MDS_CTL_HDL*, const MDS_IMG_CVTDESC* req,
                                         uint32_t word, MDS_FEEDBACK* fb, uint32_t) {
  if (CvtInpCat(word) != MDS_CAT_HOST || CvtInpAdt(word) != MDS_ADT_HOST_DECTEXT) {
    return CvtFailInput(fb, word);
  }
  const uint8_t adt = CvtOutAdt(word);
  if (CvtOutCat(word) != MDS_CAT_DECIMAL || !IsDecimalColumn(adt)) {
    return CvtFailOutput(fb, word);
  }
  CvtSides s;
  if (int32_t rc = CvtFindSides(*req, false, NeedsColumn(adt, false), &s, fb);
      rc != MDS_RET_OK) {
    return rc;
  }
  return CvtDone(fb, HostToColumn(adt, s, fb));
}
