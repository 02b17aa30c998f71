/*
 * Converts date, time and interval column values into host images, and host images back into
 * columns. PairingOf ties each column ADT to its category and its host ADT. ColumnToHost serves
 * both column-side entry points, and Mds_ImgCvtDtmFromHost runs the same steps in the other
 * direction. Each checks the conversion word against the pairing, answers 9999 for ADT 90 and 91
 * only once the pairing holds, finds both areas through CvtFindSides, and converts through a local
 * image. Nothing is kept between calls.
 */
#include "mds/convert/img_cvt_dtm.h"

#include <cstddef>
#include <cstring>

#include "mds/convert/dtm_formats.h"
#include "mds/convert/img_cvt_route.h"
#include "mds/storage/ctl_dsc.h"
#include "spi/block_ids.h"
#include "spi/feedback.h"

using namespace mds::convert;

namespace {

// The host image that each column ADT of categories 5 and 6 pairs with.
struct Pairing {
  uint8_t cat;  // 0: no date, time or interval ADT
  uint8_t host;
};

// Any ADT outside 56..70 and 86..91 yields category 0, which the callers treat as a mismatch.
// Intervals split on parity: 88 is even and pairs with the year-month image, and 89 is odd and
// pairs with the day-time image.
constexpr Pairing PairingOf(uint8_t adt) {
  if (adt >= 56 && adt <= 70) {
    switch (adt) {
      case 64:
      case 66:
      case 69:
        return {MDS_CAT_DATETIME, MDS_ADT_HOST_DATE};
      case 67:
      case 70:
        return {MDS_CAT_DATETIME, MDS_ADT_HOST_TIME};
      default:
        return {MDS_CAT_DATETIME, MDS_ADT_HOST_TIMESTAMP};
    }
  }
  if (adt >= 86 && adt <= 91) {
    return {MDS_CAT_INTERVAL, adt % 2 == 0 ? MDS_ADT_HOST_YM_INTERVAL : MDS_ADT_HOST_DT_INTERVAL};
  }
  return {0, 0};
}

// Intervals without a catalogue type.
constexpr bool IsUnsupported(uint8_t adt) { return adt == 90 || adt == 91; }
// The Morvane forms, which read their column's qualifier, precision and
// value length.
constexpr bool NeedsColumn(uint8_t adt, bool toHost) {
  // ADT 65 reads without its column because its value carries its own qualifier; only writing it
  // needs the descriptor.
  return adt == 88 || adt == 89 || (adt == 65 && !toHost);
}

// Copies stop at the sign byte, so no byte of the structure after it is read from or written to
// the caller's area.
constexpr std::size_t kIntervalBytes = offsetof(MDS_HOST_INTERVAL, sign) + 1;

// Used by the Oracle interval forms and the ReadDtmValue/WriteDtmValue formats. Without a handle
// or an owner it falls back to little-endian.
uint8_t MarkOf(const MDS_CTL_HDL* hdl) {
  return hdl != nullptr && hdl->owner != nullptr ? hdl->owner->byteOrder : SPI_BOMARK_LITTLE;
}

int32_t ColumnToHost(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word, uint8_t cat,
                     MDS_FEEDBACK* fb) {
  const uint8_t adt = CvtInpAdt(word);
  const Pairing p = PairingOf(adt);
  // The word's input category and the ADT's own category must both match this converter's, so a
  // date ADT sent to the interval converter fails as input.
  if (CvtInpCat(word) != cat || p.cat != cat) return CvtFailInput(fb, word);
  if (CvtOutCat(word) != MDS_CAT_HOST || CvtOutAdt(word) != p.host) {
    return CvtFailOutput(fb, word);
  }
  // Tested after the pairing, so ADT 90 or 91 with the wrong host still answers as an output
  // mismatch.
  if (IsUnsupported(adt)) return spi::StoreCode(fb, MDS_RET_SRV_NSUP);
  CvtSides s;
  if (int32_t rc = CvtFindSides(*req, true, NeedsColumn(adt, true), &s, fb);
      rc != MDS_RET_OK) {
    return rc;
  }

  if (cat == MDS_CAT_DATETIME) {
    MDS_HOST_TIMESTAMP image{};
    // Without a descriptor, the DATETIME reader gets a value length of 0.
    const int32_t rc = adt == 65
                           ? ReadZqfDatetime(s.in, s.col != nullptr ? s.col->valLen : 0, &image, fb)
                           : ReadDtmValue(adt, s.in, MarkOf(hdl), &image, fb);
    std::memcpy(s.out, &image, sizeof image);
    return CvtDone(fb, rc);
  }
  MDS_HOST_INTERVAL image{};
  if (adt == 86 || adt == 87) {
    ReadOraInterval(adt, s.in, MarkOf(hdl), &image);
  } else if (int32_t rc = ReadZqfInterval(adt, s.in, *s.col, &image, fb); rc != MDS_RET_OK) {
    return rc;
  }
  std::memcpy(s.out, &image, kIntervalBytes);
  return CvtDone(fb, MDS_RET_OK);
}

}  // namespace

extern "C" int32_t Mds_ImgCvtDtm(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                                 MDS_FEEDBACK* fb, uint32_t) {
  return ColumnToHost(hdl, req, word, MDS_CAT_DATETIME, fb);
}

extern "C" int32_t Mds_ImgCvtIvl(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req, uint32_t word,
                                 MDS_FEEDBACK* fb, uint32_t) {
  return ColumnToHost(hdl, req, word, MDS_CAT_INTERVAL, fb);
}

extern "C" int32_t Mds_ImgCvtDtmFromHost(MDS_CTL_HDL* hdl, const MDS_IMG_CVTDESC* req,
                                         uint32_t word, MDS_FEEDBACK* fb, uint32_t) {
  const uint8_t host = CvtInpAdt(word);
  if (CvtInpCat(word) != MDS_CAT_HOST || host < MDS_ADT_HOST_TIMESTAMP ||
      host > MDS_ADT_HOST_DT_INTERVAL) {
    return CvtFailInput(fb, word);
  }
  const uint8_t adt = CvtOutAdt(word);
  const Pairing p = PairingOf(adt);
  if (p.cat == 0 || CvtOutCat(word) != p.cat || p.host != host) {
    return CvtFailOutput(fb, word);
  }
  if (IsUnsupported(adt)) return spi::StoreCode(fb, MDS_RET_SRV_NSUP);
  CvtSides s;
  if (int32_t rc = CvtFindSides(*req, false, NeedsColumn(adt, false), &s, fb);
      rc != MDS_RET_OK) {
    return rc;
  }

  if (p.cat == MDS_CAT_DATETIME) {
    MDS_HOST_TIMESTAMP image;
    std::memcpy(&image, s.in, sizeof image);
    // Kept so that the hour byte of the caller's area is rewritten only when the writer changed
    // the local copy; no other input byte is touched.
    const uint8_t hour = image.hour;
    const int32_t rc = adt == 65 ? WriteZqfDatetime(image, s.out, *s.col, fb)
                                 : WriteDtmValue(adt, &image, s.out, MarkOf(hdl), fb);
    // The TIME and TIMESTAMP writers hand midnight back as hour 0.
    if (image.hour != hour) s.in[offsetof(MDS_HOST_TIMESTAMP, hour)] = image.hour;
    return CvtDone(fb, rc);
  }
  MDS_HOST_INTERVAL image{};
  std::memcpy(&image, s.in, kIntervalBytes);
  if (adt == 86 || adt == 87) {
    return CvtDone(fb, WriteOraInterval(adt, image, s.out, MarkOf(hdl), fb));
  }
  return CvtDone(fb, WriteZqfInterval(adt, image, s.out, *s.col, fb));
}
